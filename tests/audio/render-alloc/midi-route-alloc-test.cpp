#include "audio/midi-routing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The allocation counter of this test program (render-alloc-test.cpp).
namespace allocCount
{
void flagThisThread (bool on) noexcept;
long allocationsSeen() noexcept;
} // namespace allocCount

// The MIDI input thread routes every kind of message, posts learn results and taps and wakes the
// message thread without one allocation.
TEST (MidiRouteAlloc, RoutingAndPostingAllocateNothing)
{
    MidiRouting routing;
    std::atomic<int> played{0}, wakes{0};
    routing.triggerPad = [&played] (int, float) { ++played; };
    routing.releasePad = [&played] (int) { ++played; };
    routing.synthNoteOn = [&played] (int, float) { ++played; };
    routing.samplerNoteOn = [&played] (int, float) { ++played; };
    routing.synthNoteOff = [&played] (int) { ++played; };
    routing.samplerNoteOff = [&played] (int) { ++played; };
    routing.samplerSustain = [&played] (bool) { ++played; };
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

    const long before = allocCount::allocationsSeen();
    std::thread midiThread (
        [&]
        {
            allocCount::flagThisThread (true);
            for (int round = 0; round < 50; ++round)
            {
                routing.learnMode = 1 + round % 3;
                routing.pendingPad = round % 16;
                for (const auto& m : messages)
                    routeMidiInput (routing, m);
            }
            allocCount::flagThisThread (false);
        });
    midiThread.join();

    EXPECT_EQ (allocCount::allocationsSeen() - before, 0);
    EXPECT_GT (played.load(), 0);
    EXPECT_GT (wakes.load(), 0);
}
