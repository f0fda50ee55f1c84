/*
 * Starts real shell children through ProcessRunner and checks what comes back: arguments, exit
 * codes, signals, captured streams and inherited descriptors. The shell helper builds the options
 * for a script, and a test then either calls run for a finished result or drives a runner step by
 * step with start, readLine or readAll, waitForExit and terminate. The tests about ending
 * processes have the script print the pid of a background sleep, then look that pid up in /proc,
 * because the runner itself reports only on its direct child. The pid must be read before the
 * runner ends the group.
 */
#include "platform/process-runner.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using platform::ProcessRunner;

namespace
{
// True while the process exists and is not a zombie waiting to be reaped.
bool isLive (int pid)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
    const auto stat = juce::File (path).loadFileAsString();
    // A pid with no process has no stat file, and a file that cannot be read loads as an empty
    // string.
    if (stat.isEmpty())
        return false;
    // The stat line reads "pid (name) state ...", and the name may itself hold spaces or
    // parentheses, so the state is found after the last ")". For "412 (a) b) S 1" this gives "S".
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart().substring (0, 1);
    return state != "Z" && state != "X";
}

// Polls every 5 ms until the process is gone or a zombie. Used for grandchildren, whose death can
// land slightly after the signal that causes it, so a single look could still find them alive.
bool becomesDead (int pid, int timeoutMs = 2000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (isLive (pid))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

ProcessRunner::Options shell (const juce::String& script, const juce::StringArray& extra = {})
{
    ProcessRunner::Options options;
    // With sh -c, the word after the script becomes $0. The "sh" fills that place so that extra
    // arguments start at $1 and "$@" holds exactly those.
    options.arguments = {"/bin/sh", "-c", script, "sh"};
    options.arguments.addArray (extra);
    return options;
}
} // namespace

TEST (ProcessRunner, ArgumentsReachTheChildUnchanged)
{
    const juce::StringArray cases[] = {
        {"plain"},
        {"with space", "  leading and trailing  "},
        {"", "middle", ""},
        {"$HOME", "*", "`id`", "a;b", "'single'", "\"double\"", "back\\slash"},
        {juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x99\xab"), "tab\there", "new\nline"},
    };

    for (const auto& arguments : cases)
    {
        // The child prints each argument followed by a NUL byte.
        ProcessRunner runner;
        ASSERT_TRUE (runner.start (shell ("printf '%s\\0' \"$@\"", arguments))) << runner.getErrorText();
        const auto block = runner.readAll (5000);
        ASSERT_TRUE (runner.waitForExit (5000));
        EXPECT_EQ (runner.getExitCode(), 0);

        juce::StringArray received;
        const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        // An argument cannot contain a NUL byte, while one of the cases does contain a newline, so
        // only NUL separates them without doubt. For the bytes a, NUL, b, c, NUL, begin moves from
        // 0 to 2 to 5 and the pieces are "a" and "bc".
        size_t begin = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == 0)
            {
                received.add (juce::String::fromUTF8 (bytes.data() + begin, static_cast<int> (i - begin)));
                begin = i + 1;
            }
        EXPECT_EQ (received, arguments) << arguments.joinIntoString ("|");
    }
}

TEST (ProcessRunner, ReportsExitCodesAndSignals)
{
    struct Case
    {
        const char* script;
        int exitCode, signal;
    };
    // $$ is the shell's own pid, so the last two scripts make the direct child die by a signal.
    // The exit code then follows the shell convention of 128 plus the signal number: 143 for TERM
    // (15) and 137 for KILL (9). A signal of 0 means the child exited by itself.
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 1", 1, 0},
        {"exit 42", 42, 0},
        {"exit 255", 255, 0},
        {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL, SIGKILL},
    };

    for (const auto& c : cases)
    {
        ProcessRunner runner;
        ASSERT_TRUE (runner.start (shell (c.script))) << runner.getErrorText();
        ASSERT_TRUE (runner.waitForExit (5000)) << c.script;
        EXPECT_FALSE (runner.isRunning());
        EXPECT_EQ (runner.getExitCode(), c.exitCode) << c.script;
        EXPECT_EQ (runner.getTerminatingSignal(), c.signal) << c.script;
    }
}

TEST (ProcessRunner, WorkingFolderEnvironmentAndSeparateStreams)
{
    rig::TempFolder folder;
    auto options = shell ("pwd; printf '%s|%s' \"$TUNDREL_A\" \"$TUNDREL_B\" >&2");
    options.workingDirectory = folder.get();
    options.environment = {{"TUNDREL_A", "one two"}, {"TUNDREL_B", ""}};

    const auto done = ProcessRunner::run (options, 5000);
    ASSERT_TRUE (done.started) << done.errorText;
    EXPECT_EQ (done.output.trimEnd(), folder.get().getFullPathName());
    EXPECT_EQ (done.errors, "one two|");
}

TEST (ProcessRunner, OverridesAnInheritedVariableAndFindsProgramsOnPath)
{
    rig::ScopedEnvironmentVariable inherited ("TUNDREL_INHERITED", "parent");
    auto options = shell ("printf '%s,%s' \"$TUNDREL_INHERITED\" \"$TUNDREL_KEPT\"");
    // A bare name in place of /bin/sh, so the program has to be searched for on PATH.
    options.arguments.set (0, "sh");
    options.environment = {{"TUNDREL_INHERITED", "child"}};

    // Set after the options were built but before the run, so the child sees it only if the
    // parent's environment is taken when the child starts.
    rig::ScopedEnvironmentVariable kept ("TUNDREL_KEPT", "kept");
    const auto done = ProcessRunner::run (options, 5000);
    ASSERT_TRUE (done.started) << done.errorText;
    EXPECT_EQ (done.output, "child,kept");
}

TEST (ProcessRunner, RefusesWhatCannotStart)
{
    rig::TempFolder folder;
    const auto notExecutable = folder / "plain.txt";
    ASSERT_TRUE (notExecutable.replaceWithText ("echo hi\n"));

    // Among these are a bare name that PATH does not hold, a path to nothing, a file without
    // execute permission and a folder. Each must fail in start itself, with an error text and a
    // process id of 0, not as a child that exits early.
    const juce::StringArray programs[] = {
        {"tundrel-no-such-program-anywhere"},
        {(folder / "missing").getFullPathName()},
        {notExecutable.getFullPathName()},
        {folder.get().getFullPathName()},
        {""},
    };
    for (const auto& arguments : programs)
    {
        ProcessRunner::Options options;
        options.arguments = arguments;
        ProcessRunner runner;
        EXPECT_FALSE (runner.start (options)) << arguments[0];
        EXPECT_TRUE (runner.getErrorText().isNotEmpty());
        EXPECT_EQ (runner.getProcessId(), 0);
    }

    // One runner holds one child at a time. The second start must fail without disturbing the
    // first child, which is still there to be ended by TERM afterwards.
    ProcessRunner busy;
    ASSERT_TRUE (busy.start (shell ("sleep 5")));
    EXPECT_FALSE (busy.start (shell ("true")));
    busy.terminate (1000);
    EXPECT_EQ (busy.getTerminatingSignal(), SIGTERM);

    auto options = shell ("true");
    options.workingDirectory = folder / "no-such-folder";
    const auto done = ProcessRunner::run (options, 5000);
    EXPECT_FALSE (done.started);
    EXPECT_TRUE (done.errorText.contains ("no-such-folder"));
}

TEST (ProcessRunner, DrainsLargeOutputOnBothStreams)
{
    // More than a pipe holds on each stream: a child blocked on a full pipe
    // would never exit.
    const auto done = ProcessRunner::run (shell ("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"), 10000);
    ASSERT_TRUE (done.started);
    EXPECT_FALSE (done.timedOut);
    EXPECT_EQ (done.exitCode, 0);

    ProcessRunner runner;
    ASSERT_TRUE (runner.start (shell ("head -c 3000000 /dev/urandom; head -c 2000000 /dev/urandom >&2")));
    // Nothing is read before the child has exited, so its output must be taken in while it runs.
    // 3000000 bytes are far more than the 65536 a Linux pipe holds by default.
    ASSERT_TRUE (runner.waitForExit (10000));
    EXPECT_EQ (runner.readAll (5000).getSize(), 3000000u);
    EXPECT_EQ (runner.readAll (5000, ProcessRunner::Stream::err).getSize(), 2000000u);
}

TEST (ProcessRunner, ReadsLinesWithTimeout)
{
    ProcessRunner runner;
    ASSERT_TRUE (runner.start (shell ("printf 'first\\r\\nsecond\\n'; sleep 0.3; printf 'third\\nlast'; sleep 0.2")));

    juce::String line;
    ASSERT_TRUE (runner.readLine (line, 5000));
    EXPECT_EQ (line, "first");
    ASSERT_TRUE (runner.readLine (line, 5000));
    EXPECT_EQ (line, "second");

    // The 50 ms limit ends the wait: the next line, 0.3 s later, is not taken by this call.
    EXPECT_FALSE (runner.readLine (line, 50));

    // The read that timed out must not have lost or damaged anything: the next line still arrives
    // whole.
    ASSERT_TRUE (runner.readLine (line, 5000));
    EXPECT_EQ (line, "third");
    ASSERT_TRUE (runner.readLine (line, 5000)); // unterminated, returned at end of stream
    EXPECT_EQ (line, "last");
    // False means a timeout as well as the end of the stream; isStreamFinished tells the two
    // apart.
    EXPECT_FALSE (runner.readLine (line, 5000));
    EXPECT_TRUE (runner.isStreamFinished());
}

TEST (ProcessRunner, TimeoutEndsTheChildAndItsGrandchildren)
{
    const auto start = std::chrono::steady_clock::now();
    // $! is the pid of the background sleep, a grandchild of this test. The wait keeps the shell
    // alive until the 300 ms limit ends it.
    auto options = shell ("sleep 30 & echo $!; wait");
    const auto done = ProcessRunner::run (options, 300);
    EXPECT_TRUE (done.started);
    EXPECT_TRUE (done.timedOut);
    EXPECT_EQ (done.exitCode, 128 + SIGTERM);
    // Well before the 30 s sleep would have ended, even on a far slower machine.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (15));

    const int grandchild = done.output.trim().getIntValue();
    ASSERT_GT (grandchild, 0);
    EXPECT_TRUE (becomesDead (grandchild));
}

TEST (ProcessRunner, TerminateEscalatesToKillForAGroupThatIgnoresTerm)
{
    ProcessRunner runner;
    // An ignored signal stays ignored across fork and exec, so the sleep ignores TERM as its shell
    // does, and only KILL can end either.
    ASSERT_TRUE (runner.start (shell ("trap '' TERM; sleep 30 & echo $!; wait; wait")));
    juce::String line;
    // The pid is printed after the trap is set, so once this line arrives TERM is already being
    // ignored.
    ASSERT_TRUE (runner.readLine (line, 5000));
    const int grandchild = line.getIntValue();
    const int child = runner.getProcessId();
    ASSERT_TRUE (isLive (grandchild));
    EXPECT_FALSE (runner.waitForExit (100));

    const auto before = std::chrono::steady_clock::now();
    runner.terminate (300);
    const auto took = std::chrono::steady_clock::now() - before;

    // The group must be given the whole 300 ms before KILL; 10 ms are allowed for timer rounding.
    EXPECT_GE (took, std::chrono::milliseconds (290));
    EXPECT_LT (took, std::chrono::seconds (15));
    EXPECT_EQ (runner.getTerminatingSignal(), SIGKILL);
    EXPECT_FALSE (isLive (child));
    EXPECT_TRUE (becomesDead (grandchild));
}

TEST (ProcessRunner, GroupOutlivingItsLeaderIsEndedToo)
{
    ProcessRunner runner;
    // The sleep's output goes to /dev/null so that it does not hold the runner's pipes open. The
    // shell exits at once with 0 and leaves the sleep behind.
    ASSERT_TRUE (runner.start (shell ("sleep 30 >/dev/null 2>&1 & echo $!")));
    juce::String line;
    ASSERT_TRUE (runner.readLine (line, 5000));
    const int grandchild = line.getIntValue();
    ASSERT_TRUE (runner.waitForExit (5000));
    EXPECT_EQ (runner.getExitCode(), 0);
    EXPECT_TRUE (isLive (grandchild));

    // The direct child has already exited here, so this must still signal the rest of its group.
    runner.terminate (1000);
    EXPECT_TRUE (becomesDead (grandchild));
}

TEST (ProcessRunner, TerminateReachesAStoppedChild)
{
    ProcessRunner runner;
    ASSERT_TRUE (runner.start (shell ("kill -STOP $$; sleep 30")));
    // Gives the shell time to stop itself before it is signalled. A stopped process acts on TERM
    // only once it is continued.
    juce::Thread::sleep (100);
    runner.terminate (3000);
    // TERM reached it: a stopped child that TERM did not reach would have needed KILL after 3 s.
    EXPECT_EQ (runner.getTerminatingSignal(), SIGTERM);
}

TEST (ProcessRunner, DestructorEndsTheGroup)
{
    // Declared outside the block so the pids can still be checked after the runner is destroyed.
    int child = 0, grandchild = 0;
    {
        ProcessRunner runner;
        ASSERT_TRUE (runner.start (shell ("sleep 30 & echo $!; sleep 30")));
        juce::String line;
        ASSERT_TRUE (runner.readLine (line, 5000));
        grandchild = line.getIntValue();
        child = runner.getProcessId();
        ASSERT_TRUE (isLive (child));
    }
    EXPECT_FALSE (isLive (child));
    EXPECT_TRUE (becomesDead (grandchild));
}

TEST (ProcessRunner, KeepsOnlyTheDescriptorsItIsGiven)
{
    int kept[2], leaked[2];
    ASSERT_EQ (::pipe2 (kept, O_CLOEXEC), 0);
    ASSERT_EQ (::pipe (leaked), 0); // not close-on-exec, yet the child must not see it

    // $1 is the write end the child is given, $2 and $3 are the two ends it must not have.
    auto options = shell ("echo hello >&$1; for fd in $2 $3; do if [ -e /proc/self/fd/$fd ]; then echo open; "
                          "else echo closed; fi; done",
                          {juce::String (kept[1]), juce::String (leaked[0]), juce::String (leaked[1])});
    // The pipe was opened close-on-exec, so the descriptor reaches the child only because it is
    // listed here, and under the same number.
    options.inheritedDescriptors = {kept[1]};
    const auto done = ProcessRunner::run (options, 5000);
    ::close (kept[1]);
    ::close (leaked[0]);
    ::close (leaked[1]);

    ASSERT_TRUE (done.started) << done.errorText;
    EXPECT_EQ (done.output, "closed\nclosed\n") << done.errors;

    char buffer[16] = {};
    // Six bytes are "hello" and its newline. The parent's write end is closed by now, so if the
    // child wrote nothing this returns 0 instead of blocking. One byte of the zeroed buffer is
    // left over to end the string.
    EXPECT_EQ (::read (kept[0], buffer, sizeof (buffer) - 1), 6);
    EXPECT_STREQ (buffer, "hello\n");
    ::close (kept[0]);
}

TEST (ProcessRunner, DiscardedOutputIsNotCaptured)
{
    auto options = shell ("echo out; echo err >&2");
    options.stdoutMode = ProcessRunner::Output::discard;
    options.stderrMode = ProcessRunner::Output::discard;
    const auto done = ProcessRunner::run (options, 5000);
    ASSERT_TRUE (done.started);
    // The script's status is that of its last command, the echo to stderr, so 0 shows that the
    // discarded stream could still be written to.
    EXPECT_EQ (done.exitCode, 0);
    EXPECT_TRUE (done.output.isEmpty());
    EXPECT_TRUE (done.errors.isEmpty());
}
