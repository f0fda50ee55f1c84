#pragma once

#include "main/main-component.h"

// The page host and its view in the window, the page messages and what they
// become: captures into clips, linked downloads, page loads and the start screen.
// Message thread.
class MainComponent::PageControls
{
public:
    explicit PageControls (MainComponent& owner);
    ~PageControls();

    // The page's native view, placed by the browser pane; null before the host runs.
    juce::Component* getPageView() const;

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (PageControls)
};
