#pragma once

#include <juce_core/juce_core.h>

// One ffprobe entry ("format=format_name", "stream=sample_fmt", "format_tags=title", ...) of
// a file; empty when ffprobe is missing or fails.
inline juce::String probeEntry (const juce::File& file, const juce::String& entry)
{
    juce::ChildProcess process;
    if (!process.start (juce::StringArray{"ffprobe", "-v", "error", "-show_entries", entry, "-of",
                                          "default=noprint_wrappers=1:nokey=1", file.getFullPathName()}))
        return {};
    const auto output = process.readAllProcessOutput().trim();
    process.waitForProcessToFinish (30000);
    return process.getExitCode() == 0 ? output.upToFirstOccurrenceOf ("\n", false, false).trim() : juce::String();
}

inline bool hasFfprobe()
{
    return juce::File ("/usr/bin/ffprobe").existsAsFile();
}
