#include "window/app/tundrel-application.h"

#include "app/app-info.h"
#include "app/session-log.h"
#include "app/settings-access.h"
#include "platform/crash-handler.h"
#include "platform/x11-atoms.h"
#include "platform/x11-display-loss.h"
#include "window/app/display-rate.h"
#include "window/app/main-content.h"

#include <unistd.h>

namespace
{
// A quit signal only sets a flag and writes to a pipe; the message loop wakes on the pipe and asks
// the application to quit (it polls instead only when there is no pipe).
class QuitRequestPoller : public juce::Timer
{
public:
    QuitRequestPoller() : fd (platform::quitRequestFd())
    {
        if (fd >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { drainAndCheck(); });
        else
            startTimer (100);
    }

    ~QuitRequestPoller() override
    {
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
    }

    void timerCallback() override { check(); }

private:
    void drainAndCheck()
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        check();
    }

    void check()
    {
        if (!platform::quitWasRequested() || asked)
            return;
        asked = true;
        stopTimer();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }

    const int fd;
    bool asked = false;
};

// The window manager frames the window some time after it shows, and only then tells the frame's
// size: the window is placed again with it, so that its title bar and its bottom both lie on the
// screen. A window the user has sized or maximised meanwhile, or one without a frame, stays.
class FrameFit : public juce::Timer
{
public:
    FrameFit (juce::ResizableWindow& windowToFit, juce::Rectangle<int> userAreaToUse)
        : window (&windowToFit), userArea (userAreaToUse),
          placedSize (windowToFit.getBounds().getWidth(), windowToFit.getBounds().getHeight())
    {
        startTimer (20);
    }

    void timerCallback() override
    {
        auto* w = window.getComponent();
        if (w == nullptr || ++ticks > 150 || w->isFullScreen() || w->isMinimised() ||
            juce::Point<int> (w->getWidth(), w->getHeight()) != placedSize)
        {
            stopTimer();
            return;
        }
        auto* peer = w->getPeer();
        const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize{};
        if (!frame || (frame->getTopAndBottom() == 0 && frame->getLeftAndRight() == 0))
            return;
        stopTimer();
        placeMainWindow (*w, userArea, *frame);
    }

    static void placeMainWindow (juce::ResizableWindow& w, juce::Rectangle<int> area, juce::BorderSize<int> frame)
    {
        const auto bounds = startWindowArea (area, frame);
        // A screen smaller than the usual least size lowers it, so the window is never pushed off.
        w.setResizeLimits (juce::jmin (980, bounds.getWidth()), juce::jmin (680, bounds.getHeight()), 4000, 4000);
        w.setBounds (bounds);
    }

private:
    juce::Component::SafePointer<juce::ResizableWindow> window;
    const juce::Rectangle<int> userArea;
    const juce::Point<int> placedSize;
    int ticks = 0;
};
} // namespace

TundrelApplication::TundrelApplication (MainContentFactory factory) : makeContent (std::move (factory)) {}

const juce::String TundrelApplication::getApplicationName()
{
    return getProductNameString();
}
const juce::String TundrelApplication::getApplicationVersion()
{
    return getVersionString();
}
bool TundrelApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void TundrelApplication::initialise (const juce::String&)
{
    // First, so that a quit requested while the window is being built is
    // kept for the poller below instead of ending the program uncleanly.
    platform::installQuitRequestHandler();
    startSessionLog (getApplicationVersion());
    platform::internWindowManagerAtoms();
    setFallbackRefreshRate (
        SessionSettings().getNumberInRange ("repaintRateHz", defaultFallbackRefreshHz, 20.0, 240.0));

    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getDisplayVersion());
    // Xlib ends the process when the display goes; the log says why first. JUCE has set its own
    // handler once the window has a place on the display.
    platform::watchDisplayLoss (
        []
        {
            logError ("The display went away (the connection to the X server broke), so " + getProductNameString() +
                      " ends.");
        });
    mainWindow->setUsingNativeTitleBar (true);
    if (makeContent)
        mainWindow->setContentOwned (makeContent().release(), true);
    if (auto* content = dynamic_cast<MainContent*> (mainWindow->getContentComponent()))
        mainWindow->setMenuBar (content->getMenuBarModel(), 24);
    mainWindow->setResizable (true, true);
    // Centred at 1280 by 800, or within the display's user area; the frame's share is taken once
    // the window manager has told it.
    const auto userArea = primaryUserArea();
    FrameFit::placeMainWindow (*mainWindow, userArea, {});
    mainWindow->setVisible (true);
    applyDarkCaption (*mainWindow);
    frameFit = std::make_unique<FrameFit> (*mainWindow, userArea);

    if (lastRunCrashed)
    {
        juce::Component::SafePointer<juce::Component> content (mainWindow->getContentComponent());
        juce::Timer::callAfterDelay (1500,
                                     [content]
                                     {
                                         if (auto* main = dynamic_cast<MainContent*> (content.getComponent()))
                                             main->showNotice (
                                                 getProductNameString() +
                                                 " closed unexpectedly last time. Help > Logs has the details.");
                                     });
    }

    quitRequestPoller = std::make_unique<QuitRequestPoller>();
}

void TundrelApplication::systemRequestedQuit()
{
    auto* content = mainWindow != nullptr ? dynamic_cast<MainContent*> (mainWindow->getContentComponent()) : nullptr;
    if (content == nullptr)
    {
        quit();
        return;
    }
    if (std::exchange (closeAsked, true))
        return;
    content->confirmClose (
        [this]
        {
            closeAsked = false;
            quit();
        });
}

void TundrelApplication::shutdown()
{
    quitRequestPoller = nullptr;
    frameFit = nullptr;
    mainWindow = nullptr;
    endSessionLog();
}

void TundrelApplication::unhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber)
{
    logError (describeUnhandledException (e, sourceFile, lineNumber));
}
