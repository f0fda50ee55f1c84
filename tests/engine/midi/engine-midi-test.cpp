// The engine alone plays MIDI: this program links the engine and the layers below it, no panel
// and no GUI module. Notes, their ends, the pedal and the wheels handed to the router on a thread
// of their own, as the MIDI input hands them, sound sample for sample as the instruments' own
// calls on the message thread do.
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/offline-device.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512, blocks = 48;
constexpr float velocity = 64 / 127.0f; // MIDI velocity 64

juce::AudioBuffer<float> tone (double hz, int frames)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, (float)(0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));
    return b;
}

// What one case does before a block: the MIDI messages it routes, else the direct calls.
using Step = std::function<void (Engine&, int block)>;

struct Render
{
    juce::AudioBuffer<float> out{2, blocks* blockSize};
    float peak (int fromBlock, int toBlock) const
    {
        return out.getMagnitude (fromBlock * blockSize, (toBlock - fromBlock) * blockSize);
    }
};

// A fresh engine each time, with a pad, a looped Sampler sample and the synth's "Mega" model (the
// "101" drifts from a seed of its own on every start), rendered through its device callback.
Render play (int keysTarget, const Step& step)
{
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& rack = engine.getDrumRack();
    auto& piano = engine.getSamplePiano();
    auto& synth = engine.getKeyboardSynth();
    rack.setDataFolder (temp / "drum-rack");
    piano.setDataFolder (temp / "sampler");
    synth.setDataFolder (temp / "keys");

    rack.setPadSample (0, tone (110.0, 48000), rate, "Kick", {});
    rack.setPadRelease (0, 0.01f);
    piano.setSample (tone (440.0, 96000), rate, "Tone");
    EXPECT_TRUE (rig::runMessagesUntil ([&piano] { return piano.isIdle(); }, 60000));
    piano.setLoop (true);
    piano.setControlValue (SamplePiano::kRelease, 0.01);
    auto sound = synth.getSettings();
    sound.model = 2;
    synth.setSettings (sound);
    engine.getMidiRouting().keysTarget = keysTarget;

    Render render;
    rig::OfflineDevice device (rate, blockSize);
    device.start (&engine.connectOutput());
    for (int b = 0; b < blocks; ++b)
    {
        step (engine, b);
        device.pull (blockSize);
        for (int c = 0; c < 2; ++c)
            render.out.copyFrom (c, b * blockSize, device.getOutput(), c, 0, blockSize);
    }
    device.stop();
    engine.removeAudioOutput();
    return render;
}

// The messages of each block, routed from a thread that is not the message thread.
Step fromMidi (std::vector<std::pair<int, juce::MidiMessage>> messages)
{
    return [messages] (Engine& engine, int block)
    {
        for (const auto& [at, message] : messages)
            if (at == block)
                std::thread ([&engine, m = message] { routeMidiInput (engine.getMidiRouting(), m); }).join();
    };
}

Step direct (std::vector<std::pair<int, std::function<void (Engine&)>>> calls)
{
    return [calls] (Engine& engine, int block)
    {
        for (const auto& [at, call] : calls)
            if (at == block)
                call (engine);
    };
}

using juce::MidiMessage;
const auto on = [] (int channel, int note) { return MidiMessage::noteOn (channel, note, (juce::uint8)64); };

struct Case
{
    const char* name;
    int keysTarget;
    Step midi, own;
    int endsAt, endedBy; // the block of the note-off (or the pedal let go), and one the sound has died by
};
} // namespace

TEST (EngineMidi, PadSynthAndSamplerNotesFromMidiSoundAsTheirOwnTriggers)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const Case cases[] = {
        {"pad", 0, fromMidi ({{1, on (10, 36)}, {12, MidiMessage::noteOff (10, 36)}}),
         direct ({{1, [] (Engine& e) { e.getDrumRack().triggerPad (0, velocity); }},
                  {12, [] (Engine& e) { e.getDrumRack().releasePad (0); }}}),
         12, 14},
        // The wheels too: pitch bend half up, the mod wheel full.
        {"synth", 0,
         fromMidi ({{1, on (1, 60)},
                    {6, MidiMessage::pitchWheel (1, 0x3000)},
                    {6, MidiMessage::controllerEvent (1, 1, 127)},
                    {12, MidiMessage::noteOff (1, 60)}}),
         direct ({{1, [] (Engine& e) { e.getKeyboardSynth().noteOn (60, velocity); }},
                  {6,
                   [] (Engine& e)
                   {
                       e.getKeyboardSynth().setPitchBend (0.5f);
                       e.getKeyboardSynth().setModWheel (1.0f);
                   }},
                  {12, [] (Engine& e) { e.getKeyboardSynth().noteOff (60); }}}),
         12, 16},
        {"sampler", 1,
         fromMidi ({{1, on (1, 69)}, {6, MidiMessage::pitchWheel (1, 0x3000)}, {12, MidiMessage::noteOff (1, 69)}}),
         direct ({{1, [] (Engine& e) { e.getSamplePiano().noteOn (69, velocity); }},
                  {6, [] (Engine& e) { e.getSamplePiano().setPitchWheel (0.75f); }},
                  {12, [] (Engine& e) { e.getSamplePiano().noteOff (69); }}}),
         12, 20},
        // The pedal holds the Sampler's key past its note-off until it comes up.
        {"sampler pedal", 1,
         fromMidi ({{1, on (1, 69)},
                    {2, MidiMessage::controllerEvent (1, 64, 127)},
                    {12, MidiMessage::noteOff (1, 69)},
                    {24, MidiMessage::controllerEvent (1, 64, 0)}}),
         direct ({{1, [] (Engine& e) { e.getSamplePiano().noteOn (69, velocity); }},
                  {2, [] (Engine& e) { e.getSamplePiano().setSustain (true); }},
                  {12, [] (Engine& e) { e.getSamplePiano().noteOff (69); }},
                  {24, [] (Engine& e) { e.getSamplePiano().setSustain (false); }}}),
         24, 32},
    };
    std::vector<Render> fromMidiRenders;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto midi = play (c.keysTarget, c.midi);
        const auto own = play (c.keysTarget, c.own);
        const float held = midi.peak (1, c.endsAt);
        EXPECT_EQ (midi.peak (0, 1), 0.0f);
        EXPECT_GT (held, 0.05f);
        EXPECT_GT (midi.peak (c.endsAt - 1, c.endsAt), 0.25f * held) << "held until the note-off (or the pedal)";
        EXPECT_LT (midi.peak (c.endedBy, blocks), 1.0e-3f * held) << "which ends it";
        int differing = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < midi.out.getNumSamples(); ++i)
                differing += midi.out.getSample (ch, i) != own.out.getSample (ch, i);
        EXPECT_EQ (differing, 0);
        std::printf ("%s: peak %.3f from MIDI, %.3f from its own trigger, %d samples differ\n", c.name,
                     midi.peak (0, blocks), own.peak (0, blocks), differing);
        fromMidiRenders.push_back (midi);
    }
    // The wheels moved the pitch: the same key without them sounds otherwise once they moved.
    for (const int index : {1, 2})
    {
        const auto& c = cases[index];
        const int note = index == 1 ? 60 : 69;
        const auto unbent = play (c.keysTarget, fromMidi ({{1, on (1, note)}, {12, MidiMessage::noteOff (1, note)}}));
        int bent = 0;
        for (int i = 7 * blockSize; i < 12 * blockSize; ++i)
            bent +=
                std::abs (unbent.out.getSample (0, i) - fromMidiRenders[(size_t)index].out.getSample (0, i)) > 1.0e-3f;
        EXPECT_GT (bent, blockSize) << c.name;
    }
}
