#pragma once

#include "clips/clip-analysis.h"
#include "clips/clip-list.h"

#include "app/status-sink.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// The tempo and key readings of the clips: the quick one in place, the full one on the analysis
// pool, and the Analyze command's batch with its summary. Results come back through the message
// loop and change the clips through the list's one write path. Message thread.
class ClipAnalysisJobs
{
public:
    // What the jobs tell the rest of the program; an empty callback is not wired.
    struct Links
    {
        StatusHook setStatus;
        // A reading changed a clip (the table shows it before the list is told).
        std::function<void()> readingApplied;
        // The batch's counts changed: remaining and total readings.
        std::function<void (int remaining, int total)> activityChanged;
        // An Analyze batch started, or finished with the sentence that sums it up.
        std::function<void()> batchStarted;
        std::function<void (const juce::String& summary)> batchFinished;
        // False once results must no longer be applied (the window is closing).
        std::function<bool()> accepting;
    };

    ClipAnalysisJobs (ClipList& clips, juce::ThreadPool& analysisPool);
    ~ClipAnalysisJobs();

    Links links;

    // A clip's sound or crop changed: the quick reading now, the full one on the pool unless the
    // user typed both values. A clip without sound loses its reading (typed values kept).
    void analyzeClip (const juce::String& id);
    // The full reading of one clip on the pool; batchId 0 is a reading outside a batch.
    void startClipAnalysis (const juce::String& id, int batchId);
    // A reading came back: stored in the clip unless it changed meanwhile.
    void applyClipAnalysis (const ClipAnalysisRequest& request, const ClipAnalysisReading& reading);
    // The Analyze command: typed values are let go and every clip that holds sound is read.
    void analyzeClips (const juce::StringArray& ids);
    const ClipAnalysisBatch& getAnalysisBatch() const noexcept { return analysisBatch; }

private:
    void collectAnalysisResult (int batchId, const AnalysisResult& result);
    void publishActivity();
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) const;

    ClipList& clipList;
    juce::ThreadPool& pool;
    ClipAnalysisBatch analysisBatch;
    // What a pool job's answer holds: it finds this object only while it lives.
    std::shared_ptr<ClipAnalysisJobs*> self = std::make_shared<ClipAnalysisJobs*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipAnalysisJobs)
};
