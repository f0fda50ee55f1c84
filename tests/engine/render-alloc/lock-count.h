#pragma once

// Counts the blocking lock calls (pthread mutex lock and timed lock, read-write lock, condition
// wait) a flagged thread makes: juce::CriticalSection, std::mutex and the like all end in one of
// them, while a single try of a spin lock or a mutex does not. The calls are replaced in this
// test program only.
namespace lockCount
{
// Flags the calling thread while it lives.
class CountingScope
{
public:
    CountingScope() noexcept;
    ~CountingScope();
    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;
};

// Blocking lock calls made on flagged threads since the program started.
long blockingLocks() noexcept;
} // namespace lockCount
