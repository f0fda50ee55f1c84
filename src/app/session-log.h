#pragma once

#include <juce_core/juce_core.h>

// The session log: "Tundrel.log" in the Logs folder, one line per event,
// a run marker while the program runs, and crash blocks appended by the
// crash handlers. Event lines may be written from any thread.

// Set while the session log opens when an earlier run left a stale marker.
extern bool lastRunCrashed;

// This run's marker file, from startSessionLog until endSessionLog.
extern juce::File runMarkerFile;

void startSessionLog (const juce::String& versionText);
// "Closed normally", or, when the close could not store some work, an ERROR line that says so
// in place of it.
void endSessionLog();

// What the close could not store (which clips, and why), for endSessionLog; empty: nothing.
void noteWorkNotStored (const juce::String& what);

void writeLogLine (const juce::String& level, const juce::String& message);
void logInfo (const juce::String& message);
void logError (const juce::String& message);

// The current local time, to the second, as "%Y-%m-%d %H:%M:%S".
juce::String formatLogTimestamp();

// One event line: time, two spaces, the level padded to five, two spaces, the message.
juce::String formatLogLine (const juce::String& timestamp, const juce::String& level, const juce::String& message);

// "Tundrel 1.1.21  |  Linux  |  16 CPUs  |  32768 MB RAM" from its parts.
juce::String buildBannerLine (const juce::String& versionText, const juce::String& systemName, int cpuCount,
                              juce::int64 memoryMegabytes);

// The name of an operating-system type as the banner shows it.
juce::String systemNameOf (juce::SystemStats::OperatingSystemType type);

// True when a process with this id runs now.
bool isProcessRunning (int processId);

// Appends one crash block to the log, bypassing the logger.
void writeCrashBlock (const juce::String& message);
