#include "clips/session-marker.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A work file holding one clip object (with its sound entry) for each id.
void writeWork (const juce::File& file, const juce::StringArray& ids)
{
    juce::ZipFile::Builder builder;
    juce::Array<juce::var> clips;
    for (const auto& id : ids)
    {
        auto* clip = new juce::DynamicObject();
        clip->setProperty ("id", id);
        clip->setProperty ("audio", "audio/" + id + ".wav");
        clips.add (juce::var (clip));
        builder.addEntry (new juce::MemoryInputStream ("RIFF", 4, true), 0, "audio/" + id + ".wav", {});
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "tundrel-work");
    root->setProperty ("version", 1);
    root->setProperty ("clips", clips);
    const auto text = juce::JSON::toString (juce::var (root));
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, "project.json",
                      {});
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
}

// A second instance in a child process: it opens its marker, writes an autosave holding a clip
// the clip list does not, reports "ready" through a pipe, then either closes cleanly when told to or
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
            writeWork (dataFolder.getChildFile ("Autosave.jx"), {"c-new"});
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
        // The clip list holds none of the clips the autosaves written during the test hold.
        library.getChildFile ("clip-list.json").replaceWithText ("{}");
    }

    rig::TempFolder root;
    juce::File data = root / "data";
    juce::File library = root / "library";
};

RestoreChoice startHere (const Folders& f, SessionStart* start = nullptr)
{
    SessionMarker marker (f.data);
    const auto opened = marker.open();
    if (start != nullptr)
        *start = opened;
    const auto choice = chooseRestore (opened, f.data.getChildFile ("Autosave.jx"), f.data, f.library, {});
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
    writeWork (libraryAutosave, {"c1", "c2"});
    choice = chooseRestore (start, f.root / "song.jx", f.data, f.library, {});
    EXPECT_EQ (choice.candidate, libraryAutosave);
    EXPECT_TRUE (choice.offer);

    // Offered only when the autosave holds a clip the list does not, however old either is.
    struct Case
    {
        juce::StringArray listIds;
        bool offer;
    } cases[] = {{{"c1", "c2"}, false}, {{"c2", "c1", "c3"}, false}, {{"c1"}, true}, {{}, true}};
    for (const auto& c : cases)
        EXPECT_EQ (chooseRestore (start, {}, f.data, f.library, c.listIds).offer, c.offer)
            << c.listIds.joinIntoString (",");
    // A candidate that is no work file holds nothing to restore.
    libraryAutosave.replaceWithText ("work");
    EXPECT_FALSE (chooseRestore (start, {}, f.data, f.library, {}).offer);
}
