/*
 * Runs a child process in its own process group and collects its output. start spawns the child
 * with posix_spawn and hands the read ends of the captured pipes to one reader thread, which
 * appends to two buffers; the reading methods wait on those buffers under a lock. The child's exit
 * is first noted without reaping, because the zombie keeps the group id reserved until the whole
 * group has been signalled. Only then is it reaped. Destroying the runner ends the group, unless
 * detach gave the child up before.
 */
#include "platform/process-runner.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter (int timeoutMs)
{
    // A negative timeout means no deadline, written as time_point::max(); the waits below test for
    // that value.
    return timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds (timeoutMs);
}

void closeIfOpen (int& fd)
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

bool isExecutableFile (const std::string& path)
{
    struct stat info;
    // The regular file test matters because a folder can pass the X_OK check as well.
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
}

// Finds a bare program name on the PATH the child will see.
std::string findOnPath (const std::string& name, const std::string& path)
{
    size_t begin = 0;
    // The <= lets an empty last entry count: "/a:" gives "/a" and then the empty text after the
    // colon.
    while (begin <= path.size())
    {
        auto end = path.find (':', begin);
        if (end == std::string::npos)
            end = path.size();
        auto dir = path.substr (begin, end - begin);
        if (dir.empty())
            dir = ".";
        auto candidate = dir + "/" + name;
        if (isExecutableFile (candidate))
            return candidate;
        begin = end + 1;
    }
    return {};
}

// True while any process other than a zombie belongs to the group. A zombie
// leader keeps the group id from being reused, so it is left alone here.
bool groupHasLiveMembers (int groupId)
{
    DIR* dir = ::opendir ("/proc");
    // Without /proc the group can only be probed as a whole, and then a zombie counts as a member
    // too.
    if (dir == nullptr)
        return ::kill (-groupId, 0) == 0;

    bool found = false;
    while (auto* entry = ::readdir (dir))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;

        char path[300];
        std::snprintf (path, sizeof (path), "/proc/%s/stat", entry->d_name);
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buffer[512];
        const auto got = ::read (fd, buffer, sizeof (buffer) - 1);
        ::close (fd);
        if (got <= 0)
            continue;
        buffer[got] = 0;

        // Fields after the command name: state, ppid, pgrp.
        const char* p = std::strrchr (buffer, ')');
        // The scan starts after the last ')', so "42 (a) b) S 1 42" gives state S, parent 1 and
        // group 42 although the name holds a parenthesis.
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (p != nullptr && std::sscanf (p + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == groupId &&
            state != 'Z' && state != 'X')
        {
            found = true;
            break;
        }
    }
    ::closedir (dir);
    return found;
}

// One captured stream: the read end of its pipe and the bytes no caller has taken yet. It starts
// as finished, so a stream that is not captured reads as ended at once instead of blocking. Once
// the reader runs, data and finished are touched only under Impl::lock.
struct StreamBuffer
{
    int fd = -1;
    std::string data;
    bool finished = true;
};
} // namespace

// The state behind a runner. The lock covers the two stream buffers; the exit fields are outside
// it and belong to the calling side, as the reader thread never touches them.
struct ProcessRunner::Impl
{
    // Also the id of the child's process group, since start spawns it as a group leader; -pid
    // therefore addresses the whole group. 0 means nothing was started.
    pid_t pid = 0;
    bool exited = false;
    // Set apart from exited: between the two the child is a zombie whose id cannot be reused. Once
    // this is true, the id may belong to a stranger and must not be signalled.
    bool reaped = false;
    int exitCode = -1;
    int signal = 0;

    // A pipe of our own that gets the reader out of a poll without a time limit.
    int wakeRead = -1, wakeWrite = -1;
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    StreamBuffer out, err;

    ~Impl() { stopReader(); }

    StreamBuffer& buffer (Stream stream) { return stream == Stream::out ? out : err; }

    // Drains both pipes from one thread, so a child that fills one of them does not block while
    // the caller waits on the other. It ends when both streams have finished or the wake pipe has
    // something to read.
    void readerLoop()
    {
        std::vector<char> chunk (65536);
        for (;;)
        {
            pollfd fds[3];
            nfds_t count = 0;
            StreamBuffer* owners[2] = {};

            {
                // The lock is held only to pick the open streams, not during poll, so callers can
                // take data while the reader sleeps.
                std::lock_guard<std::mutex> guard (lock);
                for (auto* b : {&out, &err})
                    if (!b->finished)
                    {
                        fds[count] = {b->fd, POLLIN, 0};
                        // Slots are filled without gaps, so a slot number does not name a stream.
                        // If only stderr is captured, it sits in slot 0 and the wake pipe in slot
                        // 1.
                        owners[count++] = b;
                    }
            }

            if (count == 0)
                return;

            fds[count] = {wakeRead, POLLIN, 0};
            if (::poll (fds, count + 1, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }

            // Tested before the streams: a stop request wins, and bytes still in the pipes are
            // left unread.
            if (fds[count].revents != 0)
                break;

            for (nfds_t i = 0; i < count; ++i)
            {
                // A closed write end shows up here as well (POLLHUP), and the read then returns 0,
                // which marks the end of the stream.
                if (fds[i].revents == 0)
                    continue;
                const auto got = ::read (fds[i].fd, chunk.data(), chunk.size());
                if (got < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;

                std::lock_guard<std::mutex> guard (lock);
                if (got > 0)
                {
                    owners[i]->data.append (chunk.data(), static_cast<size_t> (got));
                }
                else
                {
                    owners[i]->finished = true;
                    closeIfOpen (owners[i]->fd);
                }
                changed.notify_all();
            }
        }

        // Reached after a stop or a failed poll. Marking both streams finished wakes callers who
        // would otherwise wait for data that no thread will bring.
        std::lock_guard<std::mutex> guard (lock);
        for (auto* b : {&out, &err})
        {
            b->finished = true;
            closeIfOpen (b->fd);
        }
        changed.notify_all();
    }

    // The order matters: the reader is woken and joined before its descriptors are closed, so it
    // cannot poll a number that has been reused. A second call does nothing, because the thread is
    // no longer joinable and closed descriptors are -1.
    void stopReader()
    {
        if (reader.joinable())
        {
            const char byte = 1;
            [[maybe_unused]] auto ignored = ::write (wakeWrite, &byte, 1);
            reader.join();
        }
        closeIfOpen (wakeRead);
        closeIfOpen (wakeWrite);
        closeIfOpen (out.fd);
        closeIfOpen (err.fd);
    }

    // Notes the child's exit without reaping it, so the group id stays ours.
    bool checkExited()
    {
        if (pid == 0 || exited)
            return exited;

        // Zeroed because waitid with WNOHANG also succeeds when the child is still running; si_pid
        // then stays 0 and the test below says "not yet".
        siginfo_t info{};
        if (::waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        {
            if (errno == ECHILD)
            {
                exited = reaped = true; // someone else reaped it; status unknown
                return true;
            }
            return false;
        }

        if (info.si_pid != pid)
            return false;

        exited = true;
        if (info.si_code == CLD_EXITED)
        {
            exitCode = info.si_status;
        }
        else
        {
            // Ended by a signal: reported the way a shell does, so SIGKILL (9) gives exit code
            // 137.
            signal = info.si_status;
            exitCode = 128 + signal;
        }
        return true;
    }

    // Polls with growing pauses of 0.5, 1, 2, 4, 8 and then 10 ms, so short runs are noticed
    // quickly and long ones cost little. The exit is checked before the clock, so a timeout of 0
    // still gets one look.
    bool waitExited (Clock::time_point deadline)
    {
        auto pause = std::chrono::microseconds (500);
        while (!checkExited())
        {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (pause);
            pause = std::min<std::chrono::microseconds> (pause * 2, std::chrono::milliseconds (10));
        }
        return true;
    }

    // Collects the zombie and gives up its id, so it comes after the last signal to the group. It
    // blocks until the child has ended.
    void reap()
    {
        if (pid == 0 || reaped)
            return;
        int status = 0;
        pid_t result;
        while ((result = ::waitpid (pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        // The status is read here only if checkExited has not recorded it already.
        if (result == pid && !exited)
        {
            exited = true;
            signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + signal;
        }
        exited = true;
        reaped = true;
    }

    // Ends the child and the descendants still in its group, even when the child itself has
    // already exited. Members get graceMs to act on SIGTERM, and the wait stops early once none is
    // alive; those left get SIGKILL and up to two seconds to disappear.
    void terminateGroup (int graceMs)
    {
        if (pid == 0 || reaped)
            return;

        if (groupHasLiveMembers (pid))
        {
            ::kill (-pid, SIGTERM);
            ::kill (-pid, SIGCONT); // a stopped member could not act on the SIGTERM
            const auto deadline = deadlineAfter (std::max (0, graceMs));
            while (groupHasLiveMembers (pid) && Clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

            if (groupHasLiveMembers (pid))
            {
                ::kill (-pid, SIGKILL);
                const auto killDeadline = deadlineAfter (2000);
                while (groupHasLiveMembers (pid) && Clock::now() < killDeadline)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        reap();
    }
};

ProcessRunner::ProcessRunner() : impl (std::make_unique<Impl>()) {}

ProcessRunner::~ProcessRunner()
{
    // The reader still runs during this, so a child that writes while shutting down does not hang
    // on a full pipe.
    impl->terminateGroup (2000);
    impl->stopReader();
}

// Checks everything it can before spawning, and sets pid only after the spawn succeeded; after a
// failure the runner can therefore be started again. After a success it is used up, even when the
// child has ended.
bool ProcessRunner::start (const Options& options)
{
    errorText = {};

    if (impl->pid != 0)
    {
        errorText = "This runner already has a process";
        return false;
    }

    if (options.arguments.isEmpty() || options.arguments[0].isEmpty())
    {
        errorText = "No program given";
        return false;
    }

    // The child's environment: the caller's, with the given variables set.
    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        environment.emplace_back (*e);

    for (const auto& [name, value] : options.environment)
    {
        if (name.isEmpty() || name.containsChar ('='))
            continue;
        const auto prefix = name.toStdString() + "=";
        // The prefix includes the '=', so setting PATH replaces "PATH=..." but leaves "PATHS=..."
        // alone.
        environment.erase (std::remove_if (environment.begin(), environment.end(),
                                           [&] (const std::string& s) { return s.rfind (prefix, 0) == 0; }),
                           environment.end());
        environment.push_back (prefix + value.toStdString());
    }

    std::string pathVariable = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& e : environment)
        if (e.rfind ("PATH=", 0) == 0)
            pathVariable = e.substr (5);

    const auto programName = options.arguments[0].toStdString();
    std::string program;
    // A name with a slash is made absolute against our own current folder, so the child's change
    // of folder does not affect it.
    if (programName.find ('/') == std::string::npos)
        program = findOnPath (programName, pathVariable);
    else
        program = juce::File::getCurrentWorkingDirectory()
                      .getChildFile (options.arguments[0])
                      .getFullPathName()
                      .toStdString();

    if (program.empty() || !isExecutableFile (program))
    {
        errorText = "Program not found: " + options.arguments[0];
        return false;
    }

    if (options.workingDirectory != juce::File() && !options.workingDirectory.isDirectory())
    {
        errorText = "Working folder does not exist: " + options.workingDirectory.getFullPathName();
        return false;
    }

    std::vector<std::string> argumentStrings;
    for (const auto& a : options.arguments)
        argumentStrings.push_back (a.toStdString());

    // These arrays point into argumentStrings and environment, which must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> argv, envp;
    for (auto& a : argumentStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, wakePipe[2] = {-1, -1};
    auto closeAll = [&]
    {
        for (int* p : {outPipe, errPipe, wakePipe})
        {
            closeIfOpen (p[0]);
            closeIfOpen (p[1]);
        }
    };

    // Close-on-exec keeps the pipe ends out of other programs started meanwhile; a stray copy of a
    // write end would hold back the end of the stream. The child gets its copies through dup2
    // below.
    if ((options.stdoutMode == Output::capture && ::pipe2 (outPipe, O_CLOEXEC) != 0) ||
        (options.stderrMode == Output::capture && ::pipe2 (errPipe, O_CLOEXEC) != 0) ||
        ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        errorText = "Could not create pipes: " + juce::String::fromUTF8 (std::strerror (errno));
        closeAll();
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    auto routeOutput = [&] (Output mode, int target, int pipeWriteEnd)
    {
        if (mode == Output::capture)
            posix_spawn_file_actions_adddup2 (&actions, pipeWriteEnd, target);
        else if (mode == Output::discard)
            posix_spawn_file_actions_addopen (&actions, target, "/dev/null", O_WRONLY, 0);
    };
    routeOutput (options.stdoutMode, 1, outPipe[1]);
    routeOutput (options.stderrMode, 2, errPipe[1]);

    // dup2 onto the same number clears close-on-exec for a kept descriptor;
    // every other descriptor above stderr is closed in the child.
    int highestKept = 2;
    for (int fd : options.inheritedDescriptors)
        if (fd > 2)
        {
            posix_spawn_file_actions_adddup2 (&actions, fd, fd);
            highestKept = std::max (highestKept, fd);
        }
    // Closes the gaps between kept descriptors: with only 5 kept, 3 and 4 are closed here and the
    // closefrom action starts at 6.
    for (int fd = 3; fd < highestKept; ++fd)
        if (std::find (options.inheritedDescriptors.begin(), options.inheritedDescriptors.end(), fd) ==
            options.inheritedDescriptors.end())
            posix_spawn_file_actions_addclose (&actions, fd);
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    posix_spawn_file_actions_addclosefrom_np (&actions, highestKept + 1);
#endif

    if (options.workingDirectory != juce::File())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.getFullPathName().toRawUTF8());

    // Own process group; default signal handling and an empty mask, whatever
    // this process has ignored or blocked (SIGPIPE, for one).
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    posix_spawnattr_setpgroup (&attributes, 0);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int result = ::posix_spawn (&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    // posix_spawn returns the error number itself, so errno is not consulted.
    if (result != 0)
    {
        errorText = "Could not start " + options.arguments[0] + ": " + juce::String::fromUTF8 (std::strerror (result));
        closeAll();
        return false;
    }

    // Our copies of the write ends must go, or the reader would never see the streams end.
    closeIfOpen (outPipe[1]);
    closeIfOpen (errPipe[1]);

    impl->pid = child;
    impl->out.fd = outPipe[0];
    impl->out.finished = outPipe[0] < 0;
    impl->err.fd = errPipe[0];
    impl->err.finished = errPipe[0] < 0;
    impl->wakeRead = wakePipe[0];
    impl->wakeWrite = wakePipe[1];
    // Started last, when all the fields it reads are set. The bare pointer holds because Impl
    // joins the thread before it is destroyed.
    impl->reader = std::thread ([state = impl.get()] { state->readerLoop(); });
    return true;
}

ProcessRunner::Completion ProcessRunner::run (const Options& options, int timeoutMs)
{
    Completion completion;
    ProcessRunner runner;
    if (!runner.start (options))
    {
        completion.errorText = runner.getErrorText();
        return completion;
    }

    completion.started = true;
    const auto deadline = deadlineAfter (timeoutMs);

    // A run that overstays is ended with one second of grace, so it can take longer than
    // timeoutMs. A child that dies of the SIGTERM (15) reports 143.
    if (!runner.impl->waitExited (deadline))
    {
        completion.timedOut = true;
        runner.terminate (1000);
    }

    // Whatever is left of the time budget goes to draining the pipes, which a
    // lingering descendant may still hold.
    const auto remainingMs = [&]
    {
        // Both reads share one deadline. After a timeout nothing is left of it, so each read gets
        // 0 and returns what has already arrived.
        if (deadline == Clock::time_point::max())
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        return static_cast<int> (std::max<long long> (left, 0));
    };
    completion.output = runner.readAllText (remainingMs(), Stream::out);
    completion.errors = runner.readAllText (remainingMs(), Stream::err);
    completion.exitCode = runner.getExitCode();
    return completion;
}

bool ProcessRunner::isRunning()
{
    return impl->pid != 0 && !impl->checkExited();
}

int ProcessRunner::getProcessId() const noexcept
{
    return static_cast<int> (impl->pid);
}

bool ProcessRunner::waitForExit (int timeoutMs)
{
    if (impl->pid == 0)
        return false;
    return impl->waitExited (deadlineAfter (timeoutMs));
}

int ProcessRunner::getExitCode()
{
    // -1 stands for no known code: not started, still running, or reaped elsewhere.
    return impl->checkExited() ? impl->exitCode : -1;
}

int ProcessRunner::getTerminatingSignal()
{
    return impl->checkExited() ? impl->signal : 0;
}

void ProcessRunner::terminate (int graceMs)
{
    impl->terminateGroup (graceMs);
}

void ProcessRunner::detach()
{
    if (impl->pid == 0 || impl->reaped)
        return;
    // This closes the read ends too, so a detached child that goes on writing to a captured stream
    // gets SIGPIPE.
    impl->stopReader();
    const pid_t child = impl->pid;
    impl->exited = impl->reaped = true; // nothing left for the destructor to end
    // The thread takes only the pid, as the runner may be gone by the time the child ends; its
    // waitpid keeps the child from staying a zombie.
    std::thread (
        [child]
        {
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
}

bool ProcessRunner::readLine (juce::String& line, int timeoutMs, Stream stream)
{
    const auto deadline = deadlineAfter (timeoutMs);
    std::unique_lock<std::mutex> guard (impl->lock);
    auto& b = impl->buffer (stream);

    for (;;)
    {
        const auto newline = b.data.find ('\n');
        // The rest after the last newline counts as a line only once the stream has finished:
        // "ab\r\ncd" gives "ab" at once and "cd" at the end.
        if (newline != std::string::npos || (b.finished && !b.data.empty()))
        {
            const auto length = newline == std::string::npos ? b.data.size() : newline;
            auto text = b.data.substr (0, length);
            b.data.erase (0, newline == std::string::npos ? length : length + 1);
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            line = textFromOutside (text.data(), text.size());
            return true;
        }

        if (b.finished)
            return false;

        if (deadline == Clock::time_point::max())
            impl->changed.wait (guard);
        else if (impl->changed.wait_until (guard, deadline) == std::cv_status::timeout &&
                 b.data.find ('\n') == std::string::npos && !b.finished)
            return false;
    }
}

// Waits for the end of the stream, but on a timeout hands over what has come so far. The bytes
// leave the buffer either way, so a later call returns only newer ones.
juce::MemoryBlock ProcessRunner::readAll (int timeoutMs, Stream stream)
{
    const auto deadline = deadlineAfter (timeoutMs);
    std::unique_lock<std::mutex> guard (impl->lock);
    auto& b = impl->buffer (stream);

    if (deadline == Clock::time_point::max())
        impl->changed.wait (guard, [&] { return b.finished; });
    else
        impl->changed.wait_until (guard, deadline, [&] { return b.finished; });

    juce::MemoryBlock block (b.data.data(), b.data.size());
    b.data.clear();
    return block;
}

juce::String ProcessRunner::readAllText (int timeoutMs, Stream stream)
{
    const auto block = readAll (timeoutMs, stream);
    return textFromOutside (block.getData(), block.getSize());
}

juce::MemoryBlock ProcessRunner::takeAvailable (Stream stream)
{
    std::lock_guard<std::mutex> guard (impl->lock);
    auto& b = impl->buffer (stream);
    juce::MemoryBlock block (b.data.data(), b.data.size());
    b.data.clear();
    return block;
}

bool ProcessRunner::isStreamFinished (Stream stream)
{
    std::lock_guard<std::mutex> guard (impl->lock);
    // Says only that no more will arrive; the buffer may still hold bytes to be read.
    return impl->buffer (stream).finished;
}
} // namespace platform
