#pragma once

#include "app/status-sink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What the main window asks of its content component. The main component
// implements it; the window never needs to know the main component's type.
class MainContent : public StatusSink
{
public:
    virtual ~MainContent() = default;

    // True when a point (content coordinates) lies in a caption area that
    // drags the window.
    virtual bool isInCaptionArea (juce::Point<int> point) = 0;

    // The one-line status text (StatusSink::setStatus).

    // The content's own key handler; answers whether the key was used.
    virtual bool handleWindowKey (const juce::KeyPress& key) = 0;
    // A key went down or up while the window, not the content, held the focus.
    virtual void handleWindowKeyState (bool /*isKeyDown*/) {}

    // The menu bar the window shows above the content; none by default.
    virtual juce::MenuBarModel* getMenuBarModel() { return nullptr; }

    // The window is asked to close: close runs once the content lets it (at once by default;
    // the content may first ask the user about work the close would lose).
    virtual void confirmClose (std::function<void()> close) { close(); }
};

// Builds the one main component. The program hands the application its
// factory, so this layer never names the layer that makes the content.
using MainContentFactory = std::function<std::unique_ptr<juce::Component>()>;
