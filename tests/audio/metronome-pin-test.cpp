// The metronome's clicks and its click reference pinned bit for bit: on and off, a count-in from
// a standing start and one beside the sequencer's clock, time signatures and tempi changed as it
// plays, in blocks of uneven length, to the hash they gave before its render was cut into steps.
#include "audio/click-reference.h"
#include "audio/metronome.h"
#include "rig/sample-hash.h"

#include <gtest/gtest.h>

TEST (MetronomePin, ClicksCountInsAndTheReferenceRenderTheSame)
{
    BeatClock::runningMask().store (0);
    BeatClock::beats().store (0.0);
    BeatClock::countInEnd().store (std::numeric_limits<double>::infinity());
    Metronome metronome;
    ClickReference ref;
    metronome.setLevel (0.8f);
    rig::SampleHash hash;
    juce::AudioBuffer<float> block (2, 1024);
    const int lengths[] = {512, 1, 97, 200, 63, 1024, 333};
    constexpr double rate = 48000.0;
    for (int b = 0; b < 2000; ++b)
    {
        // What a panel does meanwhile.
        if (b == 10)
            metronome.setOn (true, 120.0);
        if (b == 300)
            metronome.setTimeSignature (3, 8);
        if (b == 500)
            metronome.setTempo (177.0);
        if (b == 700)
            metronome.setOn (false, 177.0);
        if (b == 800)
            metronome.requestCountIn();
        if (b == 1100)
        {
            // A count-in on the grid of a sequencer that plays.
            BeatClock::runningMask().fetch_or (BeatClock::sequencerBit);
            metronome.setTimeSignature (4, 4);
            metronome.requestCountIn();
        }
        if (b == 1400)
            ref.arm();
        if (b == 1600)
        {
            metronome.setWhenRecording (true);
            Recording::set (Recording::take, true);
        }
        const int n = lengths[b % 7];
        block.clear();
        metronome.render (block, 0, n, rate, ref);
        BeatClock::step (n, rate, metronome.getTempo());
        for (int c = 0; c < 2; ++c)
            hash.add (block.getReadPointer (c), n);
        const int64_t values[] = {ref.written.load(),           ref.clickEnd.load(),
                                  ref.clickLength.load(),       ref.clickSerial.load(),
                                  metronome.countInBeatsLeft(), metronome.takeCountInFinished() ? 1 : 0};
        hash.addBytes (values, sizeof (values));
    }
    hash.add (ref.ring, ClickReference::ringSize);
    BeatClock::runningMask().store (0);
    Recording::set (Recording::take, false);
    EXPECT_EQ (hash.value, 2916345136434058523ull);
}
