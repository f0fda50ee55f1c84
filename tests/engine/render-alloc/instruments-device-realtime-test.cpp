// The drum rack, the keyboard synth with its roll and the Sampler playing through the engine's
// device callback on an audio thread of their own, while the message thread edits all three at a
// panel's pace (60 per second) and a MIDI thread plays them through the engine's routing: no
// block waits on a lock, allocates or frees, and none of them falls silent while it sounds.
#include "app/test-folders.h"
#include "device-pace.h"
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"
#include "ringing-rack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::AudioBuffer<float> tone (double hz, int frames)
{
    return sineTone (hz, frames, rate, 2);
}
} // namespace

TEST (InstrumentsDeviceRealtime, EditsAtAPanelsPaceNeitherBlockNorAllocateNorSilence)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder temp;
    useTestFolders (temp.get());
    getLibraryFolder().createDirectory();
    Engine engine (temp / "audio-device.xml");
    auto& rack = engine.getDrumRack();
    auto& synth = engine.getKeyboardSynth();
    auto& piano = engine.getSamplePiano();
    rack.setDataFolder (temp / "drum-rack");
    synth.setDataFolder (temp / "keyboard");
    piano.setDataFolder (temp / "sampler");

    loadRingingRack (rack, rate, 2);
    // The Sampler loops a tone; the synth's keys hold a note, and the roll holds one note over its
    // whole length, played through the Sampler, whose own keys hold another.
    piano.setSample (tone (261.63, 96000), rate, "tone");
    ASSERT_TRUE (rig::runMessagesUntil ([&piano] { return piano.isIdle(); }, 60000));
    piano.setLoop (true);
    synth.setRollLength (1);
    synth.addNote (0, synth.rollStepCount(), 60);
    synth.setLoop (true);

    rig::OfflineDevice device (rate, blockSize);
    device.start (&engine.connectOutput());
    rack.setPlaying (true);
    synth.setRollPlaying (true);
    synth.pressKey (48, 0.8f);
    piano.pressKey (72, 0.8f);
    // Settle: the pads' copies at the output rate are made and every sound starts.
    for (int b = 0; b < 40; ++b)
    {
        device.pull (blockSize);
        rig::runMessagesUntil ({}, 1);
    }
    ASSERT_GT (rack.getSequencePeak(), 0.0f);
    ASSERT_GT (synth.getKeysPeak(), 0.0f);
    ASSERT_GT (synth.getRollPeak(), 0.0f);
    ASSERT_GT (piano.getPeak(), 0.0f);

    // MIDI messages made before the thread is flagged, as a device hands over what it holds.
    std::vector<juce::MidiMessage> messages;
    for (int i = 0; i < 8; ++i)
    {
        messages.push_back (juce::MidiMessage::noteOn (10, 37 + i, (juce::uint8)90)); // pads 1..8
        messages.push_back (juce::MidiMessage::noteOn (1, 84 + i, (juce::uint8)80));
        messages.push_back (juce::MidiMessage::noteOff (10, 37 + i));
        messages.push_back (juce::MidiMessage::noteOff (1, 84 + i));
    }
    auto& routing = engine.getMidiRouting();

    SilenceTally sequence, keys, roll, sampler;
    RealtimeCounts audioCounts, midiCounts;
    std::atomic<bool> done{false};
    std::thread audio (
        [&]
        {
            // Blocks at the device's pace for four seconds.
            audioCounts = pullAtDevicePace (device, rate, blockSize, 4.0,
                                            [&]
                                            {
                                                sequence.add (rack.getSequencePeak());
                                                keys.add (synth.getKeysPeak());
                                                roll.add (synth.getRollPeak());
                                                sampler.add (piano.getPeak());
                                            });
            done = true;
        });
    std::thread midi (
        [&]
        {
            midiCounts = countedOnThisThread (
                [&]
                {
                    for (int i = 0; !done.load(); ++i)
                    {
                        routing.keysTarget = (i / (int)messages.size()) % 2; // the synth, then the Sampler
                        routeMidiInput (routing, messages[(size_t)i % messages.size()]);
                        std::this_thread::sleep_for (std::chrono::milliseconds (3));
                    }
                });
        });

    int edits = 0;
    for (int i = 0; !done.load(); ++i, ++edits)
    {
        // The rack: a pad volume drag, step toggles on the short pads, a pad's filter, now and then a
        // sample dropped on a pad, the grid changed and the loop switched.
        rack.setPadVolume (0, 0.5f + 0.004f * (float)(i % 100));
        rack.setStep (1 + i % 7, 0, (i * 5) % 16, (i / 7) % 2 == 0, i % 3);
        auto pad = rack.getPadSound (4);
        pad.low = 0.01f * (float)(i % 50);
        rack.setPadSound (4, pad);
        if (i % 20 == 10)
            rack.setPadSample (5, tone (500.0 + i, 2000 + i), rate, {}, {});
        if (i % 30 == 15)
            rack.setMeterAndGrid (4, 4, i % 60 == 15 ? 8 : 16, false);
        if (i % 40 == 20)
            rack.setLoop (true);
        // The roll: notes drawn and erased beside the long one, velocities dragged, the sound's
        // cutoff turned.
        if (i % 4 == 0)
            synth.addNote ((i / 4) % 16, 1, 64 + (i / 64) % 8);
        else if (i % 4 == 2)
            synth.removeNoteAt (((i - 2) / 4) % 16, 64 + ((i - 2) / 64) % 8);
        if (i % 8 == 1)
            synth.setNotesVelocity (synth.getRollNotes(), 90 + i % 30);
        if (i % 8 == 5)
        {
            auto sound = synth.getSettings();
            sound.cutoff = 2000.0f + 50.0f * (float)(i % 20);
            synth.setSettings (sound);
        }
        // The Sampler: its knobs and another key pressed and let go.
        piano.setStartKnob ((float)((i % 10) * 0.001));
        piano.setControlValue (SamplePiano::kTone, (i % 10) * 0.05);
        if (i % 2 == 0)
            piano.pressKey (76, 0.5f);
        else
            piano.releaseKey (76);
        // What the panels read between edits: the meters, the lit keys, the playhead.
        juce::ignoreUnused (rack.getShownStep(), synth.isVoiceSounding (48), piano.isNoteLit (72));

        juce::MessageManager::getInstance()->runDispatchLoopUntil (16); // the timers, the freed snapshots
    }
    audio.join();
    midi.join();

    EXPECT_GT (edits, 150) << "edits at a panel's pace for four seconds";
    for (const auto& [thread, counts] : {std::pair{"audio", audioCounts}, std::pair{"MIDI", midiCounts}})
    {
        EXPECT_EQ (counts.locks, 0) << "blocking locks on the " << thread << " thread";
        EXPECT_EQ (counts.allocations, 0) << "allocations on the " << thread << " thread";
        EXPECT_EQ (counts.frees, 0) << "frees on the " << thread << " thread";
    }
    for (const auto& [name, tally] : {std::pair{"sequencer", sequence}, std::pair{"keys", keys},
                                      std::pair{"roll", roll}, std::pair{"sampler", sampler}})
    {
        EXPECT_GT (tally.blocks, 700) << name;
        EXPECT_EQ (tally.silent, 0) << name << ": silent blocks, " << tally.where();
    }
    std::printf ("%d edits; audio thread: %ld locks, %ld allocations, %ld frees; silent blocks: sequencer %d, "
                 "keys %d, roll %d, sampler %d of %d\n",
                 edits, audioCounts.locks, audioCounts.allocations, audioCounts.frees, sequence.silent, keys.silent,
                 roll.silent, sampler.silent, sequence.blocks);

    device.stop();
    engine.removeAudioOutput();
    setFolderBases (platform::systemFolderBases());
}
