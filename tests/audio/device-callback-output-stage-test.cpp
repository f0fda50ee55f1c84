/*
 * Checks that a take fed from the output records the mix at its own level, and only while it runs
 * unpaused with output feeding on.
 */
#include "audio/device-callback-output-stage.h"

#include <gtest/gtest.h>

TEST (RecorderOutputFeed, ResampleWritesGoIntoTheTakeAtUnityGain)
{
    InputTap tap;
    tap.takeChannelLimit = 2;
    tap.inputGain = 0.1f;
    tap.unityGain = true;
    RecorderOutputFeed feed (tap);
    EXPECT_FALSE (feed.isRecordingUnpaused());
    tap.recording = true;
    EXPECT_FALSE (feed.isRecordingUnpaused()) << "a microphone take gets no output mix";
    tap.outputFeeds = true;
    EXPECT_TRUE (feed.isRecordingUnpaused());

    float left[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    feed.write (left, nullptr, 8, -1.0f); // a mono mix fills both channels
    juce::AudioBuffer<float> out (2, 8);
    ASSERT_EQ (tap.takeRing.read (out, 8), 8);
    // Had inputGain been applied, the 0.5 would arrive as 0.05; unityGain keeps it out.
    EXPECT_FLOAT_EQ (out.getSample (0, 7), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 7), 0.5f);

    tap.paused = true;
    EXPECT_FALSE (feed.isRecordingUnpaused());
    feed.write (left, left, 8, -1.0f);
    // The read above emptied the ring, so a fill of 0 means the paused write added nothing.
    EXPECT_EQ (tap.takeRing.getFill(), 0);
}
