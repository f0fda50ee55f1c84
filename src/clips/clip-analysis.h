#pragma once

#include "clips/clip-record.h"

#include <vector>

// The quick reading of a clip's tempo and key over its crop (at most 20 s of tempo, 96 key
// frames), on the message thread when the clip arrives; values the user typed are kept.
// Its info rows are rebuilt.
void readQuickTempoAndKey (ClipRecord& clip);

// What one background reading works on: its own reference to the clip's buffer and copies of
// the values it needs, so that the job touches no clip.
struct ClipAnalysisRequest
{
    SharedAudioBuffer audio;
    juce::String clipId;
    int ticket = 0; // the clip's analysisTicket once the reading was started
    double sampleRate = 0.0;
    int start = 0, end = 0; // the clip's selection at request time, end exclusive
    int batchId = 0;        // 0 for a reading outside an Analyze batch
};

struct ClipAnalysisReading
{
    double bpm = 0.0;
    juce::String key;
};

// Whether the clip holds sound that can be read.
bool canAnalyzeClip (const ClipRecord& clip);

// Starts a reading of the clip: its ticket is raised, so any older result is stale. A clip
// without sound gets no request (its audio is null) and loses analysisDetailed.
ClipAnalysisRequest startClipReading (ClipRecord& clip, int batchId);

// The full reading, on a pool thread: tempo over at most 60 s, key over at most 400 frames.
ClipAnalysisReading runClipAnalysis (const ClipAnalysisRequest& request);

// True when the clip is still the one the request was made from: same ticket, the very same
// buffer and the same selection.
bool clipMatchesRequest (const ClipRecord& clip, const ClipAnalysisRequest& request);

// Stores a reading in an unchanged clip (typed values kept, analysisDetailed set, info rows
// rebuilt); false, and the clip untouched, when it changed in the meantime.
bool applyClipReading (ClipRecord& clip, const ClipAnalysisRequest& request, const ClipAnalysisReading& reading);

// "its relative minor", "its parallel major" … between two key names, or empty.
juce::String keyRelation (const juce::String& oldKey, const juce::String& newKey);

// The sentence on how one clip's tempo and key changed with a reading.
juce::String describeAnalysisChange (double oldBpm, const juce::String& oldKey, double newBpm,
                                     const juce::String& newKey);

// One result of an Analyze batch.
struct AnalysisResult
{
    juce::String clipName;
    double oldBpm = 0.0;
    juce::String oldKey;
    double newBpm = 0.0;
    juce::String newKey;
    bool applied = false;
};

// The bookkeeping of the Analyze command: results arrive one by one and the last one gives
// the sentence that sums the batch up. Message thread.
class ClipAnalysisBatch
{
public:
    // A new batch of this many readings; the results of older batches are ignored from now on.
    int start (int count);
    // Counts one result; true when it was the batch's last, with the summary in summary.
    bool collect (int batchId, const AnalysisResult& result, juce::String& summary);

    int getBatchId() const noexcept { return batchId; }
    int getRemaining() const noexcept { return remaining; }
    int getTotal() const noexcept { return total; }
    int getAppliedCount() const noexcept { return appliedCount; }

    // The sentence for these results, in arrival order.
    static juce::String summarise (const std::vector<AnalysisResult>& results);

private:
    int batchId = 0;
    int remaining = 0, total = 0, appliedCount = 0;
    std::vector<AnalysisResult> results;
};
