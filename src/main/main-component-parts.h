#pragma once

#include "main/main-component-widgets.h"
#include "main/main-component.h"
#include "ui/display-tick.h"
#include "ui/layout-grips.h"
#include "ui/midi-mappable.h"
#include "ui/tempo-widgets.h"
#include "ui/theme.h"
#include "ui/tick-box.h"
#include "ui/window-parts.h"

// The small components that the main component owns. Each reads the layout
// state through its owner and reports back through it.

// Polls the tooltip under the pointer every 80 ms for the status line.
// Shows the tooltip of what the mouse is over in the status line. It polls only while the mouse
// moves over the window: what is under a still mouse does not change, so the poll then stops until
// the next mouse event.
class MainComponent::TipBar : public DisplayTimer, private juce::MouseListener
{
public:
    explicit TipBar (MainComponent& owner);
    ~TipBar() override;
    void timerCallback() override;
    void wake();

private:
    juce::String findTooltip() const;
    bool hoverHintShowing() const;
    bool hoverHintOutlived() const;
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseExit (const juce::MouseEvent&) override { wake(); }
    void mouseMove (const juce::MouseEvent&) override { wake(); }
    void mouseDrag (const juce::MouseEvent&) override { wake(); }
    void mouseUp (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }

    MainComponent& owner;
    juce::Point<float> lastMouse;
    int stillTicks = 0;
};
