// The arrangement's model API: each edit is stored at once and reaches the player through a new
// snapshot; a region dragged reaches it only when the drag ends.
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "arrange/arrange-engine.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

namespace
{
struct ArrangeEdits : ::testing::Test
{
    void SetUp() override
    {
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        auto& c = clips["c"];
        c.id = "c";
        c.sampleRate = 48000.0;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (2, 48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (c.audio->getWritePointer (ch), 0.25f, 48000);
        arrangement.setClipLookup (
            [this] (const juce::String& id) -> const ClipRecord*
            {
                auto it = clips.find (id);
                return it == clips.end() ? nullptr : &it->second;
            });
    }
    void TearDown() override { setFolderBases (platform::systemFolderBases()); }

    // The peak of track t over the next block the player renders.
    float trackPeak (int t)
    {
        juce::AudioBuffer<float> out (2, 256);
        out.clear();
        arrangement.getPlayer().render (out, 0, 256, 48000.0, 120.0);
        return arrangement.getTrackPeak (t);
    }

    ArrangeModel stored() const
    {
        ArrangeModel m;
        readArrangeText (sessionGetString ("arrange"), m);
        return m;
    }

    rig::TempFolder root;
    std::map<juce::String, ClipRecord> clips;
    ArrangementEngine arrangement;
};
} // namespace

TEST_F (ArrangeEdits, EachEditIsStoredAndPlayedAtOnce)
{
    ASSERT_TRUE (arrangement.addRegion ({"arr-a", "c", "c", 2, -3.0}));
    EXPECT_EQ (arrangement.getModel().arrangeRegions[0].beat, 0.0);
    EXPECT_EQ (stored().arrangeRegions.size(), 1u);
    arrangement.play();
    EXPECT_FLOAT_EQ (trackPeak (2), 0.25f);

    // Mute and solo reach the next block; arm is stored and changes nothing that plays.
    arrangement.toggleTrackMute (2);
    EXPECT_EQ (trackPeak (2), 0.0f);
    EXPECT_TRUE (stored().trackMute[2]);
    arrangement.toggleTrackMute (2);
    arrangement.toggleTrackSolo (5);
    EXPECT_EQ (trackPeak (2), 0.0f) << "another track is soloed";
    arrangement.toggleTrackSolo (5);
    arrangement.toggleTrackArm (2);
    EXPECT_TRUE (stored().trackArm[2]);
    EXPECT_FLOAT_EQ (trackPeak (2), 0.25f);
    arrangement.setTrackVolume (2, 0.5f, false);
    EXPECT_FLOAT_EQ (trackPeak (2), 0.125f);
    arrangement.setTrackVolume (2, 1.0f, false);

    // A drag moves the model only; its end stores and plays the new place.
    arrangement.moveRegion ("arr-a", 4, 0.0, false);
    EXPECT_EQ (arrangement.getModel().arrangeRegions[0].track, 4);
    EXPECT_FLOAT_EQ (trackPeak (2), 0.25f) << "the player keeps the old place while dragging";
    EXPECT_EQ (stored().arrangeRegions[0].track, 2);
    arrangement.moveRegion ("arr-a", 4, 0.0, true);
    EXPECT_EQ (trackPeak (2), 0.0f);
    EXPECT_FLOAT_EQ (trackPeak (4), 0.25f);
    EXPECT_EQ (stored().arrangeRegions[0].track, 4);

    // A tool switched on through the editor's rules is stored and opens in the editor.
    ArrangeToolEditor editor;
    EXPECT_EQ (arrangement.setTrackToolOn (editor, 4, ChainDevice::drive, true), "Track 5 Drive on.");
    EXPECT_EQ (editor.openTool, ChainDevice::drive);
    EXPECT_TRUE (stored().trackTools[4].drive.driveOn);
    EXPECT_TRUE (arrangement.setTrackToolValue (editor, 2, 0.0f)); // the drive's mix to dry
    EXPECT_FLOAT_EQ (trackPeak (4), 0.25f);
    EXPECT_FLOAT_EQ (stored().trackTools[4].drive.driveMix, 0.8f) << "a knob stores when its drag ends";
    arrangement.saveArrangement();
    EXPECT_FLOAT_EQ (stored().trackTools[4].drive.driveMix, 0.0f);

    // A full track refuses; a removed region stops sounding.
    for (int i = 0; i < ArrangementEngine::maxRegionsPerTrack; ++i)
        ASSERT_TRUE (arrangement.addRegion ({newArrangeRegionId(), "c", "c", 1, 100.0 + i}));
    EXPECT_FALSE (arrangement.addRegion ({newArrangeRegionId(), "c", "c", 1, 0.0}));
    EXPECT_FALSE (arrangement.addRegion ({newArrangeRegionId(), "c", "c", 8, 0.0}));
    EXPECT_TRUE (arrangement.removeRegion ("arr-a"));
    EXPECT_FALSE (arrangement.removeRegion ("arr-a"));
    EXPECT_EQ (trackPeak (4), 0.0f);
    EXPECT_EQ (stored().regionCount (1), 16);

    // The loop section plays at once and is stored when its drag ends.
    arrangement.setLoopRange (8.0, 4.0, false);
    EXPECT_EQ (arrangement.getModel().loopTo, 8.0);
    EXPECT_EQ (stored().loopFrom, 0.0);
    arrangement.setLoopRange (8.0, 12.0, true);
    EXPECT_EQ (stored().loopFrom, 8.0);
    EXPECT_TRUE (sessionGetBool ("arrangeLoop"));

    EXPECT_TRUE (arrangement.stop());
    EXPECT_EQ (arrangement.getPosition(), 0.0);
    EXPECT_FALSE (arrangement.stop());
}

// A stored arrangement comes back into a new model and plays without a save.
TEST_F (ArrangeEdits, LoadReadsTheStoredObjectAndPublishesIt)
{
    ASSERT_TRUE (arrangement.addRegion ({"arr-b", "c", "c", 6, 0.0}));
    arrangement.toggleTrackMono (6);
    const auto text = sessionGetString ("arrange");

    ArrangementEngine again (arrangement.getClipLookup());
    again.loadArrangement();
    ASSERT_EQ (again.getModel().arrangeRegions.size(), 1u);
    EXPECT_TRUE (again.getModel().trackMono[6]);
    EXPECT_TRUE (again.hasAudio (6));
    EXPECT_FALSE (again.hasAudio (5));
    again.play();
    juce::AudioBuffer<float> out (2, 256);
    out.clear();
    again.getPlayer().render (out, 0, 256, 48000.0, 120.0);
    EXPECT_FLOAT_EQ (again.getTrackPeak (6), 0.25f);
    EXPECT_EQ (sessionGetString ("arrange"), text);
}

// Given the disk pool, an edit hands the model over and the pool stores the newest one: edits
// that came while the pool was busy are not written one by one, and one whose job the pool
// dropped (a close takes out the jobs not started) is written by a flush, after which the next
// edit goes to the pool again.
TEST_F (ArrangeEdits, ThePoolStoresTheNewestEditAndAFlushWritesADroppedOne)
{
    juce::ThreadPool pool (1);
    arrangement.setSavePool (&pool);
    auto storedWithin = [] (const std::function<bool()>& done, int ms)
    {
        for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
             juce::Time::getMillisecondCounter() < until; juce::Thread::sleep (2))
            if (done())
                return true;
        return done();
    };
    std::atomic<bool> release{false};
    auto holdPool = [&]
    {
        release = false;
        pool.addJob (
            [&]
            {
                while (!release)
                    juce::Thread::sleep (1);
            });
    };

    holdPool();
    arrangement.toggleTrackMute (1);
    arrangement.toggleTrackSolo (3);
    arrangement.toggleTrackMono (5);
    EXPECT_FALSE (stored().trackMute[1]) << "written on the pool, not by the edit";
    release = true;
    ASSERT_TRUE (storedWithin ([&] { return stored().trackMono[5]; }, 5000));
    EXPECT_TRUE (stored().trackMute[1]);
    EXPECT_TRUE (stored().trackSolo[3]);

    holdPool();
    arrangement.toggleTrackMute (2);
    release = true;
    pool.removeAllJobs (true, 5000);
    arrangement.flushSave();
    EXPECT_TRUE (stored().trackMute[2]);

    arrangement.toggleTrackMute (6);
    ASSERT_TRUE (storedWithin ([&] { return stored().trackMute[6]; }, 5000)) << "the pool takes edits again";
    arrangement.setSavePool (nullptr);
}
