#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace platform
{
// What a playback stream did when, on the steady clock, for a benchmark that asks which thread a
// gap in the sound waited for: the server's requests and underruns, the blocks rendered for them
// and the writes that answered them (all on the server's loop thread), and the wakes after a rest.
// Made before the stream runs; once it is full, later events are not kept.
struct PlaybackTrace
{
    enum Kind : int32_t
    {
        asked,     // the server asked for `frames` in all
        fed,       // the server was given `frames`, and still had room for `wanted`
        woke,      // a resting output woke
        rendered,  // a block of `frames` was rendered
        underflow, // the server ran out of sound
    };
    struct Event
    {
        int64_t ns = 0;
        Kind kind = asked;
        int32_t frames = 0, wanted = 0;
    };

    explicit PlaybackTrace (size_t capacity) : events (capacity) {}
    void add (Kind kind, int frames, int wanted = 0) noexcept; // any thread
    size_t size() const noexcept { return std::min (used.load(), events.size()); }

    std::vector<Event> events;
    std::atomic<size_t> used{0};
};
} // namespace platform
