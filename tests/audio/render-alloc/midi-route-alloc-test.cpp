/*
 * Routes MIDI messages on a thread whose allocations are counted and checks that the count stays
 * at zero. The targets, wake callback, tap note and pad note are set on the test thread before the
 * MIDI thread starts, and the results are read once it has joined. Fifty rounds of ten messages
 * make 500 routed messages.
 */
#include "audio/midi-routing.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The MIDI input thread routes every kind of message, posts learn results and taps and wakes the
// message thread without one allocation.
TEST (MidiRouteAlloc, RoutingAndPostingAllocateNothing)
{
    MidiRouting routing;
    struct Counted final : MidiNoteTarget
    {
        std::atomic<int>& played;
        explicit Counted (std::atomic<int>& count) : played (count) {}
        void midiNoteOn (int, float) noexcept override { ++played; }
        void midiNoteOff (int) noexcept override { ++played; }
        void midiSustain (bool) noexcept override { ++played; }
    };
    std::atomic<int> played{0}, wakes{0};
    Counted pads (played), synth (played), sampler (played);
    routing.drumPads = &pads;
    routing.synthKeys = &synth;
    routing.samplerKeys = &sampler;
    routing.hearKeys = true;
    routing.wake = [&wakes] { ++wakes; };
    routing.tapNote = 30;
    routing.setPadNote (3, 70);

    // Made before the thread is flagged: a device hands over messages it already holds.
    const juce::MidiMessage messages[] = {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8)100),
        juce::MidiMessage::noteOff (1, 60),
        juce::MidiMessage::noteOn (1, 38, (juce::uint8)100),
        juce::MidiMessage::noteOff (1, 38),
        juce::MidiMessage::noteOn (1, 70, (juce::uint8)100),
        juce::MidiMessage::noteOn (1, 30, (juce::uint8)100),
        juce::MidiMessage::pitchWheel (1, 3000),
        juce::MidiMessage::controllerEvent (1, 64, 127),
        juce::MidiMessage::controllerEvent (1, 1, 20),
        juce::MidiMessage::programChange (1, 3),
    };

    // The count has to take in flagged threads alone: creating the std::thread allocates after
    // this reading, and the difference must still be 0.
    const long before = rig::alloc::allocations();
    std::thread midiThread (
        [&]
        {
            const rig::alloc::CountingScope midiInputThread;
            for (int round = 0; round < 50; ++round)
            {
                // Since 3 and 16 share no factor, the 50 rounds pass through all 48 pairs of mode
                // 1 to 3 and pad 0 to 15.
                routing.learnMode = 1 + round % 3;
                routing.pendingPad = round % 16;
                for (const auto& m : messages)
                    routeMidiInput (routing, m);
            }
        });
    midiThread.join();

    EXPECT_EQ (rig::alloc::allocations() - before, 0);
    // Without these two checks, routing that dropped every message would pass too.
    EXPECT_GT (played.load(), 0);
    EXPECT_GT (wakes.load(), 0);
}
