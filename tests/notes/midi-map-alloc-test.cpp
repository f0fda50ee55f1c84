#include "notes/midi-map.h"

#include "audio/midi-routing.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <thread>

// The MIDI input thread's side of the map, and the router in front of it, allocate nothing: for
// linked and unlinked controls and keys, a waiting pick and a full queue.
TEST (MidiMapInputThread, OfferAndRouteAllocateNothing)
{
    MidiMap map;
    map.loadLinks ("263=A:0|4412=B:0|7=C:0");
    struct Synth final : MidiNoteTarget
    {
        std::atomic<int> played{0};
        void midiNoteOn (int, float) noexcept override { ++played; }
        void midiNoteOff (int) noexcept override {}
    } synth;
    MidiRouting routing;
    routing.setMap (&map);
    routing.synthKeys = &synth;
    routing.hearKeys = true; // each played key is posted too

    std::vector<juce::MidiMessage> messages;
    for (int i = 0; i < 600; ++i)
    {
        messages.push_back (juce::MidiMessage::controllerEvent (1, 7, i % 128));
        messages.push_back (juce::MidiMessage::controllerEvent (1, 64, i % 128));
        messages.push_back (juce::MidiMessage::noteOn (1, 60, (juce::uint8)90));
        messages.push_back (juce::MidiMessage::noteOff (1, 60));
        messages.push_back (juce::MidiMessage::noteOn (1, 72, (juce::uint8)90));
        messages.push_back (juce::MidiMessage::pitchWheel (1, 9000));
    }
    long allocations = -1, frees = -1;
    std::thread midiThread (
        [&]
        {
            rig::alloc::CountingScope counting;
            for (const auto& m : messages)
                routeMidiInput (routing, m);
            allocations = rig::alloc::thisThreadAllocations();
            frees = rig::alloc::thisThreadFrees();
        });
    midiThread.join();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (synth.played.load(), 600); // note 72 plays; the linked key 60 does not
    int posted = 0;
    for (MidiPostQueue::Entry e; routing.posted.pop (e); ++posted)
        EXPECT_EQ (e.note, 72);
    EXPECT_EQ (posted, 256); // a full queue drops the rest
}
