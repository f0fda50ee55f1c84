// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-window-owner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform
{
namespace
{
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}

// A short connection of its own for each call (windows open rarely): a window gone meanwhile
// costs a BadWindow error that is dropped, never the toolkit's connection.
class OwnConnection
{
public:
    OwnConnection() : display (XOpenDisplay (nullptr))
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
        XCloseDisplay (display);
    }
    Display* const display;

private:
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
