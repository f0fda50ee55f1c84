#include "platform/process-info.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
int currentProcessId() noexcept
{
    return static_cast<int> (::getpid());
}

std::uint64_t processStartTime (int pid) noexcept
{
    if (pid <= 0)
        return 0;

    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%d/stat", pid);
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;

    char buffer[1024];
    const auto got = ::read (fd, buffer, sizeof (buffer) - 1);
    ::close (fd);
    if (got <= 0)
        return 0;
    buffer[got] = 0;

    // The command name (field 2) is in parentheses and may itself hold spaces
    // or parentheses, so count fields from the last ')'.
    const char* p = std::strrchr (buffer, ')');
    if (p == nullptr)
        return 0;
    ++p;

    int field = 2;
    while (*p != 0 && field < 22)
    {
        while (*p == ' ')
            ++p;
        ++field;
        if (field == 22)
            break;
        while (*p != 0 && *p != ' ')
            ++p;
    }

    if (field != 22)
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
    return ::kill (pid, 0) == 0 || errno == EPERM;
}
} // namespace platform
