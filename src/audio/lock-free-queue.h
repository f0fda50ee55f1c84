#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A bounded queue of plain values that any number of threads write (the message thread, the MIDI
// input thread) and one thread reads (the audio thread). Neither side waits or allocates: a full
// queue refuses the write, and a write still being made is seen by the reader on its next pop.
template <typename T, std::size_t Capacity> class LockFreeQueue
{
    static_assert ((Capacity & (Capacity - 1)) == 0 && Capacity >= 2, "the capacity is a power of two");
    static_assert (std::is_trivially_copyable_v<T>, "values are copied as they are");

public:
    LockFreeQueue() noexcept
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    // Any thread: false when the queue is full.
    bool push (const T& value) noexcept
    {
        auto position = writePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & (Capacity - 1)];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto lead = (std::intptr_t)sequence - (std::intptr_t)position;
            if (lead == 0)
            {
                if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.value = value;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
                return false;
            else
                position = writePosition.load (std::memory_order_relaxed);
        }
    }

    // The reading thread only: false when nothing (finished) waits.
    bool pop (T& value) noexcept
    {
        auto& cell = cells[readPosition & (Capacity - 1)];
        if (cell.sequence.load (std::memory_order_acquire) != readPosition + 1)
            return false;
        value = cell.value;
        cell.sequence.store (readPosition + Capacity, std::memory_order_release);
        ++readPosition;
        return true;
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };
    std::array<Cell, Capacity> cells;
    alignas (64) std::atomic<std::size_t> writePosition{0};
    alignas (64) std::size_t readPosition = 0;
};
