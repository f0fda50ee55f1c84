// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-atoms.h"

#include <X11/Xlib.h>

#include <mutex>
#include <vector>

namespace platform
{
void internWindowManagerAtoms()
{
    // A connection of its own for each call, kept open and never used again: a process (a test)
    // may move to another server after its first call, and a connection to a server that went
    // would end the process at its next request.
    static std::mutex lock;
    static std::vector<Display*> kept;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> hold (lock);
        kept.push_back (display);
    }

    const char* names[] = {
        "WM_PROTOCOLS",
        "WM_TAKE_FOCUS",
        "WM_DELETE_WINDOW",
        "_NET_WM_PING",
        "WM_CHANGE_STATE",
        "WM_STATE",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_STATE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_WINDOW_TYPE_COMBO",
        "_MOTIF_WM_HINTS",
        "_NET_WM_ALLOWED_ACTIONS",
        "_NET_FRAME_EXTENTS",
        "_NET_WORKAREA",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_ACTION_CLOSE",
        "_NET_WM_ACTION_RESIZE",
        "_NET_WM_ACTION_FULLSCREEN",
        "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_PID",
        "_NET_WM_ICON",
        "_NET_WM_NAME",
        "UTF8_STRING",
        "_NET_ACTIVE_WINDOW",
        "_NET_WM_STATE_FULLSCREEN",
    };
    for (const auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
}
} // namespace platform
