#include "platform/sound-rest.h"

#include <atomic>
#include <unistd.h>

namespace platform::soundRest
{
namespace
{
std::atomic<uint64_t> wakes{0}, rests{0};
std::atomic<int> restingFd{-1};
std::atomic<bool> held{false};
} // namespace

void wake() noexcept
{
    // Counted before the look at the resting device, which counts after offering its fd: one of
    // the two sees the other (both sequentially consistent).
    wakes.fetch_add (1);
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
    return held.exchange (false, std::memory_order_relaxed);
}

uint64_t wakesSoFar() noexcept
{
    return wakes.load();
}

bool beginRest (int fd, uint64_t seenWakes) noexcept
{
    auto none = -1;
    if (!restingFd.compare_exchange_strong (none, fd))
        return false;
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
    restingFd.compare_exchange_strong (mine, -1);
}

uint64_t restsSoFar() noexcept
{
    return rests.load (std::memory_order_relaxed);
}
} // namespace platform::soundRest
