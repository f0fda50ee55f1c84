// Built without the shared precompiled header: it needs the toolkit's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "lost-expose.h"

int loseExposures (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstance();
    auto& x = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* display = system->getDisplay();
    x.xSync (display, False);
    int lost = 0;
    XEvent event;
    while (x.xCheckTypedWindowEvent (display, (::Window)peer.getNativeHandle(), Expose, &event))
        ++lost;
    return lost;
}
