#pragma once

#include <cstddef>

// Counts operator new calls made on a thread while it is flagged as the audio thread.
// Replaces the global allocation functions of the fx test program.
namespace allocGuard
{
// Flags the calling thread as the audio thread for the scope's lifetime.
class AudioThreadScope
{
public:
    AudioThreadScope() noexcept;
    ~AudioThreadScope();
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

// Allocations seen on flagged threads since the program started.
std::size_t audioThreadAllocations() noexcept;
} // namespace allocGuard
