#pragma once

#include "commands/hotkey-bindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The hotkeys window's content: the three mouse controls of the wave and the fifteen
// actions under their group headers. A click on a row waits for the key (or the wheel
// move or mouse click) to use; a right click offers the default or no key; "Reset all"
// puts every binding back. The owner does the assigning and refreshes the panel.
class HotkeysPanel : public juce::Component
{
public:
    struct Hooks
    {
        std::function<const HotkeyBindings&()> bindings;
        std::function<void (int action, const juce::String& chord)> assignHotkey;
        std::function<void (int action, const juce::KeyPress& press)> captureHotkey;
        std::function<void (int control, const juce::String& chord)> assignMouseControl;
        std::function<void (int control, const juce::ModifierKeys& mods, float deltaY)> captureWheelChord;
        std::function<void (int control, const juce::MouseEvent& press)> captureMouseButtonChord;
        std::function<void()> resetHotkeys;
    };

    explicit HotkeysPanel (Hooks hooks);
    ~HotkeysPanel() override;

    struct Row
    {
        int kind = 0; // 0 header, 1 mouse control, 2 action
        int index = -1;
        juce::String text;
    };
    enum
    {
        headerRow = 0,
        mouseRow = 1,
        actionRow = 2,
        rowHeight = 32
    };

    void refresh();
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getCapturingAction() const noexcept { return capturingAction; }
    int getCapturingMouse() const noexcept { return capturingMouse; }
    juce::String getHintText() const;
    // The value column's text of a row ("..." while it waits for its chord).
    juce::String valueText (int row) const;
    juce::Component& getRowsComponent();
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    // The row menu (1 back to the default, 2 no key) and its result; tests call both.
    juce::PopupMenu buildRowMenu (int row) const;
    void rowMenuChosen (int row, int item);

private:
    class Rows;
    void paintRows (juce::Graphics& g, int width);
    int rowAt (int y) const;
    void setHoverRow (int row);
    void rowClicked (const juce::MouseEvent& e);
    bool rowsWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void showRowMenu (int row, juce::Point<int> screenPoint);
    void endCaptures() { capturingAction = capturingMouse = -1; }

    Hooks hooks;
    std::vector<Row> rows;
    std::unique_ptr<Rows> rowsComponent;
    juce::Viewport viewport;
    juce::TextButton resetButton{"Reset all"};
    int capturingAction = -1, capturingMouse = -1, hoverRow = -1;
};

// The window around the panel: "Hotkeys", black, only a close button. Escape without
// Shift, Ctrl or Alt closes it once no capture waits. onClose runs from a posted message.
class HotkeysWindow : public juce::DocumentWindow
{
public:
    HotkeysWindow (std::unique_ptr<HotkeysPanel> panel, juce::LookAndFeel* look, std::function<void()> onClose);
    ~HotkeysWindow() override;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;
    HotkeysPanel* getPanel() const;

private:
    std::function<void()> closeCallback;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
