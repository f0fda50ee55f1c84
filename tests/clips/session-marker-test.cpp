#include "clips/session-marker.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A second instance in a child process: it opens its marker, writes an autosave newer than
// the clip list, reports "ready" through a pipe, then either closes cleanly when told to or
// is killed.
class ChildInstance
{
public:
    explicit ChildInstance (const juce::File& dataFolder)
    {
        int ready[2], command[2];
        if (::pipe (ready) != 0 || ::pipe (command) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close (ready[0]);
            ::close (command[1]);
            SessionMarker marker (dataFolder, (int)::getpid());
            marker.open();
            dataFolder.getChildFile ("Autosave.jx").replaceWithText ("work");
            char c = 'r';
            if (::write (ready[1], &c, 1) != 1)
                _exit (3);
            if (::read (command[0], &c, 1) == 1 && c == 'c')
                marker.close();
            _exit (0);
        }
        ::close (ready[1]);
        ::close (command[0]);
        toChild = command[1];
        char c = 0;
        started = pid > 0 && ::read (ready[0], &c, 1) == 1;
        ::close (ready[0]);
    }

    ~ChildInstance()
    {
        if (pid > 0)
            kill9();
    }

    void closeCleanly()
    {
        const char c = 'c';
        if (::write (toChild, &c, 1) == 1)
            reap();
    }

    void kill9()
    {
        ::kill (pid, SIGKILL);
        reap();
    }

    bool started = false;
    pid_t pid = -1;

private:
    void reap()
    {
        int status = 0;
        ::waitpid (pid, &status, 0);
        ::close (toChild);
        pid = -1;
    }

    int toChild = -1;
};

struct Folders
{
    Folders()
    {
        data.createDirectory();
        library.createDirectory();
        // The clip list is older than any autosave written during the test.
        library.getChildFile ("clip-list.json").replaceWithText ("{}");
        library.getChildFile ("clip-list.json")
            .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (60));
    }

    rig::TempFolder root;
    juce::File data = root / "data";
    juce::File library = root / "library";
};

// Sets the file's modification time to the millisecond (juce::File sets whole seconds).
bool setWritten (const juce::File& file, juce::int64 ms)
{
    const timespec times[2] = {{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L},
                               {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L}};
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

RestoreChoice startHere (const Folders& f, SessionStart* start = nullptr)
{
    SessionMarker marker (f.data);
    const auto opened = marker.open();
    if (start != nullptr)
        *start = opened;
    const auto choice =
        chooseRestore (opened, f.data.getChildFile ("Autosave.jx"), f.data, f.library, clipListTime (f.library));
    marker.close();
    return choice;
}
} // namespace

TEST (WorkFileSessionMarker, KilledInstanceIsOfferedCleanExitIsNot)
{
    {
        Folders f;
        ChildInstance child (f.data);
        ASSERT_TRUE (child.started);
        child.kill9();
        SessionStart start;
        const auto choice = startHere (f, &start);
        EXPECT_TRUE (start.leftBehind);
        EXPECT_FALSE (start.otherInstanceRunning);
        EXPECT_TRUE (choice.offer);
        EXPECT_EQ (choice.candidate, f.data.getChildFile ("Autosave.jx"));
        // The stale marker was taken: the start after this one finds nothing.
        EXPECT_FALSE (startHere (f, &start).offer);
        EXPECT_FALSE (start.leftBehind);
    }
    {
        Folders f;
        ChildInstance child (f.data);
        ASSERT_TRUE (child.started);
        child.closeCleanly();
        SessionStart start;
        EXPECT_FALSE (startHere (f, &start).offer);
        EXPECT_FALSE (start.leftBehind);
        EXPECT_EQ (f.data.findChildFiles (juce::File::findFilesAndDirectories, false, ".session-open*").size(), 0);
    }
}

TEST (WorkFileSessionMarker, InstancesKeepTheirOwnMarkers)
{
    Folders f;
    // A live second instance: its marker is neither a crash nor taken away.
    ChildInstance running (f.data);
    ASSERT_TRUE (running.started);
    SessionStart start;
    EXPECT_FALSE (startHere (f, &start).offer);
    EXPECT_FALSE (start.leftBehind);
    EXPECT_TRUE (start.otherInstanceRunning);
    EXPECT_TRUE (f.data.getChildFile (SessionMarker::markerName (running.pid)).existsAsFile());

    // One instance crashed while another runs: the crash is seen, but nothing is restored over
    // the running instance's list; the running one's clean exit later hides nothing.
    ChildInstance crashed (f.data);
    ASSERT_TRUE (crashed.started);
    crashed.kill9();
    const auto choice = startHere (f, &start);
    EXPECT_TRUE (start.leftBehind);
    EXPECT_TRUE (start.otherInstanceRunning);
    EXPECT_FALSE (choice.offer);

    ChildInstance crashedAgain (f.data);
    ASSERT_TRUE (crashedAgain.started);
    crashedAgain.kill9();
    running.closeCleanly();
    EXPECT_TRUE (startHere (f, &start).offer);
    EXPECT_TRUE (start.leftBehind);
    EXPECT_FALSE (start.otherInstanceRunning);
}

TEST (WorkFileSessionMarker, LegacyMarkerNamesAndTheRestoreCandidate)
{
    EXPECT_EQ (SessionMarker::markerProcessId (".session-open-1234"), 1234);
    EXPECT_EQ (SessionMarker::markerProcessId (".session-open"), 0);
    EXPECT_EQ (SessionMarker::markerProcessId (".session-open-12x"), 0);
    EXPECT_EQ (SessionMarker::markerProcessId ("other-12"), 0);

    Folders f;
    // The shared marker of an older build counts as left behind, file or folder.
    f.data.getChildFile (".session-open").createDirectory();
    SessionStart start;
    auto choice = startHere (f, &start);
    EXPECT_TRUE (start.leftBehind);
    EXPECT_FALSE (choice.offer); // no autosave anywhere
    EXPECT_FALSE (f.data.getChildFile (".session-open").exists());

    // Candidates: the target, then the data folder's, then the library's autosave.
    start = {};
    start.leftBehind = true;
    const auto libraryAutosave = f.library.getChildFile ("Autosave.jx");
    libraryAutosave.replaceWithText ("work");
    choice = chooseRestore (start, f.root / "song.jx", f.data, f.library, clipListTime (f.library));
    EXPECT_EQ (choice.candidate, libraryAutosave);
    EXPECT_TRUE (choice.offer);

    // Newer than the clip list by 2 s or less is not offered; by more it is.
    const auto list = f.library.getChildFile ("clip-list.json");
    const auto listTime = list.getLastModificationTime();
    libraryAutosave.setLastModificationTime (listTime + juce::RelativeTime::milliseconds (2000));
    EXPECT_FALSE (chooseRestore (start, {}, f.data, f.library, clipListTime (f.library)).offer);
    libraryAutosave.setLastModificationTime (listTime + juce::RelativeTime::milliseconds (3000));
    EXPECT_TRUE (chooseRestore (start, {}, f.data, f.library, clipListTime (f.library)).offer);
    list.deleteFile();
    libraryAutosave.setLastModificationTime (listTime - juce::RelativeTime::seconds (100));
    EXPECT_TRUE (chooseRestore (start, {}, f.data, f.library, clipListTime (f.library)).offer);
}

// Whole seconds would read an autosave written 2.8 s after the list (at .1 and .9 past) as 2 s
// newer, and a killed run that had saved its work would not be offered for restore.
TEST (WorkFileSessionMarker, TheAutosaveIsComparedWithTheListToTheMillisecond)
{
    Folders f;
    const auto list = f.library.getChildFile ("clip-list.json");
    const auto autosave = f.data.getChildFile ("Autosave.jx");
    ASSERT_TRUE (autosave.replaceWithText ("work"));
    const juce::int64 second = (juce::Time::currentTimeMillis() / 1000 - 60) * 1000;
    ASSERT_TRUE (setWritten (list, second + 100));
    SessionStart start;
    start.leftBehind = true;
    for (const auto& [after, offered] : {std::pair{2800, true}, {2100, true}, {1900, false}, {2000, false}})
    {
        ASSERT_TRUE (setWritten (autosave, second + 100 + after));
        EXPECT_EQ (chooseRestore (start, autosave, f.data, f.library, clipListTime (f.library)).offer, offered)
            << "written " << after << " ms after the list";
    }
}
