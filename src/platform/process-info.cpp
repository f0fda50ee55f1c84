/*
 * Answers process questions from the system itself: the numbered folders in /proc, a signal 0
 * probe, the affinity mask and sysconf. Start time and zombie state both come from the stat line,
 * which one helper reads and another steps through field by field. The identity check builds on
 * the existence check and the start time. Nothing is cached, so an answer holds only for the
 * moment of the call.
 */
#include "platform/process-info.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace platform
{
namespace
{
// Reads /proc/<pid>/stat and points at the text after the command name,
// which is in parentheses and may itself hold spaces or parentheses.
bool readStatFields (int pid, char* buffer, size_t size, const char*& afterName) noexcept
{
    if (pid <= 0)
        return false;

    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    const auto got = ::read (fd, buffer, size - 1);
    ::close (fd);
    if (got <= 0)
        return false;
    buffer[got] = 0;

    const char* p = std::strrchr (buffer, ')');
    if (p == nullptr)
        return false;
    afterName = p + 1;
    return true;
}

// Field number n (3 and up) of the stat line, counted from the text after the name.
const char* statField (const char* afterName, int wanted) noexcept
{
    // Numbering starts at 3 because the pid and the name are already behind. With " S 1 42", field
    // 3 points at "S" and field 5 at "42"; asking for field 6 gives null.
    const char* p = afterName;
    for (int field = 3;; ++field)
    {
        while (*p == ' ')
            ++p;
        if (*p == 0)
            return nullptr;
        if (field == wanted)
            return p;
        while (*p != 0 && *p != ' ')
            ++p;
    }
}
} // namespace

int currentProcessId() noexcept
{
    return static_cast<int> (::getpid());
}

std::uint64_t processStartTime (int pid) noexcept
{
    char buffer[1024];
    const char* rest = nullptr;
    if (!readStatFields (pid, buffer, sizeof (buffer), rest))
        return 0;

    const char* p = statField (rest, 22);
    if (p == nullptr)
        return 0;

    std::uint64_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + static_cast<std::uint64_t> (*p++ - '0');
    return value;
}

bool processExists (int pid) noexcept
{
    if (pid <= 0)
        return false;
    // EPERM means the process exists but belongs to someone we may not signal.
    if (!(::kill (pid, 0) == 0 || errno == EPERM))
        return false;

    // A zombie has ended; only its parent has not collected it yet.
    char buffer[1024];
    const char* rest = nullptr;
    if (readStatFields (pid, buffer, sizeof (buffer), rest))
        if (const char* state = statField (rest, 3))
            return *state != 'Z' && *state != 'X';
    return true;
}

bool isSameProcessRunning (int pid, std::uint64_t startTime) noexcept
{
    if (!processExists (pid))
        return false;
    if (startTime == 0)
        return true;
    const auto actual = processStartTime (pid);
    // An unreadable start time (0) counts as a match, since existence was already shown above.
    return actual == 0 || actual == startTime;
}

int usableCores() noexcept
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return std::max (1, CPU_COUNT (&allowed));
    // hardware_concurrency may return 0 when it does not know, hence the lower bound.
    return std::max (1, (int)std::thread::hardware_concurrency());
}

std::uint64_t totalPhysicalMemoryBytes() noexcept
{
    const long pages = ::sysconf (_SC_PHYS_PAGES);
    const long pageSize = ::sysconf (_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t> (pages) * static_cast<std::uint64_t> (pageSize);
}
} // namespace platform
