#pragma once

#include "ui/dark-window.h"
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// Edits the accent colours: four preset dots, a free picker, a per-row
// Default and "Reset all". Every change goes to the accent table at once and
// is reported by index through onAccentChanged.
class ColorsPanel : public juce::Component
{
public:
    class Shown : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        juce::Colour colour;
    };

    class Swatch : public juce::Button
    {
    public:
        Swatch (const juce::String& name, juce::Colour colour);
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        const juce::Colour colour;
    };

    // A colour picker that reports every change of its colour.
    class Picker : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        Picker();
        ~Picker() override;
        std::function<void (juce::Colour)> onPick;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    struct Row
    {
        juce::Label name;
        Shown shown;
        juce::OwnedArray<Swatch> dots;
        juce::TextButton custom{"Custom"};
        juce::TextButton reset{"Default"};
    };

    ColorsPanel();

    std::function<void (int index)> onAccentChanged;

    // The row of an accent index, or nullptr (the pen has none).
    Row* getRow (int index) const;
    juce::TextButton& getResetAllButton() noexcept { return resetAll; }
    juce::Label& getHelpLabel() noexcept { return help; }

    // A picker for one row, starting at its colour; it holds the panel weakly.
    std::unique_ptr<Picker> makePicker (int index);

    void refresh();
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void applyAccent (int index, juce::Colour colour);

    std::unique_ptr<Row> rows[6];
    juce::Label help;
    juce::TextButton resetAll{"Reset all"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorsPanel)
};

// The window that holds the Colours panel; closing calls onCloseRequest.
class ColorsWindow : public ToolWindow
{
public:
    ColorsWindow (std::unique_ptr<ColorsPanel> panel, juce::LookAndFeel& look, juce::Component* owner,
                  std::function<void()> closeRequest);

    void closeButtonPressed() override;

private:
    std::function<void()> onCloseRequest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorsWindow)
};
