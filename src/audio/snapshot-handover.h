#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

// One immutable value that the message thread publishes and one reader thread (the audio
// thread) takes with one atomic exchange. The reader never waits, allocates or frees: the
// snapshot it lets go is parked in a ring that the message thread empties on its next publish or
// collect. While the ring is full the reader keeps the snapshot it has, never nothing.
template <typename T> class SnapshotHandover
{
public:
    static constexpr int retireCapacity = 8;

    SnapshotHandover() = default;
    // Frees everything: the reader must have stopped reading.
    ~SnapshotHandover()
    {
        delete pending.exchange (nullptr);
        delete held;
        collect();
    }

    // Message thread: `next` becomes what the reader takes at its next acquire. A snapshot
    // published before and not taken yet is freed here; the reader never saw it.
    void publish (std::unique_ptr<const T> next)
    {
        collect();
        delete pending.exchange (next.release(), std::memory_order_acq_rel);
    }

    // Message thread: frees the snapshots the reader let go; returns how many.
    int collect()
    {
        const auto scope = retired.read (retired.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            freeSlot (scope.startIndex1 + i);
        for (int i = 0; i < scope.blockSize2; ++i)
            freeSlot (scope.startIndex2 + i);
        return scope.blockSize1 + scope.blockSize2;
    }

    // Reader thread: the newest published snapshot, or nullptr before the first. Valid until
    // the reader's next acquire.
    const T* acquire() noexcept
    {
        if (pending.load (std::memory_order_relaxed) == nullptr)
            return held;
        if (held != nullptr && retired.getFreeSpace() < 1)
            return held; // the message thread has not collected yet: keep the last one
        if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
        {
            if (held != nullptr)
            {
                const auto scope = retired.write (1);
                slots[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = held;
            }
            held = next;
        }
        return held;
    }

    // Reader thread: what the last acquire returned.
    const T* current() const noexcept { return held; }

    // Either thread: snapshots let go and not freed yet (for tests and diagnostics).
    int waitingToBeFreed() const noexcept { return retired.getNumReady(); }

private:
    void freeSlot (int index)
    {
        delete slots[(size_t)index];
        slots[(size_t)index] = nullptr;
    }

    std::atomic<const T*> pending{nullptr};
    const T* held = nullptr; // the reader's own
    juce::AbstractFifo retired{retireCapacity + 1};
    std::array<const T*, (size_t)retireCapacity + 1> slots{};

    JUCE_DECLARE_NON_COPYABLE (SnapshotHandover)
};
