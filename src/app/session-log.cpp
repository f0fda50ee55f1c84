#include "app/session-log.h"

bool lastRunCrashed = false;

void startSessionLog (const juce::String&) {}
void endSessionLog() {}

void writeLogLine (const juce::String& level, const juce::String& message)
{
    juce::Logger::writeToLog (level.paddedRight (' ', 5) + "  " + message);
}

void logInfo (const juce::String& message) { writeLogLine ("INFO", message); }
void logError (const juce::String& message) { writeLogLine ("ERROR", message); }
