#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/resident-block.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A two-channel single-writer, single-reader ring of float frames. One frame always
// stays empty, so it holds at most capacity - 1 frames. The writer publishes frames by
// storing the write position after copying; the reader frees space by storing the read
// position after reading. Reads and writes never allocate; allocate() is message thread.
class TakeRing
{
public:
    static constexpr int numChannels = 2;

    explicit TakeRing (int capacityFrames = 192000) { allocate (capacityFrames); }

    // Message thread, while neither side runs: sets the capacity and empties the ring.
    void allocate (int capacityFrames);

    int getCapacity() const noexcept { return capacity; }
    int getFill() const noexcept;
    int getFreeSpace() const noexcept { return capacity - 1 - getFill(); }

    // Either side, only while the other does not run: both positions to 0.
    void clear() noexcept;

    // A contiguous part of the ring: frames start .. start + count - 1 of the buffer.
    struct Run
    {
        int start = 0, count = 0;
    };

    // Writer side: the one or two runs where the next count frames go.
    void writeRuns (int count, Run& first, Run& second) const noexcept;
    void commitWrite (int count) noexcept;

    // Reader side: the one or two runs holding the next count frames.
    void readRuns (int count, Run& first, Run& second) const noexcept;
    void commitRead (int count) noexcept;

    float* getChannel (int channel) noexcept { return buffer.getWritePointer (channel); }
    const float* getReadChannel (int channel) const noexcept { return buffer.getReadPointer (channel); }

    // Writer side (audio or capture thread): copies up to the free space, silence for
    // a null channel; the frames that do not fit are dropped. Returns frames written.
    int write (const float* const* channels, int numSourceChannels, int numFrames) noexcept;

    // Reader side: copies up to count frames into dest (two channels) and frees them.
    int read (juce::AudioBuffer<float>& dest, int count) noexcept;

private:
    void splitRuns (int position, int count, Run& first, Run& second) const noexcept;

    int capacity = 0;
    std::atomic<std::int32_t> readPosition{0};
    std::atomic<std::int32_t> writePosition{0};
    std::unique_ptr<ResidentBlock> memory; // the writer may be the audio thread
    juce::AudioBuffer<float> buffer;       // refers to memory
};
