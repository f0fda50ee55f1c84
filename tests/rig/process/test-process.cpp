// Compiled into every test program: the process starts the way Tundrel's own
// process does, so a peer that goes away (a closed socket, a child's pipe, the
// display connection) fails the write with EPIPE instead of killing the test,
// and an X request about a window that has just gone (a popup menu closing) is
// let pass, as the program lets it pass, instead of ending the test. Every sox a
// test starts runs repeatable (-R): otherwise sox seeds its noise and its dither
// from the clock, and a fixture it makes would differ on every run.
#include "platform/page-host-x11.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace
{
const bool sigpipeIgnored = [] { return std::signal (SIGPIPE, SIG_IGN) != SIG_ERR; }();
const bool soxRepeatable = []
{
    const char* given = std::getenv ("SOX_OPTS");
    const std::string options = given != nullptr ? std::string (given) + " -R" : std::string ("-R");
    return ::setenv ("SOX_OPTS", options.c_str(), 1) == 0;
}();
const bool vanishedWindowsTolerated = []
{
    platform::tolerateVanishedWindows();
    return true;
}();
} // namespace
