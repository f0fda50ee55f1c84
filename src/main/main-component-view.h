#pragma once

#include "main/main-component.h"

#include "app/shared-audio.h"

#include <vector>

// The view commands other parts call (the MCP tools among them): hiding the browser and the
// window's areas, and the Sampler's slices put on the drum pads. Message thread.
class MainComponent::ViewControls
{
public:
    explicit ViewControls (MainComponent& owner) : owner (owner) {}

    void setBrowserHidden (bool hidden) { owner.setBrowserHidden (hidden); }
    // One of the "Hide" menu's ids (80 to 88; 84 the browser).
    void setAreaHidden (int id, bool hidden)
    {
        if (id == 84)
            owner.setBrowserHidden (hidden);
        else
            owner.setAreaHidden (id, hidden);
    }

    // Each slice, from its start up to the next start (the last up to endFrame), on its own
    // pad from pad 1, faded in over 1 ms and out over 4 ms; at most 16. One undo restores
    // the old pads. The drum rack is shown when it is not.
    void sliceToPads (SharedAudioBuffer buffer, double rate, const juce::String& name, const std::vector<int>& starts,
                      int endFrame);

private:
    MainComponent& owner;
};
