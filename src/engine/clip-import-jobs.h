#pragma once

#include "clips/clip-import.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// The import's decoding: the planned sound files read on the disk pool, one by one, so a long
// file does not hold the window; the answers come back on the message thread while this lives.
// Message thread.
class ClipImportJobs
{
public:
    explicit ClipImportJobs (juce::ThreadPool& diskPool);
    ~ClipImportJobs();

    struct Links
    {
        std::function<void()> decodedOne; // a file was decoded or refused
        // Every file is done: decoded holds one slot per entry (see finishSoundImport).
        std::function<void (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded)> finished;
        // Asked on the pool before each file (may be empty): false leaves the rest undecoded.
        std::function<bool()> keepGoing;
    };
    // Decodes the planned files in order; the sounds the clips hold count in options.heldBytes.
    void decode (std::vector<ImportEntry> entries, ImportOptions options, Links links);

private:
    juce::ThreadPool& pool;
    // False once this goes: a decode still running stops before its next file.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (ClipImportJobs)
};
