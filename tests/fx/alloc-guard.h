#pragma once

#include "rig/alloc/counting-allocator.h"

#include <cstddef>

// The fx test program's view of the rig's counting allocator: operator new calls made on a
// thread while it is flagged as the audio thread.
namespace allocGuard
{
// Flags the calling thread as the audio thread for the scope's lifetime.
using AudioThreadScope = rig::alloc::CountingScope;

// Allocations seen on flagged threads since the program started.
inline std::size_t audioThreadAllocations() noexcept
{
    return (std::size_t)rig::alloc::allocations();
}
} // namespace allocGuard
