/*
 * Measures how long things take and gathers evidence of whether the machine, not the program, made
 * them late. Small readers turn kernel files under /proc into running totals in milliseconds, and
 * a caller subtracts a reading at the start from one at the end. Sampler threads record where
 * threads wait, while LatenessProbe sends one message at a time to the message thread and keeps
 * the figures of the slowest answer. judgeWindow and Span::judge then take the machine's share off
 * the measured time and put the result, with a sentence of figures, in a TimingVerdict. Data
 * shared with a running sampler is guarded by a mutex or is atomic.
 */
#include "rig/timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace rig
{
namespace
{
// The first two fields of a schedstat file: time on a core and time waiting for one, in ns.
bool readSchedstat (int fd, double& cpuMs, double& runDelayMs)
{
    // Zero-filled and read one byte short, so the text ends in a terminator for sscanf.
    char text[96] = {};
    unsigned long long runNs = 0, delayNs = 0;
    // pread from offset 0 lets a descriptor that stays open give fresh figures on each call. On
    // failure the outputs keep the values the caller gave them.
    if (fd < 0 || ::pread (fd, text, sizeof (text) - 1, 0) <= 0 ||
        std::sscanf (text, "%llu %llu", &runNs, &delayNs) != 2)
        return false;
    // Nanoseconds to milliseconds: 2500000 becomes 2.5.
    cpuMs = (double)runNs / 1.0e6;
    runDelayMs = (double)delayNs / 1.0e6;
    return true;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

ThreadClock readThisThreadClock()
{
    // /proc/thread-self names the thread that opens it, so each thread keeps its own.
    struct File
    {
        int fd = ::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~File()
        {
            if (fd >= 0)
                ::close (fd);
        }
    };
    // Opened on a thread's first call and closed when that thread ends, so later readings cost one
    // pread and no open.
    thread_local File schedstat;
    ThreadClock clock;
    if (readSchedstat (schedstat.fd, clock.cpuMs, clock.runDelayMs))
        return clock;
    // Without schedstat the CPU time still comes from the thread's clock; the run delay stays 0.
    timespec cpu{};
    if (::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        clock.cpuMs = (double)cpu.tv_sec * 1000.0 + (double)cpu.tv_nsec / 1.0e6;
    return clock;
}

// Adds up the threads' delays, so the sum can grow faster than the clock: three threads each
// waiting 10 ms at once add 30 ms.
double processRunDelayMs()
{
    double total = 0.0;
    if (DIR* tasks = ::opendir ("/proc/self/task"))
    {
        while (const dirent* task = ::readdir (tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            const auto path = std::string ("/proc/self/task/") + task->d_name + "/schedstat";
            const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
            double cpuMs = 0.0, delayMs = 0.0;
            if (readSchedstat (fd, cpuMs, delayMs))
                total += delayMs;
            // A thread can end between the listing and the open; the descriptor is then negative,
            // readSchedstat refuses it and the thread adds nothing.
            if (fd >= 0)
                ::close (fd);
        }
        ::closedir (tasks);
    }
    return total;
}

namespace
{
// The "some" total of one of the kernel's pressure files, in ms (0 where there is none).
double pressureMs (const char* path)
{
    char text[256] = {};
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0.0;
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    unsigned long long totalUs = 0;
    // The search for "total=" starts at "some", so it finds that line's total and not the one of
    // the "full" line after it. A total of 12500 microseconds gives 12.5 ms.
    const char* some = got > 0 ? std::strstr (text, "some") : nullptr;
    const char* total = some != nullptr ? std::strstr (some, "total=") : nullptr;
    if (total == nullptr || std::sscanf (total, "total=%llu", &totalUs) != 1)
        return 0.0;
    return (double)totalUs / 1000.0;
}
} // namespace

double cpuPressureMs()
{
    return pressureMs ("/proc/pressure/cpu");
}

double ioPressureMs()
{
    return pressureMs ("/proc/pressure/io");
}

namespace
{
double msPerTick()
{
    // At 100 ticks a second this is 10 ms. The floor of 1 keeps a failed sysconf, which returns
    // -1, from giving a negative length.
    static const double ms = 1000.0 / (double)std::max (1L, ::sysconf (_SC_CLK_TCK));
    return ms;
}
} // namespace

std::vector<double> stolenPerCoreMs()
{
    std::vector<double> stolen;
    FILE* stat = std::fopen ("/proc/stat", "re");
    if (stat == nullptr)
        return stolen;
    char line[512];
    while (std::fgets (line, sizeof (line), stat) != nullptr)
    {
        // "cpuN user nice system idle iowait irq softirq steal ..."; the first line, "cpu ", sums them.
        if (std::strncmp (line, "cpu", 3) != 0 || line[3] < '0' || line[3] > '9')
            continue;
        unsigned long long fields[8] = {};
        // The core's name is skipped, so steal, the eighth number, lands in fields[7]. A line with
        // fewer numbers adds no entry.
        if (std::sscanf (line, "%*s %llu %llu %llu %llu %llu %llu %llu %llu", &fields[0], &fields[1], &fields[2],
                         &fields[3], &fields[4], &fields[5], &fields[6], &fields[7]) == 8)
            stolen.push_back ((double)fields[7] * msPerTick());
    }
    std::fclose (stat);
    return stolen;
}

double mostStolenMs (const std::vector<double>& before, const std::vector<double>& after)
{
    // The kernel counts in whole ticks: a difference of n ticks is more than n - 1 of them.
    double most = 0.0;
    // Cores are paired by position, up to the shorter list. With 10 ms ticks, a rise from 50 to 80
    // ms counts as 20 ms, and a rise of one tick counts as 0. An empty reading gives 0.
    for (size_t core = 0; core < std::min (before.size(), after.size()); ++core)
        most = std::max (most, after[core] - before[core] - msPerTick());
    return most;
}

void TimingVerdict::allowFor (double stallMs, const std::string& what)
{
    // An earlier finding that the machine was late is kept. Otherwise this stall alone must
    // explain the excess: 120 ms measured with a stall of 30 leaves 90, which is within a limit of
    // 100.
    machineLate = machineLate || measuredMs - stallMs < limitMs;
    std::ostringstream text;
    text.precision (3);
    text << std::fixed << "; " << what << " for " << stallMs << " ms of it";
    figures += text.str();
}

namespace
{
// The calls a waiting thread is likely to sit in; those with a descriptor first in their
// arguments say so. Some exist on some machines only.
struct NamedCall
{
    long number;
    const char* name;
    bool onDescriptor;
};
const NamedCall namedCalls[] = {
    {SYS_read, "read", true},
    {SYS_write, "write", true},
    {SYS_readv, "readv", true},
    {SYS_writev, "writev", true},
    {SYS_sendto, "sendto", true},
    {SYS_recvfrom, "recvfrom", true},
    {SYS_sendmsg, "sendmsg", true},
    {SYS_recvmsg, "recvmsg", true},
    {SYS_fsync, "fsync", true},
    {SYS_fdatasync, "fdatasync", true},
    {SYS_close, "close", true},
    {SYS_ppoll, "ppoll", false},
    {SYS_pselect6, "pselect6", false},
    {SYS_epoll_pwait, "epoll_pwait", false},
    {SYS_futex, "futex", false},
    {SYS_nanosleep, "nanosleep", false},
    {SYS_clock_nanosleep, "clock_nanosleep", false},
    {SYS_wait4, "wait4", false},
    {SYS_openat, "openat", false},
    {SYS_mmap, "mmap", false},
    {SYS_munmap, "munmap", false},
    {SYS_madvise, "madvise", false},
    {SYS_clone, "clone", false},
#ifdef SYS_poll
    {SYS_poll, "poll", false},
#endif
#ifdef SYS_select
    {SYS_select, "select", false},
#endif
#ifdef SYS_epoll_wait
    {SYS_epoll_wait, "epoll_wait", false},
#endif
#ifdef SYS_clone3
    {SYS_clone3, "clone3", false},
#endif
};

// Null for a call that is not in the table; whereThreadWaits then prints its number instead.
const NamedCall* findCall (long number)
{
    for (const auto& call : namedCalls)
        if (call.number == number)
            return &call;
    return nullptr;
}

// Returns at most 255 bytes, and an empty string when the file cannot be opened or read, as when
// the thread has ended. Trailing newlines and spaces go, so callers can compare the text with
// words such as "running" or "0".
std::string readSmallFile (const std::string& path)
{
    char text[256] = {};
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    std::string s (text, got > 0 ? (size_t)got : 0u);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// "poll", "sendto on socket:[123] in unix_stream_sendmsg", ... or "running or ready to run".
std::string whereThreadWaits (int tid)
{
    const auto task = "/proc/self/task/" + std::to_string (tid);
    const auto call = readSmallFile (task + "/syscall");
    if (call.empty() || call == "running")
        return "running or ready to run";
    char* end = nullptr;
    // The file starts with the call's number in decimal, followed by its arguments in hexadecimal;
    // -1 means the thread is blocked outside a system call. After strtol, end points at the first
    // argument.
    const long number = std::strtol (call.c_str(), &end, 10);
    if (number < 0)
        return "in no system call";
    const auto* named = findCall (number);
    std::string where = named != nullptr ? named->name : "syscall " + std::to_string (number);
    if (named != nullptr && named->onDescriptor && end != nullptr)
    {
        // The first argument is the descriptor, and base 16 accepts its 0x prefix. Threads share
        // one descriptor table, so /proc/self/fd resolves it from the sampler's thread too.
        const auto fd = std::strtoull (end, nullptr, 16);
        char target[128] = {};
        // readlink adds no terminator, hence the string built from the returned length.
        const auto linked = ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), target, sizeof (target) - 1);
        where += " on " + (linked > 0 ? std::string (target, (size_t)linked) : "fd " + std::to_string (fd));
    }
    const auto wchan = readSmallFile (task + "/wchan");
    // The kernel writes "0" when it has no function to name.
    if (!wchan.empty() && wchan != "0")
        where += " in " + wchan;
    return where;
}

// One more of what, in a list of things counted in the order first seen.
void tally (std::vector<std::pair<std::string, int>>& counts, const std::string& what)
{
    auto found = std::find_if (counts.begin(), counts.end(), [&] (const auto& c) { return c.first == what; });
    if (found != counts.end())
        ++found->second;
    else
        counts.emplace_back (what, 1);
}
} // namespace

// The thread id is taken here, on the constructing thread; inside run() it would be the sampler's
// own.
WaitSampler::WaitSampler() : tid ((int)::syscall (SYS_gettid)), sampler ([this] { run(); }) {}

WaitSampler::~WaitSampler()
{
    // Must precede the join, since run() loops until it sees the flag. The join can last as long
    // as one sleep and one sample.
    done = true;
    sampler.join();
}

void WaitSampler::run()
{
    while (!done.load())
    {
        // Looked up before the lock is taken, so slow reads from /proc do not hold up mark() or
        // sinceMark().
        const auto where = whereThreadWaits (tid);
        {
            const std::lock_guard<std::mutex> held (lock);
            tally (counts, where);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

void WaitSampler::mark()
{
    const std::lock_guard<std::mutex> held (lock);
    counts.clear();
}

std::string WaitSampler::sinceMark() const
{
    // Copies the counts under the lock and sorts the copy after releasing it, so the sampler is
    // held up only for the copying.
    auto sorted = [this]
    {
        const std::lock_guard<std::mutex> held (lock);
        return counts;
    }();
    // Stable, so places with equal counts stay in the order first seen.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [where, count] : sorted)
        text += (text.empty() ? "" : ", ") + where + " x" + std::to_string (count);
    return text.empty() ? "no samples" : text;
}

namespace
{
// This process's own folder must stay first: run() relies on index 0 to leave out its own thread.
// Process ids of zero or less are dropped.
std::vector<std::string> taskFoldersOf (const std::vector<int>& otherProcesses)
{
    std::vector<std::string> folders{"/proc/self/task/"};
    for (const int pid : otherProcesses)
        if (pid > 0)
            folders.push_back ("/proc/" + std::to_string (pid) + "/task/");
    return folders;
}

// The state letter of a task's stat file ('R', 'S', 'D', ...), or 0 when it is gone.
char taskState (const std::string& taskFolder)
{
    const auto stat = readSmallFile (taskFolder + "/stat");
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to trust. In "42 (a) b) S 1" the state is two characters after it: S.
    const auto close = stat.rfind (')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}
} // namespace

UninterruptibleWaits::UninterruptibleWaits (std::vector<int> otherProcesses)
    : taskFolders (taskFoldersOf (otherProcesses)), sampler ([this] { run(); })
{
}

UninterruptibleWaits::~UninterruptibleWaits()
{
    stop();
}

// May be called more than once, as the destructor calls it again; joinable() keeps the second call
// from joining a finished thread. Once it returns, the figures no longer change.
void UninterruptibleWaits::stop()
{
    done = true;
    if (sampler.joinable())
        sampler.join();
}

void UninterruptibleWaits::run()
{
    const int self = (int)::syscall (SYS_gettid);
    double lastMs = nowMs();
    while (!done.load())
    {
        // One time for the whole round, so the tasks seen in it are credited with the same step.
        const double now = nowMs();
        for (size_t f = 0; f < taskFolders.size(); ++f)
        {
            // Fails when a named process has ended; its folder is skipped and the others are still
            // sampled.
            DIR* tasks = ::opendir (taskFolders[f].c_str());
            if (tasks == nullptr)
                continue;
            while (const dirent* task = ::readdir (tasks))
            {
                // The first folder is this process's: this sampler is not one of its waiters.
                if (task->d_name[0] == '.' || (f == 0 && std::atoi (task->d_name) == self))
                    continue;
                const auto path = taskFolders[f] + task->d_name;
                const bool waiting = taskState (path) == 'D';
                const std::lock_guard<std::mutex> held (lock);
                auto found =
                    std::find_if (waiters.begin(), waiters.end(), [&] (const auto& w) { return w.first == path; });
                if (found == waiters.end())
                {
                    // A thread gets an entry when it is first seen waiting, which keeps the list
                    // to threads that have waited.
                    if (!waiting)
                        continue;
                    waiters.emplace_back (path, Waiter{readSmallFile (path + "/comm"), false, 0.0, {}});
                    found = std::prev (waiters.end());
                }
                auto& waiter = found->second;
                if (waiting)
                {
                    // Time is added when two samples in a row found the thread waiting. Seen
                    // waiting at 10, 11 and 12 ms, it gets 0, then 1, then 1: 2 ms in all.
                    if (waiter.waitingAtLastSample)
                        waiter.waitedMs += now - lastMs;
                    tally (waiter.where, readSmallFile (path + "/wchan"));
                }
                // Also cleared when the thread is not waiting, so the next wait starts again from
                // nothing.
                waiter.waitingAtLastSample = waiting;
            }
            ::closedir (tasks);
        }
        lastMs = now;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// The caller must hold the lock and keep it while using the pointer: the sampler can add an entry,
// which may move the others. Null when no thread has been seen waiting.
const UninterruptibleWaits::Waiter* UninterruptibleWaits::longest() const
{
    const Waiter* most = nullptr;
    for (const auto& [path, waiter] : waiters)
        if (most == nullptr || waiter.waitedMs > most->waitedMs)
            most = &waiter;
    return most;
}

double UninterruptibleWaits::longestThreadMs() const
{
    const std::lock_guard<std::mutex> held (lock);
    const auto* most = longest();
    return most != nullptr ? most->waitedMs : 0.0;
}

std::string UninterruptibleWaits::longestThreadWaitedIn() const
{
    const std::lock_guard<std::mutex> held (lock);
    const auto* most = longest();
    // A thread seen waiting once is named here although its time is still 0 ms.
    if (most == nullptr || most->where.empty())
        return "no thread waited";
    const auto place = std::max_element (most->where.begin(), most->where.end(),
                                         [] (const auto& a, const auto& b) { return a.second < b.second; });
    return "thread " + most->name + " in " + place->first;
}

// What the posting thread and the message thread share. It is held by shared_ptr, because a posted
// message may be run after the probe is destroyed. The lock guards the fields from pending
// onwards; those before it are set up on construction or do their own locking.
struct LatenessProbe::State
{
    // At least 1 ms, so a period of zero or less does not make the poster spin.
    const int periodMs;
    const int messageThread = (int)::syscall (SYS_gettid);
    WaitSampler waits; // samples the message thread: made on it
    // Opened by thread id and not through thread-self, because the posting thread reads the
    // message thread's clock from it.
    int schedstat =
        ::open (("/proc/self/task/" + std::to_string (messageThread) + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);

    std::mutex lock;
    // Signalled when a message has been answered and when the probe is stopped.
    std::condition_variable ran;
    bool pending = false, stopped = false;
    // The post in flight: when it went, the message thread's clock and the pressure then.
    double postedMs = 0.0, postedPressure = 0.0;
    std::vector<double> postedStolen;
    ThreadClock postedClock;
    double worst = 0.0, worstCpu = 0.0, worstRunDelay = 0.0, worstPressure = 0.0, worstStolen = 0.0;
    std::string worstWaits = "no samples";

    explicit State (int period) : periodMs (std::max (1, period)) {}
    ~State()
    {
        if (schedstat >= 0)
            ::close (schedstat);
    }

    ThreadClock messageThreadClock() const
    {
        ThreadClock clock;
        readSchedstat (schedstat, clock.cpuMs, clock.runDelayMs);
        return clock;
    }

    // Copies one field under the lock. Two calls in a row describe the same gap as long as no
    // worse one is recorded between them.
    template <typename T> T read (T State::*field)
    {
        const std::lock_guard<std::mutex> held (lock);
        return this->*field;
    }

    // Message thread.
    void answer()
    {
        // The time is taken first, so neither the readings below nor a wait for the lock lengthens
        // the gap.
        const auto now = nowMs();
        const auto clock = readThisThreadClock();
        const auto pressure = cpuPressureMs();
        const auto stolen = stolenPerCoreMs();
        const std::lock_guard<std::mutex> held (lock);
        // A longer gap replaces the whole set of figures together, so they describe one gap and
        // are not separate maxima. An answer that comes after stop() is not counted.
        if (!stopped && now - postedMs > worst)
        {
            worst = now - postedMs;
            worstCpu = clock.cpuMs - postedClock.cpuMs;
            worstRunDelay = clock.runDelayMs - postedClock.runDelayMs;
            worstPressure = pressure - postedPressure;
            worstStolen = mostStolenMs (postedStolen, stolen);
            worstWaits = waits.sinceMark();
        }
        // Cleared even when the gap was not the worst, or the poster would wait on and send
        // nothing more.
        pending = false;
        ran.notify_all();
    }
};

LatenessProbe::LatenessProbe (int periodMs) : state (std::make_shared<State> (periodMs)), poster ([this] { post(); }) {}

LatenessProbe::~LatenessProbe()
{
    // The poster loops until stopped is set, so joining without this would not end.
    stop();
    poster.join();
}

// Wakes a poster that waits for an answer. That matters when the probe is destroyed on the message
// thread, which cannot run the pending message while it sits in the join.
void LatenessProbe::stop()
{
    const std::lock_guard<std::mutex> held (state->lock);
    state->stopped = true;
    state->ran.notify_all();
}

void LatenessProbe::post()
{
    auto& s = *state;
    for (;;)
    {
        // Slept without the lock, so stop() and answer() are not blocked; a stop is noticed after
        // the sleep.
        std::this_thread::sleep_for (std::chrono::milliseconds (s.periodMs));
        std::unique_lock<std::mutex> held (s.lock);
        if (s.stopped)
            return;
        // Readings at the start of the gap, which answer() subtracts from its own. The time comes
        // first, so the cost of the other readings counts as part of the gap.
        s.postedMs = nowMs();
        s.postedClock = s.messageThreadClock();
        s.postedPressure = cpuPressureMs();
        s.postedStolen = stolenPerCoreMs();
        // Drops the samples from before the post, so that those answer() collects belong to this
        // gap.
        s.waits.mark();
        // Set before the message goes out: an answer that ran first would clear it too early, and
        // the wait below would then miss it.
        s.pending = true;
        // Released so that answer() can take the lock.
        held.unlock();
        // The message keeps the state alive: it may run after the probe has gone.
        juce::MessageManager::callAsync ([shared = state] { shared->answer(); });
        held.lock();
        // Holds back the next post until this one has run, so messages do not pile up behind a
        // blocked message thread. The predicate covers an answer that came before the wait began.
        s.ran.wait (held, [&] { return !s.pending || s.stopped; });
        if (s.stopped)
            return;
    }
}

double LatenessProbe::worstGapMs() const
{
    return state->read (&State::worst);
}

double LatenessProbe::worstGapCpuMs() const
{
    return state->read (&State::worstCpu);
}

double LatenessProbe::worstGapRunDelayMs() const
{
    return state->read (&State::worstRunDelay);
}

double LatenessProbe::worstGapPressureMs() const
{
    return state->read (&State::worstPressure);
}

double LatenessProbe::worstGapStolenMs() const
{
    return state->read (&State::worstStolen);
}

std::string LatenessProbe::worstGapWaits() const
{
    return state->read (&State::worstWaits);
}

TimingVerdict judgeWindow (const LatenessProbe& probe, const SleeperLateness& machine, double limitMs,
                           double sleeperLimitMs)
{
    // A negative value stands for the default: a limit of 100 ms gives 25.
    if (sleeperLimitMs < 0.0)
        sleeperLimitMs = limitMs / 4.0;
    TimingVerdict v;
    v.measuredMs = probe.worstGapMs();
    v.limitMs = limitMs;
    // The part of the gap in which the thread was neither on a core nor ready for one, so it was
    // waiting for something else.
    const double waitedOffCore = std::max (0.0, v.measuredMs - probe.worstGapCpuMs() - probe.worstGapRunDelayMs());
    // Pressure and stolen time can overlap, so the larger counts and not their sum. The cap at
    // waitedOffCore keeps the thread's own CPU time from being excused.
    const double othersWaited =
        std::min (waitedOffCore, std::max ({0.0, probe.worstGapPressureMs(), probe.worstGapStolenMs()}));
    // A 150 ms gap with 20 on a core and 10 of run delay leaves 120 off core. With 80 of pressure,
    // 150 - 10 - 80 = 60 is within a limit of 100, so the machine was late. This can be true of a
    // gap that was on time; machineWasLate() checks for that.
    v.machineLate =
        machine.worstMs() > sleeperLimitMs || v.measuredMs - probe.worstGapRunDelayMs() - othersWaited < limitMs;
    std::ostringstream text;
    text.precision (3);
    text << std::fixed << "the message thread's longest gap " << v.measuredMs << " ms against " << limitMs
         << " ms (in it " << probe.worstGapCpuMs() << " ms on a core and " << probe.worstGapRunDelayMs()
         << " ms waiting for one, while some task of the machine waited for one during " << probe.worstGapPressureMs()
         << " ms, and the host held one of its cores for up to " << probe.worstGapStolenMs()
         << " ms; sampled every 5 ms, the thread was " << probe.worstGapWaits()
         << "); a plain sleeping thread woke at most " << machine.worstMs() << " ms late (mean " << machine.meanMs()
         << " ms, judged up to " << sleeperLimitMs << " ms)";
    v.figures = text.str();
    return v;
}

// The sleeping thread is declared first and so already runs when the start readings are taken, in
// the order of their declaration.
Span::Span()
    : startedMs (nowMs()), startDelayMs (processRunDelayMs()), startPressureMs (cpuPressureMs()),
      startIoMs (ioPressureMs()), startStolen (stolenPerCoreMs())
{
}

void Span::stop()
{
    // The first stop fixes the end; later calls, such as the one in judge(), change nothing.
    if (endedMs >= 0.0)
        return;
    endedMs = nowMs();
    endDelayMs = processRunDelayMs();
    endPressureMs = cpuPressureMs();
    endIoMs = ioPressureMs();
    endStolen = stolenPerCoreMs();
    // Keeps sleeps that end after the span out of the worst and mean figures.
    machine.measuring = false;
}

double Span::elapsedMs() const
{
    return (endedMs >= 0.0 ? endedMs : nowMs()) - startedMs;
}

TimingVerdict Span::judge (double limitMs, double sleeperLimitMs, double measuredMs)
{
    stop();
    TimingVerdict v;
    v.measuredMs = measuredMs >= 0.0 ? measuredMs : elapsedMs();
    v.limitMs = limitMs;
    // Stolen time is at least 0, so the largest of the three is too, even if waited falls because
    // a thread has ended.
    const auto waited = endDelayMs - startDelayMs, pressure = endPressureMs - startPressureMs,
               stolen = mostStolenMs (startStolen, endStolen);
    // The largest share is taken off, not the sum, as one shortage can show in several figures.
    // With 130 ms against 100, 40 waited and 25 of pressure, 90 remains and the machine was late.
    // Disk time goes into the text but does not affect the verdict.
    v.machineLate =
        machine.worstMs() > sleeperLimitMs || v.measuredMs - std::max ({waited, pressure, stolen}) < limitMs;
    std::ostringstream text;
    text.precision (3);
    text << std::fixed << "took " << v.measuredMs << " ms against " << limitMs << " ms, while this process's threads "
         << "waited " << waited << " ms for a core, some task of the machine waited for one during " << pressure
         << " ms, the host held one of its cores for up to " << stolen
         << " ms, and a plain sleeping thread woke at most " << machine.worstMs() << " ms late (mean "
         << machine.meanMs() << " ms, judged up to " << sleeperLimitMs << " ms); some task waited on the disk during "
         << endIoMs - startIoMs << " ms";
    v.figures = text.str();
    return v;
}
} // namespace rig
