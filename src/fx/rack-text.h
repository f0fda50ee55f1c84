#pragma once

#include "fx/device-settings.h"

// The rack text of one bus: "v1;eq=...;p0=...;...". Message thread.
juce::String writeRackText (const DeviceSettings& settings);

// Reads a rack text into an existing record; what the text lacks keeps its value.
// Never fails: unknown keys and short items are skipped, every value is clamped.
void parseRackText (const juce::String& text, DeviceSettings& settings);

// Slot text of one FX slot: on, type, mix, a, b.
juce::String writeSlotText (const FxSlotSettings& slot);

// The colour text (22 fields, shortest general number form) and its reader; a text of
// other than 14, 15 or 22 fields gives the default colour stages.
juce::String writeColorText (const ColorSettings& color);
ColorSettings parseColorText (const juce::String& text);
