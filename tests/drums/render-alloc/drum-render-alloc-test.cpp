// The drum rack's player on the audio thread: it allocates, frees and waits for nothing, whether
// the rack is left alone or edited from the message thread while hits arrive from a MIDI thread.
#include "../../engine/render-alloc/lock-count.h"
#include "drums/drum-rack.h"
#include "rig/alloc/counting-allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
juce::AudioBuffer<float> noise (int frames, int channels, int seed = 7)
{
    juce::AudioBuffer<float> b (channels, frames);
    juce::Random r (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, r.nextFloat() - 0.5f);
    return b;
}

// Sixteen pads with every voice path on (envelope, filters, pan), steps on every other sixteenth.
void loadBusyRack (DrumRack& rack)
{
    for (int p = 0; p < 16; ++p)
    {
        rack.setPadSample (p, noise (4800 + p * 100, 1 + p % 2, p), p % 3 == 0 ? 44100.0 : 48000.0, {}, {});
        auto s = rack.getPadSound (p);
        s.attack = 0.001f;
        s.decay = 0.01f;
        s.sustain = 0.5f;
        s.release = 0.02f;
        s.low = 0.3f;
        s.high = 0.4f;
        s.pan = 0.2f;
        rack.setPadSound (p, s);
        for (int st = 0; st < 16; st += 2)
            rack.setStep (p, 0, st, true, st % 4);
    }
}
} // namespace

TEST (DrumRenderAlloc, PlayingAllVoicesAllocatesAndFreesNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    DrumRack rack;
    loadBusyRack (rack);
    rack.setPlaying (true);
    juce::AudioBuffer<float> seq (2, 512), pads (2, 512);
    // A first block outside the count settles lazily made state.
    rack.renderDrumRack (seq, pads, 512, 48000.0, 120.0);

    long allocations = 0, frees = 0;
    for (int block = 0; block < 400; ++block)
    {
        seq.clear();
        pads.clear();
        // The message thread replaces a sample that is playing.
        if (block == 100)
            rack.setPadSample (3, noise (3000, 2), 48000.0, {}, {});
        const long a = rig::alloc::thisThreadAllocations(), f = rig::alloc::thisThreadFrees();
        {
            const rig::alloc::CountingScope audio;
            if (block % 7 == 0)
                rack.triggerPad (block % 16, 0.8f); // restarts hand the old sound to the tail voice
            rack.renderDrumRack (seq, pads, 512, 48000.0, 120.0);
        }
        allocations += rig::alloc::thisThreadAllocations() - a;
        frees += rig::alloc::thisThreadFrees() - f;
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (seq.getMagnitude (0, 512) + pads.getMagnitude (0, 512), 0.0f);
}

// The audio thread plays blocks at the device's pace while the message thread edits the rack at
// 60 Hz (pad sounds, steps, a sample swapped, the grid, the loop) and a MIDI thread hits and lets
// go of pads: no block waits on a lock, allocates or frees, and none falls silent, since pad 0
// rings through every step.
TEST (DrumRenderAlloc, EditsAtSixtyHertzNeitherBlockNorAllocateNorSilence)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    DrumRack rack;
    rack.setHear (false);
    loadBusyRack (rack);
    rack.setPadSample (0, noise (24000, 2), rate, "ring", {});
    for (int st = 0; st < 16; ++st)
        rack.setStep (0, 0, st, true);
    rack.setPlaying (true);

    std::atomic<bool> done{false};
    struct Tally
    {
        long allocations = 0, frees = 0, locks = 0;
        int blocks = 0, silent = 0;
    } tally;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> seq (2, blockSize), pads (2, blockSize);
            const auto period = std::chrono::microseconds ((long)(1.0e6 * blockSize / rate));
            auto due = std::chrono::steady_clock::now();
            const long a = rig::alloc::thisThreadAllocations(), f = rig::alloc::thisThreadFrees();
            const long l = lockCount::blockingLocks();
            {
                const rig::alloc::CountingScope counted;
                const lockCount::CountingScope locks;
                for (; !done.load(); ++tally.blocks)
                {
                    seq.clear();
                    pads.clear();
                    rack.renderDrumRack (seq, pads, blockSize, rate, 120.0);
                    tally.silent += seq.getMagnitude (0, 0, blockSize) == 0.0f ? 1 : 0;
                    due += period;
                    std::this_thread::sleep_until (due);
                }
            }
            tally.allocations = rig::alloc::thisThreadAllocations() - a;
            tally.frees = rig::alloc::thisThreadFrees() - f;
            tally.locks = lockCount::blockingLocks() - l;
        });
    long midiAllocations = 0, midiLocks = 0;
    std::thread midi (
        [&]
        {
            const long a = rig::alloc::thisThreadAllocations(), l = lockCount::blockingLocks();
            {
                const rig::alloc::CountingScope counted;
                const lockCount::CountingScope locks;
                for (int i = 0; !done.load(); ++i)
                {
                    if (i % 2 == 0)
                        rack.triggerPad (1 + i % 15, 0.7f);
                    else
                        rack.releasePad (1 + (i - 1) % 15);
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }
            }
            midiAllocations = rig::alloc::thisThreadAllocations() - a;
            midiLocks = lockCount::blockingLocks() - l;
        });

    // Two seconds of edits, one every 16.7 ms.
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    for (int i = 0; i < 120; ++i)
    {
        rack.setPadVolume (0, 0.5f + 0.004f * (float)i);
        rack.setStep (2 + i % 6, 0, (i * 5) % 16, (i / 6) % 2 == 0, i % 3);
        auto s = rack.getPadSound (4);
        s.low = 0.01f * (float)(i % 50);
        rack.setPadSound (4, s);
        if (i % 20 == 10)
            rack.setPadSample (5, noise (2000 + i, 1, i), rate, {}, {});
        if (i % 30 == 15)
            rack.setMeterAndGrid (4, 4, i % 60 == 15 ? 8 : 16, false);
        if (i % 40 == 20)
            rack.setLoop (true);
        rack.tick(); // what the audio thread let go is freed here
        next += std::chrono::microseconds (16667);
        std::this_thread::sleep_until (next);
    }
    done = true;
    audio.join();
    midi.join();
    rack.tick();

    EXPECT_GT (tally.blocks, 300);
    EXPECT_EQ (tally.locks, 0) << "blocking locks on the audio thread";
    EXPECT_EQ (tally.allocations, 0) << "allocations on the audio thread";
    EXPECT_EQ (tally.frees, 0) << "frees on the audio thread";
    EXPECT_EQ (tally.silent, 0) << "silent blocks of " << tally.blocks;
    EXPECT_EQ (midiAllocations, 0) << "allocations on the MIDI thread";
    EXPECT_EQ (midiLocks, 0) << "blocking locks on the MIDI thread";
    EXPECT_EQ (rack.getPlayer().getDroppedCommands(), 0);
}
