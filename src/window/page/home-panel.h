#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The start screen over the page area: the product name, its version and the tagline,
// on black, scrolling vertically when the area is short. Message thread.
class HomePanel : public juce::Component
{
public:
    class Body : public juce::Component
    {
    public:
        struct Layout
        {
            int margin = 0, textWidth = 40;
            juce::Rectangle<int> title, version, tagline;
            int contentHeight = 0;
        };

        // The same routine measures and paints.
        static Layout layoutFor (int width);

        int getHeightForWidth (int width) const { return layoutFor (width).contentHeight; }
        void paint (juce::Graphics& g) override;
    };

    HomePanel();

    void paint (juce::Graphics& g) override;
    void resized() override;

    Body& getBody() noexcept { return body; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    juce::Viewport viewport;
    Body body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HomePanel)
};
