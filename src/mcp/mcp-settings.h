#pragma once

#include <juce_core/juce_core.h>

// The AI control settings as plain values: the port's stored form and the client's
// setup command.
namespace mcp
{
constexpr int defaultPort = 47110;

// The leading integer of the stored text; missing, or outside 1024..65535, gives 47110.
int readStoredPort (const juce::String& stored);
int clampPort (int port);
// The leading integer of a typed text; no digits give 0.
int leadingInteger (const juce::String& text);

juce::String makeClientSetupCommand (int port, const juce::String& key);
} // namespace mcp
