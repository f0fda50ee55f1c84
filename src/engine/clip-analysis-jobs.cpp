/*
 * Reads tempo and key of clips on a thread pool and writes the results back into the clip list. A
 * request is taken from the clip with a new ticket, the pool job works on that request alone, and
 * the result returns through the message thread to be applied if it still fits the clip. Clips
 * analyzed together share a batch id, and each must report exactly once, even on failure, for the
 * batch to finish. An id of 0 means no batch.
 */
#include "engine/clip-analysis-jobs.h"

#include "clips/clip-table-text.h"

#include <juce_events/juce_events.h>

#include <utility>

ClipAnalysisJobs::ClipAnalysisJobs (ClipList& clips, juce::ThreadPool& analysisPool)
    : clipList (clips), pool (analysisPool)
{
}

// Jobs may still be queued or running. They hold a weak link to this pointer, and a callback
// checks both the link and the pointer before it uses the object.
ClipAnalysisJobs::~ClipAnalysisJobs()
{
    *self = nullptr;
}

void ClipAnalysisJobs::setStatus (const juce::String& text, StatusKind kind) const
{
    if (links.setStatus)
        links.setStatus (text, kind);
}

void ClipAnalysisJobs::analyzeClip (const juce::String& id)
{
    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    bool startFull = false;
    // Part of the change that asked for it: the caller tells the list.
    clipList.update (
        id,
        [&startFull] (ClipRecord& c)
        {
            c.analysisDetailed = false;
            if (!canAnalyzeClip (c))
            {
                // A clip that cannot be analyzed still gets a new ticket, so a reading already
                // under way does not fill it in later. Values the user typed stay.
                ++c.analysisTicket;
                if (!c.bpmEdited)
                    c.bpm = 0.0;
                if (!c.keyEdited)
                    c.key = {};
                clipInfoRows (c);
                return;
            }
            readQuickTempoAndKey (c);
            // The full reading is skipped when both tempo and key were typed, as it would have
            // nothing to fill.
            startFull = !(c.bpmEdited && c.keyEdited);
        },
        ClipList::Change::quiet);
    // Started after the update has returned, because it updates the same clip in the list itself.
    if (startFull)
        startClipAnalysis (id, 0);
}

void ClipAnalysisJobs::startClipAnalysis (const juce::String& id, int batchId)
{
    ClipAnalysisRequest request;
    AnalysisResult unread;
    // The ticket goes up so an older reading is stale; nothing the list shows changes.
    if (!clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                request = startClipReading (clip, batchId);
                unread = {clip.name, clip.bpm, clip.key, 0.0, {}, false};
            },
            ClipList::Change::quiet))
        return;
    // With no audio there is no job to report later, so the batch gets its result now and does not
    // wait for this clip.
    if (request.audio == nullptr)
    {
        if (batchId != 0)
            collectAnalysisResult (batchId, unread);
        return;
    }

    std::weak_ptr<ClipAnalysisJobs*> weak = self;
    pool.addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [request, weak]
        {
            // Saves the work of a reading whose owner went away while the job was queued.
            if (weak.expired())
                return juce::ThreadPoolJob::jobHasFinished;
            const auto reading = [&request]
            {
                // What the reading walks of a clip held in its file goes back as it goes.
                const SamplesLetGoWhileRead letGo (request.audio);
                return runClipAnalysis (request);
            }();
            juce::MessageManager::callAsync (
                [request, reading, weak]
                {
                    const auto jobs = weak.lock();
                    if (jobs == nullptr || *jobs == nullptr)
                        return;
                    auto& owner = **jobs;
                    if (owner.links.accepting && !owner.links.accepting())
                        return;
                    owner.applyClipAnalysis (request, reading);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}

void ClipAnalysisJobs::applyClipAnalysis (const ClipAnalysisRequest& request, const ClipAnalysisReading& reading)
{
    const auto* clip = std::as_const (clipList).find (request.clipId);
    // The clip was removed during the reading, but its batch still counts it.
    if (clip == nullptr)
    {
        if (request.batchId != 0)
            collectAnalysisResult (request.batchId, {{}, 0.0, {}, reading.bpm, reading.key, false});
        return;
    }
    // Applies only while ticket and selection are unchanged and just the buffer differs. Nothing
    // is collected here, since the new reading reports for the batch.
    if (clip->analysisTicket == request.ticket && request.audio != nullptr && clip->audio != request.audio &&
        canAnalyzeClip (*clip) && clipSelectionStart (*clip) == request.start &&
        clipSelectionEnd (*clip) == request.end)
    {
        // The sound changed hands while it was read (the store moves a new clip's sound into its
        // file) and nothing asked for another reading: this one answers for a buffer the clip no
        // longer holds, so the clip is read again, in the same batch.
        startClipAnalysis (request.clipId, request.batchId);
        return;
    }
    // Copied before the update, so the batch result holds the tempo and key from before the
    // reading next to the new ones.
    const AnalysisResult before{clip->name, clip->bpm, clip->key, reading.bpm, reading.key, false};
    bool applied = false;
    clipList.update (
        request.clipId, [&] (ClipRecord& c) { applied = applyClipReading (c, request, reading); },
        ClipList::Change::quiet);
    // The update is quiet, and the list announces a change once, only if the reading was used.
    if (applied)
    {
        if (links.readingApplied)
            links.readingApplied();
        clipList.changed (true);
    }
    if (request.batchId != 0)
    {
        auto result = before;
        result.applied = applied;
        collectAnalysisResult (request.batchId, result);
    }
}

void ClipAnalysisJobs::analyzeClips (const juce::StringArray& ids)
{
    juce::StringArray batch;
    juce::String firstName;
    for (const auto& id : ids)
    {
        const auto* clip = std::as_const (clipList).find (id);
        if (clip == nullptr || !canAnalyzeClip (*clip) || clip->state == ClipState::capturing)
            continue;
        if (batch.isEmpty())
            firstName = clip->name;
        batch.add (id);
    }
    // The command lets typed values go; the readings below fill them.
    clipList.updateEach (
        batch,
        [] (ClipRecord& clip)
        {
            clip.bpmEdited = false;
            clip.keyEdited = false;
        },
        ClipList::Change::quiet);
    if (batch.isEmpty())
    {
        setStatus ("Nothing to analyze", StatusKind::failure);
        return;
    }

    // The batch must exist before any reading starts, because a clip without audio reports back
    // from inside the loop below.
    const int batchId = analysisBatch.start (batch.size());
    if (links.batchStarted)
        links.batchStarted();
    publishActivity();
    setStatus (batch.size() == 1 ? "Analyzing " + firstName : "Analyzing " + juce::String (batch.size()) + " clips");
    for (const auto& id : batch)
        startClipAnalysis (id, batchId);
    publishActivity();
}

void ClipAnalysisJobs::collectAnalysisResult (int batchId, const AnalysisResult& result)
{
    juce::String summary;
    const bool finished = analysisBatch.collect (batchId, result, summary);
    // The counts go out before the summary, so listeners see the final numbers first.
    publishActivity();
    if (finished && links.batchFinished)
        links.batchFinished (summary);
}

void ClipAnalysisJobs::publishActivity()
{
    if (links.activityChanged)
        links.activityChanged (analysisBatch.getRemaining(), analysisBatch.getTotal());
}
