#pragma once

#include "app/status-sink.h"
#include "engine/clip-import-jobs.h"

#include "clips/clip-list.h"

#include <functional>

// Dropped or chosen paths into the clip list: sound files become clips at the end of the list,
// decoded on the disk pool and counted meanwhile; the clips arrive together, each read for its
// tempo and key, and the first new (or known) one is shown. Videos go to the video import.
// Message thread.
class ClipImports
{
public:
    struct Links
    {
        StatusHook setStatus;
        // A word to be seen even while the status line is hidden (a file that came in cut short,
        // damaged or read as another kind); setStatus when empty.
        std::function<void (const juce::String& text)> showNotice;
        std::function<bool()> isClosing;
        // Asked on the pool before each file: false leaves the rest undecoded (the close).
        std::function<bool()> keepDecoding;
        // The video files among the paths (their sound is taken by the converter).
        std::function<void (const juce::StringArray& videos)> importVideos;
        // Where the decoded sounds go, a file each.
        std::function<juce::File()> soundFolder;
        // For a file no reader of the program takes.
        SoundConverter convert;
        // A new clip is in: its readings start.
        std::function<void (const juce::String& id)> analyzeClip;
        // The row of the first new or known clip, to select and scroll to.
        std::function<void (int row)> showRow;
        // Files being decoded, decoded so far and in all since the count last began.
        std::function<void (int running, int done, int total)> activityChanged;
    };

    ClipImports (ClipList& clips, juce::ThreadPool& diskPool, Links links);

    void importFiles (const juce::StringArray& paths);
    int runningImports() const noexcept { return running; }

private:
    void decodedOne();
    void finish (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded);
    void publish();
    bool closing() const { return links.isClosing && links.isClosing(); }

    ClipList& clipList;
    Links links;
    ClipImportJobs jobs;
    int running = 0, done = 0, total = 0;
    // What the pool's answers hold: they find this object only while it lives.
    std::shared_ptr<ClipImports*> self = std::make_shared<ClipImports*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipImports)
};
