#pragma once

#include "main/main-component.h"

// The waveform strip of the current clip and the edits made in it.
// Message thread.
class MainComponent::StripControls
{
public:
    explicit StripControls (MainComponent& owner);
    ~StripControls();

    // The strip follows the current clip and its edits.
    void clipsChanged();

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (StripControls)
};
