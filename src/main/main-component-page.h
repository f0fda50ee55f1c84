#pragma once

#include "main/main-component.h"

namespace platform
{
class PageHost;
}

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
    // The start screen shown over the page area while no page is loaded; null before it is built.
    juce::Component* getHomePanel() const;
    // The running host, for navigation and page commands; null when it does not run.
    platform::PageHost* getPageHost() const;

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (PageControls)
};
