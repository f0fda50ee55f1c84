#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The hover bubble that names an icon tick; it never takes clicks.
class Bubble : public juce::Component
{
public:
    explicit Bubble (const juce::String& text);

    void paint (juce::Graphics&) override;
};

// A toggle drawn as an icon from the compiled-in set, grey, lit while hovered
// and white while on. After 350 ms of hover its name shows in a bubble under it.
class IconTick : public juce::Button, private juce::Timer
{
public:
    IconTick (const juce::String& name, const juce::String& iconFileName);
    ~IconTick() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

    // The bubble shown now, or nullptr.
    Bubble* getBubble() const noexcept { return bubble.get(); }
    bool isBubbleTimerRunning() const noexcept { return isTimerRunning(); }

    // Shows the bubble at once, as the hover timer does.
    void showBubble();

private:
    void timerCallback() override;

    std::unique_ptr<juce::Drawable> normal, lit, on;
    std::unique_ptr<Bubble> bubble;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconTick)
};
