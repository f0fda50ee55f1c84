#pragma once

namespace platform
{
// Tells the window manager that a top-level window belongs to another (WM_TRANSIENT_FOR):
// it is then kept in front of its owner, raised and lowered with it, however the owner is
// clicked. Both are X window ids; false when no display answers or either is 0.
bool setWindowOwner (unsigned long window, unsigned long owner);

// The owner a window was given, 0 when none: for the tests that check a dialog's.
unsigned long windowOwner (unsigned long window);
} // namespace platform
