#include "app/test-folders.h"
#include "engine/shutdown-steps.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "rig/message-loop.h"
#include "rig/work-clip.h"
#include "window/clips/import-dialog.h"
#include "window/clips/work-file-controls.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "clips/clip-list-file.h"
#include "clips/session-marker.h"
#include "clips/work-file-open.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

using rig::workClip;

void useFolders (const rig::TempFolder& root)
{
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    getDataFolder().createDirectory();
}

bool pumpUntilFile (const juce::File& file)
{
    for (int i = 0; i < 500 && !file.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    return file.existsAsFile();
}

// A run that holds its session marker until it is killed, as a crashed one leaves it; -1 when none started.
pid_t markerHeldByChild()
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        SessionMarker (getDataFolder(), (int)::getpid()).open();
        for (;;)
            ::pause();
    }
    if (child < 0 || !pumpUntilFile (getDataFolder().getChildFile (SessionMarker::markerName (child))))
        return -1;
    return child;
}

void killChild (pid_t child)
{
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
}

struct Question
{
    juce::String title, message, okText, cancelText;
    std::function<void (bool)> answer;
    int count = 0;
};

// A window whose folders lie in a fresh temporary folder, with a clock the test moves.
class WorkFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useFolders (root);
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    void build()
    {
        main = std::make_unique<MainComponent>();
        auto& controls = work();
        controls.clock = [this] { return clockMs; };
        controls.readTempRoot = root / "tmp";
        (root / "tmp").createDirectory();
        controls.askUser = [this] (const juce::String& title, const juce::String& message, const juce::String& ok,
                                   const juce::String& cancel, std::function<void (bool)> answer)
        { question = {title, message, ok, cancel, std::move (answer), question.count + 1}; };
        ASSERT_TRUE (waitForClipList (*main));
    }

    MainComponent::WorkFileControls& work() { return main->getWorkFileControls(); }

    // Once Beta is stored, a close and a start that asks nothing and shows Beta.
    void restartOnceBetaIsStored()
    {
        ASSERT_TRUE (pumpUntil ([] { return ClipListFile (getLibraryFolder()).storedIds().contains ("c-b"); }));
        ASSERT_TRUE (waitForJob());
        main.reset();
        question = {};
        build();
        pumpUntil ([] { return false; }, 1000);
        EXPECT_EQ (question.count, 0);
        EXPECT_NE (main->getClipList().find ("c-b"), nullptr);
    }

    // A capture while the restore question stands: the autosave on offer stays as it was offered.
    void captureWhileAsked (const juce::File& autosave, const juce::MemoryBlock& offered)
    {
        changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("c-new", "New", 4800)); });
        for (clockMs = 0.0; clockMs < 10000.0; clockMs += 500.0)
            work().pollAutosave();
        EXPECT_FALSE (work().isWorkJobRunning());
        juce::MemoryBlock now;
        autosave.loadFileAsData (now);
        EXPECT_EQ (now, offered);
    }

    // A run that autosaved Alpha and Beta and closed cleanly; the autosave, none when it failed.
    juce::File closeWithTwoClipsAutosaved()
    {
        build();
        changeList (
            [] (std::vector<ClipRecord>& clips) {
                clips = {workClip ("c-a", "Alpha", 4800), workClip ("c-b", "Beta", 4800)};
            });
        const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
        work().saveWorkFile (autosave, false);
        const bool written = waitForJob();
        main.reset();
        return written ? autosave : juce::File();
    }

    void changeList (std::function<void (std::vector<ClipRecord>&)> change)
    {
        change (main->getClipList().editRecords());
        main->getClipList().changed (true);
    }

    bool waitForJob()
    {
        return pumpUntil ([this] { return !work().isWorkJobRunning() && main->getDiskPool().getNumJobs() == 0; });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
    double clockMs = 0.0;
    Question question;
};
} // namespace

TEST_F (WorkFilesTest, WorkFileUndoAndRedoKeysStepTheHistory)
{
    build();
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Alpha", 4800)); });
    auto& history = main->getClipList().getHistory();
    history.beginClipEdit (main->getClipList().editRecords()[0]);
    main->getClipList().editRecords()[0].cropStart = 100;
    history.commitClipEdit (main->getClipList().editRecords()[0], main->getClipList().editRecords());

    EXPECT_TRUE (main->handleWindowKey (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (main->getClipList().editRecords()[0].cropStart, 0);
    EXPECT_EQ (main->getStatusText(), juce::String ("Undid the change to Alpha."));
    EXPECT_TRUE (main->handleWindowKey (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (main->getClipList().editRecords()[0].cropStart, 100);
    EXPECT_EQ (main->getStatusText(), juce::String ("Redid the change to Alpha."));
    EXPECT_TRUE (main->handleWindowKey (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (main->getStatusText(), juce::String ("Nothing to redo."));

    // The work-file commands answer their keys; a running job blocks a second one.
    const auto target = root / "keys.jx";
    work().saveWorkFile (target, true);
    EXPECT_TRUE (main->handleWindowKey (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (main->getStatusText(), juce::String ("Still writing the work file"));
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().startsWith ("Saved work to "); }));

    // Copy with no roll or sequencer open points at duplicate.
    EXPECT_TRUE (main->handleWindowKey (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (main->getStatusText().endsWith (" duplicates the selected clip."));
    EXPECT_FALSE (main->handleWindowKey (juce::KeyPress ('q', 0, 0)));
}

// The work-file keys wait on what greys File's items, in its words: with the Import window open
// no chooser opens over it; once it is closed they open one.
TEST_F (WorkFilesTest, WorkFileKeysWaitWhileTheImportWindowIsOpen)
{
    build();
    int choosersOpened = 0;
    work().chooseFile = [&choosersOpened] (const juce::String&, const juce::File&, bool,
                                           std::function<void (const juce::File&)>) { ++choosersOpened; };
    auto& clips = main->getClipControls();
    clips.chooseSoundsToImport();
    ASSERT_TRUE (clips.isImportChooserOpen());
    const auto command = juce::ModifierKeys::commandModifier;
    const std::pair<const char*, juce::KeyPress> keys[] = {
        {"Save", juce::KeyPress ('s', command, 0)},
        {"Save As", juce::KeyPress ('s', command | juce::ModifierKeys::shiftModifier, 0)},
        {"Open", juce::KeyPress ('o', command, 0)}};
    for (const auto& [name, key] : keys)
    {
        SCOPED_TRACE (name);
        main->setStatus ("Ready.");
        EXPECT_TRUE (main->handleWindowKey (key));
        EXPECT_EQ (main->getStatusText(), "Open, Save and Import wait until the Import sounds window is closed.");
        EXPECT_FALSE (work().isWorkChooserOpen());
    }
    EXPECT_EQ (choosersOpened, 0);

    auto* dialog = clips.getImportDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([&clips] { return !clips.isImportChooserOpen(); }));
    EXPECT_TRUE (main->handleWindowKey (juce::KeyPress ('o', command, 0)));
    EXPECT_EQ (choosersOpened, 1);
}

TEST_F (WorkFilesTest, WorkFileCloseWithUnsavedWorkWritesTheAutosaveAndLeavesNoMarker)
{
    build();
    const auto marker = getSessionMarkerFile();
    EXPECT_TRUE (marker.existsAsFile());
    EXPECT_TRUE (marker.getFileName().startsWith (".session-open-"));
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            // Read in full already, so no reading of the next start changes it.
            auto clip = workClip ("a", "Alpha", 4800);
            clip.analysisDetailed = true;
            clips.push_back (clip);
        });
    main.reset();
    const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
    ASSERT_TRUE (autosave.existsAsFile());
    EXPECT_FALSE (marker.exists());

    // Nothing changed: nothing written.
    autosave.deleteFile();
    build();
    main.reset();
    EXPECT_FALSE (autosave.exists());
}

// After a killed instance whose autosave holds a clip that the clip list lost, the next start
// offers the restore, and holds every autosave until the user answers (a change meanwhile must
// not write over the work on offer); Restore keeps what the user added and changed meanwhile;
// after a clean close nothing is offered.
TEST_F (WorkFilesTest, WorkFileRestoreIsOfferedForWhatTheListLostAndTheAutosaveWaitsForTheAnswer)
{
    // The earlier run: two clips autosaved, then the list lost one (a removal the autosave
    // had not caught up with when the run was killed).
    const auto autosave = closeWithTwoClipsAutosaved();
    ASSERT_TRUE (autosave.existsAsFile());
    ASSERT_EQ (workFileClipIds (autosave), juce::StringArray ({"c-a", "c-b"}));
    {
        ClipListFile list (getLibraryFolder());
        auto loaded = list.load();
        ASSERT_EQ (loaded.clips.size(), 2u);
        loaded.clips.pop_back();
        ASSERT_TRUE (list.save (loaded.clips));
    }
    const pid_t child = markerHeldByChild();
    ASSERT_GT (child, 0);
    killChild (child);
    const auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes;
    };
    const auto offered = bytesOf (autosave);

    build();
    ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
    EXPECT_EQ (question.title, juce::String ("Restore work"));
    EXPECT_EQ (question.message, juce::String ("Tundrel did not close cleanly. Restore the autosaved project?"));
    EXPECT_EQ (question.okText, juce::String ("Restore"));
    EXPECT_EQ (question.cancelText, juce::String ("Keep list"));
    ASSERT_EQ (main->getClipList().size(), 1);

    // A capture and a rename while the question stands: no autosave, not even at its time, nor at a close.
    changeList ([] (std::vector<ClipRecord>& clips) { clips.insert (clips.begin(), workClip ("c-new", "New", 4800)); });
    main->getClipList().update ("c-a", [] (ClipRecord& clip) { clip.name = "Alpha renamed"; });
    for (clockMs = 0.0; clockMs < 10000.0; clockMs += 500.0)
        work().pollAutosave();
    EXPECT_FALSE (work().isWorkJobRunning());
    EXPECT_FALSE (work().isAutosavePending());
    EXPECT_EQ (bytesOf (autosave), offered);

    // Restore: the work on offer comes back with what was done meanwhile, and autosave runs again after it.
    question.answer (true);
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 3 && !work().isWorkJobRunning(); }));
    EXPECT_NE (main->getClipList().find ("c-b"), nullptr);
    ASSERT_NE (main->getClipList().find ("c-new"), nullptr);
    EXPECT_EQ (main->getClipList().find ("c-new")->audio->getNumSamples(), 4800);
    EXPECT_EQ (main->getClipList().find ("c-a")->name, juce::String ("Alpha renamed"));
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().startsWith ("Opened Autosave.jx"); }));
    EXPECT_TRUE (main->getStatusText().endsWith ("Kept 2 clips added or changed while the question stood."))
        << main->getStatusText();
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("c-later", "Later", 4800)); });
    for (clockMs = 20000.0; clockMs < 30000.0 && !work().isWorkJobRunning(); clockMs += 500.0)
        work().pollAutosave();
    EXPECT_TRUE (work().isWorkJobRunning());
    ASSERT_TRUE (waitForJob());
    main.reset();
    EXPECT_FALSE (getSessionMarkerFile().exists());

    // After that clean close nothing is offered and the first line stays.
    question = {};
    build();
    const auto firstLine = main->getStatusText();
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (question.count, 0);
    EXPECT_EQ (main->getStatusText(), firstLine);
}

// "Keep list" after a killed run: the declined autosave goes aside under a name of its own and
// the status says where, so the next unclean exit does not offer the declined work again.
TEST_F (WorkFilesTest, WorkFileKeepListPutsTheDeclinedAutosaveAside)
{
    const auto killedRun = []
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            SessionMarker (getDataFolder(), (int)::getpid()).open();
            for (;;)
                ::pause();
        }
        pumpUntilFile (getDataFolder().getChildFile (SessionMarker::markerName (child)));
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);
    };
    const auto autosave = closeWithTwoClipsAutosaved();
    ASSERT_TRUE (autosave.existsAsFile());
    {
        ClipListFile list (getLibraryFolder());
        auto loaded = list.load();
        loaded.clips.pop_back();
        ASSERT_TRUE (list.save (loaded.clips));
    }
    killedRun();
    build();
    ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
    EXPECT_EQ (question.title, juce::String ("Restore work"));
    question.answer (false);
    const auto aside = getDataFolder().findChildFiles (juce::File::findFiles, false, "Autosave-declined-*.jx");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (workFileClipIds (aside[0]), juce::StringArray ({"c-a", "c-b"}));
    EXPECT_FALSE (autosave.exists());
    EXPECT_EQ (main->getStatusText(), "Kept the saved list. The autosaved work is kept as " + aside[0].getFileName() +
                                          " in " + getDataFolder().getFullPathName() + ".");
    EXPECT_EQ (main->getClipList().size(), 1);
    main.reset();

    killedRun();
    question = {};
    build();
    ASSERT_TRUE (pumpUntil (
        [this] { return main->getStatusText() == "The last session did not close cleanly. The saved list was kept."; },
        20000))
        << main->getStatusText();
    EXPECT_EQ (question.count, 0);
}

// A killed instance whose list holds everything its autosave does: nothing to restore, and
// the status line says the list was kept.
TEST_F (WorkFilesTest, WorkFileRestoreIsNotOfferedWhenTheListHoldsTheAutosavedClips)
{
    build();
    changeList ([] (std::vector<ClipRecord>& clips) { clips = {workClip ("c-a", "Alpha", 4800)}; });
    work().saveWorkFile (getDataFolder().getChildFile ("Autosave.jx"), false);
    ASSERT_TRUE (waitForJob());
    main.reset();
    const pid_t child = markerHeldByChild();
    ASSERT_GT (child, 0);
    killChild (child);

    build();
    ASSERT_TRUE (pumpUntil (
        [this] { return main->getStatusText() == "The last session did not close cleanly. The saved list was kept."; },
        20000))
        << main->getStatusText();
    EXPECT_EQ (question.count, 0);
}

// A clean close, then a clip list one clip of which no longer reads (a number no reader takes):
// the start reads the rest, keeps the list aside, and offers the autosave that holds the lost
// clip; until the answer no autosave writes over it, and Restore brings the clip back.
TEST_F (WorkFilesTest, AListTheStartCouldNotReadWholeOffersTheAutosaveBack)
{
    const auto autosave = closeWithTwoClipsAutosaved();
    ASSERT_TRUE (autosave.existsAsFile());
    EXPECT_FALSE (getSessionMarkerFile().exists());
    const auto listFile = ClipListFile (getLibraryFolder()).listFile();
    const auto text = listFile.loadFileAsString();
    ASSERT_TRUE (text.contains ("\"Beta\""));
    ASSERT_TRUE (listFile.replaceWithText (text.replace ("\"Beta\"", "\"Beta\", \"bpm\": 1e99999")));
    juce::MemoryBlock offered;
    autosave.loadFileAsData (offered);

    build();
    ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
    EXPECT_EQ (question.message, juce::String ("The stored clip list could not be read whole. Restore the autosaved "
                                               "project? It holds 1 clip the list lacks."));
    ASSERT_EQ (main->getClipList().size(), 1);
    EXPECT_EQ (getLibraryFolder().findChildFiles (juce::File::findFiles, false, "clip-list-kept-*").size(), 1);
    captureWhileAsked (autosave, offered);

    question.answer (true);
    ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 3 && !work().isWorkJobRunning(); }));
    EXPECT_NE (main->getClipList().find ("c-b"), nullptr);
    EXPECT_NE (main->getClipList().find ("c-new"), nullptr);
}

// A clean close, then a clip list that is not there (emptied, removed, a link to nothing, a
// folder): the start says so and offers the autosave that holds the clips, holds every autosave
// until the answer, and Restore brings the clips back beside a capture made meanwhile.
TEST_F (WorkFilesTest, AListThatIsNotThereAfterACleanCloseOffersTheAutosave)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& list)> make;
    };
    const Case cases[] = {
        {"zero bytes", [] (const juce::File& list) { list.replaceWithText (""); }},
        {"removed", [] (const juce::File& list) { list.deleteFile(); }},
        {"a link to nothing",
         [] (const juce::File& list)
         {
             list.deleteFile();
             list.getSiblingFile ("gone.json").createSymbolicLink (list, true);
         }},
        {"a folder",
         [] (const juce::File& list)
         {
             list.deleteFile();
             list.createDirectory();
         }},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = root / ("home" + juce::String (n++));
        useTestFolders (home);
        getLibraryFolder().createDirectory();
        getDataFolder().createDirectory();
        question = {};
        const auto autosave = closeWithTwoClipsAutosaved();
        ASSERT_TRUE (autosave.existsAsFile());
        c.make (ClipListFile (getLibraryFolder()).listFile());
        juce::MemoryBlock offered;
        autosave.loadFileAsData (offered);

        build();
        ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
        EXPECT_EQ (question.title, juce::String ("Restore work"));
        EXPECT_EQ (question.message, juce::String ("The stored clip list is missing or empty. Restore the work in "
                                                   "Autosave.jx? It holds 2 clips."));
        captureWhileAsked (autosave, offered);

        question.answer (true);
        ASSERT_TRUE (pumpUntil ([this] { return main->getClipList().size() == 3 && !work().isWorkJobRunning(); }))
            << main->getStatusText();
        for (const auto* id : {"c-a", "c-b", "c-new"})
            EXPECT_NE (main->getClipList().find (id), nullptr) << id;
        ASSERT_TRUE (waitForJob());
        main.reset();
    }
}

// A Restore that fails (the autosave does not read now) says why and leaves the file as it is:
// no autosave writes over it, and the next start, after a clean close, offers it again; once it
// reads, Restore brings the clip back and the start after asks nothing.
TEST_F (WorkFilesTest, ARestoreThatFailsIsOfferedAgainAtTheNextStart)
{
    const auto autosave = closeWithTwoClipsAutosaved();
    ASSERT_TRUE (autosave.existsAsFile());
    const auto listFile = ClipListFile (getLibraryFolder()).listFile();
    ASSERT_TRUE (
        listFile.replaceWithText (listFile.loadFileAsString().replace ("\"Beta\"", "\"Beta\", \"bpm\": 1e99999")));
    juce::MemoryBlock good;
    autosave.loadFileAsData (good);

    build();
    ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
    ASSERT_TRUE (autosave.replaceWithText ("not an archive now"));
    question.answer (true);
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().startsWith ("That is not"); }))
        << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), juce::String ("That is not a Tundrel work file. Autosave.jx stays as it is, and "
                                                    "the next start offers it again."));
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("c-new", "New", 4800)); });
    for (clockMs = 0.0; clockMs < 10000.0; clockMs += 500.0)
        work().pollAutosave();
    ASSERT_TRUE (waitForJob());
    main.reset();
    EXPECT_EQ (autosave.loadFileAsString(), juce::String ("not an archive now"));

    ASSERT_TRUE (autosave.replaceWithData (good.getData(), good.getSize()));
    question = {};
    build();
    ASSERT_TRUE (pumpUntil ([this] { return question.count > 0; }, 20000)) << main->getStatusText();
    EXPECT_EQ (question.message,
               juce::String ("Autosave.jx was offered back at an earlier start and is not restored yet. Restore it?"));
    question.answer (true);
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().startsWith ("Opened Autosave.jx"); }));
    restartOnceBetaIsStored();
}

namespace
{
// A work file of clips tiny sounds, each in an entry of its own, as another tool might pack it.
juce::File manyClipWorkFile (const juce::File& file, int clips)
{
    juce::ZipFile::Builder zip;
    juce::Array<juce::var> objects;
    for (int i = 0; i < clips; ++i)
    {
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (wav, false), 8000.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> sound (1, 16 + i % 7);
            for (int s = 0; s < sound.getNumSamples(); ++s)
                sound.setSample (0, s, 0.01f * (float)((s * 7 + i) % 50));
            writer->writeFromAudioSampleBuffer (sound, 0, sound.getNumSamples());
        }
        const auto entry = "audio/s" + juce::String (i) + ".wav";
        zip.addEntry (new juce::MemoryInputStream (wav, true), 0, entry, {});
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", "s" + juce::String (i));
        object->setProperty ("name", "Sound " + juce::String (i));
        object->setProperty ("audio", entry);
        objects.add (juce::var (object));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "tundrel-work");
    root->setProperty ("version", 1);
    root->setProperty ("clips", objects);
    const auto project = juce::JSON::toString (juce::var (root), true);
    zip.addEntry (new juce::MemoryInputStream (project.toRawUTF8(), project.getNumBytesAsUTF8(), true), 0,
                  "project.json", {});
    file.deleteFile();
    juce::FileOutputStream out (file);
    zip.writeToStream (out, nullptr);
    return file;
}
} // namespace

// Twenty thousand clips are read, decoded and stored off the message thread: the window keeps its
// turns all the while, and the status line says how far the reading has come. Saving them again
// copies the list a slice a turn and stores, prints, lays out and writes it off the message thread
// too; and opening that file over the twenty thousand lets the old clips go off it.
TEST_F (WorkFilesTest, AWorkFileOfTwentyThousandClipsOpensAndSavesWithoutHoldingTheWindow)
{
    build();
    const int clips = 20000;
    const auto file = manyClipWorkFile (root / "many.jx", clips);
    juce::StringArray said;
    rig::SleeperLateness sleeper;
    rig::LatenessProbe window;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    work().openWorkFile (file);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (said.isEmpty() || said[said.size() - 1] != main->getStatusText())
                said.add (main->getStatusText());
            return main->getStatusText().startsWith ("Opened ");
        },
        180000))
        << main->getStatusText();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    window.stop();
    sleeper.measuring = false;
    std::cout << "opened in " << (int)took << " ms; the window's longest turn " << (int)window.worstGapMs()
              << " ms (its CPU " << window.worstGapCpuMs() << " ms), a sleeping thread's worst lateness "
              << (int)sleeper.worstMs() << " ms" << std::endl;

    EXPECT_EQ (main->getStatusText(), "Opened many.jx, " + juce::String (clips) + " clips");
    EXPECT_EQ ((int)main->getClipList().size(), clips);
    EXPECT_TRUE (said.joinIntoString ("\n").contains ("% read")) << said.joinIntoString ("\n");
    EXPECT_TRUE (ClipListFile (getLibraryFolder()).listFile().existsAsFile());
    const auto opening = rig::judgeWindow (window, sleeper, 50.0, 25.0);

    const auto again = root / "again.jx";
    rig::SleeperLateness saveSleeper;
    rig::LatenessProbe saveWindow;
    const auto saveStarted = juce::Time::getMillisecondCounterHiRes();
    work().saveWorkFile (again, true);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Saved "); }, 180000))
        << main->getStatusText();
    saveWindow.stop();
    saveSleeper.measuring = false;
    std::cout << "saved in " << (int)(juce::Time::getMillisecondCounterHiRes() - saveStarted)
              << " ms; the window's longest turn " << (int)saveWindow.worstGapMs() << " ms" << std::endl;
    EXPECT_EQ (juce::ZipFile (again).getNumEntries(), clips + 1);
    EXPECT_FALSE (work().isAutosavePending());
    const auto saving = rig::judgeWindow (saveWindow, saveSleeper, 50.0, 25.0);

    rig::SleeperLateness reopenSleeper;
    rig::LatenessProbe reopenWindow;
    work().openWorkFile (again);
    ASSERT_TRUE (pumpUntil ([&] { return main->getStatusText().startsWith ("Opened again.jx"); }, 180000))
        << main->getStatusText();
    reopenWindow.stop();
    reopenSleeper.measuring = false;
    std::cout << "opened over the list: the window's longest turn " << (int)reopenWindow.worstGapMs() << " ms (its CPU "
              << reopenWindow.worstGapCpuMs() << " ms)" << std::endl;
    EXPECT_EQ ((int)main->getClipList().size(), clips);

    // A machine too busy to judge one road still has the others judged.
    const std::pair<const char*, rig::TimingVerdict> roads[] = {
        {"the window while the work file opened", opening},
        {"the window while it was saved", saving},
        {"the window while it opened over the list", rig::judgeWindow (reopenWindow, reopenSleeper, 50.0, 25.0)}};
    juce::StringArray unjudged;
    for (const auto& [what, verdict] : roads)
    {
        if (verdict.machineWasLate())
            unjudged.add (juce::String (what) + ": " + verdict.figures);
        else
            EXPECT_TRUE (verdict.onTime()) << what << ": " << verdict.figures;
    }
    if (!unjudged.isEmpty())
        GTEST_SKIP() << "the machine was too busy to judge " << unjudged.joinIntoString ("; ");
}

// A small work file whose document names one 48-sample entry two hundred thousand times: the open
// takes as many clips as the list holds and says what it left out, the clips share one session
// sound, and the next start brings the whole list back without a word of a list kept aside.
TEST_F (WorkFilesTest, AWorkFileOfTwoHundredThousandClipsOnOneEntryIsBoundedAndTheNextStartKeepsTheList)
{
    build();
    constexpr int objects = 200000;
    juce::MemoryBlock wav;
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (wav, false), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> sound (1, 48);
        for (int s = 0; s < 48; ++s)
            sound.setSample (0, s, 0.02f * (float)(s % 10));
        writer->writeFromAudioSampleBuffer (sound, 0, 48);
    }
    juce::MemoryOutputStream project;
    project << "{\"format\": \"tundrel-work\", \"version\": 1, \"clips\": [";
    for (int i = 0; i < objects; ++i)
        project << (i > 0 ? ", " : "") << "{\"id\": \"c" << i << "\", \"audio\": \"audio/one.wav\"}";
    project << "]}";
    juce::ZipFile::Builder zip;
    zip.addEntry (new juce::MemoryInputStream (wav, true), 0, "audio/one.wav", {});
    zip.addEntry (new juce::MemoryInputStream (project.getData(), project.getDataSize(), true), 9, "project.json", {});
    const auto file = root / "many.jx";
    {
        juce::FileOutputStream out (file);
        zip.writeToStream (out, nullptr);
    }
    std::cout << "the work file: " << file.getSize() << " bytes" << std::endl;

    work().openWorkFile (file);
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().startsWith ("Opened "); }, 180000))
        << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Opened many.jx, 32768 clips. Its other 167,232 clips were left out: the clip "
                                      "list holds at most 32,768. It holds more than was opened: changes are not "
                                      "saved into it unless you choose it with Save As.");
    EXPECT_EQ (work().getCurrentWorkFile(), juce::File());
    ASSERT_EQ ((int)main->getClipList().size(), ClipListFile::maxClips);
    const auto sessions = ClipListFile (getLibraryFolder()).sessionFolder();
    EXPECT_EQ (sessions.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);
    const auto listBytes = ClipListFile (getLibraryFolder()).listFile().getSize();
    EXPECT_LE (listBytes, ClipListFile::maxListBytes);
    std::cout << "the stored list: " << listBytes << " bytes" << std::endl;

    main.reset();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main, 180000));
    std::cout << "the next start read the list in " << (int)(juce::Time::getMillisecondCounterHiRes() - started)
              << " ms" << std::endl;
    EXPECT_EQ ((int)main->getClipList().size(), ClipListFile::maxClips);
    EXPECT_EQ (main->getClipList().getRecords().back().id, "c32767");
    EXPECT_FALSE (main->getStatusText().contains ("kept")) << main->getStatusText();
    EXPECT_TRUE (getLibraryFolder().findChildFiles (juce::File::findFiles, false, "clip-list-kept-*").isEmpty());
    EXPECT_EQ (sessions.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);
}

namespace
{
class KeptListTest : public WorkFilesTest
{
protected:
    // A finished run whose autosave holds Alpha and Delta, and whose stored list holds Alpha, Beta
    // and Gamma, Gamma's entry no longer readable: the start reads Alpha and Beta, keeps the list
    // aside and offers the autosave (it holds Delta, which the list lacks); Restore makes the list
    // the autosave's. The kept list then comes next.
    juce::File startAndRestoreTheAutosave()
    {
        build();
        changeList (
            [] (std::vector<ClipRecord>& clips) {
                clips = {workClip ("c-a", "Alpha", 4800), workClip ("c-d", "Delta", 4800)};
            });
        const auto early = root / "early.jx";
        work().saveWorkFile (early, false);
        if (!waitForJob())
            return {};
        changeList (
            [] (std::vector<ClipRecord>& clips) {
                clips = {workClip ("c-a", "Alpha", 4800), workClip ("c-b", "Beta", 4800),
                         workClip ("c-c", "Gamma", 4800)};
            });
        main.reset();
        const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
        autosave.deleteFile();
        if (!early.copyFileTo (autosave))
            return {};
        const auto listFile = ClipListFile (getLibraryFolder()).listFile();
        const auto text = listFile.loadFileAsString();
        if (!text.contains ("\"Gamma\"") ||
            !listFile.replaceWithText (text.replace ("\"Gamma\"", "\"Gamma\", \"bpm\": 1e99999")))
            return {};

        build();
        if (!pumpUntil ([this] { return question.count > 0; }, 20000))
            return {};
        EXPECT_EQ (question.title, juce::String ("Restore work"));
        EXPECT_EQ (main->getClipList().size(), 2);
        const auto kept = getLibraryFolder().findChildFiles (juce::File::findFiles, false, "clip-list-kept-*");
        if (kept.size() != 1)
            return {};
        // The kept list waits for the autosave's answer: one question at a time.
        pumpUntil ([] { return false; }, 600);
        EXPECT_EQ (question.count, 1);
        question.answer (true);
        if (!pumpUntil ([this] { return question.count > 1; }, 20000))
            return {};
        return kept[0];
    }

    bool hasIds (const juce::StringArray& ids)
    {
        juce::StringArray now;
        for (const auto& clip : main->getClipList().getRecords())
            now.add (clip.id);
        now.sort (false);
        auto wanted = ids;
        wanted.sort (false);
        return now == wanted;
    }
};
} // namespace

// A list kept aside at the start is offered back once the autosave's offer is answered and what
// it brought is in: Restore adds the clips it still gives that the list lacks, with their sound
// (the open of the autosave left the sounds it names alone), and the next start asks nothing.
TEST_F (KeptListTest, AKeptListIsOfferedAfterTheAutosaveAndRestoreBringsBackWhatTheListLacks)
{
    const auto kept = startAndRestoreTheAutosave();
    ASSERT_NE (kept, juce::File()) << main->getStatusText();
    EXPECT_EQ (question.title, juce::String ("Restore clips"));
    EXPECT_EQ (question.message, "The clip list kept aside as " + kept.getFileName() +
                                     " holds 1 clip the list lacks (\"Beta\"). Restore it into the list?");
    EXPECT_EQ (question.okText, juce::String ("Restore"));
    EXPECT_EQ (question.cancelText, juce::String ("Leave it"));
    EXPECT_TRUE (hasIds ({"c-a", "c-d"}));
    // While the question stands no autosave writes.
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("c-new", "New", 4800)); });
    for (clockMs = 0.0; clockMs < 10000.0; clockMs += 500.0)
        work().pollAutosave();
    EXPECT_FALSE (work().isWorkJobRunning());

    question.answer (true);
    EXPECT_TRUE (hasIds ({"c-a", "c-d", "c-new", "c-b"}));
    const auto* beta = main->getClipList().find ("c-b");
    ASSERT_NE (beta, nullptr);
    ASSERT_NE (beta->audio, nullptr);
    EXPECT_EQ (beta->audio->getNumSamples(), 4800);
    EXPECT_NEAR (beta->audio->getSample (1, 100), 0.25f * (float)std::sin (100 * 0.03 + 1), 1.0e-6);
    EXPECT_EQ (main->getStatusText(), "Restored 1 clip from " + kept.getFileName() + ", which stays in " +
                                          getLibraryFolder().getFullPathName() + ".");
    EXPECT_TRUE (kept.existsAsFile());
    // The next start reads the list whole and offers nothing, the kept file stays where it was.
    restartOnceBetaIsStored();
    EXPECT_TRUE (hasIds ({"c-a", "c-d", "c-new", "c-b"}));
    EXPECT_TRUE (kept.existsAsFile());
}

// A close, or a kill, while "Restore clips" stands: the next start offers the kept list again, and
// once Restore has stored what it brought, the start after asks nothing.
TEST_F (KeptListTest, AKeptListWhoseOfferWasCutShortIsOfferedAtTheNextStart)
{
    for (const bool killed : {false, true})
    {
        SCOPED_TRACE (killed ? "killed" : "closed");
        const auto home = root / (killed ? "killed" : "closed");
        useTestFolders (home);
        getLibraryFolder().createDirectory();
        getDataFolder().createDirectory();
        question = {};
        const auto kept = startAndRestoreTheAutosave();
        ASSERT_NE (kept, juce::File()) << main->getStatusText();
        ASSERT_EQ (question.title, juce::String ("Restore clips"));
        ASSERT_TRUE (waitForJob());
        // A kill leaves the marker; the files are as the close leaves them while the question stands.
        const pid_t child = killed ? markerHeldByChild() : -1;
        if (killed)
            ASSERT_GT (child, 0);
        main.reset();
        if (killed)
            killChild (child);

        question = {};
        build();
        ASSERT_TRUE (pumpUntil ([this] { return question.title == "Restore clips"; }, 20000)) << main->getStatusText();
        EXPECT_TRUE (question.message.startsWith ("The clip list kept aside as " + kept.getFileName()));
        question.answer (true);
        EXPECT_TRUE (hasIds ({"c-a", "c-d", "c-b"}));
        restartOnceBetaIsStored();
        EXPECT_TRUE (hasIds ({"c-a", "c-d", "c-b"}));
        main.reset();
    }
}

// "Leave it" changes nothing: not the list, not the kept file; and the next start asks nothing.
TEST_F (KeptListTest, LeavingAKeptListChangesNothing)
{
    const auto kept = startAndRestoreTheAutosave();
    ASSERT_NE (kept, juce::File()) << main->getStatusText();
    ASSERT_EQ (question.title, juce::String ("Restore clips"));
    juce::MemoryBlock before;
    kept.loadFileAsData (before);
    question.answer (false);
    EXPECT_TRUE (hasIds ({"c-a", "c-d"}));
    EXPECT_EQ (main->getStatusText(),
               "Left " + kept.getFileName() + " as it is in " + getLibraryFolder().getFullPathName() + ".");
    ASSERT_TRUE (waitForJob());
    main.reset();
    juce::MemoryBlock after;
    kept.loadFileAsData (after);
    EXPECT_EQ (after, before);

    question = {};
    build();
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (question.count, 0);
    EXPECT_TRUE (hasIds ({"c-a", "c-d"}));
}

// While another copy runs, a kept list is not offered: that copy's clips in memory may be it.
TEST_F (KeptListTest, AKeptListIsNotOfferedWhileAnotherCopyRuns)
{
    build();
    changeList (
        [] (std::vector<ClipRecord>& clips) {
            clips = {workClip ("c-a", "Alpha", 4800), workClip ("c-b", "Beta", 4800)};
        });
    main.reset();
    // Beta is not in the list the start reads: only the kept list holds it.
    const auto listFile = ClipListFile (getLibraryFolder()).listFile();
    const auto text = listFile.loadFileAsString();
    ASSERT_TRUE (listFile.replaceWithText (text.replace ("\"c-a\"", "\"c-a\", \"bpm\": 1e99999")));
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        SessionMarker (getDataFolder(), (int)::getpid()).open();
        for (;;)
            ::pause();
    }
    ASSERT_TRUE (pumpUntilFile (getDataFolder().getChildFile (SessionMarker::markerName (child))));
    build();
    ASSERT_TRUE (pumpUntil ([this] { return main->getStatusText().contains ("clip-list-kept-"); }, 20000))
        << main->getStatusText();
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (question.count, 0);
    EXPECT_FALSE (work().isKeptListOnOffer());
    // Not even once the list lacks what the kept one gives.
    const auto kept = getLibraryFolder().findChildFiles (juce::File::findFiles, false, "clip-list-kept-*");
    ASSERT_EQ (kept.size(), 1);
    main->getClipList().removeClipsIf ([] (const ClipRecord& clip) { return clip.id == "c-b"; },
                                       ClipList::Change::state);
    work().offerKeptList (kept[0]);
    pumpUntil ([] { return false; }, 1000);
    EXPECT_EQ (question.count, 0);
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
}
