#pragma once

#include "main/main-component.h"

// The transport row, the inputs and outputs row, the volume dials, pan and width,
// recording and the device boxes, wired to the output stage and the recorder.
// Message thread.
class MainComponent::AudioControls
{
public:
    explicit AudioControls (MainComponent& owner);
    ~AudioControls();

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (AudioControls)
};
