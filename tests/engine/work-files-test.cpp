#include "engine/work-files.h"

#include "clips/work-file-open.h"
#include "engine/clip-list-store.h"

#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/run-folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "clips/clip-list-file.h"
#include "platform/process-info.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "rig/work-clip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

using rig::workClip;

int filesBelowCount (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
}

struct Question
{
    juce::String title, message, okText, cancelText;
    std::function<void (bool)> answer;
    int count = 0;
};

// The work files on a clip list and a disk pool of their own, with no window: folders in a
// fresh temporary folder, a clock the test moves, questions the test answers, and the list
// stored to clip-list.json as the clip table stores it. Every change of the list is a change
// of the work, as the window tells it.
class WorkFilesTest : public ::testing::Test, private ClipList::Listener
{
protected:
    void SetUp() override
    {
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        getDataFolder().createDirectory();
        (root / "tmp").createDirectory();
        WorkFiles::Links links;
        links.statusText = [this] { return status.last; };
        links.workFileShown = [this] (const juce::File& file) { shownWorkFiles.add (file); };
        work = std::make_unique<WorkFiles> (list, status, pool, steps, links);
        work->clock = [this] { return clockMs; };
        work->readTempRoot = root / "tmp";
        work->askUser = [this] (const juce::String& title, const juce::String& message, const juce::String& ok,
                                const juce::String& cancel, std::function<void (bool)> answer)
        { question = {title, message, ok, cancel, std::move (answer), question.count + 1}; };
        work->storeClipList = [this] { return store(); };
        steps.run (StartStep::checkSessionMarker);
        list.addListener (this);
    }

    void clipListChanged (bool) override { work->noteChange(); }

    void TearDown() override
    {
        list.removeListener (this);
        pool.removeAllJobs (false, 10000);
        work.reset();
        setFolderBases (platform::systemFolderBases());
    }

    bool store() { return ClipListFile (getLibraryFolder()).save (list.editRecords()); }

    void changeList (std::function<void (std::vector<ClipRecord>&)> change)
    {
        change (list.editRecords());
        list.changed (true);
    }

    bool waitForJob (int timeoutMs = 10000)
    {
        return pumpUntil ([this] { return !work->isWorkJobRunning() && pool.getNumJobs() == 0; }, timeoutMs);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    ClipList list;
    StatusRecord status;
    juce::ThreadPool pool{1};
    LifeSteps steps;
    std::unique_ptr<WorkFiles> work;
    double clockMs = 0.0;
    Question question;
    juce::Array<juce::File> shownWorkFiles; // what the window was told the changes go into
};
} // namespace

TEST_F (WorkFilesTest, AutosaveRunsOnceTwoSecondsAfterTheLastOfThreeChanges)
{
    int writes = 0;
    work->writer.moveFile = [&writes] (const juce::File& from, const juce::File& to)
    {
        if (from.getFileName().endsWith (".tmp"))
            ++writes;
        return from.moveFileTo (to);
    };
    const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
    status.setStatus ("Before");

    for (int i = 0; i < 3; ++i)
    {
        clockMs = 500.0 * i;
        changeList ([i] (std::vector<ClipRecord>& clips)
                    { clips.push_back (workClip ("c" + juce::String (i), "Clip " + juce::String (i), 4800)); });
        work->pollAutosave();
    }
    for (clockMs = 1000.0; clockMs < 3000.0; clockMs += 100.0)
        work->pollAutosave();
    EXPECT_FALSE (work->isWorkJobRunning());
    EXPECT_FALSE (autosave.exists());

    clockMs = 3000.0;
    work->pollAutosave();
    EXPECT_TRUE (work->isWorkJobRunning());
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (status.said.indexOf ("Saving work"), status.said.size() - 2) << status.said.joinIntoString ("|");
    for (clockMs = 3000.0; clockMs < 9000.0; clockMs += 100.0)
        work->pollAutosave();
    ASSERT_TRUE (waitForJob());

    EXPECT_EQ (writes, 1);
    EXPECT_TRUE (autosave.existsAsFile());
    EXPECT_EQ (status.last, juce::String ("Before"));
    juce::ZipFile zip (autosave);
    EXPECT_EQ (zip.getNumEntries(), 4);

    // A selection alone changes nothing a work file holds: nothing is written, nor said.
    const auto saidBefore = status.said.size();
    list.setCurrentRow (1);
    clockMs = 20000.0;
    work->pollAutosave();
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (writes, 1);
    EXPECT_EQ (status.said.size(), saidBefore);
    EXPECT_FALSE (work->isAutosavePending());
}

// Renames 0.9 s apart never leave the list quiet for 2 s: the open work file is written all the
// same, 30 s after the first of them, and holds the names of that moment.
TEST_F (WorkFilesTest, SteadyWorkIsAutosavedIntoTheOpenFileWithinThirtySeconds)
{
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Name 0", 4800)); });
    const auto target = root / "trial.jx";
    work->saveWorkFile (target, true);
    ASSERT_TRUE (waitForJob());
    int writes = 0;
    work->writer.moveFile = [&writes] (const juce::File& from, const juce::File& to)
    {
        ++writes;
        return from.moveFileTo (to);
    };
    const auto nameInFile = [&target]
    {
        juce::ZipFile zip (target);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (0));
        const auto project = juce::JSON::parse (in != nullptr ? in->readEntireStreamAsString() : juce::String());
        return project.getProperty ("clips", {})[0].getProperty ("name", {}).toString();
    };

    const double firstChange = 100900.0;
    double savedAt = -1.0;
    for (int i = 1; i <= 40; ++i)
    {
        clockMs = 100000.0 + 900.0 * i;
        changeList ([i] (std::vector<ClipRecord>& clips) { clips[0].name = "Name " + juce::String (i); });
        for (int poll = 0; poll < 9; ++poll, clockMs += 100.0)
        {
            work->pollAutosave();
            if (savedAt < 0.0 && work->isWorkJobRunning())
                savedAt = clockMs;
        }
        ASSERT_TRUE (waitForJob());
        if (savedAt < 0.0)
            EXPECT_EQ (nameInFile(), juce::String ("Name 0"));
    }
    EXPECT_EQ (writes, 1);
    EXPECT_DOUBLE_EQ (savedAt, firstChange + AutosaveDebounce::latestMs);
    EXPECT_EQ (nameInFile(), juce::String ("Name 34"));
}

// A list past what a work file holds: the save says the limit left the last clip out, which is
// ready and plays, not that it was not ready.
TEST_F (WorkFilesTest, ClipsPastTheLimitAreLeftOutForTheLimit)
{
    const auto tone = workClip ("tone", "Tone", 480);
    changeList (
        [&tone] (std::vector<ClipRecord>& clips)
        {
            for (int i = 0; i <= ClipListFile::maxClips; ++i)
            {
                auto clip = tone;
                clip.id = "c" + juce::String (i);
                clips.push_back (std::move (clip));
            }
        });
    const auto target = root / "many.jx";
    work->saveWorkFile (target, true);
    ASSERT_TRUE (waitForJob (120000)) << "32,769 clips take a while to write on a loaded machine";
    EXPECT_EQ (status.last, "Saved work to " + target.getFullPathName() +
                                ". 1 clip was left out: a work file holds at most 32,768 clips. Could not store every "
                                "clip for the next time you open Tundrel.");
    EXPECT_EQ (workFileClipIds (target).size(), ClipListFile::maxClips);
}

TEST_F (WorkFilesTest, EmptyListWithoutWorkFileWritesNoAutosave)
{
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (ClipRecord()); });
    clockMs = 5000.0;
    work->pollAutosave();
    EXPECT_FALSE (work->isWorkJobRunning());
    EXPECT_FALSE (getDataFolder().getChildFile ("Autosave.jx").exists());
}

TEST_F (WorkFilesTest, SaveThenOpenReplacesTheListAndClearsHistory)
{
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            clips.push_back (workClip ("a", "Alpha", 4800));
            clips.push_back (workClip ("b", "Beta", 2400));
        });
    getDataFolder().getChildFile ("Autosave.jx").replaceWithText ("old");
    getLibraryFolder().getChildFile ("Autosave.jx").replaceWithText ("old");

    const auto target = (root / "Saves").getChildFile ("song.jx");
    EXPECT_EQ (shownWorkFiles, juce::Array<juce::File> ({juce::File()})) << "none open at the start";
    EXPECT_EQ (workFileLine ({}), juce::String());
    work->saveWorkFile (target, true);
    EXPECT_EQ (status.last, juce::String ("Saving song.jx"));
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (status.last, "Saved work to " + target.getFullPathName());
    EXPECT_EQ (work->getCurrentWorkFile(), target);
    EXPECT_EQ (shownWorkFiles.getLast(), target);
    EXPECT_EQ (workFileLine (target), "Changes are saved into song.jx");
    {
        // The next start names it from the first: the autosave writes into it.
        LifeSteps nextSteps;
        WorkFiles::Links nextLinks;
        nextLinks.getWorkFilePath = [&target] { return target.getFullPathName(); };
        juce::File shownAtStart;
        nextLinks.workFileShown = [&shownAtStart] (const juce::File& file) { shownAtStart = file; };
        WorkFiles next (list, status, pool, nextSteps, nextLinks);
        nextSteps.run (StartStep::checkSessionMarker);
        EXPECT_EQ (shownAtStart, target);
        ASSERT_TRUE (pumpUntil ([this] { return pool.getNumJobs() == 0; }));
    }
    EXPECT_EQ (sessionGetString ("workFile"), target.getFullPathName());
    EXPECT_FALSE (getDataFolder().getChildFile ("Autosave.jx").exists());
    EXPECT_FALSE (getLibraryFolder().getChildFile ("Autosave.jx").exists());
    EXPECT_EQ (work->getAutosaveTarget(), target);

    // A different list with an undo step; its own session WAV goes once the opened list is stored.
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            clips.clear();
            clips.push_back (workClip ("z", "Zeta", 1200));
        });
    store();
    const auto zetaWav = list.editRecords()[0].sessionFile;
    ASSERT_TRUE (zetaWav.existsAsFile());
    auto& history = list.getHistory();
    list.update ("z", [] (ClipRecord& c) { c.fadeIn = 5; });
    ASSERT_EQ (history.undoCount(), 1u);

    work->confirmOpenWork (target);
    ASSERT_EQ (question.count, 1);
    EXPECT_EQ (question.title, juce::String ("Open work"));
    EXPECT_EQ (question.okText, juce::String ("Open"));
    question.answer (true);
    EXPECT_EQ (status.last, juce::String ("Opening song.jx"));
    ASSERT_TRUE (waitForJob());

    EXPECT_EQ (status.last, juce::String ("Opened song.jx, 2 clips"));
    EXPECT_EQ (shownWorkFiles.getLast(), target);
    ASSERT_EQ (list.editRecords().size(), 2u);
    EXPECT_EQ (list.editRecords()[0].name, juce::String ("Alpha"));
    EXPECT_EQ (list.editRecords()[1].audio->getNumSamples(), 2400);
    EXPECT_EQ (history.undoCount(), 0u);
    EXPECT_FALSE (zetaWav.exists());
    for (const auto& clip : list.editRecords())
        EXPECT_TRUE (clip.sessionFile.existsAsFile());
    EXPECT_EQ (filesBelowCount (root / "tmp"), 0);
}

TEST_F (WorkFilesTest, BadOpensLeaveTheListAndCancelKeepsIt)
{
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Alpha", 4800)); });
    const auto notZip = root / "fake.jx";
    notZip.replaceWithText ("no archive here");
    work->openWorkFile (notZip);
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (status.last, juce::String ("That is not a Tundrel work file"));
    ASSERT_EQ (list.editRecords().size(), 1u);

    work->openWorkFile (root / "missing.jx");
    EXPECT_EQ (status.last, juce::String ("Could not open missing.jx"));

    work->confirmOpenWork (notZip);
    ASSERT_EQ (question.count, 1);
    question.answer (false);
    EXPECT_FALSE (work->isWorkJobRunning());
    EXPECT_EQ (list.editRecords()[0].name, juce::String ("Alpha"));
    EXPECT_EQ (work->getCurrentWorkFile(), juce::File());

    work->saveWorkFile (root.get(), true);
    EXPECT_EQ (status.last, juce::String ("Choose a .jx file"));
}

TEST_F (WorkFilesTest, BlockedAutosaveWaitsForTheDialogAndSecondSaveWaitsForTheFirst)
{
    bool dialogOpen = true;
    work->isOtherChooserOpen = [&dialogOpen] { return dialogOpen; };
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Alpha", 4800)); });
    clockMs = 2000.0;
    work->pollAutosave();
    EXPECT_FALSE (work->isWorkJobRunning());
    dialogOpen = false;
    clockMs = 3999.0;
    work->pollAutosave();
    EXPECT_FALSE (work->isWorkJobRunning());
    clockMs = 4000.0;
    work->pollAutosave();
    EXPECT_TRUE (work->isWorkJobRunning());

    // A user save during the write waits; a change meanwhile is written at once afterwards.
    const auto target = root / "song.jx";
    work->saveWorkFile (target, true);
    EXPECT_EQ (status.last, juce::String ("Still writing the work file"));
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("b", "Beta", 2400)); });
    ASSERT_TRUE (pumpUntil ([this] { return status.last.startsWith ("Saved work to "); }));
    const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
    EXPECT_EQ (status.last, "Saved work to " + autosave.getFullPathName());
    juce::ZipFile zip (autosave);
    EXPECT_EQ (zip.getNumEntries(), 3);
}

TEST_F (WorkFilesTest, FailedListStoreKeepsTheOldSessionWavs)
{
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Alpha", 4800)); });
    const auto target = root / "one.jx";
    work->saveWorkFile (target, true);
    ASSERT_TRUE (waitForJob());
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            clips.clear();
            clips.push_back (workClip ("z", "Zeta", 1200));
        });
    store();
    const auto zetaWav = list.editRecords()[0].sessionFile;
    ASSERT_TRUE (zetaWav.existsAsFile());

    work->storeClipList = [] { return false; };
    work->openWorkFile (target);
    ASSERT_TRUE (waitForJob());
    EXPECT_EQ (status.last,
               juce::String ("Opened one.jx, 1 clip. Could not store it for the next time you open Tundrel."));
    EXPECT_TRUE (zetaWav.existsAsFile());
}

// A list save that moves sounds into their files changes nothing the work file holds; a clip
// given another sound is a change, even one the allocator put where a moved sound's first
// buffer was.
TEST_F (WorkFilesTest, SoundsMovedIntoTheirFilesAreNoChangeButAnotherSoundIs)
{
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            clips.push_back (workClip ("a", "Alpha", 4800));
            clips.push_back (workClip ("b", "Beta", 2400));
            // A sound held apart from its count: its memory goes with the last owner.
            clips[0].audio = SharedAudioBuffer (new juce::AudioBuffer<float> (*clips[0].audio));
        });
    clockMs = 3000.0;
    work->pollAutosave();
    ASSERT_TRUE (waitForJob());
    ASSERT_FALSE (work->isAutosavePending());

    std::weak_ptr<juce::AudioBuffer<float>> firstOfA;
    const auto moveSound = [this, &firstOfA] (const juce::String& id)
    {
        auto before = list.find (id)->audio;
        if (id == "a")
            firstOfA = before;
        auto after = makeSharedBuffer (before->getNumChannels(), before->getNumSamples());
        after->makeCopyOf (*before);
        work->soundsMoved ({{before, after}});
        list.update (
            id, [&after] (ClipRecord& c) { c.audio = after; }, ClipList::Change::state);
        return (const void*)before.get();
    };
    moveSound ("b");
    const auto firstAddress = moveSound ("a");
    // The pool takes the moved sounds; then the first buffer of "a" is gone: a new sound may take its address.
    ASSERT_TRUE (waitForJob());
    ASSERT_TRUE (firstOfA.expired());
    SharedAudioBuffer other;
    std::vector<SharedAudioBuffer> tried;
    for (int i = 0; i < 64 && other == nullptr; ++i)
    {
        SharedAudioBuffer candidate (new juce::AudioBuffer<float> (2, 4800));
        if ((const void*)candidate.get() == firstAddress)
            other = candidate;
        else
            tried.push_back (std::move (candidate));
    }
    EXPECT_FALSE (work->isAutosavePending());

    if (other == nullptr)
        other = makeSharedBuffer (2, 4800);
    other->makeCopyOf (*list.find ("a")->audio);
    list.update (
        "a", [&other] (ClipRecord& c) { c.audio = other; }, ClipList::Change::state);
    EXPECT_TRUE (work->isAutosavePending())
        << "the new sound took the old address: " << ((const void*)other.get() == firstAddress);
}

// A save copies the list a slice a turn, for the list store and then for the work file: the store
// is handed the list as it was at one time, never part before and part after a change; a change
// while the list is copied is in clip-list.json and in the work file; no clip is in either twice.
TEST_F (WorkFilesTest, AChangeWhileASaveCopiesTheListIsStoredWholeAndWritten)
{
    ClipListStore store (list, pool);
    std::vector<juce::String> storedNames; // of the 6th and the 251st clip of each stored copy
    work->storeClipListInBackground =
        [this, &store, &storedNames] (std::function<void (bool)> done, std::shared_ptr<std::vector<ClipRecord>> listNow)
    {
        if (listNow != nullptr)
        {
            const auto nameOf = [&listNow] (const juce::String& id)
            {
                for (const auto& clip : *listNow)
                    if (clip.id == id)
                        return clip.name;
                return juce::String();
            };
            storedNames.push_back (nameOf ("c5") + "|" + nameOf ("c250"));
        }
        store.storeOnPool (
            getLibraryFolder(), false,
            [this, done] (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)
            {
                work->soundsMoved (report.movedSounds);
                list.noteWritten (written, report.movedSounds);
                done (report.error.isEmpty());
            },
            std::move (listNow));
    };
    work->listSliceMs = 0.0; // 64 clips a turn
    changeList (
        [] (std::vector<ClipRecord>& clips)
        {
            for (int i = 0; i < 300; ++i)
                clips.push_back (workClip ("c" + juce::String (i), "Clip " + juce::String (i), 480));
        });

    const auto target = root / "sliced.jx";
    work->saveWorkFile (target, true);
    // Comes after the copy's first slice, before its second: one clip it has copied and one it has
    // not change together.
    juce::MessageManager::callAsync (
        [this]
        {
            list.insert (0, workClip ("late", "Late", 480));
            for (const auto* id : {"c5", "c250"})
                list.update (
                    id, [] (ClipRecord& c) { c.name = "Renamed"; }, ClipList::Change::quiet);
            list.changed (true);
        });
    ASSERT_TRUE (pumpUntil (
        [this]
        { return status.last.startsWith ("Saved work to ") && !work->isWorkJobRunning() && pool.getNumJobs() == 0; },
        30000))
        << status.last;

    juce::StringArray ids;
    for (const auto& clip : list.getRecords())
        ids.add (clip.id);
    ASSERT_EQ (ids.size(), 301);
    EXPECT_EQ (ids[0], "late");
    EXPECT_EQ (ClipListFile (getLibraryFolder()).storedIds(), ids);
    EXPECT_EQ (workFileClipIds (target), ids);
    ASSERT_FALSE (storedNames.empty());
    for (const auto& names : storedNames)
        EXPECT_TRUE (names == "Clip 5|Clip 250" || names == "Renamed|Renamed") << names;
}

// What runs that were killed left (an open's unpack folder, an export half written in the export
// folder) goes at the next start; what a run still going holds stays.
TEST_F (WorkFilesTest, TheStartRemovesWhatKilledRunsLeft)
{
    // The fixture's own start sweeps too: on a busy pool, late enough to see the old files
    // made below before the list that names one of them.
    ASSERT_TRUE (pumpUntil ([this] { return pool.getNumJobs() == 0; }));
    const auto unpack = root / "tmp";
    const auto exports = root / "exports";
    exports.createDirectory();
    setSaveFolder (exports.getFullPathName());
    const int pid = platform::currentProcessId();
    const auto made = makeRunFolder (unpack, WorkArchiveReader::workFolderPrefix);
    made.getChildFile ("a.wav").replaceWithText ("half");
    // The same folder as a run whose pid went to this process since would have named it.
    const auto ended = unpack.getChildFile (juce::String (WorkArchiveReader::workFolderPrefix) + juce::String (pid) +
                                            "-" + juce::String ((juce::int64)platform::processStartTime (pid) + 1) +
                                            "-" + made.getFileName().fromLastOccurrenceOf ("-", false, false));
    ASSERT_TRUE (made.moveFileTo (ended));
    const auto live = makeRunFolder (unpack, WorkArchiveReader::workFolderPrefix);
    const auto halfExport = exports.getChildFile (".take.wav.0123abcd.tmp");
    halfExport.replaceWithText ("half");
    AtomicFile writing (exports.getChildFile ("other.wav"));
    ASSERT_TRUE (writing.openedOk());
    // A killed capture's session WAV that no stored list names, beside one the list names.
    const auto sessions = ClipListFile (getLibraryFolder()).sessionFolder();
    ASSERT_TRUE (sessions.createDirectory());
    const auto sessionWav = [&sessions] (const juce::String& name)
    {
        const auto file = sessions.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("RIFF"));
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
        return file;
    };
    const auto orphan = sessionWav ("take-1f.wav"), named = sessionWav ("kick-2a.wav");
    getLibraryFolder()
        .getChildFile ("clip-list.json")
        .replaceWithText (R"({"version": 2, "clips": [{"id": "kick", "session": "kick-2a.wav"}]})");

    const auto start = [&]
    {
        LifeSteps nextSteps;
        WorkFiles next (list, status, pool, nextSteps, {});
        next.readTempRoot = unpack;
        nextSteps.run (StartStep::checkSessionMarker);
        return pumpUntil ([this] { return pool.getNumJobs() == 0; });
    };
    ASSERT_TRUE (start());
    EXPECT_FALSE (ended.exists());
    EXPECT_FALSE (halfExport.exists());
    EXPECT_TRUE (live.isDirectory());
    EXPECT_TRUE (writing.getTemporaryFile().existsAsFile());
    EXPECT_FALSE (orphan.exists());
    EXPECT_TRUE (named.existsAsFile());

    // While another copy runs (the process that started this one holds a marker), its clips in
    // memory may name any session WAV: the start removes none.
    const auto another = sessionWav ("take-3b.wav");
    const int parent = (int)::getppid();
    const auto marker = getDataFolder().getChildFile (".session-open-" + juce::String (parent));
    marker.replaceWithText ("open\nprocess-start " + juce::String ((juce::int64)platform::processStartTime (parent)) +
                            "\n");
    ASSERT_TRUE (start());
    EXPECT_TRUE (another.existsAsFile());
    marker.deleteFile();
}

// A disk that refuses the autosave and then takes it again: with no further change, the write is
// tried again 30 s after it failed, not sooner, and the file then holds the work.
TEST_F (WorkFilesTest, AFailedAutosaveIsTriedAgainEveryThirtySeconds)
{
    bool full = true;
    int tries = 0;
    work->writer.moveFile = [&] (const juce::File& from, const juce::File& to)
    {
        if (from.getFileName().endsWith (".tmp"))
            ++tries;
        return !full && from.moveFileTo (to);
    };
    const auto autosave = getDataFolder().getChildFile ("Autosave.jx");
    changeList ([] (std::vector<ClipRecord>& clips) { clips.push_back (workClip ("a", "Alpha", 4800)); });
    for (clockMs = 0.0; clockMs <= 2000.0; clockMs += 100.0)
        work->pollAutosave();
    ASSERT_TRUE (waitForJob());
    ASSERT_EQ (tries, 1);
    ASSERT_TRUE (status.failed.size() > 0);
    const double failedAt = clockMs;

    // Still full at the first retry, then room comes back: each try comes 30 s after the last.
    for (int retry = 1; retry <= 2; ++retry)
    {
        if (retry == 2)
            full = false;
        for (; clockMs < failedAt + 30000.0 * retry - 200.0; clockMs += 500.0)
            work->pollAutosave();
        EXPECT_FALSE (work->isWorkJobRunning());
        EXPECT_EQ (tries, retry);
        for (; !work->isWorkJobRunning() && clockMs < failedAt + 30000.0 * retry + 1000.0; clockMs += 100.0)
            work->pollAutosave();
        ASSERT_TRUE (waitForJob());
        EXPECT_EQ (tries, retry + 1);
    }
    EXPECT_EQ (workFileClipIds (autosave), juce::StringArray ({"a"}));
}

// A work file one clip of which does not read opens in part: it is not the save target, the
// sentence stays in sight, the autosave goes into Autosave.jx and leaves the file as it was, and
// Save asks where, starting from that file.
TEST_F (WorkFilesTest, AWorkFileOpenedInPartIsNotWrittenOverUnasked)
{
    changeList (
        [] (std::vector<ClipRecord>& clips) {
            clips = {workClip ("a", "Alpha", 4800), workClip ("b", "Beta", 4800)};
        });
    const auto whole = root / "whole.jx";
    work->saveWorkFile (whole, true);
    ASSERT_TRUE (waitForJob());
    // The same file without Beta's sound, as a damaged copy would be.
    const auto damaged = root / "damaged.jx";
    {
        juce::ZipFile zip (whole);
        juce::ZipFile::Builder builder;
        const auto unpacked = root / "unpacked";
        ASSERT_TRUE (zip.uncompressTo (unpacked).wasOk());
        juce::String betaSound;
        const auto project = juce::JSON::parse (unpacked.getChildFile ("project.json"));
        if (auto* clips = project.getProperty ("clips", {}).getArray())
            for (const auto& clip : *clips)
                if (clip.getProperty ("id", {}).toString() == "b")
                    betaSound = clip.getProperty ("audio", {}).toString();
        int dropped = 0;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry (i)->filename;
            if (name == betaSound)
            {
                ++dropped;
                continue;
            }
            builder.addFile (unpacked.getChildFile (name), 0, name);
        }
        ASSERT_EQ (dropped, 1);
        juce::FileOutputStream out (damaged);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (damaged.loadFileAsData (before));

    work->openWorkFile (damaged);
    ASSERT_TRUE (waitForJob());
    ASSERT_TRUE (pumpUntil ([this] { return status.last.startsWith ("Opened damaged.jx"); })) << status.last;
    EXPECT_EQ (list.size(), 1);
    EXPECT_EQ (work->getCurrentWorkFile(), juce::File());
    EXPECT_TRUE (status.last.contains ("1 clip could not be read")) << status.last;
    EXPECT_TRUE (status.last.endsWith ("changes are not saved into it unless you choose it with Save As."))
        << status.last;
    EXPECT_EQ (status.noticed[status.noticed.size() - 1], status.last) << "seen while the status line is hidden";

    changeList ([] (std::vector<ClipRecord>& clips) { clips[0].name = "Renamed"; });
    for (clockMs = 100000.0; clockMs < 103000.0; clockMs += 100.0)
        work->pollAutosave();
    ASSERT_TRUE (waitForJob());
    juce::MemoryBlock after;
    ASSERT_TRUE (damaged.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (workFileClipIds (getDataFolder().getChildFile ("Autosave.jx")), juce::StringArray ({"a"}));

    juce::File startedAt;
    work->chooseFile = [&startedAt] (const juce::String&, const juce::File& start, bool, auto answer)
    {
        startedAt = start;
        answer (juce::File());
    };
    work->saveWork();
    EXPECT_EQ (startedAt, damaged);
    after.reset();
    damaged.loadFileAsData (after);
    EXPECT_EQ (after, before);
}
