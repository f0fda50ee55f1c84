// Compiled into every test program: the process starts the way Tundrel's own
// process does, so a peer that goes away (a closed socket, a child's pipe, the
// display connection) fails the write with EPIPE instead of killing the test,
// and an X request about a window that has just gone (a popup menu closing) is
// let pass, as the program lets it pass, instead of ending the test. Every sox a
// test starts runs repeatable (-R): otherwise sox seeds its noise and its dither
// from the clock, and a fixture it makes would differ on every run.
//
// The run's display is held open for the life of the process: an X server started without
// -noreset (as xvfb-run starts one) resets when its last client leaves, between two tests, and
// refuses connections meanwhile. So the first connection is retried while the server's socket is
// there, and a server this process holds never resets under its test (nor drops the atoms it
// interned) while the program and its page host connect.
#include "platform/page-host-x11.h"
#include "platform/x11-atoms.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// The local server's socket for a DISPLAY of the form ":N" or ":N.S"; empty for any other.
std::string localDisplaySocket (const char* display)
{
    const std::string name = display != nullptr ? display : "";
    if (name.size() < 2 || name[0] != ':')
        return {};
    return "/tmp/.X11-unix/X" +
           name.substr (1, name.find ('.') == std::string::npos ? std::string::npos : name.find ('.') - 1);
}

Display* const heldDisplay = []() -> Display*
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return nullptr;
    const auto socket = localDisplaySocket (name);
    struct stat info
    {
    };
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        if (socket.empty() || ::stat (socket.c_str(), &info) != 0)
            return nullptr; // no server there to wait for
        ::usleep (100 * 1000);
    }
    return nullptr;
}();

// JUCE reads the window manager's atoms once, when it first opens the display, and only those
// that exist by then: on a fresh server without a window manager none do, and the first window
// of a program that no other program came before sets a property named by none (BadAtom). They
// are made here, before JUCE looks.
const bool windowManagerAtomsMade = []
{
    if (heldDisplay != nullptr)
        platform::internWindowManagerAtoms();
    return true;
}();
} // namespace
