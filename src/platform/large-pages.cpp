#include "platform/large-pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform
{
void adviseLargePages (void* start, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t huge = std::uintptr_t (2) << 20;
    if (start == nullptr || bytes < 2 * huge)
        return;
    // Only the whole huge pages inside the block, so nothing outside it is touched.
    const auto from = (reinterpret_cast<std::uintptr_t> (start) + huge - 1) & ~(huge - 1);
    const auto to = (reinterpret_cast<std::uintptr_t> (start) + bytes) & ~(huge - 1);
#ifdef MADV_HUGEPAGE
    if (to > from)
        ::madvise (reinterpret_cast<void*> (from), to - from, MADV_HUGEPAGE);
#endif
}
} // namespace platform
