#pragma once

#include "audio/resident-block.h"
#include "audio/take-ring.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

// A tap between the device callback and the device, for tests: the frames the callback hands
// the device (its first two channels) on the program's own clock, and for each block whether
// the audio thread gave up the processor of its own accord inside the callback, which only a
// wait does (a lock, a sleep, a read). Preemption by a busy machine is counted apart. The
// audio thread writes into lock-free rings that one reader empties; nothing is allocated
// after construction, and a callback without a tap reads no clock.
class OutputTap
{
public:
    struct Block
    {
        int64_t firstFrame = 0; // frames tapped before this block
        int frames = 0;
        int64_t startNs = 0; // CLOCK_MONOTONIC when the callback began
        int64_t wallNs = 0, cpuNs = 0;
        long waits = 0;       // voluntary context switches in the callback
        long preemptions = 0; // involuntary ones: the machine, not the program
        long pageFaults = 0;  // major faults: a wait on the disk that paging, not our code, caused
        long minorFaults = 0; // pages first touched (the kernel may reclaim memory to find one)
    };

    static_assert (std::is_trivially_copyable_v<Block>, "blocks live in zeroed memory");

    // Message thread.
    OutputTap (int frameCapacity, int blockCapacity);

    // Audio thread, around one callback.
    void beginBlock() noexcept;
    void endBlock (const float* const* outputs, int numOutputs, int numFrames) noexcept;

    // The one reader: takes what the audio thread wrote since the last call.
    int readFrames (juce::AudioBuffer<float>& dest, int maxFrames) noexcept { return frames.read (dest, maxFrames); }
    int readBlocks (Block* dest, int maxBlocks) noexcept;

    // Any thread.
    int64_t getFramesTapped() const noexcept { return framesTapped.load(); }
    int64_t getFramesDropped() const noexcept { return framesDropped.load(); }
    int getBlocksTapped() const noexcept { return blocksTapped.load(); }
    int getBlocksDropped() const noexcept { return blocksDropped.load(); }
    // Blocks whose callback waited with no major page fault in it: the program's own waits.
    int getWaitedBlocks() const noexcept { return waitedBlocks.load(); }
    int getPagedBlocks() const noexcept { return pagedBlocks.load(); }

private:
    TakeRing frames;
    juce::AbstractFifo blockFifo;
    ResidentBlock blockMemory; // zeroed: every block as a default one
    Block* const blocks;
    Block current;
    long waitsAtStart = 0, preemptionsAtStart = 0, faultsAtStart = 0, minorFaultsAtStart = 0;
    std::atomic<int64_t> framesTapped{0}, framesDropped{0};
    std::atomic<int> blocksTapped{0}, blocksDropped{0}, waitedBlocks{0}, pagedBlocks{0};
};
