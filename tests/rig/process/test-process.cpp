// Compiled into every test program: the process starts the way Tundrel's own
// process does, so a peer that goes away (a closed socket, a child's pipe, the
// display connection) fails the write with EPIPE instead of killing the test,
// and an X request about a window that has just gone (a popup menu closing) is
// let pass, as the program lets it pass, instead of ending the test.
#include "platform/page-host-x11.h"

#include <csignal>

namespace
{
const bool sigpipeIgnored = [] { return std::signal (SIGPIPE, SIG_IGN) != SIG_ERR; }();
const bool vanishedWindowsTolerated = []
{
    platform::tolerateVanishedWindows();
    return true;
}();
} // namespace
