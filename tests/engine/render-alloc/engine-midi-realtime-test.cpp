// The MIDI input thread playing the engine's own instruments: pads, both keyboard instruments
// (through their chord mappers), the pedal, the wheels, the tap note and the keys posted for the
// scale Learn. Nothing on that thread allocates, frees or waits on a lock.
#include "engine/engine.h"
#include "lock-count.h"
#include "rig/alloc/counting-allocator.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (EngineMidiRealtime, RoutingToTheInstrumentsNeitherAllocatesNorBlocks)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder temp;
    Engine engine (temp / "audio-device.xml");
    auto& routing = engine.getMidiRouting();
    MidiFxSettings chords;
    chords.chordOn = true;
    publishMidiFxSettings (engine.getKeysChordMapper(), chords);
    publishMidiFxSettings (engine.getSamplerChordMapper(), chords);
    std::atomic<int> wakes{0};
    routing.wake = [&wakes] { ++wakes; };
    routing.tapNote = 30;
    routing.hearKeys = true;

    // Made before the thread is flagged: a device hands over messages it already holds.
    std::vector<juce::MidiMessage> messages;
    for (int note = 36; note < 100; note += 3)
    {
        messages.push_back (juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
        messages.push_back (juce::MidiMessage::controllerEvent (1, 64, note % 2 == 0 ? 127 : 0));
        messages.push_back (juce::MidiMessage::pitchWheel (1, note * 100));
        messages.push_back (juce::MidiMessage::controllerEvent (1, 1, note));
        messages.push_back (juce::MidiMessage::noteOff (1, note));
    }
    messages.push_back (juce::MidiMessage::noteOn (1, 30, (juce::uint8)100));

    long allocations = -1, frees = -1, locks = -1;
    std::thread midiThread (
        [&]
        {
            const long locksBefore = lockCount::blockingLocks();
            {
                const rig::alloc::CountingScope counting;
                const lockCount::CountingScope countingLocks;
                for (int round = 0; round < 20; ++round)
                {
                    routing.keysTarget = round % 2;
                    for (const auto& m : messages)
                        routeMidiInput (routing, m);
                }
            }
            allocations = rig::alloc::thisThreadAllocations();
            frees = rig::alloc::thisThreadFrees();
            locks = lockCount::blockingLocks() - locksBefore;
        });
    midiThread.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0) << "blocking locks on the MIDI input thread";
    EXPECT_GT (wakes.load(), 0);
    routing.wake = nullptr;
}
