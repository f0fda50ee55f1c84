/*
 * Decides where the main window opens, what a point in it means to the desktop, and where its keys
 * and close button lead. primaryUserArea and startWindowArea give the opening place;
 * windowEdgeKind tests the resize edges, and findControlAtPoint adds the content's caption area to
 * that. The content is looked up and cast to MainContent at each call, so a window with other
 * content, or none, falls back to plain handling.
 */
#include "window/app/tundrel-application.h"

#include "platform/x11-screen.h"
#include "ui/dark-window.h"
#include "ui/window-owner.h"
#include "window/app/main-content.h"

TundrelApplication::MainWindow::MainWindow (const juce::String& title, bool addToDesktop)
    : juce::DocumentWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, addToDesktop)
{
}

// The frame is taken off before the size is chosen and added back for centring. A user area of
// 1920 by 1040 at 0,0 with a 30 pixel title bar gives 1280 by 800 at 320,135: the outer height is
// 830, so 105 pixels stay free above the bar. The size never falls below 1 by 1.
juce::Rectangle<int> startWindowArea (juce::Rectangle<int> userArea, juce::BorderSize<int> frame)
{
    const auto room = frame.subtractedFrom (userArea);
    const int width = juce::jlimit (1, 1280, room.getWidth()), height = juce::jlimit (1, 800, room.getHeight());
    const int outerWidth = width + frame.getLeftAndRight(), outerHeight = height + frame.getTopAndBottom();
    const int left = userArea.getX() + juce::jmax (0, (userArea.getWidth() - outerWidth) / 2);
    const int top = userArea.getY() + juce::jmax (0, (userArea.getHeight() - outerHeight) / 2);
    return {left + frame.getLeft(), top + frame.getTop(), width, height};
}

juce::Rectangle<int> primaryUserArea()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    int width = 0, height = 0;
    if (platform::defaultScreenSize (width, height))
        return {width, height};
    return {1280, 800};
}

// The order of the tests matters: corners come before the sides they overlap. Top corners are 8
// wide and 5 high, bottom corners 5 wide and 8 high. At 800 by 600, (7, 3) is the top left corner,
// while (3, 7) is the left side.
WindowControlKind windowEdgeKind (juce::Point<float> p, int width, int height)
{
    using Kind = WindowControlKind;
    const auto x = p.x, y = p.y;
    const auto w = (float)width, h = (float)height;

    if (y <= 5 && x <= 8)
        return Kind::sizeTopLeft;
    if (y <= 5 && x >= w - 8)
        return Kind::sizeTopRight;
    if (y <= 5)
        return Kind::sizeTop;
    if (x <= 5 && y >= h - 8)
        return Kind::sizeBottomLeft;
    if (x <= 5)
        return Kind::sizeLeft;
    if (x >= w - 5 && y >= h - 8)
        return Kind::sizeBottomRight;
    if (x >= w - 5)
        return Kind::sizeRight;
    if (y >= h - 5)
        return Kind::sizeBottom;
    return Kind::client;
}

WindowControlKind TundrelApplication::MainWindow::findControlAtPoint (juce::Point<float> point) const
{
    // Edges win over the caption, so a window can still be resized where its caption area touches
    // the border.
    const auto kind = windowEdgeKind (point, getWidth(), getHeight());
    if (kind != WindowControlKind::client)
        return kind;

    auto* content = getContentComponent();
    if (auto* main = dynamic_cast<MainContent*> (content))
    {
        const auto local = content->getLocalPoint (this, point).toInt();
        if (main->isInCaptionArea (local))
            return WindowControlKind::caption;
    }
    return WindowControlKind::client;
}

bool TundrelApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* main = dynamic_cast<MainContent*> (getContentComponent()))
        return main->handleWindowKey (key);
    if (auto* content = getContentComponent())
        return content->keyPressed (key);
    return false;
}

bool TundrelApplication::MainWindow::keyStateChanged (bool isKeyDown)
{
    // The key releases end held hotkeys (Space, B); with nothing focused only the window hears them.
    if (auto* main = dynamic_cast<MainContent*> (getContentComponent()))
        main->handleWindowKeyState (isKeyDown);
    // False leaves the key change unconsumed, so others can still hear it.
    return false;
}

void TundrelApplication::MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    frontOnClickWhileInactive (*this);
    applyDarkCaption (*this);
    // A dialog shown takes the focus from this window; it is given its owner then, before a
    // click on this window could bury it.
    keepWindowsInFrontOf (*this);
}

juce::BorderSize<int> TundrelApplication::MainWindow::getBorderThickness()
{
    return {};
}

void TundrelApplication::MainWindow::closeButtonPressed()
{
    // Takes the same path as a quit signal, so the content is asked before the program ends.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void applyDarkCaption (juce::Component&)
{
    // The desktop draws its own caption; there are no caption colours to set here.
}
