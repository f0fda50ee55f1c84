// The instruments played together through the engine's one device callback, with no window: the
// drum sequencer and live hits, the synth's held key and its roll through the Sampler, the
// Sampler's own key and the looper recording what plays and playing it back. The device's output
// is pinned bit for bit, so moving the instruments below the window keeps what is heard.
#include "arrange/looper-engine.h"
#include "audio/metronome.h"
#include "drums/drum-rack.h"
#include "engine/engine.h"
#include "keys/keyboard-synth.h"
#include "rig/message-loop.h"
#include "rig/offline-device.h"
#include "rig/sample-hash.h"
#include "rig/test-environment.h"
#include "sampler/sample-piano.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> ringing (double hz, int frames, int channels, float decay, uint32_t seed)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random noise ((juce::int64)seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            b.setSample (c, i,
                         (float)(0.5 * std::exp (-t * decay) *
                                 std::sin (juce::MathConstants<double>::twoPi * hz * t * (1.0 + 0.01 * c))) +
                             0.02f * (noise.nextFloat() * 2.0f - 1.0f));
        }
    return b;
}
} // namespace

TEST (InstrumentsRenderPin, DrumsSynthRollSamplerAndLooperSoundAsBefore)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    BeatClock::runningMask().store (0);
    BeatClock::beats().store (0.0);

    Engine engine (temp / "audio-device.xml");
    auto& rack = engine.getDrumRack();
    auto& piano = engine.getSamplePiano();
    KeyboardSynth synth;
    auto& looper = engine.getLooper();
    rack.setDataFolder (temp / "drum-rack");
    piano.setDataFolder (temp / "sampler");
    synth.setDataFolder (temp / "keys");

    rack.setHear (false);
    for (int p = 0; p < 4; ++p)
    {
        rack.setPadSample (p, ringing (90.0 + 70.0 * p, 9000 + 3000 * p, 1 + p % 2, 8.0f + 4.0f * p, (uint32_t)p + 3),
                           rate, "pad", {});
        for (int step = p; step < 16; step += 4 - p % 2)
            rack.setStep (p, 0, step, true, p == 2 ? 1 : 0, 70 + 12 * p);
    }
    rack.setPadPan (1, -0.4f);
    rack.setPadLowCut (3, 0.3f);

    piano.setSample (ringing (220.0, 96000, 1, 1.5f, 9), rate, "tone");
    // The engine's pools work the sample out; it comes in on the message loop.
    ASSERT_TRUE (rig::runMessagesUntil ([&piano] { return piano.isIdle(); }, 60000));
    piano.setLoop (true);
    // The "Mega" model: the "101" drifts from a seed of its own on every start, as an analog synth does.
    auto sound = synth.getSettings();
    sound.model = 2;
    synth.setSettings (sound);
    synth.setSamplePiano (&piano);
    synth.setRollLength (1);
    synth.addNote (0, 4, 57);
    synth.addNote (4, 2, 60);
    synth.addNote (8, 6, 64);
    synth.addNote (12, 4, 67);
    synth.setLoop (true);

    auto& stage = engine.getOutputStage();
    stage.setKeyboardSynth (&synth.getPlayer());
    looper.setWaitForSound (false);

    rig::OfflineDevice device (rate, 512);
    device.start (&engine.connectOutput());

    rig::SampleHash hash;
    float loudest = 0.0f;
    const int sizes[] = {512, 300, 64, 511, 128};
    for (int b = 0; b < 700; ++b)
    {
        if (b == 2)
        {
            rack.setPlaying (true);
            synth.setRollPlaying (true);
            synth.pressKey (45, 0.7f);
            piano.pressKey (74, 0.6f);
            looper.armLayer (24000);
        }
        if (b % 37 == 11)
            rack.triggerPad (b % 4, 0.5f + 0.1f * (float)(b % 5));
        if (b == 300)
        {
            synth.releaseKey (45);
            piano.releaseKey (74);
        }
        if (b == 500)
            rack.setPlaying (false);
        const int n = sizes[b % 5];
        device.pull (n);
        const auto& out = device.getOutput();
        for (int c = 0; c < 2; ++c)
            hash.add (out.getReadPointer (c), n);
        loudest = std::max (loudest, out.getMagnitude (0, n));
    }
    device.stop();
    engine.removeAudioOutput();
    synth.setSamplePiano (nullptr);

    EXPECT_GT (loudest, 0.05f);
    EXPECT_GE (looper.getLayerCount(), 1) << "the looper took a layer of what played";
    // The roll starts on the clock the rack has just started and keeps the grid from its first step.
    EXPECT_EQ (hash.value, 15482873430998636167ull);
}
