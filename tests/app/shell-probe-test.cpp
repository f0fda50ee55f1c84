// Runs the shell probe as a child process: clean closes, killed runs and
// crashes, and what the next start makes of them.

#include "rig/test-environment.h"
#include "test-folders.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Looks first beside the running test executable, then under the build folder. The second path is
// returned without a check, so callers test existsAsFile themselves, as SetUp does.
juce::File probeProgram()
{
    const auto beside =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("shell-probe");
    if (beside.existsAsFile())
        return beside;
    return rig::binaryDir().getChildFile ("tests/app/shell-probe");
}

// Each test works in its own root folder. The probe gets that folder as its first argument, and
// the fixture finds the log and markers again through testFolderBases, so both sides must agree on
// that layout. State passes from one probe run to the next only through files under the root,
// which is why the order of runs within a test matters.
class ShellProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test tries to start a
        // missing program.
        if (!probeProgram().existsAsFile())
            GTEST_SKIP() << "shell-probe is not built";
    }

    // The order is fixed: program, root folder, then the mode and its own arguments. An empty
    // folder stands for the fixture's root.
    juce::StringArray probeArgs (std::initializer_list<juce::String> extra, const juce::File& folder = {}) const
    {
        juce::StringArray args;
        args.add (probeProgram().getFullPathName());
        args.add ((folder == juce::File() ? root.get() : folder).getFullPathName());
        for (const auto& arg : extra)
            args.add (arg);
        return args;
    }

    // Runs the probe to its end; answers its exit code.
    juce::uint32 run (std::initializer_list<juce::String> extra, int timeoutMs = 20000)
    {
        juce::ChildProcess child;
        // Flags of 0 capture no output, so there is no pipe to drain before waiting.
        EXPECT_TRUE (child.start (probeArgs (extra), 0));
        EXPECT_TRUE (child.waitForProcessToFinish (timeoutMs));
        return child.getExitCode();
    }

    // Runs the probe to its end; answers what it printed.
    juce::String runForOutput (std::initializer_list<juce::String> extra)
    {
        juce::ChildProcess child;
        EXPECT_TRUE (child.start (probeArgs (extra), juce::ChildProcess::wantStdOut));
        // Read before waiting: the read lasts until the probe closes its output, whereas a probe
        // blocked on a full pipe would never finish.
        const auto output = child.readAllProcessOutput();
        EXPECT_TRUE (child.waitForProcessToFinish (20000));
        return output.trim();
    }

    // Starts a probe that waits; returns once it has opened its log.
    void startWaiting (juce::ChildProcess& child)
    {
        // Fatal assertions need a function that returns void, and they leave only this helper, not
        // the test that called it.
        ASSERT_TRUE (child.start (probeArgs ({"wait"}), juce::ChildProcess::wantStdOut));
        char buffer[16] = {};
        // The blocking read of the five bytes of "ready" is the synchronisation, so no sleep is
        // needed.
        ASSERT_GT (child.readProcessOutput (buffer, 5), 0);
        ASSERT_EQ (std::string (buffer, 5), "ready");
    }

    void kill (juce::ChildProcess& child)
    {
        child.kill(); // SIGKILL: no chance to clean up
        // Waiting also reaps the child. Until then a killed process keeps its pid as a zombie, and
        // the next start could still find it.
        EXPECT_TRUE (child.waitForProcessToFinish (10000));
    }

    juce::File logs() const { return testFolderBases (root.get()).appDataBase.getChildFile ("Tundrel/Logs"); }
    juce::String logText() const { return logs().getChildFile ("Tundrel.log").loadFileAsString(); }
    // A session has one marker while it runs; a clean close removes it, a kill or crash leaves it
    // behind.
    int markerCount() const { return logs().getNumberOfChildFiles (juce::File::findFiles, "running-*.txt"); }

    // The part of the log written by the last start.
    juce::String lastRun() const
    {
        // The row of stars opens each start's header, so the text after the last row belongs to
        // the newest run. Without any row the whole log is returned.
        return logText().fromLastOccurrenceOf ("**********************************************************", false,
                                               false);
    }

    static int modeOf (const juce::File& f)
    {
        // A zeroed variable, not a new type: the struct keyword is needed because a function is
        // also called stat.
        struct stat info
        {
        };
        // The mask drops the file type bits and keeps the permissions. A failed stat gives -1,
        // which equals no expected mode.
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 0777) : -1;
    }

    rig::TempFolder root;
    const juce::String staleSentence{
        "ERROR  The last session did not close normally. Any crash it caught is written above."};
};
} // namespace

TEST_F (ShellProbe, CleanRunWritesHeaderLinesAndClosedNormally)
{
    EXPECT_EQ (run ({"clean"}), 0u);

    const auto text = logText();
    EXPECT_FALSE (text.startsWith ("\xef\xbb\xbf"));
    EXPECT_TRUE (
        text.startsWith ("\r\n**********************************************************\r\nTundrel 1.1.21  |  "))
        << text;

    juce::StringArray lines;
    // Both characters are separators, so each line break also yields an empty token, removed next.
    // What stays is 0 the stars, 1 the banner, 2 the start time and from 3 on the events, hence at
    // least five with the first and last event.
    lines.addTokens (text.fromFirstOccurrenceOf ("\r\n", false, false), "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 5);

    const std::regex banner (R"(^Tundrel 1\.1\.21  \|  Linux  \|  (\d+) CPUs  \|  (\d+) MB RAM$)");
    std::smatch match;
    const auto bannerLine = lines[1].toStdString();
    ASSERT_TRUE (std::regex_match (bannerLine, match, banner)) << bannerLine;
    EXPECT_EQ (std::stol (match[1]), ::sysconf (_SC_NPROCESSORS_ONLN));
    EXPECT_GT (std::stol (match[2]), 1);
    EXPECT_TRUE (lines[2].startsWith ("Log started: "));

    // INFO is padded to the width of ERROR, so two spaces follow either; that is why the INFO
    // lines below show three.
    const std::regex event (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  (INFO |ERROR)  .+$)");
    for (int i = 3; i < lines.size(); ++i)
        EXPECT_TRUE (std::regex_match (lines[i].toStdString(), event)) << lines[i];

    EXPECT_TRUE (lines[3].endsWith ("  INFO   Probe started"));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("  INFO   Closed normally"));
    EXPECT_TRUE (text.endsWith ("Closed normally\r\n"));
    EXPECT_FALSE (text.contains (staleSentence));
    EXPECT_EQ (markerCount(), 0);

    // The log names pages and clips: its owner's alone, also when an earlier version left it open.
    EXPECT_EQ (modeOf (logs()), 0700);
    EXPECT_EQ (modeOf (logs().getChildFile ("Tundrel.log")), 0600);
    ::chmod (logs().getFullPathName().toRawUTF8(), 0755);
    ::chmod (logs().getChildFile ("Tundrel.log").getFullPathName().toRawUTF8(), 0644);
    EXPECT_EQ (run ({"clean"}), 0u);
    EXPECT_EQ (modeOf (logs()), 0700);
    EXPECT_EQ (modeOf (logs().getChildFile ("Tundrel.log")), 0600);

    // A close that could not store some work does not call itself normal, and says what was lost.
    EXPECT_EQ (run ({"unstored"}), 0u);
    EXPECT_TRUE (logText().endsWith (
        "  ERROR  Closed with work that could not be stored: 2 clips (Kick, Snare) are in no file\r\n"))
        << lastRun();
    EXPECT_FALSE (lastRun().contains ("Closed normally"));
}

TEST_F (ShellProbe, KilledRunIsReportedOnceByTheNextStart)
{
    juce::ChildProcess waiting;
    startWaiting (waiting);
    EXPECT_EQ (markerCount(), 1);
    const auto marker = logs().findChildFiles (juce::File::findFiles, false, "running-*.txt")[0];
    EXPECT_EQ (modeOf (marker), 0600);
    // The second line holds the process's start time, which tells this process from a later one
    // given the same pid.
    EXPECT_TRUE (std::regex_search (marker.loadFileAsString().toStdString(),
                                    std::regex (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\nprocess-start \d+$)")));
    kill (waiting);
    EXPECT_EQ (markerCount(), 1);

    // The flag the main window reads for its crash notice.
    EXPECT_EQ (runForOutput ({"clean"}), juce::String ("last-run-crashed 1"));
    // The start that reports a stale marker also deletes it, so the run after that prints 0.
    EXPECT_EQ (markerCount(), 0);
    const auto second = lastRun();
    EXPECT_TRUE (second.contains (staleSentence)) << second;
    EXPECT_LT (second.indexOf (staleSentence), second.indexOf ("Probe started"));

    EXPECT_EQ (runForOutput ({"clean"}), juce::String ("last-run-crashed 0"));
    EXPECT_FALSE (lastRun().contains (staleSentence));
}

TEST_F (ShellProbe, AnotherRunningInstanceKeepsItsMarker)
{
    juce::ChildProcess other;
    startWaiting (other);
    const auto marker = logs().findChildFiles (juce::File::findFiles, false, "running-*.txt")[0];

    // The other probe is alive and its start time matches its marker, so this start must neither
    // delete the marker nor report a crash.
    EXPECT_EQ (run ({"clean"}), 0u);
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_FALSE (lastRun().contains (staleSentence));

    kill (other);
}

TEST_F (ShellProbe, MarkerOfAReusedPidIsStale)
{
    // The pid of this test process with a start time it never had.
    logs().createDirectory();
    const auto marker = logs().getChildFile ("running-" + juce::String ((int)::getpid()) + ".txt");
    // This pid is alive, so a check of the pid alone would take the marker for a running instance.
    // Only the start time shows that it is stale.
    marker.replaceWithText ("2020-01-01 00:00:00\nprocess-start 1");

    EXPECT_EQ (run ({"clean"}), 0u);
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (lastRun().contains (staleSentence));
}

TEST_F (ShellProbe, AccessViolationWritesACrashBlockWithAStack)
{
    run ({"segv"});
    EXPECT_EQ (markerCount(), 1);

    const auto text = logText();
    // The block starts at the spaces after the timestamp and runs to the end of the log, so it is
    // taken before the next run appends to it. The timestamp itself is checked on the full text.
    const auto block = text.fromFirstOccurrenceOf ("  CRASH  ", true, false);
    ASSERT_TRUE (block.isNotEmpty()) << text;
    EXPECT_TRUE (std::regex_search (text.toStdString(), std::regex (R"(\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  CRASH  )")));
    // Code 0xb is 11, the number of SIGSEGV on Linux.
    EXPECT_TRUE (block.startsWith ("  CRASH  Tundrel stopped unexpectedly (access violation, code 0xb)\r\n"
                                   "  Tried to write address 0x10\r\n"
                                   "  Stack:\r\n0: "))
        << block;

    juce::StringArray frames;
    frames.addTokens (block.fromFirstOccurrenceOf ("Stack:\r\n", false, false), "\r\n", {});
    frames.removeEmptyStrings();
    EXPECT_GE (frames.size(), 3);
    EXPECT_TRUE (block.contains ("shell-probe: ")) << block;

    EXPECT_EQ (run ({"clean"}), 0u);
    EXPECT_TRUE (lastRun().contains (staleSentence));
    EXPECT_EQ (markerCount(), 0);
}

// Lines still queued for the log's writer when the program crashes are written before the block.
TEST_F (ShellProbe, LinesQueuedAtACrashComeBeforeItsBlock)
{
    run ({"lines-segv"});
    const auto text = lastRun();
    const auto block = text.indexOf ("  CRASH  Tundrel stopped unexpectedly");
    ASSERT_GE (block, 0) << text.getLastCharacters (400);
    int at = 0;
    for (int i = 0; i < 2000; ++i)
    {
        at = text.indexOf (at, "  Line " + juce::String (i) + "\r\n");
        ASSERT_GE (at, 0) << "line " << i;
        ASSERT_LT (at, block) << "line " << i;
    }
}

TEST_F (ShellProbe, AbortAndUncaughtExceptionAreNamed)
{
    run ({"abort"});
    EXPECT_TRUE (logText().contains ("  CRASH  Tundrel was aborted\r\n  Stack:\r\n0: ")) << logText();

    run ({"throw"});
    // The log still holds the block of the abort run, so only the last run's part may be searched.
    const auto second = lastRun();
    EXPECT_TRUE (second.contains ("  CRASH  Tundrel stopped") == false);
    EXPECT_TRUE (second.contains ("  CRASH  Unhandled error: probe failure\r\n  Stack:\r\n")) << second;
    // An uncaught exception normally ends in abort too; it must be reported once, under its own
    // message.
    EXPECT_FALSE (second.contains ("was aborted"));
}

TEST_F (ShellProbe, LongLogIsCutToItsLastMebibyteAtALineBreak)
{
    logs().createDirectory();
    std::string old;
    int last = 0;
    // The loop leaves last one past the final number written, hence last - 1 below.
    for (; old.size() < 3 * 1048576; ++last)
        old += "old line " + std::to_string (last) + "\r\n";
    const auto lastOld = "old line " + juce::String (last - 1);
    logs().getChildFile ("Tundrel.log").replaceWithData (old.data(), old.size());

    EXPECT_EQ (run ({"clean"}), 0u);
    const auto text = logText();
    // Stops before the blank line that opens the new header, so the last old line keeps its own
    // line break.
    const auto kept = text.upToFirstOccurrenceOf ("\r\n**********", false, false);
    const auto keptBytes = (int)kept.getNumBytesAsUTF8();
    EXPECT_LE (keptBytes, 1048576);
    // Cutting at a line break may drop part of one line. The lines here have six digits and take
    // 17 bytes, so 40 leaves room.
    EXPECT_GT (keptBytes, 1048576 - 40);

    juce::StringArray lines;
    lines.addTokens (kept, "\r\n", {});
    lines.removeEmptyStrings();
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), std::regex (R"(^old line \d+$)"))) << lines[0];
    EXPECT_EQ (lines[lines.size() - 1], lastOld);
    EXPECT_TRUE (text.endsWith ("Closed normally\r\n"));
}

TEST_F (ShellProbe, TwoProcessesSettingDifferentKeysLoseNone)
{
    // What is checked is the lock, not the disk: in memory when the system
    // offers it, since 2000 renames on a disk take many seconds.
    const juce::File shm ("/dev/shm");
    const auto folder = shm.isDirectory() ? shm.getNonexistentChildFile ("tundrel-test-", "", false) : root.get();
    folder.createDirectory();
    // Deletes the folder even when a fatal assertion leaves the test early. The fixture's root is
    // not its to delete, so own is false when the folder is the root.
    struct Cleanup
    {
        juce::File f;
        bool own;
        ~Cleanup()
        {
            if (own)
                f.deleteRecursively();
        }
    } cleanup{folder, folder != root.get()};

    constexpr int count = 1000;
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (probeArgs ({"set-keys", "a", juce::String (count)}, folder), 0));
    // Both are started before either is waited for, so that their writes overlap.
    ASSERT_TRUE (second.start (probeArgs ({"set-keys", "b", juce::String (count)}, folder), 0));
    ASSERT_TRUE (first.waitForProcessToFinish (120000));
    ASSERT_TRUE (second.waitForProcessToFinish (120000));
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    // An installed program keeps its library with the user's settings.
    const auto session = testFolderBases (folder).appDataBase.getChildFile ("Tundrel/session.json");
    const auto parsed = juce::JSON::parse (session.loadFileAsString());
    ASSERT_NE (parsed.getDynamicObject(), nullptr);
    const auto& properties = parsed.getDynamicObject()->getProperties();
    // A write based on an outdated read would drop the other process's keys and leave fewer than
    // 2000. The count also covers a0 and b0, since a missing key reads as 0, the very value they
    // should have.
    EXPECT_EQ (properties.size(), 2 * count);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ ((int)properties["a" + juce::String (i)], i);
        EXPECT_EQ ((int)properties["b" + juce::String (i)], i);
    }
}
