/*
 * Checks that clips are cropped on a thread pool while the message thread keeps running, and that
 * the result goes into the list as one undoable step. A crop is started on the message thread,
 * rendered on the pool, and answered through a callback that the tests wait for by running the
 * message loop. One test measures how late the message thread gets during a long crop, and the
 * other changes the list before the answer arrives.
 */
#include "engine/clip-crop-jobs.h"
#include "rig/message-loop.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
constexpr double rate = 44100.0;

// A stereo sweep with its loop set inside it, so the crop has a range to cut.
ClipRecord loopedClip (const juce::String& id, double seconds)
{
    // For 180 s there are 7938000 frames, and the range runs from 44100 to 7497000: one second is
    // cut from the front and ten from the back.
    ClipRecord clip;
    clip.id = id;
    clip.name = "Sweep " + id;
    clip.sampleRate = rate;
    clip.channels = 2;
    const int frames = (int)(seconds * rate);
    clip.audio = makeSharedBuffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // The phase grows with the square of i, so the pitch rises and places in the clip differ.
        // The right channel is the left one inverted, which would show up swapped channels.
        const float v = 0.5f * std::sin ((float)i * (0.01f + 1.0e-8f * (float)i));
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, -v);
    }
    clip.lengthSeconds = seconds;
    clip.cropStart = (int)rate;
    clip.cropEnd = frames - (int)(10.0 * rate);
    return clip;
}

class ClipCropJobsTest : public ::testing::Test
{
protected:
    // Starts the crop and runs the message loop until its outcome is in.
    ClipCommandResult cropAndWait (const juce::StringArray& ids)
    {
        // The callback writes into this local, so the wait below has to finish before the method
        // returns.
        std::optional<ClipCommandResult> outcome;
        jobs.crop (ids, {}, [&outcome] (const ClipCommandResult& result) { outcome = result; });
        EXPECT_EQ (jobs.getRunning(), 1);
        EXPECT_TRUE (rig::runMessagesUntil ([&] { return outcome.has_value(); }, 120000));
        // After a timeout this gives a default result, so the caller's checks fail instead of
        // reading an empty optional.
        return outcome.value_or (ClipCommandResult{});
    }

    // Members are destroyed in reverse order: the jobs go first, while the list and pool they
    // refer to still exist, and JUCE goes last.
    juce::ScopedJuceInitialiser_GUI gui;
    ClipList list;
    juce::ThreadPool pool{1};
    ClipCropJobs jobs{list, pool};
};
} // namespace

TEST_F (ClipCropJobsTest, ALongCropRendersWhileTheMessageThreadRunsAndUndoesInOneStep)
{
    list.add (loopedClip ("long", 180.0));
    list.setCurrentRow (0);
    // Holding the buffer here lets the undo check below compare pointers, not just contents.
    const auto original = list.at (0)->audio;
    const int kept = list.at (0)->cropEnd - list.at (0)->cropStart;

    // What the same crop costs where the table used to run it.
    double directMs = 0.0;
    {
        // The timed run works on a list of its own, so the clip under test stays uncropped. The
        // time is only quoted in the message at the end.
        ClipList copy;
        copy.add (*list.at (0));
        const auto before = juce::Time::getMillisecondCounterHiRes();
        copy.getCommands().cropClips ({"long"}, {});
        directMs = juce::Time::getMillisecondCounterHiRes() - before;
    }

    int activity = 0;
    jobs.activityChanged = [&activity] { ++activity; };
    rig::LatenessProbe probe;
    // Both measure over the same stretch: the probe watches the message thread, and the other
    // shows how late the machine itself was.
    rig::SleeperLateness machine;
    rig::runMessagesUntil ({}, 60); // the probe's first ticks
    const auto result = cropAndWait ({"long"});
    rig::runMessagesUntil ({}, 60);
    probe.stop();
    machine.measuring = false;

    EXPECT_TRUE (result.changed && result.audioChanged);
    EXPECT_TRUE (result.status.startsWith ("Cropped Sweep long")) << result.status;
    EXPECT_EQ (jobs.getRunning(), 0);
    EXPECT_EQ (activity, 2); // started and finished
    const auto* clip = list.at (0);
    ASSERT_NE (clip, nullptr);
    ASSERT_NE (clip->audio, nullptr);
    EXPECT_EQ (clip->audio->getNumChannels(), 2);
    EXPECT_EQ (clip->audio->getNumSamples(), kept);
    // Frame 5 of the crop is frame 44105 of the original, since the kept range began at one
    // second.
    EXPECT_FLOAT_EQ (clip->audio->getSample (1, 5), original->getSample (1, (int)rate + 5));
    // The new buffer holds nothing but the kept range, so the markers go back to the whole clip.
    EXPECT_EQ (clip->cropStart, 0);
    EXPECT_EQ (clip->cropEnd, -1);
    EXPECT_EQ (list.getCurrentId(), "long");

    ASSERT_TRUE (list.undoStep().applied);
    // Undo brings back the very same buffer with its old markers. Nothing is left to undo after
    // that, so the crop made a single history entry.
    EXPECT_EQ (list.at (0)->audio, original);
    EXPECT_EQ (list.at (0)->cropStart, (int)rate);
    EXPECT_FALSE (list.getHistory().canUndo());

    RIG_EXPECT_ON_TIME (
        rig::judgeWindow (probe, machine, 50.0),
        "the message thread during a crop of 180 s of stereo (run in place: " + std::to_string (directMs) + " ms)");
}

TEST_F (ClipCropJobsTest, AClipChangedOrGoneDuringTheCropKeepsWhatItHolds)
{
    list.add (loopedClip ("edited", 2.0));
    list.add (loopedClip ("gone", 2.0));
    const auto original = list.at (0)->audio;
    std::optional<ClipCommandResult> outcome;
    // No messages run between this call and the two edits below, so both are in place before the
    // wait starts.
    jobs.crop ({"edited", "gone"}, {}, [&outcome] (const ClipCommandResult& result) { outcome = result; });
    // Before the render is back: one clip is edited, the other removed.
    ASSERT_TRUE (list.update ("edited", [] (ClipRecord& clip) { clip.pitch = 3; }));
    ASSERT_TRUE (list.remove ("gone"));
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return outcome.has_value(); }, 20000));

    // Neither clip took its render, so nothing counts as changed and a single status speaks for
    // both.
    EXPECT_FALSE (outcome->changed);
    EXPECT_EQ (outcome->status, "Nothing cropped: the clip changed while it was being cropped.");
    ASSERT_EQ (list.size(), 1);
    // The edited clip keeps its old sound and markers along with the new pitch.
    EXPECT_EQ (list.at (0)->audio, original);
    EXPECT_EQ (list.at (0)->pitch, 3);
    EXPECT_EQ (list.at (0)->cropStart, (int)rate);

    // Nothing to render: the answer comes at once, no job runs.
    std::optional<ClipCommandResult> none;
    jobs.crop ({}, {}, [&none] (const ClipCommandResult& result) { none = result; });
    ASSERT_TRUE (none.has_value());
    EXPECT_EQ (none->status, "Select a clip to crop.");
    EXPECT_EQ (jobs.getRunning(), 0);
}
