// Built without the shared precompiled header: it needs the toolkit's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "queued-click.h"

// A press and release of the left button at (x, y) of the window, put into the connection's
// queue as a reply to a request leaves them there: read, with nothing on the socket to tell.
void queueClick (juce::ComponentPeer& peer, int x, int y)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto& xlib = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent press{}, release{};
    auto& b = press.xbutton;
    b.type = ButtonPress;
    b.display = display;
    b.window = (::Window)peer.getNativeHandle();
    b.root = xlib.xRootWindow (display, xlib.xDefaultScreen (display));
    b.x = x, b.y = y;
    b.x_root = x + peer.getBounds().getX(), b.y_root = y + peer.getBounds().getY();
    b.button = Button1;
    b.same_screen = True;
    b.time = 1000;
    release = press;
    release.xbutton.type = ButtonRelease;
    release.xbutton.state = Button1Mask;
    release.xbutton.time = 1100;
    // Each goes in at the head of the queue: the press comes out first.
    XPutBackEvent (display, &release);
    XPutBackEvent (display, &press);
}

void setInputFocus (juce::ComponentPeer* peer)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto& xlib = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (peer != nullptr)
        xlib.xSetInputFocus (display, (::Window)peer->getNativeHandle(), RevertToParent, CurrentTime);
    else
        xlib.xSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
    xlib.xFlush (display); // not a sync: the events it brings back would wait in the queue unseen
}

void sendKeyPress (juce::ComponentPeer& peer, unsigned long keysym)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto& xlib = *juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent press{};
    auto& k = press.xkey;
    k.type = 2; // KeyPress, a name the toolkit's headers take back for their own class
    k.display = display;
    k.window = (::Window)peer.getNativeHandle();
    k.root = xlib.xRootWindow (display, xlib.xDefaultScreen (display));
    k.keycode = xlib.xKeysymToKeycode (display, (KeySym)keysym);
    k.same_screen = True;
    k.time = CurrentTime;
    xlib.xSendEvent (display, k.window, True, KeyPressMask, &press);
    xlib.xFlush (display); // not a sync: the events it brings back would wait in the queue unseen
}
