#pragma once

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addclose (&actions, fds[0]);
            const auto fd = std::to_string (fds[1]);
            const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                                  "1920x1200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
            if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy (&actions);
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
