#pragma once

#include "app/shared-audio.h"

#include <juce_core/juce_core.h>

#include <array>

// Where the audio thread leaves the shared buffers it stops using, so that the last reference
// is always dropped on the message thread. Single producer (audio thread), single consumer.
class BufferRetireQueue
{
public:
    static constexpr int capacity = 64;

    // Audio thread: moves the reference in (no allocation) and leaves `buffer` empty. When the
    // queue is full nothing moves and it returns false: the caller keeps its reference and
    // tries again in a later block.
    bool retire (SharedAudioBuffer& buffer) noexcept;

    // Message thread: drops every retired reference; returns how many were dropped.
    int drain();

    int pending() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo{capacity};
    std::array<SharedAudioBuffer, capacity> slots;
};
