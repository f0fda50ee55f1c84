#include "main/main-component-clips.h"

#include "main/work-bar-model.h"

#include "clips/clip-table-text.h"

// The tempo and key readings of the clips: the quick one in place, the full one on the
// analysis pool, and the Analyze command's batch with its summary.

void MainComponent::ClipControls::analyzeClip (const juce::String& id)
{
    auto* clip = findClip (id);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    clip->analysisDetailed = false;
    if (!canAnalyzeClip (*clip))
    {
        ++clip->analysisTicket;
        if (!clip->bpmEdited)
            clip->bpm = 0.0;
        if (!clip->keyEdited)
            clip->key = {};
        clipInfoRows (*clip);
        return;
    }
    readQuickTempoAndKey (*clip);
    if (!(clip->bpmEdited && clip->keyEdited))
        startClipAnalysis (id, 0);
}

void MainComponent::ClipControls::startClipAnalysis (const juce::String& id, int batchId)
{
    auto* clip = findClip (id);
    if (clip == nullptr)
        return;
    auto request = startClipReading (*clip, batchId);
    if (request.audio == nullptr)
    {
        if (batchId != 0)
            collectAnalysisResult (batchId, {clip->name, clip->bpm, clip->key, 0.0, {}, false});
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (&owner);
    std::weak_ptr<std::atomic<bool>> alive = owner.getAliveToken();
    owner.getAnalysisPool().addJob (std::function<juce::ThreadPoolJob::JobStatus()> (
        [request, safe, alive]
        {
            if (auto token = alive.lock(); token == nullptr || !token->load())
                return juce::ThreadPoolJob::jobHasFinished;
            const auto reading = runClipAnalysis (request);
            juce::MessageManager::callAsync (
                [request, reading, safe, alive]
                {
                    auto token = alive.lock();
                    if (safe == nullptr || token == nullptr || !token->load() || safe->isClosing())
                        return;
                    safe->getClipControls().applyClipAnalysis (request, reading);
                });
            return juce::ThreadPoolJob::jobHasFinished;
        }));
}

void MainComponent::ClipControls::applyClipAnalysis (const ClipAnalysisRequest& request,
                                                     const ClipAnalysisReading& reading)
{
    auto* clip = findClip (request.clipId);
    if (clip == nullptr)
    {
        if (request.batchId != 0)
            collectAnalysisResult (request.batchId, {{}, 0.0, {}, reading.bpm, reading.key, false});
        return;
    }
    const AnalysisResult before{clip->name, clip->bpm, clip->key, reading.bpm, reading.key, false};
    const bool applied = applyClipReading (*clip, request, reading);
    if (applied)
    {
        tablePanel->refresh();
        owner.clipList.changed (true);
    }
    if (request.batchId != 0)
    {
        auto result = before;
        result.applied = applied;
        collectAnalysisResult (request.batchId, result);
    }
}

void MainComponent::ClipControls::analyzeClips (const juce::StringArray& ids)
{
    juce::StringArray batch;
    juce::String firstName;
    for (const auto& id : ids)
    {
        auto* clip = findClip (id);
        if (clip == nullptr || !canAnalyzeClip (*clip) || clip->state == ClipState::capturing)
            continue;
        clip->bpmEdited = false;
        clip->keyEdited = false;
        if (batch.isEmpty())
            firstName = clip->name;
        batch.add (id);
    }
    if (batch.isEmpty())
    {
        owner.setStatus ("Nothing to analyze");
        return;
    }

    const int batchId = analysisBatch.start (batch.size());
    owner.getWorkBarModel().clearCompletionText();
    publishAnalysisActivity();
    owner.setStatus (batch.size() == 1 ? "Analyzing " + firstName
                                       : "Analyzing " + juce::String (batch.size()) + " clips");
    for (const auto& id : batch)
        startClipAnalysis (id, batchId);
    publishAnalysisActivity();
}

void MainComponent::ClipControls::collectAnalysisResult (int batchId, const AnalysisResult& result)
{
    juce::String summary;
    const bool finished = analysisBatch.collect (batchId, result, summary);
    publishAnalysisActivity();
    if (finished)
        owner.getWorkBarModel().setCompletionText (summary);
}

void MainComponent::ClipControls::publishAnalysisActivity()
{
    auto& activity = owner.getActivityState();
    activity.analysisCount = analysisBatch.getRemaining();
    activity.analysisTotal = analysisBatch.getTotal();
    owner.describeActivity();
}
