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

// True when a process with this id exists now (kill (pid, 0)) and has not
// already exited and waits only to be reaped.
bool processExists (int pid) noexcept;

// True when the process exists and, where startTime is not 0 and the system
// tells the process's start time, started at that time.
bool isSameProcessRunning (int pid, std::uint64_t startTime) noexcept;

// How many cores this process may run on (its affinity mask), at least 1: what a pool or a writer
// sizes its threads by, where the machine's count would overcommit a process pinned to fewer.
int usableCores() noexcept;

// The total physical memory in bytes; 0 when unknown.
std::uint64_t totalPhysicalMemoryBytes() noexcept;
} // namespace platform
