#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Stands in the page area in place of a page that did not load, and says why, until a later
// page loads. On black, like the start screen. Message thread.
class PageNotice : public juce::Component
{
public:
    PageNotice();

    void setSentence (const juce::String& text);
    const juce::String& getSentence() const noexcept { return sentence; }

    void paint (juce::Graphics& g) override;

private:
    juce::String sentence;
};
