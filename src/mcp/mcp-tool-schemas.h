#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The JSON schemas of the tools' arguments, members in the order written.
namespace mcp
{
juce::var makePropertySchema (const juce::String& type, const juce::String& description,
                              const juce::StringArray& allowed = {});
juce::var makeIntegerArraySchema (const juce::String& description);
juce::var makeObjectSchema (const std::vector<std::pair<juce::String, juce::var>>& properties,
                            const juce::StringArray& required);

// A web address (http or https) or a bare host name such as "example.com/page",
// which the address field turns into an https address. Anything else (other schemes,
// search words) is refused.
bool isOpenableAddress (const juce::String& text);
} // namespace mcp
