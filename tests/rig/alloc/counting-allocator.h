#pragma once

// The counting allocator of the test programs that check a thread allocates nothing. A program
// that links it (the tundrel_counting_allocator object library) has every global operator new and
// delete replaced, so it must be a test program of its own.
namespace rig::alloc
{
// Flags the calling thread while it lives (scopes nest): its allocations and frees are counted.
class CountingScope
{
public:
    CountingScope() noexcept;
    ~CountingScope();
    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;
};

// Allocations and frees (of non-null pointers) made on flagged threads since the program started.
long allocations() noexcept;
long frees() noexcept;
// The same, counted for the calling thread only.
long thisThreadAllocations() noexcept;
long thisThreadFrees() noexcept;
} // namespace rig::alloc
