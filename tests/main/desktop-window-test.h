#pragma once

#include "main-window-test.h"
#include "rig/private-display.h"
#include "window/app/tundrel-application.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main component in the program's own window (native title bar, menu bar, the window's key
// handling) on the desktop at a given size, driven through the window's peer as the display server
// reports the pointer and the keys: a press goes to whatever is under the pointer. The display's
// own pointer follows each event, since the toolkit also asks the display where the pointer is
// (hover, the window under a press); the window sits on an X server of its own for that.
class DesktopWindowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (IsSkipped())
            return;
        window = std::make_unique<TundrelApplication::MainWindow> ("Tundrel");
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (main.get(), false);
        window->setMenuBar (main->getMenuBarModel(), 24);
        window->setResizable (true, true);
        window->setResizeLimits (980, 680, 4000, 4000);
        window->centreWithSize (width, height);
        window->setVisible (true);
        pump (150);
    }

    void TearDown() override
    {
        if (window != nullptr && window->getPeer() != nullptr && held)
            mouse (last, {});
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        MainWindowTest::TearDown();
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Runs the message loop until the condition holds, for up to five seconds.
    template <typename Condition> static bool waitFor (Condition condition)
    {
        for (int i = 0; i < 100 && !condition(); ++i)
            pump (50);
        return condition();
    }

    void resizeWindow (int w, int h)
    {
        window->setSize (w, h);
        pump (200); // the layout settles after a resize
    }

    // A point of a component in the window's coordinates.
    juce::Point<float> at (juce::Component& c, juce::Point<float> local) const
    {
        return window->getLocalPoint (&c, local);
    }
    juce::Point<float> centreOf (juce::Component& c) const { return at (c, c.getLocalBounds().getCentre().toFloat()); }

    // The first button under root whose text is this, showing or not.
    static juce::Button* findButton (juce::Component& root, const juce::String& text)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&root); button != nullptr && button->getButtonText() == text)
            return button;
        for (auto* child : root.getChildren())
            if (auto* found = findButton (*child, text))
                return found;
        return nullptr;
    }

    void mouse (juce::Point<float> where, juce::ModifierKeys mods)
    {
        last = where;
        held = mods.isAnyMouseButtonDown();
        juce::Desktop::setMousePosition (window->localPointToGlobal (where).roundToInt());
        window->getPeer()->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, where, mods, juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        pump (20);
    }

    void click (juce::Point<float> where, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        mouse (where, {});
        mouse (where, button);
        mouse (where, {});
    }
    void click (juce::Component& c) { click (centreOf (c)); }

    // A key press and its release, as the peer hears them from the keyboard.
    void key (const juce::KeyPress& k)
    {
        auto* peer = window->getPeer();
        juce::ModifierKeys::currentModifiers = k.getModifiers();
        peer->handleKeyUpOrDown (true);
        peer->handleKeyPress (k);
        pump (20);
        juce::ModifierKeys::currentModifiers = {};
        peer->handleKeyUpOrDown (false);
        pump (20);
    }

    rig::PrivateDisplay display;         // before anything opens the display
    juce::ScopedJuceInitialiser_GUI gui; // the timer thread runs only under an initialised GUI
    std::unique_ptr<TundrelApplication::MainWindow> window;
    int width = 1280, height = 800;
    juce::Point<float> last;
    bool held = false;
};
