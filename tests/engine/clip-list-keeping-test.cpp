// The clip list read, kept in clip-list.json and filled by imports with no window at all.

#include "app/folders.h"
#include "app/test-folders.h"
#include "engine/clip-imports.h"
#include "engine/clip-list-keeper.h"
#include "engine/clip-list-store.h"
#include "engine/engine.h"
#include "platform/folders-xdg.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// A mono sine of 4800 frames, which at 48 kHz is the 0.1 s given as its length.
ClipRecord toneClip (const juce::String& id, const juce::String& name)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (1, 4800);
    for (int i = 0; i < 4800; ++i)
        clip.audio->setSample (0, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = 48000.0;
    clip.channels = 1;
    clip.lengthSeconds = 0.1;
    clip.state = ClipState::ready;
    return clip;
}

// Reads the stored list from disk on each call, so it tells what was written and not what the list
// in memory holds. An index past the end gives an empty string.
juce::String storedName (int index)
{
    const auto loaded = ClipListFile (getLibraryFolder()).load();
    return index < (int)loaded.clips.size() ? loaded.clips[(size_t)index].name : juce::String();
}
} // namespace

TEST (ClipListKeeping, TheListIsReadKeptAndFilledWithoutAWindow)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    rig::TempFolder root;
    // This has to come before anything asks for the library folder, so that the test reads and
    // writes inside the temporary one.
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    {
        std::vector<ClipRecord> stored{toneClip ("a", "Alpha"), toneClip ("b", "Beta")};
        ASSERT_TRUE (ClipListFile (getLibraryFolder()).save (stored, nullptr));
    }
    {
        // The engine, keeper and imports live in this inner block, so they are gone before the
        // folder bases are put back at the end.
        Engine engine{root / "audio-device.xml"};
        auto& list = engine.getClipList();
        juce::StringArray said;
        bool loaded = false;
        ClipListKeeper::Links keeping;
        keeping.setStatus = [&] (const juce::String& text, StatusKind) { said.add (text); };
        // Loading does not finish inside load(), so this flag is what the wait below looks for.
        keeping.loaded = [&] (bool, const juce::File&) { loaded = true; };
        ClipListKeeper keeper (list, engine.getDiskPool(), engine.getListLoad(), std::move (keeping));

        keeper.load();
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return loaded; }, 20000));
        ASSERT_EQ (list.size(), 2);
        EXPECT_EQ (list.idAt (1), "b");

        // A burst of edits is one write, made once the burst is over.
        for (const auto* name : {"A", "Al", "Alpha two"})
        {
            // Each rename is followed by 50 ms of messages, which gives a write that did not wait
            // for the burst to end the chance to land and be caught below.
            list.getCommands().renameClip ("a", name);
            keeper.scheduleSave();
            rig::runMessagesUntil ([] { return false; }, 50);
        }
        EXPECT_EQ (storedName (0), "Alpha") << "written only after the burst";
        // The limit is the keeper's own delay plus five seconds for the write, and the file is
        // read again on each check.
        ASSERT_TRUE (
            rig::runMessagesUntil ([] { return storedName (0) == "Alpha two"; }, ClipListKeeper::saveDelayMs + 5000));

        // A sound file dropped on the list: decoded on the pool, it arrives at the end, shown.
        const auto wav = root / "Dropped tone.wav";
        {
            // The writer must be destroyed before the import starts, since that is when the WAV
            // file is completed and closed. It also owns the stream it is given.
            const auto tone = toneClip ("x", "x");
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (wav), 48000.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (*tone.audio, 0, tone.audio->getNumSamples());
        }
        // The count of running imports is back at 0 by the end, so the highest value seen is kept.
        // Row -1 means that no row was shown.
        int shownRow = -1, mostRunning = 0;
        juce::StringArray analyzed;
        ClipImports::Links importing;
        importing.setStatus = [&] (const juce::String& text, StatusKind) { said.add (text); };
        importing.soundFolder = [&] { return keeper.getListFile().sessionFolder(); };
        importing.analyzeClip = [&] (const juce::String& id) { analyzed.add (id); };
        importing.showRow = [&] (int row) { shownRow = row; };
        importing.activityChanged = [&] (int running, int, int) { mostRunning = std::max (mostRunning, running); };
        ClipImports imports (list, engine.getDiskPool(), std::move (importing));
        imports.importFiles ({wav.getFullPathName()});
        // The import counts as running as soon as the call returns, before any message has been
        // handled.
        EXPECT_EQ (imports.runningImports(), 1);
        ASSERT_TRUE (rig::runMessagesUntil ([&] { return list.size() == 3; }, 20000));
        EXPECT_EQ (imports.runningImports(), 0);
        EXPECT_EQ (mostRunning, 1);
        EXPECT_EQ (list.at (2)->name, "Dropped tone");
        EXPECT_EQ (shownRow, 2);
        // Comparing with an array of one id also shows that the reading was asked for just once,
        // and for the new clip.
        EXPECT_EQ (analyzed, juce::StringArray (list.idAt (2)));
        EXPECT_EQ (said[said.size() - 1], "Imported 1 sound");

        // The close's write holds it too.
        EXPECT_TRUE (keeper.saveNow());
        EXPECT_EQ (storedName (2), "Dropped tone");
        // Gives the pool's jobs up to five seconds to end while the list, keeper and imports still
        // exist.
        engine.stopPoolJobs (5000);
    }
    // The folder bases are shared by the whole process, so they are put back for the tests that
    // follow.
    setFolderBases (platform::systemFolderBases());
}

// What the list store hands to the disk pool (a list's copy it stores, a list let go) is freed
// there, never on the message thread: the last of thousands of records takes tens of
// milliseconds to free. Each round waits for the pool to take the job before the next.
TEST (ClipListStoreTest, WhatItHandsToThePoolIsFreedThere)
{
    rig::TempFolder root;
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    ClipList list;
    list.replaceAll ({toneClip ("a", "A")}, true);
    // Declared after the list and before the store, so the store is destroyed first, while the
    // pool and list it refers to still exist.
    juce::ThreadPool pool (1);
    ClipListStore store (list, pool);
    const auto messageThread = std::this_thread::get_id();

    // One way of handing something to the store. The object it passes calls freed from its
    // deleter, which runs on whichever thread drops the last reference.
    struct Road
    {
        const char* what;
        std::function<void (std::function<void()> freed)> handOver;
    };
    const Road roads[] = {
        {"a list let go",
         [&store] (std::function<void()> freed)
         {
             // The pointer is a temporary, so the test keeps no reference of its own that could
             // make the message thread the last owner.
             store.release (std::shared_ptr<void> (new int (1),
                                                   [freed] (void* p)
                                                   {
                                                       delete static_cast<int*> (p);
                                                       freed();
                                                   }));
         }},
        {"a list's copy stored",
         [&store, &list] (std::function<void()> freed)
         {
             // The records are copied into a vector of their own with a reporting deleter, so it
             // is the copy that gets freed and the list is left alone.
             store.storeOnPool (
                 getLibraryFolder(), false, {},
                 std::shared_ptr<std::vector<ClipRecord>> (new std::vector<ClipRecord> (list.getRecords()),
                                                           [freed] (std::vector<ClipRecord>* v)
                                                           {
                                                               delete v;
                                                               freed();
                                                           }));
         }},
    };
    // Which thread lets go last can depend on timing, so each way is tried forty times.
    for (const auto& road : roads)
        for (int round = 0; round < 40; ++round)
        {
            std::atomic<bool> done{false};
            std::thread::id freedOn;
            road.handOver (
                [&]
                {
                    // The id is written before the atomic flag is set, so once the waiting thread
                    // sees the flag it can read the id without a race.
                    freedOn = std::this_thread::get_id();
                    done = true;
                });
            ASSERT_TRUE (rig::runMessagesUntil ([&] { return done.load(); }, 10000)) << road.what;
            EXPECT_NE (freedOn, messageThread) << road.what << ", round " << round;
        }
    // Lets a running job finish, for up to ten seconds, while the store and the test folders are
    // still in place.
    pool.removeAllJobs (false, 10000);
    setFolderBases (platform::systemFolderBases());
}
