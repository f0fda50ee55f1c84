#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The "Master" module: three tabs over the chain, loudness and imager panels, which it shows
// but does not own. Message thread.
class MasterPanel : public juce::Component
{
public:
    MasterPanel (juce::Component& chain, juce::Component& loudness, juce::Component& imager);

    void setTab (int index);
    int getTab() const noexcept { return tab; }
    juce::TextButton& getTabButton (int i) noexcept { return buttons[(size_t)i]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::array<juce::Component*, 3> panels;
    std::array<juce::TextButton, 3> buttons;
    int tab = 0;

    JUCE_DECLARE_NON_COPYABLE (MasterPanel)
};
