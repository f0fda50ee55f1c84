/*
 * Checks how a recording on armed tracks is gathered and placed. Frames go into a TakeRing,
 * ArmedTake drains them into its own growing memory, and takeFrames hands over a finished pass
 * while the take goes on. The last two tests cover the rule that ends a loop pass and the placing
 * of the finished clip as regions on the armed tracks.
 */
#include "arrange/armed-take.h"

#include <gtest/gtest.h>

namespace
{
// Writes count frames of a ramp (left v, right -v) that goes on from next.
void writeRamp (TakeRing& ring, int count, int& next)
{
    juce::AudioBuffer<float> block (2, count);
    for (int i = 0; i < count; ++i)
    {
        // Whole numbers this small are exact in a float, so the tests can compare samples with
        // plain equality.
        block.setSample (0, i, (float)(next + i));
        block.setSample (1, i, -(float)(next + i));
    }
    // A failed ASSERT leaves only this helper; the calling test runs on, with next not advanced.
    ASSERT_EQ (ring.write (block.getArrayOfReadPointers(), 2, count), count);
    next += count;
}
} // namespace

TEST (ArmedTake, DrainsTheRingAcrossItsEndInOrderAndKeepsItsMemoryBetweenPasses)
{
    TakeRing ring (1000);
    ArmedTake take;
    take.begin (2);
    int next = 0;
    // 700 + 700 frames through a 1000-frame ring: the second drain reads across the ring's end.
    for (int pass = 0; pass < 2; ++pass)
    {
        writeRamp (ring, 700, next);
        EXPECT_EQ (take.drain (ring), 700);
    }
    EXPECT_EQ (ring.getFill(), 0);
    ASSERT_EQ (take.getFrames(), 1400);
    // The first drain grows the empty take to 4796 frames, and the 1400 needed by the second fit
    // in that.
    EXPECT_EQ (take.getCapacity(), 700 + 4096) << "grows by at least 4096 frames, so once for both";

    const int capacity = take.getCapacity();
    auto first = take.takeFrames();
    ASSERT_EQ (first.getNumChannels(), 2);
    ASSERT_EQ (first.getNumSamples(), 1400);
    for (int i = 0; i < 1400; ++i)
    {
        ASSERT_EQ (first.getSample (0, i), (float)i) << i;
        ASSERT_EQ (first.getSample (1, i), -(float)i) << i;
    }

    // The next loop pass starts at frame 0 in the same memory.
    EXPECT_EQ (take.getFrames(), 0);
    writeRamp (ring, 300, next);
    take.drain (ring);
    EXPECT_EQ (take.getCapacity(), capacity);
    auto second = take.takeFrames();
    ASSERT_EQ (second.getNumSamples(), 300);
    // The ramp went on from 1400, so 300 frames end at 1699. Any frame left over from the first
    // pass would shift these values.
    EXPECT_EQ (second.getSample (0, 0), 1400.0f);
    EXPECT_EQ (second.getSample (0, 299), 1699.0f);
}

TEST (ArmedTake, AMonoRecordingKeepsChannelZeroAndANewTakeStartsEmpty)
{
    TakeRing ring (512);
    ArmedTake take;
    // The ring still gets both channels. The positive samples below show that the left one was
    // kept, since the right one is negated.
    take.begin (1);
    int next = 5;
    writeRamp (ring, 100, next);
    take.drain (ring);
    auto frames = take.takeFrames();
    ASSERT_EQ (frames.getNumChannels(), 1);
    EXPECT_EQ (frames.getSample (0, 0), 5.0f);
    EXPECT_EQ (frames.getSample (0, 99), 104.0f);

    // Leaves ten frames undelivered, so that begin has something to discard.
    writeRamp (ring, 10, next);
    take.drain (ring);
    take.begin (2);
    EXPECT_EQ (take.getFrames(), 0);
    EXPECT_EQ (take.getChannels(), 2);
    EXPECT_EQ (take.getCapacity(), 0) << "a new take lets the earlier memory go";
}

TEST (ArmedTake, ALoopPassEndsWhenThePositionStepsBackPastTheBase)
{
    struct Case
    {
        double last, position, base;
        bool ended;
    };
    // Both conditions must hold: the last position lies more than 0.2 beats past the base, and the
    // step back is at least about half a beat. From 15.9 to 8.1 both do; from 8.15 only the step
    // is large enough.
    const Case cases[] = {
        {15.9, 8.1, 8.0, true},                             // wrapped from the loop end to its start
        {8.1, 8.1, 8.0, false},                             // still at the start
        {8.15, 0.0, 8.0, false},                            // not past the base by 0.2
        {3.0, 2.6, 0.0, false},                             // back by less than half a beat
        {3.0, 2.4, 0.0, true},   {12.0, 12.05, 8.0, false}, // moving on
    };
    for (const auto& c : cases)
        EXPECT_EQ (armedLoopPassEnded (c.last, c.position, c.base), c.ended)
            << c.last << " -> " << c.position << " base " << c.base;
}

TEST (ArmedTake, RegionsGoOnEveryArmedTrackWithRoom)
{
    ArrangeModel model;
    EXPECT_FALSE (armedTracksHaveRoom (model)) << "no track armed";
    model.trackArm[1] = model.trackArm[4] = model.trackArm[6] = true;
    // Fills track 4 to its limit of 16, so of the three armed tracks only 1 and 6 can take a
    // region.
    for (int i = 0; i < 16; ++i)
        model.arrangeRegions.push_back ({newArrangeRegionId(), "c", "c", 4, (double)i});
    for (int i = 0; i < 3; ++i)
        model.arrangeRegions.push_back ({newArrangeRegionId(), "c", "c", 6, (double)i});
    ASSERT_TRUE (armedTracksHaveRoom (model));

    const auto before = model.arrangeRegions.size();
    EXPECT_EQ (placeArmedRegions (model, "bounce-x", "Track 2", 8.0), 2);
    ASSERT_EQ (model.arrangeRegions.size(), before + 2);
    // Taken after the placing, because growing the vector may move its elements.
    const auto& a = model.arrangeRegions[before];
    const auto& b = model.arrangeRegions[before + 1];
    EXPECT_EQ (a.track, 1);
    EXPECT_EQ (b.track, 6);
    for (const auto* r : {&a, &b})
    {
        EXPECT_EQ (r->clip, "bounce-x");
        EXPECT_EQ (r->name, "Track 2");
        EXPECT_EQ (r->beat, 8.0);
        EXPECT_TRUE (r->id.startsWith ("arr-"));
        // The four characters of the prefix and 32 more.
        EXPECT_EQ (r->id.length(), 36);
    }
    EXPECT_NE (a.id, b.id);
    EXPECT_EQ (model.regionCount (4), 16);

    model.trackArm[1] = model.trackArm[6] = false;
    EXPECT_FALSE (armedTracksHaveRoom (model)) << "the one armed track is full";
    EXPECT_EQ (placeArmedRegions (model, "bounce-y", "Track", 0.0), 0);
}
