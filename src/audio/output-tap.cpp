/*
 * Measures one callback at a time and queues its output and its measurements for a reader.
 * beginBlock keeps the start readings in members and endBlock turns them into differences, so the
 * two must run as a pair on the same thread. Frames and block records go into separate rings,
 * which can fill up and drop independently.
 */
#include "audio/output-tap.h"

#include <sys/resource.h>
#include <time.h>

namespace
{
int64_t nowNs (clockid_t clock) noexcept
{
    timespec t{};
    ::clock_gettime (clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
} // namespace

OutputTap::OutputTap (int frameCapacity, int blockCapacity)
    : frames (frameCapacity), blockFifo (blockCapacity), blockMemory ((size_t)blockCapacity * sizeof (Block)),
      blocks (static_cast<Block*> (blockMemory.get()))
{
}

void OutputTap::beginBlock() noexcept
{
    rusage usage{};
    ::getrusage (RUSAGE_THREAD, &usage);
    waitsAtStart = usage.ru_nvcsw;
    preemptionsAtStart = usage.ru_nivcsw;
    faultsAtStart = usage.ru_majflt;
    minorFaultsAtStart = usage.ru_minflt;
    current.startNs = nowNs (CLOCK_MONOTONIC);
    current.cpuNs = nowNs (CLOCK_THREAD_CPUTIME_ID);
}

void OutputTap::endBlock (const float* const* outputs, int numOutputs, int numFrames) noexcept
{
    // The clocks are read in the reverse order of beginBlock, so the CPU span lies inside the wall
    // span and neither includes the getrusage calls.
    const auto cpuEnd = nowNs (CLOCK_THREAD_CPUTIME_ID);
    const auto wallEnd = nowNs (CLOCK_MONOTONIC);
    rusage usage{};
    ::getrusage (RUSAGE_THREAD, &usage);

    // The count includes dropped frames: when 100 of 128 frames fit in the ring, the next block
    // still starts 128 later.
    current.firstFrame = framesTapped.load (std::memory_order_relaxed);
    current.frames = juce::jmax (0, numFrames);
    current.wallNs = wallEnd - current.startNs;
    current.cpuNs = cpuEnd - current.cpuNs;
    current.waits = usage.ru_nvcsw - waitsAtStart;
    current.preemptions = usage.ru_nivcsw - preemptionsAtStart;
    current.pageFaults = usage.ru_majflt - faultsAtStart;
    current.minorFaults = usage.ru_minflt - minorFaultsAtStart;
    if (current.waits > 0)
        (current.pageFaults > 0 ? pagedBlocks : waitedBlocks).fetch_add (1);

    const auto channels = outputs != nullptr ? juce::jlimit (0, TakeRing::numChannels, numOutputs) : 0;
    const auto written = frames.write (outputs, channels, current.frames);
    framesDropped.fetch_add (current.frames - written);
    framesTapped.fetch_add (current.frames);

    const auto scope = blockFifo.write (1);
    // The slot becomes readable when scope is destroyed at the end of the function, after this
    // copy. A full ring gives an empty first span, and the record is dropped.
    if (scope.blockSize1 > 0)
        blocks[scope.startIndex1] = current;
    else
        blocksDropped.fetch_add (1);
    blocksTapped.fetch_add (1);
}

int OutputTap::readBlocks (Block* dest, int maxBlocks) noexcept
{
    const auto scope = blockFifo.read (maxBlocks);
    int n = 0;
    scope.forEach ([&] (int index) { dest[n++] = blocks[index]; });
    return n;
}
