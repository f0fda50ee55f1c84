#include "platform/crash-handler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// A quit signal sets the flag and makes the wake-up descriptor readable, so the message loop
// needs no poll to notice it. Run in a child: the handler stays installed in its process.
TEST (QuitRequest, SignalWakesTheDescriptor)
{
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        platform::installQuitRequestHandler();
        const int fd = platform::quitRequestFd();
        if (fd < 0 || platform::quitWasRequested())
            ::_exit (2);
        pollfd idle{fd, POLLIN, 0};
        if (::poll (&idle, 1, 50) != 0)
            ::_exit (3); // readable before any signal
        ::raise (SIGTERM);
        pollfd woken{fd, POLLIN, 0};
        if (::poll (&woken, 1, 2000) != 1 || !platform::quitWasRequested())
            ::_exit (4);
        ::_exit (0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the signal ended the process instead of setting the flag";
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
