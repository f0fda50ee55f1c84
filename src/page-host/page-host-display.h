#pragma once

// Whether GL on the X display named by DISPLAY runs on a graphics card. Without one, Mesa falls
// back to llvmpipe, and GL compositing costs memory and CPU for nothing. Asked on a connection of
// its own, before GTK opens the display, since GTK's own GL is set up as it does. Kept apart from
// JUCE's headers, which Xlib's macros break.
bool displayHasHardwareGl();

// Nothing in this process draws with GL when the display has none, yet the engine sets up EGL here
// as it starts a web process, which loads Mesa's software driver and its LLVM (some 25 MB). This
// makes the process's first EGL call with libglvnd's vendor list empty, a list libglvnd reads only
// then, so EGL stays unused here; the web processes, which need it, inherit the environment as it
// was. Before any other thread runs.
void leaveEglToWebProcesses();
