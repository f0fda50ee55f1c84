#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <utility>
#include <vector>

// The JSON schemas of the tools' arguments, members in the order written.
namespace mcp
{
juce::var makePropertySchema (const juce::String& type, const juce::String& description,
                              const juce::StringArray& allowed = {});
// An integer property from minValue to maxValue (INT_MAX: no upper bound of its own).
juce::var makeIntegerSchema (const juce::String& description, int minValue, int maxValue = INT_MAX);
juce::var makeIntegerArraySchema (const juce::String& description);
juce::var makeObjectSchema (const std::vector<std::pair<juce::String, juce::var>>& properties,
                            const juce::StringArray& required);

// What is wrong with a tool's arguments by the tool's own schema, in one sentence; empty when
// nothing is. The arguments are an object (none at all count as an empty one); every required member is there; each
// member the schema names has its type (an integer is a JSON number with no fraction that fits in an int; a flag is
// true or false, never a text or a number), its range and its allowed texts. Members the schema does not name are left
// alone.
juce::String argumentProblem (const juce::var& schema, const juce::var& arguments);

// A web address (http or https) or a bare host name such as "example.com/page",
// which the address field turns into an https address. Anything else (other schemes,
// search words) is refused.
bool isOpenableAddress (const juce::String& text);
} // namespace mcp
