#pragma once

namespace platform
{
// A bare X server (Xvfb without a window manager) has never interned the
// window manager's atoms, and JUCE 7 then sets window properties with atom 0,
// which the server answers with a fatal BadAtom. Interning them first, on a
// connection kept open for the life of the process, keeps them defined.
// Harmless on a desktop, where the window manager has interned them already.
void internWindowManagerAtoms();
} // namespace platform
