#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

// A bounded queue of plain values that any number of threads push into and one thread takes
// from, neither ever waiting, locking or allocating. Each slot carries a sequence number: a
// pusher claims a slot by one compare-and-swap on the tail and hands it over by storing the
// slot's next sequence; the taker reads only slots whose sequence says they are whole. A full
// queue refuses the push. A pusher stopped between its claim and its hand-over holds back the
// values after it until it runs again; the taker sees an empty queue meanwhile, never a torn value.
template <typename T, int capacity> class CommandQueue
{
    static_assert (capacity > 1 && (capacity & (capacity - 1)) == 0, "a power of two");
    static_assert (std::is_trivially_copyable_v<T>, "values are copied byte for byte");

public:
    CommandQueue() noexcept
    {
        for (size_t i = 0; i < (size_t)capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    // Any thread: false, changing nothing, when the queue is full.
    bool push (const T& value) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & mask];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto lead = (std::ptrdiff_t) (sequence - position);
            if (lead == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.value = value;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (lead < 0)
                return false;
            else
                position = tail.load (std::memory_order_relaxed);
        }
    }

    // The taking thread only: false when nothing whole waits.
    bool pop (T& out) noexcept
    {
        auto& cell = cells[head & mask];
        if (cell.sequence.load (std::memory_order_acquire) != head + 1)
            return false;
        out = cell.value;
        cell.sequence.store (head + (size_t)capacity, std::memory_order_release);
        ++head;
        return true;
    }

private:
    static constexpr size_t mask = (size_t)capacity - 1;
    struct Cell
    {
        std::atomic<size_t> sequence{0};
        T value{};
    };
    std::array<Cell, (size_t)capacity> cells;
    alignas (64) std::atomic<size_t> tail{0};
    alignas (64) size_t head = 0; // the taker's own
};
