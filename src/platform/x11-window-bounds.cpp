// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-window-bounds.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace platform
{
void askWindowToReadItsBounds (unsigned long window)
{
    // One connection per display name, kept for the life of the process: the event goes through
    // the server to the connection that made the window. A test may move to another server.
    static std::mutex lock;
    static std::map<std::string, Display*> connections;
    const char* name = std::getenv ("DISPLAY");
    const std::lock_guard<std::mutex> hold (lock);
    auto& display = connections[name != nullptr ? name : ""];
    if (display == nullptr)
        display = XOpenDisplay (nullptr);
    if (display == nullptr || window == 0)
        return;

    XEvent event{};
    event.xgravity.type = GravityNotify;
    event.xgravity.send_event = True;
    event.xgravity.display = display;
    event.xgravity.event = (Window)window;
    event.xgravity.window = (Window)window;
    XSendEvent (display, (Window)window, False, StructureNotifyMask, &event);
    XFlush (display);
}
} // namespace platform
