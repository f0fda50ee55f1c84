// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/page-host-x11.h"

#include <X11/Xlib.h>

namespace platform
{
namespace
{
XErrorHandler previousHandler = nullptr;

int onXError (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow || event->error_code == BadDrawable || event->error_code == BadMatch)
        return 0;
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}
} // namespace

void tolerateVanishedWindows()
{
    static const bool installed = []
    {
        previousHandler = XSetErrorHandler (onXError);
        return true;
    }();
    (void)installed;
}
} // namespace platform
