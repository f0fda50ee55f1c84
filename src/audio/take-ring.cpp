/*
 * Moves float frames from one writer to one reader through two atomic positions, without locks.
 * Each side works out its one or two runs, copies, and then commits by moving its own position,
 * which is what the other side sees. write and read do these steps in one call; code that uses the
 * runs directly must keep the same order and commit the count it copied.
 */
#include "audio/take-ring.h"

void TakeRing::allocate (int capacityFrames)
{
    // With one frame always empty, 2 is the smallest capacity that can hold anything.
    capacity = juce::jmax (2, capacityFrames);
    memory = std::make_unique<ResidentBlock> ((size_t)numChannels * (size_t)capacity * sizeof (float));
    float* channels[numChannels];
    // The channels lie one after the other in the block: channel 1 starts capacity floats after
    // channel 0.
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = static_cast<float*> (memory->get()) + (size_t)ch * (size_t)capacity;
    buffer.setDataToReferTo (channels, numChannels, capacity);
    clear();
}

int TakeRing::getFill() const noexcept
{
    auto fill = writePosition.load (std::memory_order_acquire) - readPosition.load (std::memory_order_acquire);
    // The write position may have wrapped while the read position has not: with capacity 10, write
    // 2 and read 7, the difference is -5 and the fill 5.
    return fill < 0 ? fill + capacity : fill;
}

void TakeRing::clear() noexcept
{
    readPosition.store (0, std::memory_order_release);
    writePosition.store (0, std::memory_order_release);
}

// With capacity 10, position 8 and count 5, the first run is frames 8 and 9 and the second frames
// 0 to 2. The second count is 0 when nothing wraps.
void TakeRing::splitRuns (int position, int count, Run& first, Run& second) const noexcept
{
    first.start = position;
    first.count = juce::jmin (count, capacity - position);
    second.start = 0;
    second.count = count - first.count;
}

// Does not check the space: count must not exceed getFreeSpace(), or the runs cover frames still
// unread. The relaxed load is enough because the writer alone moves this position while both sides
// run.
void TakeRing::writeRuns (int count, Run& first, Run& second) const noexcept
{
    splitRuns (writePosition.load (std::memory_order_relaxed), count, first, second);
}

void TakeRing::commitWrite (int count) noexcept
{
    // The release store pairs with the acquire load in getFill, so a reader that sees the new
    // position also sees the samples.
    writePosition.store ((writePosition.load (std::memory_order_relaxed) + count) % capacity,
                         std::memory_order_release);
}

void TakeRing::readRuns (int count, Run& first, Run& second) const noexcept
{
    splitRuns (readPosition.load (std::memory_order_relaxed), count, first, second);
}

void TakeRing::commitRead (int count) noexcept
{
    // Moved only after the copy, since the writer may overwrite these frames as soon as it sees
    // the new position.
    readPosition.store ((readPosition.load (std::memory_order_relaxed) + count) % capacity, std::memory_order_release);
}

int TakeRing::write (const float* const* channels, int numSourceChannels, int numFrames) noexcept
{
    if (channels == nullptr || numFrames < 1)
        return 0;

    const auto count = juce::jmin (numFrames, getFreeSpace());
    if (count < 1)
        return 0;

    Run runs[2];
    writeRuns (count, runs[0], runs[1]);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A mono block fills both channels.
        const float* source = numSourceChannels > 0 ? channels[juce::jmin (ch, numSourceChannels - 1)] : nullptr;
        auto offset = 0;
        for (auto& run : runs)
        {
            if (run.count < 1)
                continue;
            auto* dest = buffer.getWritePointer (ch, run.start);
            if (source != nullptr)
                juce::FloatVectorOperations::copy (dest, source + offset, run.count);
            else
                juce::FloatVectorOperations::clear (dest, run.count);
            offset += run.count;
        }
    }
    commitWrite (count);
    return count;
}

int TakeRing::read (juce::AudioBuffer<float>& dest, int count) noexcept
{
    // A short dest limits the count too, so the rest stays in the ring. Samples of dest past the
    // returned count are left as they were.
    count = juce::jmin (count, getFill(), dest.getNumSamples());
    if (count < 1)
        return 0;

    Run runs[2];
    readRuns (count, runs[0], runs[1]);
    for (int ch = 0; ch < juce::jmin (numChannels, dest.getNumChannels()); ++ch)
    {
        auto offset = 0;
        for (auto& run : runs)
        {
            if (run.count > 0)
                dest.copyFrom (ch, offset, buffer, ch, run.start, run.count);
            offset += run.count;
        }
    }
    commitRead (count);
    return count;
}
