/*
 * Starts and ends the program around one main window, and decides what each point of that window
 * does for the mouse. Startup opens the session log before it builds the window, and shutdown
 * undoes the two in reverse. The window has no border of its own, so hit testing tries the resize
 * edges first, then asks the content for its caption area. Keys go to the content too.
 */
#include "app/tundrel-application.h"

#include "app/app-info.h"
#include "app/main-content.h"
#include "app/session-log.h"

const juce::String TundrelApplication::getApplicationName() { return getProductNameString(); }
const juce::String TundrelApplication::getApplicationVersion() { return getVersionString(); }
bool TundrelApplication::moreThanOneInstanceAllowed() { return true; }

void TundrelApplication::initialise (const juce::String&)
{
    startSessionLog (getApplicationVersion());

    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getDisplayVersion());
    mainWindow->setUsingNativeTitleBar (true);
    // The window takes over the released pointer and deletes the content with itself.
    mainWindow->setContentOwned (createMainContent().release(), true);
    mainWindow->setResizable (true, true);
    mainWindow->setResizeLimits (980, 680, 4000, 4000);
    mainWindow->centreWithSize (1280, 800);
    mainWindow->setVisible (true);
    applyDarkCaption (*mainWindow);

    if (lastRunCrashed)
    {
        // The content can be gone before the delay ends; the safe pointer then gives null, the
        // cast gives null and nothing is shown.
        juce::Component::SafePointer<juce::Component> content (mainWindow->getContentComponent());
        juce::Timer::callAfterDelay (1500, [content]
        {
            if (auto* main = dynamic_cast<MainContent*> (content.getComponent()))
                main->setStatus (getProductNameString() + " closed unexpectedly last time. Help > Logs has the details.");
        });
    }
}

void TundrelApplication::shutdown()
{
    // Destroyed first, so the log is still open while the window and its content are torn down.
    mainWindow = nullptr;
    endSessionLog();
}

juce::String describeUnhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber)
{
    juce::String message ("Unhandled error");
    if (e != nullptr)
        message << ": " << e->what();
    if (sourceFile.isNotEmpty())
        message << " at " << sourceFile << ":" << lineNumber;
    return message;
}

void TundrelApplication::unhandledException (const std::exception* e, const juce::String& sourceFile, int lineNumber)
{
    logError (describeUnhandledException (e, sourceFile, lineNumber));
}

//==============================================================================
TundrelApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, true)
{
}

// The first match wins, so corners must be tested before the plain edges they overlap. In a 1280
// by 800 window, the point (1276, 793) passes x >= 1275 and y >= 792 and is the bottom right
// corner; (1273, 797) misses that x test and is the bottom edge.
WindowControlKind windowEdgeKind (juce::Point<float> p, int width, int height)
{
    using Kind = WindowControlKind;
    const auto x = p.x, y = p.y;
    const auto w = (float) width, h = (float) height;

    if (y <= 5 && x <= 8) return Kind::sizeTopLeft;
    if (y <= 5 && x >= w - 8) return Kind::sizeTopRight;
    if (y <= 5) return Kind::sizeTop;
    if (x <= 5 && y >= h - 8) return Kind::sizeBottomLeft;
    if (x <= 5) return Kind::sizeLeft;
    if (x >= w - 5 && y >= h - 8) return Kind::sizeBottomRight;
    if (x >= w - 5) return Kind::sizeRight;
    if (y >= h - 5) return Kind::sizeBottom;
    return Kind::client;
}

WindowControlKind TundrelApplication::MainWindow::findControlAtPoint (juce::Point<float> point) const
{
    const auto kind = windowEdgeKind (point, getWidth(), getHeight());
    if (kind != WindowControlKind::client)
        return kind;

    auto* content = getContentComponent();
    if (auto* main = dynamic_cast<MainContent*> (content))
    {
        // The content answers in its own coordinates, not the window's.
        const auto local = content->getLocalPoint (this, point).toInt();
        if (main->isInCaptionArea (local))
            return WindowControlKind::caption;
    }
    return WindowControlKind::client;
}

bool TundrelApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // The main content's answer is final; the plain keyPressed below serves other content only.
    if (auto* main = dynamic_cast<MainContent*> (getContentComponent()))
        return main->handleWindowKey (key);
    if (auto* content = getContentComponent())
        return content->keyPressed (key);
    return false;
}

void TundrelApplication::MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    applyDarkCaption (*this);
}

juce::BorderSize<int> TundrelApplication::MainWindow::getBorderThickness()
{
    return {};
}

void TundrelApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void applyDarkCaption (juce::Component&)
{
    // The desktop draws its own caption; there are no caption colours to set here.
}
