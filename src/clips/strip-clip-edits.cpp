/*
 * Applies crops, fades and the loop switch to a clip, and brackets a gesture so that it becomes
 * one undo step. begin() takes a snapshot before the edits; commit() hands it over for comparison
 * with the clip as it is now.
 */
#include "clips/strip-clip-edits.h"

#include "clips/clip-list.h"

#include <cmath>

namespace StripEdits
{
int minimumCropLength (double sampleRate, int length)
{
    // At 48000 Hz this is 240 samples; at 1000 Hz it would be 5, so 16 applies. The upper cap
    // keeps the cast inside an int.
    const double fiveMs = std::round (std::max (sampleRate, 0.0) * 0.005);
    const int minimum = (int)std::max (std::min (fiveMs, 1.0e9), 16.0);
    return std::min (minimum, std::max (length, 0));
}

Crop limitCrop (int start, int end, int length, double sampleRate)
{
    const int minimum = minimumCropLength (sampleRate, length);
    Crop crop;
    // With 1000 samples and a minimum of 240, a start of 900 moves back to 760 and the end becomes
    // 1000.
    crop.start = juce::jlimit (0, std::max (length - minimum, 0), start);
    crop.end = end >= crop.start + minimum ? std::min (end, length) : crop.start + minimum;
    return crop;
}

bool applyCrop (ClipRecord& clip, int start, int end)
{
    const int length = clipAudioLength (clip);
    if (length < 1 || !(clip.sampleRate > 0.0))
        return false;
    const auto crop = limitCrop (start, end, length, clip.sampleRate);
    if (crop.start == clipSelectionStart (clip) && crop.end == clipSelectionEnd (clip))
        return true; // the same section: nothing is written, so no undo step follows
    clip.cropStart = crop.start;
    clip.cropEnd = crop.end;
    clip.lengthSeconds = (double)(crop.end - crop.start) / clip.sampleRate;
    reclassClip (clip);
    clip.lengthText = {};
    return true;
}

void applyFades (ClipRecord& clip, int fadeIn, int fadeOut)
{
    clip.fadeIn = std::max (fadeIn, 0);
    clip.fadeOut = std::max (fadeOut, 0);
}

void applyLoop (ClipRecord& clip, bool on)
{
    clip.loop = on;
    reclassClip (clip);
}
} // namespace StripEdits

void StripEditBracket::begin (const ClipRecord& clip)
{
    before = makeClipSnapshot (clip);
    open = true;
}

bool StripEditBracket::commit (ClipList& clips)
{
    if (!open)
        return false;
    // Closed before recording, so a second commit returns false.
    open = false;
    return clips.recordEdit (before);
}

bool StripEditBracket::commit (const std::vector<ClipRecord>& clips, UndoHistory& history)
{
    if (!open)
        return false;
    open = false;
    return history.pushClipEdit (before, clips);
}
