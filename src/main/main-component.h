#pragma once

#include "app/main-content.h"

// The hub of the main window. For now it shows the status line only.
class MainComponent : public juce::Component,
                      public MainContent
{
public:
    MainComponent();

    void paint (juce::Graphics& g) override;

    bool isInCaptionArea (juce::Point<int> point) override;
    void setStatus (const juce::String& text) override;
    bool handleWindowKey (const juce::KeyPress& key) override;

private:
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
