#pragma once

// Whether GL on the X display named by DISPLAY runs on a graphics card. Without one, Mesa falls
// back to llvmpipe, and GL compositing costs memory and CPU for nothing. Asked on a connection of
// its own, before GTK opens the display, since GTK's own GL is set up as it does. Kept apart from
// JUCE's headers, which Xlib's macros break.
bool displayHasHardwareGl();
