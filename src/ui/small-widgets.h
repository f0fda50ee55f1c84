#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small widgets that report through function-object members, which may be empty.
// Message thread.

// The product name; it brightens under the pointer and reports a click.
class Wordmark : public juce::Label
{
public:
    explicit Wordmark (const juce::String& text);

    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

// The address field: reports after it lost the keyboard focus.
class AddressField : public juce::TextEditor
{
public:
    AddressField() = default;

    std::function<void()> afterFocusLost;

    void focusLost (FocusChangeType) override;
};

// The find-on-page field: Return, Shift+Return and Escape go to callbacks;
// a key the filter claims selects the whole text.
class FindField : public juce::TextEditor
{
public:
    FindField() = default;

    std::function<bool (const juce::KeyPress&)> keyFilter;
    std::function<void()> onReturn, onShiftReturn, onEscape;

    bool keyPressed (const juce::KeyPress&) override;
};

// A combo box whose list can be a menu built by its owner at open time.
class PlaybackCombo : public juce::ComboBox
{
public:
    PlaybackCombo() = default;

    std::function<void()> onBeforePopup;
    std::function<void (juce::PopupMenu&)> menuBuilder;
    // Answers true when it handled the picked item id.
    std::function<bool (int itemId)> onPick;

    void showPopup() override;

    // What the closing menu does with its result (0 when nothing was picked).
    void handleMenuResult (int itemId);
};

// Reports every change of its size.
class Dock : public juce::Component
{
public:
    Dock() = default;

    std::function<void()> onResized;

    void resized() override;
};

// The black band behind the menu bar with a dark line along its bottom.
class MenuBackdrop : public juce::Component
{
public:
    MenuBackdrop() = default;
    void paint (juce::Graphics&) override;
};

// Scrolls while something is dragged near an edge; the owner starts and stops it.
class DragScroll : public DisplayTimer
{
public:
    DragScroll() = default;

    std::function<void()> onTick;

    void timerCallback() override;
};
