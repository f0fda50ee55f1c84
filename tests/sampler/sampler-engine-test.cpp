// The voice engine: pitch against aubio, the lock discipline, silence, stealing, the play modes.
#include "sampler-test-support.h"

#include <atomic>
#include <thread>

using namespace samplertest;

namespace
{
// The median pitch aubio reads in the steady middle of a file.
double aubioMedianHz (const juce::File& file)
{
    const auto text = run ({"/usr/bin/aubiopitch", "-i", file.getFullPathName(), "-p", "yin", "-u", "Hz"});
    std::vector<double> values;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Each line holds a time in seconds and a pitch. Times from 0.3 to 1.2 s keep clear of the
        // note's attack, and readings of 20 Hz or less, such as the 0 given for silence, are
        // dropped.
        const auto parts = juce::StringArray::fromTokens (line, " \t", "");
        if (parts.size() >= 2 && parts[0].getDoubleValue() > 0.3 && parts[0].getDoubleValue() < 1.2 &&
            parts[1].getDoubleValue() > 20.0)
            values.push_back (parts[1].getDoubleValue());
    }
    // With no usable reading the 0 becomes minus infinity in cents(), so the caller's EXPECT_NEAR
    // fails instead of passing by chance.
    if (values.empty())
        return 0.0;
    // The median ignores a few stray readings, an octave off for instance, that would pull a mean
    // away. For an even count this takes the upper of the two middle values.
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

double cents (double hz, double reference)
{
    // An octave is 1200 cents: 880 against 440 gives 1200. The 2 cents allowed below are about 0.5
    // Hz at 440 Hz.
    return 1200.0 * std::log2 (hz / reference);
}
} // namespace

TEST (SamplerEngine, KeysPlayTheirPitchAsAubioHearsIt)
{
    if (!haveTool ("/usr/bin/sox") || !haveTool ("/usr/bin/aubiopitch"))
        GTEST_SKIP() << "sox and aubiopitch are needed";
    Rig rig;
    const auto tone = rig.temp.folder.getChildFile ("a.wav");
    run ({"/usr/bin/sox", "-n", "-r", "48000", tone.getFullPathName(), "synth", "2", "sine", "440"});
    rig.piano.loadSampleFile (tone);
    ASSERT_TRUE (rig.piano.hasSample()) << rig.statuses.joinIntoString ("|");
    rig.piano.setControlValue (SamplePiano::kRoot, 69);
    ASSERT_EQ (rig.piano.getSettings().root, 69);
    EXPECT_LT (std::fabs (rig.piano.getSettings().rootCents), 2.0f);

    // With the root at 69 these keys ask for the tone as it is, an octave up and an octave down.
    // At key 81 the 2 s tone is read twice as fast and runs out after about 1 s, inside the window
    // aubio is read in; the silence after it gives no readings that count.
    for (auto [key, hz] : {std::pair<int, double>{69, 440.0}, {81, 880.0}, {57, 220.0}})
    {
        rig.piano.noteOn (key, 1.0f);
        const auto out = rig.render (48000 * 3 / 2);
        rig.piano.noteOff (key);
        // A second of rendering after the key goes up lets its voice fade, so it does not sound
        // into the next key's file.
        rig.render (48000);
        const auto file = rig.temp.folder.getChildFile ("key" + juce::String (key) + ".wav");
        ASSERT_TRUE (writeWav (file, out, 48000.0));
        const double heard = aubioMedianHz (file);
        EXPECT_NEAR (cents (heard, hz), 0.0, 2.0) << "key " << key << " heard " << heard << " Hz";
    }
}

TEST (SamplerEngine, HalfRateCopiesAndTheirFilter)
{
    double sum = 0.0;
    for (double t : halfBandTaps())
        sum += t;
    // Taps that add up to 1 pass a constant signal unchanged, so a copy is as loud as its source.
    EXPECT_NEAR (sum, 1.0, 1e-12);
    // A tone near the top of the band is taken out of the copy; a low one passes.
    for (auto [hz, keeps] : {std::pair<double, bool>{1000.0, true}, {22000.0, false}})
    {
        // The first copy of a 48 kHz source runs at 24 kHz and holds nothing above 12 kHz.
        // Unfiltered, 22 kHz would fold down to 2 kHz and be heard there.
        auto b = sine (hz, 48000.0, 4096);
        const auto copies = buildDecimatedCopies (b);
        ASSERT_NE (copies[0], nullptr);
        EXPECT_EQ (copies[0]->getNumSamples(), 2048);
        // 256 frames are left out at each end, where the filter reaches past the edge of the
        // source. A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354.
        const float rms = copies[0]->getRMSLevel (0, 256, 1536);
        if (keeps)
            EXPECT_NEAR (rms, 0.5f / std::sqrt (2.0f), 0.02f);
        else
            EXPECT_LT (rms, 0.02f);
    }
    // 2048 frames make copies of 1024, 512, 256 and 128: a 128-frame source is not halved again.
    auto b = sine (100.0, 48000.0, 2048);
    // Index 0 is the 1024-frame copy, so index 3 is the one of 128 frames and index 4 stays null.
    const auto copies = buildDecimatedCopies (b);
    EXPECT_NE (copies[3], nullptr);
    EXPECT_EQ (copies[4], nullptr);
}

TEST (SamplerEngine, ANoteSoundsInTheBlockThatTakesItWhileKnobsTurn)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 48000), 48000.0, "tone");
    rig.piano.noteOn (60, 1.0f);
    juce::AudioBuffer<float> block (2, 512);
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            block.clear();
            rig.piano.getPlayer().renderSamplePiano (block, 512, 48000.0, 120.0);
            done = true;
        });
    // Turns the knob until the block is done, and at least 20 times even if the block finishes
    // first; the values walk from 0 to 0.475 and start again.
    for (int i = 0; !done.load() || i < 20; ++i)
        rig.piano.setControlValue (SamplePiano::kTone, (i % 20) / 40.0);
    // The block is plain memory written by the other thread, so it may be read here only after the
    // join.
    audio.join();
    EXPECT_GT (block.getMagnitude (0, 0, 512), 0.01f) << "no block waits for the message thread";
    EXPECT_GT (rig.piano.getPeak(), 0.0f);
}

TEST (SamplerEngine, OffLeavesTheBusAloneAndNoSampleIsSilent)
{
    Rig rig;
    juce::AudioBuffer<float> block (2, 512);
    rig.piano.noteOn (60, 1.0f);
    block.clear();
    rig.piano.getPlayer().renderSamplePiano (block, 512, 48000.0, 120.0);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);

    rig.piano.setSample (sine (440.0, 48000.0, 48000), 48000.0, "tone");
    rig.piano.noteOn (60, 1.0f);
    rig.piano.setOn (false);
    block.clear();
    // One sample of 0.25 stands for sound already on the bus. A peak of exactly 0.25 afterwards
    // shows that the player, when off, neither adds its note nor clears the block.
    block.setSample (0, 10, 0.25f);
    rig.piano.getPlayer().renderSamplePiano (block, 512, 48000.0, 120.0);
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.25f);
    EXPECT_EQ (rig.piano.getPeak(), 0.0f);
}

TEST (SamplerEngine, ThirtyThirdNoteStealsTheOldestAndAReplacedBufferGoesOnTheMessageThread)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 48000), 48000.0, "tone");
    // Notes 30 to 62 are 33 keys for 32 voices, so the last one takes the voice of note 30, the
    // oldest.
    for (int n = 30; n < 63; ++n)
        rig.piano.noteOn (n, 0.8f);
    rig.step();
    EXPECT_EQ (rig.piano.countActiveVoices (false), 32);
    EXPECT_FALSE (rig.piano.isNoteLit (30));
    EXPECT_TRUE (rig.piano.isNoteLit (31));
    EXPECT_TRUE (rig.piano.isNoteLit (62));

    SharedAudioBuffer before;
    double rate = 0.0;
    juce::String name;
    float start = 0.0f;
    ASSERT_TRUE (rig.piano.getSample (before, rate, name, start));
    // The weak pointer watches the buffer without keeping it alive. The strong reference has to go
    // too, or the buffer could never expire below.
    std::weak_ptr<juce::AudioBuffer<float>> old = before;
    before.reset();
    rig.piano.setSample (sine (220.0, 48000.0, 24000), 48000.0, "lower");
    // The audio thread lets go of its copy through the retire queue, never freeing it itself.
    std::thread audio ([&] { rig.step(); });
    audio.join();
    // Still alive: the audio thread has dropped its use of the buffer, but the retire queue holds
    // it until deliverNoteEvents runs on this thread.
    EXPECT_FALSE (old.expired());
    rig.piano.deliverNoteEvents();
    EXPECT_TRUE (old.expired());
    // Sounding voices go on in the new sample.
    EXPECT_EQ (rig.piano.countActiveVoices (false), 32);
}

TEST (SamplerEngine, ForwardPlayEndsAtTheEndPointBeforeTheReleaseIsOver)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 4800), 48000.0, "short");
    // The key is never let go in this first part, and a release of 2 s would last 96000 samples.
    // With root and key both 60 the sample is read one frame per output sample, so the sound must
    // stop at sample 4800.
    rig.piano.setControlValue (SamplePiano::kRelease, 2.0);
    rig.piano.setControlValue (SamplePiano::kRoot, 60);
    rig.piano.noteOn (60, 1.0f);
    const auto out = rig.render (9600);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 0);
    EXPECT_GT (out.getMagnitude (0, 0, 4000), 0.1f);
    EXPECT_EQ (out.getMagnitude (0, 4810, 4000), 0.0f);
    // The last 3 ms fade to nothing: no click at the end point.
    EXPECT_LT (std::fabs (out.getSample (0, 4799)), 0.01f);

    // Looping keeps it going; back and forth without loop ends after twice the length.
    rig.piano.setLoop (true);
    rig.piano.noteOn (60, 1.0f);
    // 20000 samples are more than four passes through the 4800 frames, so only the loop can keep
    // the voice alive.
    rig.render (20000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 1);
    rig.piano.noteOff (60);
    rig.piano.setLoop (false);
    // Three seconds outlast the 2 s release, so the next counts start from no voices.
    rig.render (48000 * 3);
    rig.piano.setPlayMode (2);
    rig.piano.noteOn (60, 1.0f);
    // Back and forth takes 4800 frames each way, 9600 in all: the voice still sounds after 7000
    // samples and is gone after 10000.
    rig.render (7000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 1);
    rig.render (3000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 0);
    // Reverse without loop from a start point of 0 plays once and stops.
    rig.piano.setPlayMode (1);
    rig.piano.noteOn (60, 1.0f);
    // A single reverse pass lasts 4800 samples, which lies between the checks at 4000 and 5000.
    rig.render (4000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 1);
    rig.render (1000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 0);
}

TEST (SamplerEngine, SustainPedalHoldsReleasedKeysUntilItGoesUp)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 48000 * 4), 48000.0, "long");
    rig.piano.setSustain (true);
    rig.piano.noteOn (60, 1.0f);
    rig.piano.noteOff (60);
    rig.render (4800);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 1);
    EXPECT_FALSE (rig.piano.isNoteLit (60)); // held by the pedal only
    rig.piano.setSustain (false);
    // Both renders together last 3.1 s and the sample 4 s, so at its own speed the voice ends here
    // by its release, not by running out of sample.
    rig.render (48000 * 3);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 0);
}

// A key tapped on the screen with no hold is let go before the block that takes it: it is heard
// for that block and then released, as a held key is, and nothing hangs.
TEST (SamplerEngine, AKeyLetGoBeforeItsFirstBlockIsHeard)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 48000 * 4), 48000.0, "long");
    rig.piano.setControlValue (SamplePiano::kRelease, 0.05);
    rig.piano.noteOn (60, 1.0f);
    rig.piano.noteOff (60);
    // The key is already up when this block takes the note. The release of 0.05 s is 2400 samples,
    // longer than the block, so there is sound to measure although the key is no longer lit.
    const auto out = rig.render (512);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.1f);
    EXPECT_FALSE (rig.piano.isNoteLit (60));
    rig.render (48000);
    EXPECT_EQ (rig.piano.countActiveVoices (false), 0);
    EXPECT_EQ (rig.render (512).getMagnitude (0, 0, 512), 0.0f);
}

TEST (SamplerEngine, MonoRetunesTheSoundingVoice)
{
    Rig rig;
    rig.piano.setSample (sine (440.0, 48000.0, 48000 * 4), 48000.0, "long");
    rig.piano.setVoiceMode (1);
    ASSERT_EQ (rig.piano.getSettings().voiceMode, 1);
    rig.piano.noteOn (60, 1.0f);
    rig.render (2048);
    rig.piano.noteOn (64, 1.0f);
    // The second key must take over the sounding voice: a count of 2 would mean it had started its
    // own.
    rig.step();
    EXPECT_EQ (rig.piano.countActiveVoices (false), 1);
    EXPECT_TRUE (rig.piano.isNoteLit (64));
    // Key 60 was never let go, so this lifts the newer of two held keys; only the light of 64 is
    // checked.
    rig.piano.noteOff (64);
    rig.step();
    EXPECT_FALSE (rig.piano.isNoteLit (64));
}
