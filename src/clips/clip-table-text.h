#pragma once

#include "clips/clip-record.h"

// The texts of the clip table's cells, the clip's info rows and the small readers of
// typed cell values. Message thread (they read clip records).

// Empty outside 40..240; a whole number within 0.15 of one, else one decimal.
juce::String formatBpm (double bpm);
// 48000 -> "48kHz", 44100 -> "44.1kHz"; empty when the rounded rate is not above 0.
juce::String formatThousandths (double rate);
// The typed Length text, else the selection in seconds: two decimals below 10 s, one from 10 s.
juce::String formatClipLength (const ClipRecord& clip);
juce::String formatClipRate (const ClipRecord& clip);
// The typed Bit text, else "24" or "32f"; empty when the depth is unknown.
juce::String formatClipBitDepth (const ClipRecord& clip);

// CR and LF become spaces, then the text is trimmed.
juce::String toOneLine (const juce::String& text);
// The first "Description" tag (any case) on one line, or empty.
juce::String clipDescription (const ClipRecord& clip);
// Sets, renames or (with an empty value) removes the tag with that label; at most 40 tags.
void setFileTag (FileTagList& tags, const juce::String& label, const juce::String& value);
// The six reading rows: Type, Length, BPM, Key, Rate and Bit.
void clipInfoRows (ClipRecord& clip);
// A tag with a value whose label is none of the six reading labels.
bool clipHasExtraMetadata (const ClipRecord& clip);

// The state a row shows beside its name: empty for a finished clip ("ready", "saved"), else
// what is under way ("capturing", "downloading", "saving") or the failure that ended it.
juce::String clipShownState (const ClipRecord& clip);
// The text of one cell; row is the clip's row (the "#" column counts from 1).
juce::String clipCellText (const ClipRecord& clip, int row, int columnId);
juce::String clipCellTooltip (int columnId);
// Cell texts that report a failure are drawn red (not in the Quality column).
bool looksLikeFailure (const juce::String& text);
// The start text of the inline editor of a cell; empty for cells that are not edited.
juce::String clipFieldText (const ClipRecord& clip, int field);

// Readers of typed values; false when the text is not one.
bool parseBpmText (const juce::String& text, double& bpm);
bool parseLengthText (const juce::String& text, double& seconds);
bool parseBitDepthText (const juce::String& text, int& bits, bool& isFloat);
bool parseRateText (const juce::String& text, double& rate);
