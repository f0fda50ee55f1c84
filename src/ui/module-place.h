#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a panel that its concern owns in a module's place, filling it, with an optional
// corner component at the bottom right (110 by 18). The panel outlives the place, so the place
// lets go of it when it goes. Message thread.
class ModulePlace : public juce::Component
{
public:
    explicit ModulePlace (juce::Component& panelToShow, juce::Component* cornerToShow = nullptr)
        : panel (panelToShow), corner (cornerToShow)
    {
        addAndMakeVisible (panel);
        if (corner != nullptr)
            addAndMakeVisible (*corner);
    }

    ~ModulePlace() override
    {
        removeChildComponent (&panel);
        if (corner != nullptr)
            removeChildComponent (corner);
    }

    void resized() override
    {
        panel.setBounds (getLocalBounds());
        if (corner != nullptr)
            corner->setBounds (getLocalBounds().removeFromBottom (18).removeFromRight (110));
    }

private:
    juce::Component& panel;
    juce::Component* corner;

    JUCE_DECLARE_NON_COPYABLE (ModulePlace)
};
