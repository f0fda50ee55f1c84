#include "keys-test-support.h"

#include "audio/metronome.h"

#include <thread>
#include <vector>

using namespace keystest;

namespace
{
// Frequency of a mono signal from its rising zero crossings (interpolated), over [from, to).
double zeroCrossingHz (const float* x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / (double)(x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++count;
            last = t;
        }
    return count > 0 ? rate * count / (last - first) : 0.0;
}

struct Juce
{
    juce::ScopedJuceInitialiser_GUI init;
};

// The synth with a mapper that plays major chords, for the window's keys and the MIDI input's.
struct ChordedSynth
{
    ChordedSynth()
    {
        MidiFxSettings fx;
        fx.chordOn = true;
        fx.chord = 0;
        publishMidiFxSettings (mapper, fx);
        synth.setChordMapper (&mapper);
    }
    ~ChordedSynth() { synth.setChordMapper (nullptr); }

    ChordMapper mapper; // made before the synth, gone after it
    KeyboardSynth synth;
};
} // namespace

TEST (KeyboardEngine, A101NoteOf69ReadsFourHundredFortyHertzWithAubio)
{
    Juce juce;
    KeyboardSynth synth;
    auto s = synth.getSettings();
    s.model = 1;
    s.sh101 = Sh101::Settings();
    s.sh101.sawLevel = 0.0f;
    s.sh101.pulseLevel = 0.0f;
    s.sh101.subLevel = 0.8f; // a plain square an octave below keeps the pitch reading clean
    s.sh101.subMode = 0;
    s.sh101.drift = 0.0f;
    s.sh101.cutoff = 1.0f;
    s.sh101.resonance = 0.0f;
    s.sh101.sustain = 1.0f;
    synth.setSettings (s);
    synth.setSettings (s);
    synth.noteOn (69, 0.9f);
    juce::AudioBuffer<float> keys, roll;
    renderInto (synth, keys, roll, 48000);
    EXPECT_GT (synth.getKeysPeak(), 0.0f);
    EXPECT_EQ (roll.getMagnitude (0, roll.getNumSamples()), 0.0f) << "no Sampler linked: the roll is silent";

    // Our own reading first (the sub square sits an octave below the note).
    const double ours = zeroCrossingHz (keys.getReadPointer (0), 4800, 48000, 48000.0);
    EXPECT_NEAR (ours, 220.0, 220.0 * 0.003) << ours;

    if (juce::File ("/usr/bin/aubiopitch").existsAsFile())
    {
        // And aubio on the plain saw at the note's own pitch.
        s.sh101.subLevel = 0.0f;
        s.sh101.sawLevel = 0.85f;
        synth.setSettings (s);
        synth.noteOff (69);
        KeyboardSynth fresh;
        fresh.setSettings (s);
        fresh.noteOn (69, 0.9f);
        renderInto (fresh, keys, roll, 48000);
        TempFolder temp;
        const auto wav = temp.folder.getChildFile ("a4.wav");
        ASSERT_TRUE (writeWav (wav, keys, 48000.0));
        const auto out =
            run ({"/usr/bin/aubiopitch", "-i", wav.getFullPathName(), "-r", "48000", "-p", "yinfft", "-u", "Hz"});
        juce::StringArray lines;
        lines.addLines (out);
        juce::Array<double> readings;
        for (const auto& line : lines)
        {
            auto parts = juce::StringArray::fromTokens (line, " ", "");
            if (parts.size() == 2 && parts[0].getDoubleValue() > 0.2 && parts[1].getDoubleValue() > 0.0)
                readings.add (parts[1].getDoubleValue());
        }
        ASSERT_GT (readings.size(), 10) << out;
        std::sort (readings.begin(), readings.end());
        const double median = readings[readings.size() / 2];
        const double cents = 1200.0 * std::log2 (median / 440.0);
        EXPECT_LT (std::abs (cents), 5.0) << median;
    }
}

TEST (KeyboardEngine, TheCarrierPlaysMiddleCWithNoKeyHeldAndTheThreeLowestKeysOtherwise)
{
    Juce juce;
    KeyboardSynth synth;
    auto s = synth.getSettings();
    s.a = {1, 0, 1.0f, 0.0f};
    s.b = {0, 0, 0.0f, 0.0f};
    synth.setSettings (s);
    std::vector<float> out (48000, 7.0f);
    synth.getPlayer().renderVocoderCarrier (out.data(), (int)out.size(), 48000.0);
    EXPECT_NEAR (zeroCrossingHz (out.data(), 0, 48000, 48000.0), 261.63, 0.2);
    EXPECT_LE (*std::max_element (out.begin(), out.end()), 1.0001f) << "overwritten, not added";

    // A rate below 1000 Hz counts as 1000 for the pitch.
    std::vector<float> slow (4000);
    synth.getPlayer().renderVocoderCarrier (slow.data(), (int)slow.size(), 500.0);
    EXPECT_NEAR (zeroCrossingHz (slow.data(), 0, 4000, 1000.0), 261.63, 2.0);

    // Both oscillators off: a sine on a; level 0 then silence.
    s.a = {0, 0, 0.0f, 0.0f};
    synth.setSettings (s);
    synth.getPlayer().renderVocoderCarrier (out.data(), 512, 48000.0);
    EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data(), 512), 0.0f);
}

TEST (KeyboardEngine, EditsBetweenBlocksLeaveTheSoundAndTheRollsPace)
{
    Juce juce;
    BeatClock::runningMask().store (0);
    KeyboardSynth synth;
    FakeSampler sampler;
    synth.setSamplePiano (&sampler);
    synth.addNote (0, 1, 69);
    synth.addNote (1, 1, 72);
    synth.setRollPlaying (true);
    synth.pressKey (48, 0.8f);
    juce::AudioBuffer<float> keys (2, 256), roll (2, 256);
    const auto block = [&]
    {
        keys.clear();
        roll.clear();
        synth.getPlayer().renderKeyboardSynth (keys, roll, 256, 48000.0, 120.0);
    };
    block();
    EXPECT_EQ (sampler.ons.load(), 1);
    EXPECT_EQ (synth.getCurrentRollStep(), 0);
    // An edit before every block across the step at 6000 samples: the held key and the roll
    // sound on, and the second note starts on time.
    for (int b = 0; b < 24; ++b)
    {
        synth.setNotesVelocity (synth.getRollNotes(), 100 + b);
        block();
        EXPECT_GT (keys.getMagnitude (0, 256), 0.0f) << "block " << b;
        EXPECT_GT (roll.getMagnitude (0, 256), 0.0f) << "block " << b;
    }
    EXPECT_EQ (synth.getCurrentRollStep(), 1);
    EXPECT_EQ (sampler.ons.load(), 2);
    synth.setRollPlaying (false);
    synth.setSamplePiano (nullptr);
}

TEST (KeyboardEngine, RollStepsLandOnTheSampleAtOneHundredTwentyBpm)
{
    Juce juce;
    BeatClock::runningMask().store (0);
    KeyboardSynth synth;
    FakeSampler sampler;
    synth.setSamplePiano (&sampler);
    synth.addNote (4, 2, 69); // step 4 = sample 24000, off at step 6 = 36000
    synth.addNote (6, 1, 69); // starts where the first ends: struck again
    synth.setLoop (false);
    synth.setRollPlaying (true);
    juce::AudioBuffer<float> keys, roll;
    renderInto (synth, keys, roll, 48000, 333);
    EXPECT_EQ (sampler.ons.load(), 2);
    EXPECT_GE (sampler.offs.load(), 1);
    // The first sounding sample of the roll signal.
    int first = -1;
    for (int i = 0; i < roll.getNumSamples() && first < 0; ++i)
        if (std::abs (roll.getSample (0, i)) > 1.0e-6f)
            first = i;
    EXPECT_NEAR (first, 24000, 1);
    synth.setRollPlaying (false);
    synth.setSamplePiano (nullptr);
}

TEST (KeyboardEngine, ArpeggioStepsAreSixThousandSamplesApartAndSoundThreeThousand)
{
    Juce juce;
    KeyboardSynth synth;
    auto s = synth.getSettings();
    s.model = 1;
    s.sh101 = Sh101::Settings();
    s.sh101.attack = 0.0f;
    s.sh101.release = 0.0f;
    s.sh101.sustain = 1.0f;
    s.sh101.vcaMode = 1; // the gate itself shapes the level
    s.sh101.drift = 0.0f;
    // A square keeps the 16-sample envelope flat while the gate is open, whatever the phase.
    s.sh101.sawLevel = 0.0f;
    s.sh101.pulseLevel = 0.85f;
    s.sh101.pulseWidth = 0.0f;
    s.sh101.cutoff = 1.0f;
    s.sh101.resonance = 0.0f;
    synth.setSettings (s);
    synth.setArpeggiator (true, 0, 2, 1, 0.5f);
    synth.noteOn (60, 0.9f);
    juce::AudioBuffer<float> keys, roll;
    renderInto (synth, keys, roll, 48000);

    // Envelope in 16-sample frames; onsets where it rises through half its peak.
    const float* x = keys.getReadPointer (0);
    std::vector<float> env;
    for (int i = 0; i + 16 <= keys.getNumSamples(); i += 16)
    {
        float m = 0.0f;
        for (int k = 0; k < 16; ++k)
            m = juce::jmax (m, std::abs (x[i + k]));
        env.push_back (m);
    }
    // Smoothed over three frames, the same on both edges.
    std::vector<float> smooth (env.size());
    for (size_t i = 0; i < env.size(); ++i)
        for (size_t k = i >= 1 ? i - 1 : 0; k <= i + 1 && k < env.size(); ++k)
            smooth[i] = juce::jmax (smooth[i], env[k]);
    env = smooth;
    const float peak = *std::max_element (env.begin(), env.end());
    ASSERT_GT (peak, 0.01f);
    std::vector<int> onsets, ends;
    for (size_t i = 1; i < env.size(); ++i)
    {
        if (env[i - 1] < 0.2f * peak && env[i] >= 0.2f * peak)
            onsets.push_back ((int)i * 16);
        if (env[i - 1] >= 0.2f * peak && env[i] < 0.2f * peak)
            ends.push_back ((int)i * 16);
    }
    ASSERT_GE (onsets.size(), 6u);
    // Each reading is good to a few 16-sample frames (the waveform's phase at the threshold);
    // their mean is exact.
    for (size_t i = 1; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i] - onsets[i - 1], 6000, 32);
    EXPECT_NEAR ((double)(onsets.back() - onsets.front()) / (double)(onsets.size() - 1), 6000.0, 16.0);
    ASSERT_GE (ends.size(), 3u);
    for (size_t i = 0; i + 1 < onsets.size() && i < ends.size(); ++i)
        if (ends[i] > onsets[i])
        {
            // The gate lasts 3000 samples; the model's shortest release tail (under 9 ms) follows it.
            EXPECT_GE (ends[i] - onsets[i], 3000 - 64);
            EXPECT_LE (ends[i] - onsets[i], 3000 + 430);
        }
}

TEST (KeyboardEngine, SwitchingTheModelSilencesBothAtOnce)
{
    Juce juce;
    KeyboardSynth synth;
    auto s = synth.getSettings();
    synth.setSettings (s); // the first store only records the model
    synth.noteOn (60, 0.9f);
    juce::AudioBuffer<float> keys, roll;
    renderInto (synth, keys, roll, 4800);
    ASSERT_GT (keys.getMagnitude (0, 2400, 2400), 0.001f);
    s.model = 2;
    synth.setSettings (s);
    synth.noteOff (60);
    renderInto (synth, keys, roll, 4800);
    EXPECT_LT (keys.getMagnitude (0, 0, 4800), 1.0e-4f);
}

// A chord from the mapper sounds and ends with its key. A key pressed on the MIDI input thread
// is told to the window on the message thread, chord notes and all; one pressed there at once.
TEST (KeyboardEngine, ChordsFromTheMapperSoundReleaseAndAreToldOnTheMessageThread)
{
    Juce juce;
    ChordedSynth chorded;
    auto& synth = chorded.synth;
    std::vector<int> told;
    bool offTheMessageThread = false;
    synth.onKeyPressed = [&] (int note)
    {
        offTheMessageThread |= !juce::MessageManager::getInstance()->isThisTheMessageThread();
        told.push_back (note);
    };
    synth.noteOn (60, 0.9f);
    EXPECT_TRUE (synth.isVoiceSounding (60));
    EXPECT_TRUE (synth.isVoiceSounding (64));
    EXPECT_TRUE (synth.isVoiceSounding (67));
    EXPECT_EQ (told, (std::vector<int>{60, 64, 67}));
    synth.noteOff (60);
    EXPECT_FALSE (synth.isVoiceSounding (64));

    told.clear();
    std::thread ([&synth] { synth.getPlayer().midiNoteOn (62, 0.9f); }).join();
    EXPECT_TRUE (told.empty());
    EXPECT_TRUE (synth.isVoiceSounding (66)) << "played at once";
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (told.size() < 3 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (told, (std::vector<int>{62, 66, 69}));
    EXPECT_FALSE (offTheMessageThread);
}

// C major from the window and A major from the MIDI input share their E: it sounds until the
// last of the two keys is let go, whichever thread that is.
TEST (KeyboardEngine, AChordNoteHeldFromTheWindowAndFromMidiEndsWithTheLastKey)
{
    Juce juce;
    ChordedSynth chorded;
    auto& synth = chorded.synth;
    const auto onMidiThread = [&synth] (auto&& step) { std::thread ([&] { step (synth.getPlayer()); }).join(); };

    synth.noteOn (60, 0.9f);
    onMidiThread ([] (auto& player) { player.midiNoteOn (57, 0.9f); });
    ASSERT_TRUE (synth.isVoiceSounding (64));
    synth.noteOff (60);
    EXPECT_FALSE (synth.isVoiceSounding (60));
    EXPECT_TRUE (synth.isVoiceSounding (64)) << "the MIDI key still holds it";
    onMidiThread ([] (auto& player) { player.midiNoteOff (57); });
    EXPECT_FALSE (synth.isVoiceSounding (64));

    onMidiThread ([] (auto& player) { player.midiNoteOn (57, 0.9f); });
    synth.noteOn (60, 0.9f);
    onMidiThread ([] (auto& player) { player.midiNoteOff (57); });
    EXPECT_TRUE (synth.isVoiceSounding (64)) << "the window's key still holds it";
    synth.noteOff (60);
    EXPECT_FALSE (synth.isVoiceSounding (64));
}

TEST (KeyboardEngine, MonoOutputGetsTheAverageAndAtMostEightChannelsAreWritten)
{
    Juce juce;
    KeyboardSynth synth;
    synth.noteOn (60, 0.9f);
    juce::AudioBuffer<float> ten (10, 256);
    ten.clear();
    synth.getPlayer().renderBlock (ten, 0, 256, 48000.0, 120.0, nullptr, nullptr);
    EXPECT_GT (ten.getMagnitude (7, 0, 256), 0.0f);
    EXPECT_EQ (ten.getMagnitude (8, 0, 256), 0.0f);
    EXPECT_EQ (ten.getMagnitude (9, 0, 256), 0.0f);

    juce::AudioBuffer<float> nothing (2, 16);
    synth.getPlayer().renderBlock (nothing, 0, 0, 48000.0, 120.0, nullptr, nullptr);
    EXPECT_EQ (synth.getRollPeak(), 0.0f);
}

// A key pressed and let go between two blocks sounds for a block and then releases, in either
// model; pressed again before the block, it is held.
TEST (KeyboardEngine, ATapShorterThanABlockSoundsAndReleases)
{
    Juce juce;
    for (const int model : {1, 2})
    {
        SCOPED_TRACE (model);
        KeyboardSynth synth;
        auto s = synth.getSettings();
        s.model = model;
        synth.setSettings (s);
        synth.setSettings (s);
        juce::AudioBuffer<float> keys, roll;
        renderInto (synth, keys, roll, 512);

        synth.noteOn (60, 0.9f);
        synth.noteOff (60);
        renderInto (synth, keys, roll, 96000);
        EXPECT_GT (keys.getMagnitude (0, 0, 4800), 0.01f) << "the tap sounds";
        EXPECT_LT (keys.getMagnitude (0, 96000 - 4800, 4800), 1.0e-3f) << "and is let go";

        synth.noteOn (62, 0.9f);
        synth.noteOff (62);
        synth.noteOn (62, 0.9f);
        renderInto (synth, keys, roll, 96000);
        EXPECT_GT (keys.getMagnitude (0, 96000 - 4800, 4800), 0.01f) << "pressed again, it is held";
        synth.noteOff (62);
    }
}
