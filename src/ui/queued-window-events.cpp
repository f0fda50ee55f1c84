// Built without the shared precompiled header: it needs the toolkit's X declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/queued-window-events.h"

#include "ui/display-tick.h"

namespace
{
// A single instance hooks into the display tick, counts the events already queued and, if there
// are some, sends a message to the program's own window. DeletedAtShutdown lets JUCE delete it at
// the end.
class Watch final : private DisplayTimer, public juce::DeletedAtShutdown
{
public:
    // The look runs after every tick of the display; this client only keeps a tick going, at a
    // pace that lets the windows rest.
    Watch()
    {
        DisplayTick::shared().afterEachTick = [this] { lookIntoTheQueue(); };
        startTimer (DisplayTick::restPollMs);
    }

    ~Watch() override
    {
        // The hook captures this, so it must go before the object does.
        DisplayTick::shared().afterEachTick = nullptr;
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Watch)

private:
    void timerCallback() override {}

    void lookIntoTheQueue()
    {
        if (queuedWindowEvents::waiting() > 0)
            wake();
    }

    void wake()
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        // The message needs a window to go to, and peer 0 is the one used below.
        if (system == nullptr || juce::ComponentPeer::getNumPeers() == 0)
            return;
        auto& x = *juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* display = system->getDisplay();
        if (display == nullptr)
            return;
        // The atom is looked up once; 0 means not yet.
        if (wakeAtom == 0)
            wakeAtom = x.xInternAtom (display, "_TUNDREL_WAKE", False);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window)juce::ComponentPeer::getPeer (0)->getNativeHandle();
        event.xclient.message_type = wakeAtom;
        event.xclient.format = 32;
        // With an empty event mask the server sends the event to the client that created the
        // window, which is this program, so it arrives on the socket.
        x.xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
        // Xlib buffers requests; without the flush the message could stay on this side.
        x.xFlush (display);
    }

    Atom wakeAtom = 0;
};

JUCE_IMPLEMENT_SINGLETON (Watch)
} // namespace

namespace queuedWindowEvents
{
void keepMoving()
{
    Watch::getInstance();
}

int waiting()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return 0;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only what Xlib has already read, without flushing or reading the
    // socket.
    return juce::X11Symbols::getInstance()->xEventsQueued (system->getDisplay(), QueuedAlready);
}
} // namespace queuedWindowEvents
