#pragma once

#include "clips/clip-export.h"
#include "clips/clip-list.h"
#include "clips/clip-render.h"
#include "fx/master-chain-settings.h"

#include "app/status-sink.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

// The clips' exports: each clip is marked "saving" while it waits and is written, rendered and
// written on the disk pool a few at a time, and takes the outcome ("saved" with its file, or the
// failure) when its write is done. A long export (Export all of thousands) counts all its clips at
// once and marks them in short turns, and what comes back is told at most a few times a second, so
// the window goes on meanwhile. Counts what runs for the work bar. Message thread.
class ClipExportQueue
{
public:
    // What the export counts stand at, for the work bar.
    struct Activity
    {
        int running = 0, finished = 0, started = 0; // running counts the clips still waiting
        bool all = false;                           // an Export all is running
    };

    // What the queue asks and tells; an empty callback is not wired.
    struct Links
    {
        StatusHook setStatus;
        // The export row's choices, the tempo and the folder, read when an export starts.
        std::function<ClipRenderContext()> context;
        // The master chain an export ends with.
        std::function<MasterSettings()> master;
        std::function<void (const Activity&)> activityChanged;
    };

    // The writes on the pool at once, the least time between two tellings of what came back, and
    // about the most one turn of marking clips "saving" takes.
    static constexpr int writesAtOnce = 2;
    static constexpr int tellEveryMs = 100;
    static constexpr double markBudgetMs = 4.0;

    ClipExportQueue (ClipList& clips, juce::ThreadPool& diskPool);
    ~ClipExportQueue();

    Links links;

    // The chosen clips (the ones ready for it), or every clip that holds sound.
    void exportSelectedClips (const juce::StringArray& ids);
    void exportAllClips();
    // One clip: nothing when it is gone or not ready (no sound, a write running).
    void startClipExport (const juce::String& id);
    // A write came back: its clip (when still there) takes the outcome, and the next write starts.
    void finishClipExport (const juce::String& id, const SaveTarget& result);
    int runningExports() const noexcept { return activity.running; }
    const Activity& getActivity() const noexcept { return activity; }

private:
    // The choices an export was asked with, shared by its clips.
    struct Request
    {
        ClipRenderContext context;
        MasterSettings master;
    };
    struct Waiting
    {
        juce::String id;
        std::shared_ptr<const Request> request;
    };

    void enqueue (const juce::StringArray& ids);
    void markSome();
    void startWrites();
    void startWrite (const Waiting& waiting);
    void endOne();
    void tellSoon();
    void tell();
    void publish();
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) const;

    ClipList& clipList;
    juce::ThreadPool& pool;
    Activity activity;
    std::deque<Waiting> unmarked, waiting;   // to be marked "saving"; marked, the write not started
    std::unordered_set<juce::String> queued; // any of those, or being written
    int writing = 0;
    bool markPosted = false, tellPosted = false, untold = false;
    double lastTold = 0.0;
    juce::String lastStatus;
    bool lastFailed = false;
    std::vector<ExportRunLine> runLines; // the outcomes of the exports running together
    std::shared_ptr<ClipExportQueue*> self = std::make_shared<ClipExportQueue*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipExportQueue)
};
