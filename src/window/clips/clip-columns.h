#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The clip table's column ids: "#" is 7 and "Name" is 1.
namespace ClipColumn
{
constexpr int number = 7;
constexpr int name = 1;
} // namespace ClipColumn

// Makes "#" visible and the first visible column and "Name" visible and the
// second; true when anything had to change.
bool keepFixedClipColumns (juce::TableHeaderComponent& header);

// Every column visible, in the usual order and at its usual width.
void resetClipColumns (juce::TableHeaderComponent& header);

// The save-format box's item ids 1..6 ("WAV", "AIFF", "FLAC", "Ogg", "MP3",
// "Opus") as an index 0..5; anything else counts as WAV.
int exportFormatIndexForId (int selectedId);
// The bit-depth box is used by WAV, AIFF and FLAC only.
bool formatHasBitDepth (int formatIndex);
// The note on bit depth for a format; empty for WAV.
juce::String bitDepthNote (int formatIndex);

// The eleven columns of the "Clips" table, added in their usual order.
void addClipColumns (juce::TableHeaderComponent& header);

// Restores a stored header layout ("clipColumns"); a text that is no layout
// changes nothing (and sets unreadable). "#" and "Name" stay first. Returns the layout now in use.
juce::String restoreClipColumns (juce::TableHeaderComponent& header, const juce::String& stored,
                                 bool* unreadable = nullptr);
