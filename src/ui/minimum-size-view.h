#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A panel's place that never shrinks the panel below its minimum size: the panel fills the place
// while the place is large enough, and keeps its minimum (the place scrolls to the rest) when it
// is not. The panel is shown, not owned. Message thread.
class MinimumSizeView : public juce::Viewport
{
public:
    explicit MinimumSizeView (juce::Component& panelToShow, int minimumWidth = 0, int minimumHeight = 0);
    ~MinimumSizeView() override;

    void setMinimumSize (int width, int height);
    int getMinimumWidth() const noexcept { return minWidth; }
    int getMinimumHeight() const noexcept { return minHeight; }

    void resized() override;

private:
    void fitPanel();

    juce::Component& panel;
    int minWidth = 0, minHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (MinimumSizeView)
};
