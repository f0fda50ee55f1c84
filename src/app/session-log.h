#pragma once

#include <juce_core/juce_core.h>

// Set while the session log opens when an earlier run left a stale marker.
extern bool lastRunCrashed;

void startSessionLog (const juce::String& versionText);
void endSessionLog();

void writeLogLine (const juce::String& level, const juce::String& message);
void logInfo (const juce::String& message);
void logError (const juce::String& message);
