/*
 * Reads tempo and key of clips and puts the outcome into words. The quick reading writes straight
 * into a record. The full one is split in three: a request is taken from the clip, the reading
 * runs on that request alone, and the result is applied only if the clip still matches. A batch
 * counts the results of several clips as they come in and gives one summary with the last.
 */
#include "clips/clip-analysis.h"

#include "analysis/key-detection.h"
#include "analysis/tempo-detection.h"
#include "clips/clip-table-text.h"

#include <cmath>

void readQuickTempoAndKey (ClipRecord& clip)
{
    if (clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate >= 1000.0)
    {
        // What the reading walks of a clip held in its file goes back as it goes.
        const SamplesLetGoWhileRead letGo (clip.audio);
        const int length = clip.audio->getNumSamples();
        const int start = juce::jlimit (0, length, clip.cropStart);
        // A negative cropEnd means the end of the sound. The end is clamped to start or later, so
        // a crop beyond the sound gives an empty range: with 1000 samples and a cropStart of 1200
        // both become 1000.
        const int end = clip.cropEnd < 0 ? length : juce::jlimit (start, length, clip.cropEnd);
        if (!clip.bpmEdited)
            clip.bpm = detectTempo (*clip.audio, clip.sampleRate, start, end, 20.0);
        if (!clip.keyEdited)
            clip.key = detectKey (*clip.audio, clip.sampleRate, start, end, 440.0, 96);
    }
    // Runs even when there was nothing to read.
    clipInfoRows (clip);
}

bool canAnalyzeClip (const ClipRecord& clip)
{
    // Any rate above zero is enough here, while the quick reading asks for at least 1000 Hz.
    return clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate > 0.0;
}

ClipAnalysisRequest startClipReading (ClipRecord& clip, int batchId)
{
    // Raised even when the clip cannot be read, so a reading still under way for an older request
    // no longer matches and is refused.
    ++clip.analysisTicket;
    ClipAnalysisRequest request;
    request.clipId = clip.id;
    request.ticket = clip.analysisTicket;
    request.batchId = batchId;
    if (!canAnalyzeClip (clip))
    {
        // The request goes out without audio: runClipAnalysis answers it with an empty reading,
        // and clipMatchesRequest refuses it.
        clip.analysisDetailed = false;
        return request;
    }
    request.audio = clip.audio;
    request.sampleRate = clip.sampleRate;
    // The selection is noted here for the run and compared again when the result comes back.
    request.start = clipSelectionStart (clip);
    request.end = clipSelectionEnd (clip);
    return request;
}

ClipAnalysisReading runClipAnalysis (const ClipAnalysisRequest& request)
{
    ClipAnalysisReading reading;
    if (request.audio == nullptr || request.audio->getNumSamples() <= 0 || !(request.sampleRate > 0.0))
        return reading;
    reading.bpm = detectTempo (*request.audio, request.sampleRate, request.start, request.end, fullTempoReadingSeconds);
    reading.key = detectKey (*request.audio, request.sampleRate, request.start, request.end, 440.0, 400);
    return reading;
}

bool clipMatchesRequest (const ClipRecord& clip, const ClipAnalysisRequest& request)
{
    // A selection moved, audio replaced or a newer request started during the run each make the
    // result outdated.
    return request.audio != nullptr && clip.analysisTicket == request.ticket && clip.audio == request.audio &&
           clipSelectionStart (clip) == request.start && clipSelectionEnd (clip) == request.end;
}

bool applyClipReading (ClipRecord& clip, const ClipAnalysisRequest& request, const ClipAnalysisReading& reading)
{
    if (!clipMatchesRequest (clip, request))
        return false;
    // Tested when the result arrives, so a tempo or key the user set during the run is kept.
    if (!clip.bpmEdited)
        clip.bpm = reading.bpm;
    if (!clip.keyEdited)
        clip.key = reading.key;
    clip.analysisDetailed = true;
    clipInfoRows (clip);
    return true;
}

juce::String keyRelation (const juce::String& oldKey, const juce::String& newKey)
{
    const auto before = parseKeyName (oldKey);
    const auto after = parseKeyName (newKey);
    // Only a switch between major and minor has a relation here; a name that gives no pitch class
    // has none.
    if (before.pitchClass < 0 || after.pitchClass < 0 || before.minor == after.minor)
        return {};
    if (before.pitchClass == after.pitchClass)
        return after.minor ? "its parallel minor" : "its parallel major";
    // Counting semitones with C as 0, C major leads to (0 + 9) % 12 = 9, A minor. Back from A
    // minor, (9 + 3) % 12 = 0 is C major.
    if (!before.minor && after.pitchClass == (before.pitchClass + 9) % 12)
        return "its relative minor";
    if (before.minor && after.pitchClass == (before.pitchClass + 3) % 12)
        return "its relative major";
    return {};
}

namespace
{
enum class Change
{
    same,
    added,
    changed,
    cleared
};

// An empty text stands for nothing found, so two empty texts count as the same.
Change compareTexts (const juce::String& before, const juce::String& after)
{
    if (after.isNotEmpty() && before.isEmpty())
        return Change::added;
    if (after.isNotEmpty() && before.isNotEmpty() && after != before)
        return Change::changed;
    if (after.isEmpty() && before.isNotEmpty())
        return Change::cleared;
    return Change::same;
}
} // namespace

juce::String describeAnalysisChange (double oldBpm, const juce::String& oldKey, double newBpm,
                                     const juce::String& newKey)
{
    // Tempos are compared as formatted text, so a difference that the format does not show is not
    // reported as a change.
    const auto tempoBefore = formatBpm (oldBpm);
    const auto tempoAfter = formatBpm (newBpm);
    const auto keyChange = compareTexts (oldKey, newKey);
    const auto tempoChange = compareTexts (tempoBefore, tempoAfter);

    // With neither changed, one short sentence replaces the two parts built below.
    if (keyChange == Change::same && tempoChange == Change::same)
    {
        if (newKey.isEmpty())
            return tempoAfter.isEmpty() ? juce::String ("No tempo or key found") : tempoAfter + " BPM. No key found";
        return tempoAfter.isEmpty() ? "Key stayed " + newKey + ". No tempo found"
                                    : newKey + " at " + tempoAfter + " BPM. Nothing new";
    }

    juce::String keyPart, tempoPart;
    switch (keyChange)
    {
    case Change::added:
        keyPart = "New key " + newKey;
        break;
    case Change::changed:
    {
        keyPart = "Key changed from " + oldKey + " to " + newKey;
        const auto relation = keyRelation (oldKey, newKey);
        if (relation.isNotEmpty())
            keyPart << ", " << relation;
        break;
    }
    case Change::cleared:
        keyPart = "No key found. Cleared " + oldKey;
        break;
    case Change::same:
        keyPart = newKey.isEmpty() ? juce::String ("No key found") : "Key stayed " + newKey;
        break;
    }
    switch (tempoChange)
    {
    case Change::added:
        tempoPart = "New tempo " + tempoAfter + " BPM";
        break;
    case Change::changed:
    {
        tempoPart = "Tempo changed from " + tempoBefore + " to " + tempoAfter + " BPM";
        // The ratio needs an earlier tempo above zero. From 70 to 141 BPM it is 2.014 and counts
        // as double; from 70 to 143 it is 2.043 and does not.
        if (oldBpm > 0.0)
        {
            const double ratio = newBpm / oldBpm;
            if (std::abs (ratio - 2.0) <= 0.03)
                tempoPart << ", double the earlier tempo";
            else if (std::abs (ratio - 0.5) <= 0.03)
                tempoPart << ", half the earlier tempo";
        }
        break;
    }
    case Change::cleared:
        tempoPart = "No tempo found. Cleared " + tempoBefore + " BPM";
        break;
    case Change::same:
        tempoPart = tempoAfter.isEmpty() ? juce::String ("No tempo found") : "Tempo stayed " + tempoAfter + " BPM";
        break;
    }
    return keyPart + ". " + tempoPart;
}

int ClipAnalysisBatch::start (int count)
{
    // The number 0 is skipped, so no batch carries it. Starting anew also shuts out late results
    // of the batch before, whose id no longer fits.
    if (++batchId == 0)
        batchId = 1;
    // A count of zero or less leaves nothing to wait for: collect then refuses every result and no
    // summary comes.
    remaining = total = std::max (0, count);
    appliedCount = 0;
    results.clear();
    return batchId;
}

bool ClipAnalysisBatch::collect (int id, const AnalysisResult& result, juce::String& summary)
{
    if (id != batchId || remaining <= 0)
        return false;
    // A result that was not applied counts as well, otherwise the batch would never finish. After
    // start (3) the calls return false, false and true, and summary is written only by the third.
    --remaining;
    if (result.applied)
        ++appliedCount;
    results.push_back (result);
    if (remaining > 0)
        return false;
    summary = summarise (results);
    return true;
}

juce::String ClipAnalysisBatch::summarise (const std::vector<AnalysisResult>& results)
{
    juce::StringArray lines;
    int notApplied = 0;
    for (const auto& r : results)
    {
        if (!r.applied)
        {
            ++notApplied;
            continue;
        }
        const auto sentence = describeAnalysisChange (r.oldBpm, r.oldKey, r.newBpm, r.newKey);
        // The size includes results that were not applied, so the one applied clip of a batch of
        // two is still named.
        lines.add (results.size() == 1 ? sentence : r.clipName + ": " + sentence);
    }
    // No line means that no result was applied, and this sentence then stands for all of them
    // without a count.
    if (lines.isEmpty())
        return "The clip changed before the reading finished";
    auto text = lines.joinIntoString (juce::String (" ") + juce::String::charToString ((juce::juce_wchar)0xb7) + " ");
    if (notApplied == 1)
        text << ". 1 clip changed before the reading finished";
    else if (notApplied > 1)
        text << ". " << notApplied << " clips changed before the reading finished";
    return text;
}
