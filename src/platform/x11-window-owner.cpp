// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-window-owner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

namespace platform
{
namespace
{
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

// One connection of our own, opened at the first call and kept: opening one for each call cost
// a connection's set-up per window at every focus change. Errors of a call (a window gone
// meanwhile is a BadWindow) are read within it, under a handler that drops them, so they never
// reach the toolkit's connection or its handler. Message thread.
class OwnConnection
{
public:
    OwnConnection() : display (shared())
    {
        if (display != nullptr)
            previous = XSetErrorHandler (ignoreErrors);
    }
    ~OwnConnection()
    {
        if (display == nullptr)
            return;
        XSync (display, False);
        XSetErrorHandler (previous);
    }
    Display* const display;

private:
    // Opened again only when DISPLAY names another server than the kept one's.
    static Display* shared()
    {
        static Display* kept = nullptr;
        static std::string keptFor;
        const char* name = std::getenv ("DISPLAY");
        const std::string wanted = name != nullptr ? name : "";
        if (kept == nullptr || wanted != keptFor)
        {
            if (kept != nullptr)
                XCloseDisplay (kept);
            kept = XOpenDisplay (nullptr);
            keptFor = wanted;
        }
        return kept;
    }
    XErrorHandler previous = nullptr;
};
} // namespace

bool setWindowOwner (unsigned long window, unsigned long owner)
{
    if (window == 0 || owner == 0 || window == owner)
        return false;
    OwnConnection connection;
    if (connection.display == nullptr)
        return false;
    XSetTransientForHint (connection.display, (Window)window, (Window)owner);
    return true;
}

unsigned long windowOwner (unsigned long window)
{
    if (window == 0)
        return 0;
    OwnConnection connection;
    if (connection.display == nullptr)
        return 0;
    Window owner = 0;
    return XGetTransientForHint (connection.display, (Window)window, &owner) != 0 ? (unsigned long)owner : 0;
}
} // namespace platform
