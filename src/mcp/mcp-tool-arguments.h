#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// What the AI control tools read from their arguments: plain readers with no window, so
// that every number a client sends is converted in one checked place.
namespace mcp
{
// The named member of a tool's arguments; fallback when it is missing or the arguments
// are no object.
juce::var argumentOf (const juce::var& arguments, const char* name, const juce::var& fallback);

// A whole number read the way juce::var reads one (a fraction cut toward zero, a text for
// its leading integer, a flag as 0 or 1, anything else 0), but empty when it does not fit
// in an int, where a plain conversion is undefined.
std::optional<int> intArgument (const juce::var& value);

// An index: a JSON number with no fraction, or a text of only digits (with a sign); empty for
// anything else (0.5, [1], true, "2a") and for one that does not fit in an int.
std::optional<int> indexArgument (const juce::var& value);

// A flag read the way juce::var reads one, a text's number without its overflow.
bool boolArgument (const juce::var& value);

// "list_clips": how many lines at most, from "limit" (default 200): 1 for 0 or less, 5000
// for more than 5000.
int listLineCount (const juce::var& arguments);

// "select_clip": the row that "index" (default -1) names, or -1 with the failure text
// "No clip <index>. There are <count>."; an index that is no whole number, or too large for one,
// is shown as sent.
struct ClipPick
{
    int row = -1;
    juce::String failure;
};
ClipPick readClipPick (const juce::var& arguments, int clipCount);

// "export_clips": the rows that the elements of "indexes" name, in order, each once; an element
// that is no whole number names none.
std::vector<int> readExportRows (const juce::var& arguments, int clipCount);

// "set_mode": "mode" (default empty) and "on" (default true).
struct ModeChoice
{
    juce::String mode;
    bool on = true;
};
ModeChoice readModeChoice (const juce::var& arguments);

// "open_page": "url" without its surrounding white space (empty when missing).
juce::String readPageAddress (const juce::var& arguments);
} // namespace mcp
