#pragma once

#include "clips/clip-export.h"
#include "clips/clip-list.h"
#include "clips/clip-render.h"
#include "fx/master-chain-settings.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// The clips' exports: each clip is rendered and written on the disk pool, marked "saving"
// meanwhile, and takes the outcome ("saved" with its file, or the failure) when the write is
// done. Counts what runs for the work bar. Message thread.
class ClipExportQueue
{
public:
    // What the export counts stand at, for the work bar.
    struct Activity
    {
        int running = 0, finished = 0, started = 0;
        bool all = false; // an Export all is running
    };

    // What the queue asks and tells; an empty callback is not wired.
    struct Links
    {
        std::function<void (const juce::String&)> setStatus;
        // The export row's choices, the tempo and the folder, read when an export starts.
        std::function<ClipRenderContext()> context;
        // The master chain an export ends with.
        std::function<MasterSettings()> master;
        std::function<void (const Activity&)> activityChanged;
    };

    ClipExportQueue (ClipList& clips, juce::ThreadPool& diskPool);
    ~ClipExportQueue();

    Links links;

    // The chosen clips (the ones ready for it), or every clip that holds sound.
    void exportSelectedClips (const juce::StringArray& ids);
    void exportAllClips();
    // One clip: nothing when it is gone or not ready (no sound, a write running).
    void startClipExport (const juce::String& id);
    // A write came back: its clip (when still there) takes the outcome.
    void finishClipExport (const juce::String& id, const SaveTarget& result);
    int runningExports() const noexcept { return activity.running; }
    const Activity& getActivity() const noexcept { return activity; }

private:
    void publish();
    void setStatus (const juce::String& text) const;

    ClipList& clipList;
    juce::ThreadPool& pool;
    Activity activity;
    std::vector<ExportRunLine> runLines; // the outcomes of the exports running together
    std::shared_ptr<ClipExportQueue*> self = std::make_shared<ClipExportQueue*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipExportQueue)
};
