#pragma once

namespace platform
{
// Tells one of the program's own X windows (its id) that the window manager moved it, as a
// GravityNotify does: JUCE's window then reads its bounds again, and with them its display's rate,
// which its vblank timer runs at. Nothing moves. Any thread; a no-op without a display.
void askWindowToReadItsBounds (unsigned long window);
} // namespace platform
