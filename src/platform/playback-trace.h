#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace platform
{
// What a playback stream did when, on the steady clock, for a benchmark that asks which thread a
// gap in the sound waited for: the server's requests and underruns (loop thread), the ring fed to
// the server (loop thread), and the render thread's wake-ups and blocks. Made before the stream
// runs; once it is full, later events are not kept.
struct PlaybackTrace
{
    enum Kind : int32_t
    {
        asked,     // the server asked for `frames` in all; `ready` frames were in the ring
        fed,       // the loop thread gave the server `frames` from the ring, `ready` left in it, and
                   // the server still wanted `wanted`
        woke,      // the render thread woke, `ready` frames in the ring
        rendered,  // the render thread put a block of `frames` in the ring, `ready` in it now
        underflow, // the server ran out of sound
    };
    struct Event
    {
        int64_t ns = 0;
        Kind kind = asked;
        int32_t frames = 0, ready = 0, wanted = 0;
    };

    explicit PlaybackTrace (size_t capacity) : events (capacity) {}
    void add (Kind kind, int frames, int ready, int wanted = 0) noexcept; // any thread
    size_t size() const noexcept { return std::min (used.load(), events.size()); }

    std::vector<Event> events;
    std::atomic<size_t> used{0};
};
} // namespace platform
