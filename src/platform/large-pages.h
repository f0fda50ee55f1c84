#pragma once

#include <cstddef>

namespace platform
{
// Asks the kernel to back a large, not yet touched block with huge pages, so that filling it
// takes a few page faults instead of one per 4 KiB. Blocks under 4 MiB are left alone; the
// call only advises and changes no byte.
void adviseLargePages (void* start, std::size_t bytes) noexcept;
} // namespace platform
