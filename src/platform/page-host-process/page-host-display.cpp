#include "platform/page-host-process/page-host-display.h"

#include <X11/Xlib.h>
#include <initializer_list>

bool displayHasHardwareGl()
{
    // No X display to ask: the engine keeps its own choice.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return true;

    // Mesa reaches a card through DRI3 (or the older DRI2), NVIDIA's driver through its own GLX;
    // a server with none of them (Xvfb, most remote displays) gets software GL.
    bool hardware = false;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
    {
        int opcode = 0, event = 0, error = 0;
        hardware = hardware || XQueryExtension (display, name, &opcode, &event, &error);
    }
    XCloseDisplay (display);
    return hardware;
}
