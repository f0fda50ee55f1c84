// Compiled into every test program: the process starts the way Tundrel's own
// process does, so a peer that goes away (a closed socket, a child's pipe, the
// display connection) fails the write with EPIPE instead of killing the test.
#include <csignal>

namespace
{
const bool sigpipeIgnored = [] { return std::signal (SIGPIPE, SIG_IGN) != SIG_ERR; }();
} // namespace
