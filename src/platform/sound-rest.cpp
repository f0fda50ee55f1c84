/*
 * Coordinates an output that stops rendering with the threads that need it to play again.
 * Process-wide atomics carry everything: a wake count, one slot for the resting descriptor, a hold
 * flag and two optional timestamps. A caller notes the wake count before deciding to rest and
 * passes it to beginRest, which backs out if the count has moved.
 */
#include "platform/sound-rest.h"

#include <atomic>
#include <time.h>
#include <unistd.h>

namespace platform::soundRest
{
namespace
{
std::atomic<uint64_t> wakes{0}, rests{0};
std::atomic<int> restingFd{-1};
std::atomic<bool> held{false};
std::atomic<bool> dating{false};
std::atomic<int64_t> queuedAt{0}, takenAt{0};

int64_t nowNs() noexcept
{
    timespec t{};
    ::clock_gettime (CLOCK_MONOTONIC, &t); // read only while a press is dated
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}
} // namespace

void wake() noexcept
{
    // Counted before the look at the resting device, which counts after offering its fd: one of
    // the two sees the other (both sequentially consistent).
    wakes.fetch_add (1);
    if (dating.load (std::memory_order_relaxed))
    {
        int64_t none = 0;
        // Only the first wake after a reset is dated, since the exchange succeeds only while the
        // date is 0.
        queuedAt.compare_exchange_strong (none, nowNs());
    }
    if (const auto fd = restingFd.load(); fd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one)); // a non-blocking eventfd
    }
}

void holdAwake() noexcept
{
    if (!held.load (std::memory_order_relaxed))
        held.store (true, std::memory_order_relaxed);
}

bool takeHold() noexcept
{
    // Reading and clearing in one step means each hold is taken once.
    return held.exchange (false, std::memory_order_relaxed);
}

uint64_t wakesSoFar() noexcept
{
    return wakes.load();
}

bool beginRest (int fd, uint64_t seenWakes) noexcept
{
    auto none = -1;
    // There is one slot, so a second output cannot rest while another does.
    if (!restingFd.compare_exchange_strong (none, fd))
        return false;
    // If the caller saw 7 wakes and the count is now 8, that wake may have missed the descriptor,
    // so the rest is withdrawn.
    if (wakes.load() != seenWakes)
    {
        endRest (fd);
        return false;
    }
    rests.fetch_add (1);
    return true;
}

void endRest (int fd) noexcept
{
    auto mine = fd;
    // Clears the slot only if it still holds this descriptor.
    restingFd.compare_exchange_strong (mine, -1);
}

uint64_t restsSoFar() noexcept
{
    return rests.load (std::memory_order_relaxed);
}

void datePresses (bool on) noexcept
{
    dating.store (false);
    queuedAt.store (0);
    takenAt.store (0);
    dating.store (on);
}

PressDates pressDates() noexcept
{
    return {queuedAt.load(), takenAt.load()};
}

void dateBlock() noexcept
{
    // Dates just the first block after the dated wake; later ones leave it unchanged.
    if (!dating.load (std::memory_order_relaxed) || queuedAt.load() == 0 ||
        takenAt.load (std::memory_order_relaxed) != 0)
        return;
    takenAt.store (nowNs());
}
} // namespace platform::soundRest
