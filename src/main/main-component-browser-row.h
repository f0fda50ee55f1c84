#pragma once

#include "main/main-component.h"

// The browser row (address, back, forward, refresh, saved pages), the find bar,
// the saved-pages panel, the page top crop and the caption buttons.
// Message thread.
class MainComponent::BrowserControls
{
public:
    explicit BrowserControls (MainComponent& owner);
    ~BrowserControls();

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (BrowserControls)
};
