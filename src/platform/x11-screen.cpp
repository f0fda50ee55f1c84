// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-screen.h"

#include <X11/Xlib.h>

namespace platform
{
bool defaultScreenSize (int& width, int& height)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const int screen = XDefaultScreen (display);
    width = XDisplayWidth (display, screen);
    height = XDisplayHeight (display, screen);
    XCloseDisplay (display);
    return width > 0 && height > 0;
}
} // namespace platform
