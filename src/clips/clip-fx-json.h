#pragma once

#include "fx/device-settings.h"

struct ClipRecord;

// The JSON groups of a clip record's devices and edit marks. Readers clamp every value to its
// range and leave what a group does not carry as the clip had it.
void writeClipFx (juce::DynamicObject& object, const ClipRecord& clip);
void readClipFx (const juce::DynamicObject& object, ClipRecord& clip);

void writeClipEqDynamics (juce::DynamicObject& object, const ClipRecord& clip);
void readClipEqDynamics (const juce::DynamicObject& object, ClipRecord& clip);

void writeClipMetaEdits (juce::DynamicObject& object, const ClipRecord& clip);
void readClipMetaEdits (const juce::DynamicObject& object, ClipRecord& clip);

// Stores an FX device edited in the FX panel into the clip's FX fields, showing shownSlot.
void storeClipFx (ClipRecord& clip, const FxSettings& fx, int shownSlot);

// The FX extras text ("dt=..;ct=..;rx=..;dx=..;cx=..;har=..") and its reader.
juce::String writeClipFxText (const FxSettings& fx);
void parseClipFxText (const juce::String& text, FxSettings& fx);

// A key's number clamped to 0..1, or the default when the key is missing.
float readUnitValue (const juce::DynamicObject& object, const juce::Identifier& key, float defaultValue);

// Moves the crush values of an older clip's glitch kind 3 into the colour stages.
void upgradeLoadedMode (ClipRecord& clip);
