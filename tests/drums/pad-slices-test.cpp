/*
 * Checks how a sample is cut into named, faded slices, the sentence that reports them, and how a
 * drum rack takes them. The input holds a constant 1.0, so a sample read from a slice is the fade
 * gain itself. The rack test feeds the cutter's result straight into the rack and uses the
 * snapshot from its change callback to go back.
 */
#include "drum-test-support.h"

#include "drums/pad-slices.h"

using namespace drumtest;

namespace
{
juce::AudioBuffer<float> ones (int channels, int frames)
{
    // This JUCE constructor leaves the samples uninitialised, so each channel has to be filled
    // before use.
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, frames);
    return b;
}
} // namespace

TEST (PadSlices, EachSliceRunsToTheNextStartWithShortFadesAndTheSamplesName)
{
    struct Case
    {
        const char* name;
        std::vector<int> starts;
        int end, frames;
        int slices;
        int lastLength;
        const char* firstName;
    };
    // The last length is the end minus the last start: 1000 - 300 = 700. Only the final extension
    // is dropped from a name, and one with nothing but blanks before it falls back to "Slice".
    const Case cases[] = {
        {"Loop.take.wav", {0, 100, 300}, 1000, 1000, 3, 700, "Loop.take 1"},
        {"   .wav", {0, 500}, 1000, 1000, 2, 500, "Slice 1"},
        {"kit", {0}, 5000, 1000, 1, 1000, "kit 1"}, // the end is held inside the sample
        {"twenty", {}, 0, 0, 16, 50, "twenty 1"},   // filled below: twenty starts 50 apart
    };
    for (auto c : cases)
    {
        // An empty list marks the row to fill in, and c is a copy, so the table stays as it is.
        // Sixteen of the twenty starts are kept, so the last slice runs from 750 to 800.
        if (c.starts.empty())
        {
            for (int i = 0; i < 20; ++i)
                c.starts.push_back (i * 50);
            c.end = c.frames = 1000;
        }
        const auto slices = cutPadSlices (ones (2, c.frames), 48000.0, c.name, c.starts, c.end);
        // This has to stop the test on a mismatch, since front() and back() are undefined on an
        // empty vector.
        ASSERT_EQ ((int)slices.size(), c.slices) << c.name;
        EXPECT_EQ (slices.front().name, c.firstName) << c.name;
        EXPECT_EQ (slices.back().audio.getNumSamples(), c.lastLength) << c.name;
        EXPECT_EQ (slices.back().audio.getNumChannels(), 2) << c.name;
    }

    // 1 ms in (48 frames rising from 0), 4 ms out (192 frames falling to 1/192).
    const auto slices = cutPadSlices (ones (1, 4800), 48000.0, "a", {0}, 4800);
    const auto* s = slices[0].audio.getReadPointer (0);
    EXPECT_EQ (s[0], 0.0f);
    // Halfway up the fade in: 24 / 48 = 0.5.
    EXPECT_FLOAT_EQ (s[24], 0.5f);
    EXPECT_FLOAT_EQ (s[48], 1.0f);
    EXPECT_FLOAT_EQ (s[4800 - 192], 1.0f);
    EXPECT_NEAR (s[4799], 1.0f / 192.0f, 1e-6f);

    // Three frames: the one-frame fade in silences the first, the fade out keeps the last.
    const auto tiny = cutPadSlices (ones (1, 3), 48000.0, "t", {0}, 3);
    EXPECT_EQ (tiny[0].audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (tiny[0].audio.getSample (0, 2), 1.0f);

    EXPECT_TRUE (cutPadSlices (ones (1, 100), 800.0, "low", {0}, 100).empty());
    EXPECT_TRUE (cutPadSlices (ones (1, 100), 48000.0, "none", {}, 100).empty());
}

TEST (PadSlices, TheSentenceNamesThePadsAndHowManyCame)
{
    EXPECT_EQ (slicesOnPadsText (1, 1), "1 slice is on pads 1 to 1. Undo puts the old pads back.");
    EXPECT_EQ (slicesOnPadsText (4, 4), "4 slices are on pads 1 to 4. Undo puts the old pads back.");
    // The second number is how many slices there were, and it is mentioned when it exceeds those
    // placed.
    EXPECT_EQ (slicesOnPadsText (16, 20),
               "16 slices are on pads 1 to 16 (the first 16 of 20). Undo puts the old pads back.");
}

TEST (PadSlices, TheRackEmptiesEveryPadAndTakesTheSlicesAsOneChange)
{
    DrumRack rack;
    std::vector<DrumRack::Snapshot> records;
    rack.onChange = [&] (const DrumRack::Snapshot& before) { records.push_back (before); };
    // Three pads are loaded but two slices follow, so pad 2 shows that a pad without a slice is
    // emptied.
    for (int pad = 0; pad < 3; ++pad)
        rack.loadPadFromClip (pad, makeSharedBufferFrom (ones (1, 100)), 0, 100, 48000.0,
                              "Old " + juce::String (pad + 1), "c");
    // Drops whatever loading the pads recorded, so the count below covers the slices alone.
    records.clear();

    rack.putSlicesOnPads (cutPadSlices (ones (1, 1000), 48000.0, "Beat.wav", {0, 500}, 1000), 48000.0);
    ASSERT_EQ (records.size(), 1u) << "one undo step";
    EXPECT_EQ (rack.getPadSound (0).name, "Beat 1");
    EXPECT_EQ (rack.getPadSound (1).name, "Beat 2");
    EXPECT_EQ (rack.getPadSound (2).sample, nullptr);
    // The snapshot holds the state before the change, which is why restoring it brings the old
    // pads back.
    EXPECT_EQ (records[0].pads[2].name, "Old 3");
    rack.restoreSnapshot (records[0]);
    EXPECT_EQ (rack.getPadSound (0).name, "Old 1");
    EXPECT_NE (rack.getPadSound (2).sample, nullptr);
}
