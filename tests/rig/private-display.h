#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rig
{
// An X server of this test process's own, started by the first one made and kept until the
// process ends; DISPLAY names it from then on. A test that moves the display's own pointer (where
// the toolkit looks for hover and for the window under a press) cannot share a screen with other
// test processes that move it too. Without a display, or when Xvfb cannot start, DISPLAY stays.
struct PrivateDisplay
{
    PrivateDisplay()
    {
        if (std::getenv ("DISPLAY") != nullptr)
            static Server server;
    }

private:
    struct Server
    {
        Server()
        {
            int fds[2];
            if (pipe (fds) != 0)
                return;
            const auto fd = std::to_string (fds[1]);
            const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                                  "1920x1200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
            // The server ends with this process however it ends: one left behind by a test that
            // crashed would hold the test's output open, and the run would wait on it for good.
            const pid_t parent = getpid();
            pid = fork();
            if (pid == 0)
            {
                prctl (PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != parent)
                    _exit (127);
                close (fds[0]);
                execvp ("Xvfb", const_cast<char**> (argv));
                _exit (127);
            }
            close (fds[1]);
            std::string number;
            char c = 0;
            while (pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
                number += c;
            close (fds[0]);
            if (!number.empty())
                setenv ("DISPLAY", (":" + number).c_str(), 1);
        }

        ~Server()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }

        pid_t pid = -1;
    };
};
} // namespace rig
