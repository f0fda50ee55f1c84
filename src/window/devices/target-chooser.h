#pragma once

#include "ui/clip-chip.h"

#include <juce_core/juce_core.h>

#include <functional>

// What a device panel's target chip offers and shows: "follow" (the selected clip), a
// separator and the six buses a panel may edit (the Synth bus is not offered).
struct TargetChoices
{
    juce::StringArray values;
    juce::StringArray labels;
    juce::String current;
    juce::String shown;
    bool pinned = false;
};

// bus: -1 follows the selection, 0..6 a live bus (clamped when shown). selectedClipName
// is empty when no clip row is selected.
TargetChoices makeTargetChoices (int bus, const juce::String& selectedClipName);

// Hands the choices to the chip and repaints it (again when its pinned mark changes).
void applyTargetChoices (ClipChip& chip, const TargetChoices& choices);

// Sends the chip's clip drops and picks to a panel's own two callbacks, looked up when they fire,
// so the panel's owner may set them after the panel is made.
void forwardChipChoices (ClipChip& chip, std::function<void (const juce::String&)>& onClipDropped,
                         std::function<void (const juce::String&)>& onTargetChosen);
