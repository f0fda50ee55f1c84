#pragma once

#include <cstdint>

namespace platform
{
// The id of this process.
int currentProcessId() noexcept;

// The start time of a process in clock ticks since boot (field 22 of
// /proc/<pid>/stat); 0 when the process does not exist or cannot be read.
// Together with the pid it tells a live process from one whose pid was reused.
std::uint64_t processStartTime (int pid) noexcept;

// True when a process with this id exists now (kill (pid, 0)).
bool processExists (int pid) noexcept;
} // namespace platform
