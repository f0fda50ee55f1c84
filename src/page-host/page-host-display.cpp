#include "page-host/page-host-display.h"

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <initializer_list>
#include <string>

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

void leaveEglToWebProcesses()
{
    constexpr const char* vendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
    const char* set = g_getenv (vendors);
    const std::string before = set != nullptr ? set : "";
    g_setenv (vendors, "/dev/null", TRUE);
    eglQueryString (EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (set != nullptr)
        g_setenv (vendors, before.c_str(), TRUE);
    else
        g_unsetenv (vendors);
}
