// Built without the shared precompiled header: it needs the toolkit's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "window/app/window-rate-x11.h"

void readDisplayRateNow (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = (::Window) (juce::pointer_sized_uint)peer.getNativeHandle();
    if (system == nullptr || system->getDisplay() == nullptr || window == 0)
        return;
    // The window's own handling of a GravityNotify, called here in place of sending one through
    // the server, where the window manager, which hears the window's structure events, would hear
    // it too. Every peer on X is JUCE's LinuxComponentPeer, whose first base is ComponentPeer.
    XEvent event{};
    event.xgravity.type = GravityNotify;
    event.xgravity.send_event = True;
    event.xgravity.display = system->getDisplay();
    event.xgravity.event = window;
    event.xgravity.window = window;
    system->handleWindowMessage (reinterpret_cast<juce::LinuxComponentPeer*> (&peer), event);
}
