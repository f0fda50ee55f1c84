#include "drum-test-support.h"

#include "audio/metronome.h"
#include "audio/midi-routing.h"
#include "audio/transport.h"

#include <cstdio>
#include <thread>

using namespace drumtest;

namespace
{
bool haveNumpy()
{
    return std::system ("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

// Writes one channel as raw 32-bit floats for numpy.
juce::File rawChannel (const TempFolder& temp, const juce::AudioBuffer<float>& b, int channel)
{
    auto f = temp.folder.getChildFile ("ch" + juce::String (channel) + ".f32");
    f.replaceWithData (b.getReadPointer (channel), (size_t)b.getNumSamples() * sizeof (float));
    return f;
}

juce::String python (const juce::String& script)
{
    juce::ChildProcess p;
    if (!p.start (juce::StringArray{"/usr/bin/python3", "-c", script}))
        return {};
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}
} // namespace

TEST (DrumEngine, AStepOfTwoReleasesAfterTwelveThousandSamples)
{
    // 120 BPM, grid 16, 48 kHz: 6000 samples per step; a step two long gates 12000 samples,
    // then releases over at least 240.
    DrumRack rack;
    rack.setPadSample (0, dc (48000), 48000.0, "Long", {});
    rack.setHear (false); // no live hit when the step is added
    rack.setStep (0, 0, 0, true, 2);
    rack.setPlaying (true);
    Render r;
    r.run (rack, 20000);
    EXPECT_EQ (r.pads.getMagnitude (0, 20000), 0.0f); // sequenced hits go to the sequencer bus

    if (!haveNumpy())
        GTEST_SKIP() << "numpy is not installed";
    TempFolder temp;
    const auto file = rawChannel (temp, r.seq, 0);
    const auto out = python ("import numpy as np\n"
                             "x = np.abs(np.fromfile('" +
                             file.getFullPathName() +
                             "', dtype=np.float32))\n"
                             "plateau = x[1000]\n"
                             "falling = np.nonzero(x[1000:] < plateau * 0.999)[0][0] + 1000\n"
                             "silent = np.nonzero(x[falling:] == 0)[0][0] + falling\n"
                             "print(int(falling), int(silent - falling), round(float(plateau), 4))\n");
    juce::StringArray parts;
    parts.addTokens (out, " ", {});
    ASSERT_EQ (parts.size(), 3) << out;
    EXPECT_NEAR (parts[0].getIntValue(), 12000, 1);
    EXPECT_GE (parts[1].getIntValue(), 239);
    EXPECT_LE (parts[1].getIntValue(), 250);
    EXPECT_EQ (parts[2], "0.5");
}

TEST (DrumEngine, AStepWithoutLengthPlaysTheWholeRegion)
{
    DrumRack rack;
    rack.setPadSample (0, dc (9000), 48000.0, "Short", {});
    rack.setPadRegion (0, 0.0f, 0.5f); // 4500 frames
    rack.setStep (0, 0, 0, true);
    rack.setPlaying (true);
    Render r;
    r.run (rack, 6000);
    EXPECT_GT (std::abs (r.seq.getSample (0, 4400)), 0.05f);
    EXPECT_EQ (r.seq.getMagnitude (0, 4500, 1500), 0.0f);
}

TEST (DrumEngine, ASecondHitFadesTheFirstOutInsteadOfCuttingIt)
{
    DrumRack rack;
    rack.setPadSample (0, dc (48000), 48000.0, "Pad", {});
    rack.triggerPad (0, 1.0f);
    Render a;
    a.run (rack, 1000);
    rack.triggerPad (0, 1.0f);
    Render b;
    b.run (rack, 1000);
    // The new hit fades in over 1.5 ms while the old one fades over 4 ms: no step in the level.
    float largestJump = std::abs (b.pads.getSample (0, 0) - a.pads.getSample (0, 999));
    for (int i = 1; i < 1000; ++i)
        largestJump = juce::jmax (largestJump, std::abs (b.pads.getSample (0, i) - b.pads.getSample (0, i - 1)));
    EXPECT_LT (largestJump, 0.02f);
    EXPECT_NEAR (b.pads.getSample (0, 999), 0.5f, 0.001f);
}

TEST (DrumEngine, LevelsPansAndMono)
{
    struct Case
    {
        const char* what;
        float drumLevel, pan;
        bool mono;
        float left, right;
    } cases[] = {
        {"unity", 1.0f, 0.0f, false, 0.5f, 0.25f}, // stereo source: L 0.5, R 0.25
        {"boost acts as unity", 1.5f, 0.0f, false, 0.5f, 0.25f},
        {"half", 0.5f, 0.0f, false, 0.25f, 0.125f},
        {"mono folds", 1.0f, 0.0f, true, 0.375f, 0.375f},
        {"pan right", 1.0f, 0.5f, true, 0.1875f, 0.375f},
    };
    for (auto& c : cases)
    {
        DrumRack rack;
        juce::AudioBuffer<float> st (2, 20000);
        juce::FloatVectorOperations::fill (st.getWritePointer (0), 0.5f, 20000);
        juce::FloatVectorOperations::fill (st.getWritePointer (1), 0.25f, 20000);
        rack.setPadSample (0, st, 48000.0, "S", {});
        auto s = rack.getPadSound (0);
        s.pan = c.pan;
        s.mono = c.mono;
        rack.setPadSound (0, s);
        rack.setDrumVolume (c.drumLevel);
        rack.triggerPad (0, 1.0f);
        Render r;
        r.run (rack, 1024);
        EXPECT_NEAR (r.pads.getSample (0, 1000), c.left, 1e-4) << c.what;
        EXPECT_NEAR (r.pads.getSample (1, 1000), c.right, 1e-4) << c.what;
    }
}

TEST (DrumEngine, LoopOffStopsOneStepAfterTheLastStepAndFreesTheClock)
{
    DrumRack rack;
    rack.setPadSample (0, dc (100), 48000.0, "P", {});
    rack.setPatternLength (2);
    rack.setLoop (false);
    rack.setStep (0, 1, 15, true);
    rack.setPlaying (true);
    EXPECT_NE (BeatClock::runningMask().load() & BeatClock::sequencerBit, 0);
    Render r;
    r.run (rack, 31 * 6000 + 100);
    EXPECT_TRUE (rack.isPlaying());
    EXPECT_EQ (rack.getShownBar(), 1);
    EXPECT_EQ (rack.getShownStep(), 15);
    r.run (rack, 6000);
    EXPECT_FALSE (rack.isPlaying());
    EXPECT_EQ (rack.getShownStep(), -1);
    EXPECT_EQ (BeatClock::runningMask().load() & BeatClock::sequencerBit, 0);
}

TEST (DrumEngine, LiveHitsLandOnTheNearestStepAndDoNotPlayTwice)
{
    DrumRack rack;
    rack.setPadSample (1, dc (48000), 48000.0, "Hat", {});
    rack.setPlaying (true);
    rack.setRecording (true);
    Render r;
    r.run (rack, 5000, 500); // 1000 samples before step 1: the hit belongs to step 1
    rack.triggerPad (1, 0.5f);
    EXPECT_TRUE (rack.getStep (1, 0, 1));
    EXPECT_FALSE (rack.getStep (1, 0, 0));
    EXPECT_EQ (rack.copyPattern()->stepVelocity[1][0][1], 64);
    const float before = rack.getPadPlayPosition (1);
    r.run (rack, 1500, 500); // past step 1: the voice was not restarted there
    EXPECT_GT (rack.getPadPlayPosition (1), before);

    r.run (rack, 6000, 500); // 500 samples into step 2: the hit lands on step 2
    rack.triggerPad (1, 1.0f);
    EXPECT_TRUE (rack.getStep (1, 0, 2));
    EXPECT_EQ (rack.copyPattern()->stepVelocity[1][0][2], 127);

    // A step already on keeps what it had.
    rack.triggerPad (1, 0.1f);
    EXPECT_EQ (rack.copyPattern()->stepVelocity[1][0][2], 127);
    rack.setPlaying (false);
}

TEST (DrumEngine, MidiPadNotes)
{
    DrumRack rack;
    rack.setPadMidiNote (0, 36);
    rack.setPadMidiNote (3, 36);
    EXPECT_EQ (rack.getPadMidiNote (0), -1);
    EXPECT_EQ (rack.getPadMidiNote (3), 36);
    EXPECT_EQ (rack.padForMidiNote (36, 36, true), 3);
    EXPECT_EQ (rack.padForMidiNote (40, 36, true), 4);
    EXPECT_EQ (rack.padForMidiNote (40, 36, false), -1);
    rack.setPadMidiNote (4, 50); // pad 4 learned another note: the default map skips it
    EXPECT_EQ (rack.padForMidiNote (40, 36, true), -1);
    rack.setPadMidiNote (9, 40);
    EXPECT_EQ (rack.padForMidiNote (40, 36, true), 9);
    rack.setPadMidiNote (9, 300);
    EXPECT_EQ (rack.getPadMidiNote (9), 127);

    rack.setPadMidiNotesFromText ("1, ,200,-7,x,5");
    EXPECT_EQ (rack.getPadMidiNotesText(), "1,-1,127,-1,0,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1");
}

// With no window at all, a note from the MIDI input thread plays and releases a pad through the
// player as the window's own hit does: the same samples, and the release ends the sound.
TEST (DrumEngine, APadPlaysFromTheMidiThreadWithoutAWindow)
{
    const auto played = [] (bool fromMidi)
    {
        DrumRack rack;
        rack.setPadSample (1, dc (48000), 48000.0, "Pad", {});
        rack.setPadRelease (1, 0.01f);
        MidiRouting routing;
        routing.drumPads = &rack.getPlayer();
        const auto send = [&] (const juce::MidiMessage& m)
        { std::thread ([&] { routeMidiInput (routing, m); }).join(); };
        Render held, after;
        const auto on = juce::MidiMessage::noteOn (10, 37, (juce::uint8)100);
        if (fromMidi)
            send (on);
        else
            rack.triggerPad (1, on.getFloatVelocity());
        held.run (rack, 2048);
        if (fromMidi)
            send (juce::MidiMessage::noteOff (10, 37));
        else
            rack.getPlayer().release (1);
        after.run (rack, 2048);
        return std::make_pair (held.pads, after.pads);
    };
    const auto midi = played (true), window = played (false);
    EXPECT_GT (midi.first.getMagnitude (0, 2048), 0.3f);
    EXPECT_EQ (midi.second.getMagnitude (0, 1024, 1024), 0.0f) << "released within 10 ms";
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
        {
            ASSERT_EQ (midi.first.getSample (c, i), window.first.getSample (c, i)) << c << " " << i;
            ASSERT_EQ (midi.second.getSample (c, i), window.second.getSample (c, i)) << c << " " << i;
        }
}

TEST (DrumEngine, OfflineRenderFitsTheEnvelopeToTheRegion)
{
    DrumPadSound pad;
    pad.sample = std::make_shared<juce::AudioBuffer<float>> (dc (48000));
    pad.sampleRate = 48000.0;
    pad.length = 0.3f;  // 14400 frames
    pad.release = 0.5f; // longer than the note: the release takes all of it
    pad.attack = 0.1f;
    const auto out = DrumRack::renderPadOffline (pad);
    ASSERT_EQ (out.getNumSamples(), 14400);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f, 0.001f); // no attack left
    EXPECT_NEAR (out.getSample (0, 7200), 0.25f, 0.001f);

    pad.release = 0.0f;
    pad.attack = 0.0f;
    pad.pitch = 12;
    pad.pan = 1.0f;
    const auto up = DrumRack::renderPadOffline (pad);
    EXPECT_EQ (up.getNumSamples(), 7200);
    ASSERT_EQ (up.getNumChannels(), 2);
    EXPECT_EQ (up.getMagnitude (0, 0, 7200), 0.0f);
    EXPECT_NEAR (up.getSample (1, 100), 0.5f, 0.001f);

    EXPECT_EQ (DrumRack::renderPadOffline (DrumPadSound()).getNumSamples(), 0);
}

TEST (DrumEngine, PlaybackCopiesAreMadeOffTheAudioThread)
{
    DrumRack rack;
    rack.setPadSample (0, tone (44100), 44100.0, "P", {});
    Render r;
    r.run (rack, 512); // learns the output rate
    EXPECT_FALSE (rack.hasPlaybackCopy (0));
    rack.tick();
    EXPECT_TRUE (rack.hasPlaybackCopy (0));
    // A new sample makes the copy stale; the next tick makes a new one.
    rack.setPadSample (0, tone (22050), 22050.0, "Q", {});
    EXPECT_FALSE (rack.hasPlaybackCopy (0));
    rack.tick();
    EXPECT_TRUE (rack.hasPlaybackCopy (0));
}

TEST (DrumEngine, ARecordingTakeWaitsForTheCountInAndIsOneChange)
{
    DrumRack rack;
    rack.setPadSample (0, dc (4800), 48000.0, "Kick", {});
    int records = 0;
    rack.onChange = [&] (const DrumRack::Snapshot&) { ++records; };
    std::function<void()> countInDone;
    rack.onRecordStart = [&] (std::function<void()> go) { countInDone = std::move (go); };
    juce::StringArray said;
    rack.onStatus = [&] (const juce::String& s, StatusKind) { said.add (s); };

    rack.setRecording (true);
    EXPECT_FALSE (rack.isRecording()); // the count-in runs first
    ASSERT_TRUE (countInDone != nullptr);
    countInDone();
    EXPECT_TRUE (rack.isRecording());
    EXPECT_TRUE (rack.isPlaying());
    Render r;
    for (int hit = 0; hit < 4; ++hit)
    {
        r.run (rack, 6000 * 4, 500);
        rack.triggerPad (0, 1.0f);
    }
    rack.setPlaying (false); // stopping keeps the take
    EXPECT_FALSE (rack.isRecording());
    EXPECT_EQ (records, 1);
    int on = 0;
    for (int s = 0; s < 16; ++s)
        on += rack.getStep (0, 0, s) ? 1 : 0;
    EXPECT_EQ (on, 4);
    EXPECT_TRUE (said.contains ("Recording the drums."));
    EXPECT_TRUE (said.contains ("Drum recording stopped."));
}

// A drum recording with a count-in, as the window runs it: the metronome counts in one bar at
// 100 BPM, the count-in is polled every display refresh (16 ms), and the rack's first step
// sounds on beat 0 itself, 600 ms after the count-in's last click, not a refresh later.
TEST (DrumEngine, AfterACountInTheFirstStepFallsOnBeatZero)
{
    BeatClock::runningMask().store (0);
    BeatClock::beats().store (0.0);
    constexpr double rate = 48000.0, bpm = 100.0;
    constexpr int block = 512, refresh = 768; // 16 ms
    constexpr int64_t beat = 28800, beatZero = 4 * beat;
    Metronome metronome;
    metronome.setTempo (bpm);
    ClickReference reference;
    CountIn countIn;
    DrumRack rack;
    rack.setPadSample (0, dc (4800), rate, "Kick", {});
    rack.setHear (false);
    rack.setStep (0, 0, 0, true, 1);
    rack.onRecordStart = [&] (std::function<void()> go)
    {
        countIn.toggle (2, std::move (go), true);
        if (countIn.request.exchange (0) != 0)
            metronome.requestCountIn();
    };
    rack.setRecording (true);

    juce::AudioBuffer<float> seq (2, block), pads (2, block), clicks (2, block);
    int64_t firstHit = -1, lastCountInClick = -1, nextPoll = 0;
    for (int64_t pos = 0; pos < beatZero + beat && firstHit < 0; pos += block)
    {
        if (pos >= nextPoll)
        {
            countIn.poll (metronome.takeCountInFinished(), metronome.countInBeatsLeft());
            nextPoll += refresh;
        }
        seq.clear();
        pads.clear();
        clicks.clear();
        rack.renderDrumRack (seq, pads, block, rate, bpm);
        metronome.render (clicks, 0, block, rate, reference);
        BeatClock::step (block, rate, bpm);
        for (int i = 0; i < block; ++i)
        {
            if (firstHit < 0 && seq.getSample (0, i) != 0.0f)
                firstHit = pos + i;
            if (clicks.getSample (0, i) != 0.0f && pos + i < beatZero)
                lastCountInClick = pos + i;
        }
    }
    EXPECT_TRUE (rack.isRecording());
    EXPECT_NEAR ((double)firstHit, (double)beatZero, 1.0); // a voice's first sample is its fade's zero
    EXPECT_GT (lastCountInClick, 3 * beat);                // the last count-in click, then 600 ms to the first step
    rack.setPlaying (false);
    BeatClock::runningMask().store (0);
}

// The window's Stop while the sequence plays a long kick on every beat and a live hit rings:
// whatever the block size, every drum sound ends inside the block that takes the stop, the
// sequencer stops, its clock bit clears and the shown step is none.
TEST (DrumEngine, TheTransportStopSilencesWithinOneBlock)
{
    BeatClock::runningMask().store (0);
    for (const int block : {32, 64, 256, 480, 1024})
    {
        DrumRack rack;
        rack.setHear (false);
        rack.setPadSample (0, dc (48000), 48000.0, "Kick", {});
        rack.setPadSample (1, dc (96000, 2), 48000.0, "Ring", {});
        for (int s = 0; s < 16; s += 4)
            rack.setStep (0, 0, s, true);
        rack.setPlaying (true);
        Render r;
        r.run (rack, 30000, block);
        rack.triggerPad (1, 1.0f);
        r.run (rack, block, block);
        ASSERT_GT (r.seq.getMagnitude (0, block), 0.0f) << block;
        ASSERT_GT (r.pads.getMagnitude (0, block), 0.0f) << block;

        EXPECT_TRUE (rack.stopWithTransport());
        EXPECT_FALSE (rack.isPlaying());
        EXPECT_EQ (BeatClock::runningMask().load() & BeatClock::sequencerBit, 0);
        r.run (rack, block, block); // the block that takes the stop fades out
        r.run (rack, 48000, block); // a second of silence: no step starts, nothing rings
        EXPECT_EQ (r.seq.getMagnitude (0, 48000), 0.0f) << block;
        EXPECT_EQ (r.pads.getMagnitude (0, 48000), 0.0f) << block;
        EXPECT_EQ (rack.getShownStep(), -1);
        EXPECT_FALSE (rack.stopWithTransport()); // nothing played
    }
}

// A looped hit starts each repeat on the audio clock: the click ten frames into a 1000-frame
// sample comes back every region's length of output samples, whatever the block, the same each
// time, until the pad is stopped (or its loop let go, when the repeat under way plays out).
TEST (DrumEngine, ALoopedHitRepeatsSampleExactUntilStopped)
{
    juce::AudioBuffer<float> click (1, 1000);
    click.clear();
    click.setSample (0, 10, 0.5f);
    struct Case
    {
        const char* what;
        int pitch;
        float regionStart, length;
        int period, offset, block; // output samples a repeat lasts, where its click falls, block size
    } cases[] = {
        {"the whole sample", 0, 0.0f, 1.0f, 1000, 10, 480},
        {"an octave up", 12, 0.0f, 1.0f, 500, 5, 512},
        {"half the sample", 0, 0.0f, 0.5f, 500, 10, 333},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DrumRack rack;
        rack.setPadSample (0, click, 48000.0, "Click", {});
        rack.setPadPitch (0, c.pitch);
        rack.setPadRegion (0, c.regionStart, c.length);
        rack.triggerPad (0, 1.0f, true);
        Render r;
        r.run (rack, 20 * c.period, c.block);
        const float first = r.pads.getSample (0, c.offset);
        ASSERT_GT (first, 0.1f);
        for (int k = 0; k < 20; ++k)
            for (int i = 0; i < c.period; ++i)
                ASSERT_EQ (r.pads.getSample (0, k * c.period + i), i == c.offset ? first : 0.0f)
                    << "repeat " << k << ", sample " << i;

        // Loop let go a little into a repeat: that repeat plays out (its click too) and nothing follows.
        Render into;
        into.run (rack, 2, c.block);
        rack.setPadLooping (0, false);
        Render out;
        out.run (rack, 3 * c.period, c.block);
        EXPECT_EQ (out.pads.getSample (0, c.offset - 2), first);
        EXPECT_EQ (out.pads.getMagnitude (0, c.period, 2 * c.period), 0.0f);
        EXPECT_FALSE (rack.stopWithTransport());

        // Stopped: silent from the stop on, and the transport's stop counts it.
        rack.triggerPad (0, 1.0f, true);
        Render looping;
        looping.run (rack, 5 * c.period, c.block);
        EXPECT_TRUE (rack.stopWithTransport());
        Render after;
        after.run (rack, 5 * c.period, c.block);
        EXPECT_EQ (after.pads.getMagnitude (0, c.period, 4 * c.period), 0.0f);
        EXPECT_FALSE (rack.stopWithTransport());
    }
}
