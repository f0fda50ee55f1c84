#pragma once

#include "fx/arpeggiator-pattern.h"
#include "fx/auto-tune-settings.h"
#include "fx/device-settings.h"
#include "fx/xy-filter-settings.h"

#include <utility>
#include <vector>

// The comma texts of the tools' state in the settings store. Message thread. Readers ignore a
// text with too few fields and clamp every value they take.

juce::String writeAutoTuneState (const AutoTuneSettings& settings); // "autoTune"
void parseAutoTuneState (const juce::String& text, AutoTuneSettings& settings);

juce::String writeXyFilterState (const XyFilterSettings& settings); // "xyFilter"
void parseXyFilterState (const juce::String& text, XyFilterSettings& settings);

juce::String writeCustomArpPattern();                  // "arpCustom"
void parseCustomArpPattern (const juce::String& text); // an empty text changes nothing

// "clipArps": clip id and settings in text order; an id that occurs twice gives two entries.
std::vector<std::pair<juce::String, ClipArpSettings>> parseClipArps (const juce::String& text);

// "Drums", "Seq", "Synth", "Piano roll", "Sampler", "Looper", "Vocoder" for buses 0..6.
juce::String busName (int bus);

// "loop", "short" (below 5 s), "medium" (below 30 s) or "long".
juce::String loopLengthName (bool isLoop, double seconds);
