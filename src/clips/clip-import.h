#pragma once

#include "clips/clip-record.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Sound files into the clip list: one ready clip per readable file, appended at the end.
// Decoding runs on the calling (message) thread.

// "import-" and the path's 64-bit text hash in lower-case hex, so a file is known again.
juce::String importClipId (const juce::File& file);

// The Quality text: "WAV 24-bit 48kHz", "MP3 192k 44.1kHz".
juce::String formatQualityName (const juce::String& formatName, juce::int64 fileBytes, double seconds, double rate,
                                int bitsPerSample, bool isFloat, const juce::String& fileName);

// The clip made from one file; false when no decoder reads it (or it is too long).
bool makeImportedClip (const juce::File& file, juce::AudioFormatManager& formats, ClipRecord& clip);

struct ImportOutcome
{
    int imported = 0, duplicates = 0, unreadable = 0;
    int rowToShow = -1; // the first duplicate's or new clip's row
    juce::String status;
};

ImportOutcome importSoundFiles (std::vector<ClipRecord>& clips, const juce::StringArray& paths,
                                juce::AudioFormatManager& formats);
