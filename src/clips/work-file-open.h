#pragma once

#include "clips/work-file.h"

// Reading a work file: an outside input. The archive is unpacked only into a fresh work
// folder, under bare names; audio is decoded only after its header passed the channel and
// length caps. The clip list is never touched here.

struct WorkReadResult
{
    bool ok = false;
    juce::String error;
    int unreadable = 0;
    std::vector<ClipRecord> clips;
};

class WorkArchiveReader
{
public:
    WorkClipReading reading;
    // Where the per-open "jx-<uuid>" folder is made; the system's temporary folder when empty.
    juce::File tempRoot;

    // Disk pool.
    WorkReadResult read (const juce::File& file, const juce::String& productName) const;
};

// Copies one entry into the target in 16384-byte blocks; false when the entry or the file fails.
bool extractZipEntry (juce::ZipFile& zip, int index, const juce::File& target);

// "Opened <name>, n clips", then the could-not-read and could-not-store sentences.
juce::String openedWorkStatus (const juce::String& name, int clipCount, int unreadable, bool stored,
                               const juce::String& productName);
