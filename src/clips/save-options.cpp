/*
 * Sets the save options of chosen clips, resets clips to their defaults, and applies normalize,
 * mono and spread to a copy of some audio. The four setters share applyOption, which looks the
 * clips up by id, skips those that already match and sends the rest through changeWithUndo.
 * resetClips asks clipAtResetDefaults first and runs resetClipFields, again through
 * changeWithUndo, only on clips that differ. The outcomes carry counts and a status sentence for
 * the user.
 */
#include "clips/save-options.h"

#include "fx/device-fields.h"

#include "clips/clip-effect-fields.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-table-text.h"

#include <algorithm>
#include <cmath>

namespace
{
// Changes one clip inside an undo step: a pending edit is committed first, the clip's
// "before" state is taken, and a record is pushed when the clip really changed.
template <typename Change>
void changeWithUndo (ClipRecord& clip, ClipEditBracket& bracket, bool recordUndo, Change&& change)
{
    // While an undo is being applied nothing is recorded, or the undo would add to the history it
    // is working through.
    const bool undoable = recordUndo && !bracket.applyingUndo && bracket.history != nullptr;
    // Committing first puts the earlier edit into the "before" snapshot, so undoing this change
    // does not take that edit back as well.
    if (!bracket.applyingUndo && bracket.commitPendingEdit)
        bracket.commitPendingEdit();
    ClipSnapshot before;
    if (undoable)
        before = makeClipSnapshot (clip);
    change (clip);
    if (undoable && !clipMatchesSnapshot (before, clip))
    {
        UndoRecord record;
        record.kind = UndoRecord::clipEdit;
        record.clip = std::move (before);
        bracket.history->push (std::move (record));
    }
}

// Steps 1 and 2 of every option: count each clip found, change those whose value differs.
template <typename Differs, typename Apply>
SaveOptionOutcome applyOption (std::vector<ClipRecord>& clips, const juce::StringArray& ids, ClipEditBracket& bracket,
                               Differs&& differs, Apply&& apply)
{
    SaveOptionOutcome outcome;
    for (auto* clip : findClipsById (clips, ids))
    {
        if (clip == nullptr)
            continue;
        // Counted before the comparison, because the status sentences speak of all clips found,
        // including those that already had the value.
        ++outcome.found;
        if (!differs (*clip))
            continue;
        // A clip still being captured is changed too, but without an undo record. apply is passed
        // on as an lvalue, not forwarded, because later clips in the loop call it again.
        changeWithUndo (*clip, bracket, clip->state != ClipState::capturing, apply);
        ++outcome.changed;
    }
    return outcome;
}

juce::String sentence (int n, const juce::String& one, const juce::String& many)
{
    // The plural text starts with a space: 3 and " clips play in both ears." give "3 clips play in
    // both ears.", while 0 gives an empty status.
    if (n < 1)
        return {};
    return n == 1 ? one : juce::String (n) + many;
}

bool near (float a, float b, float tolerance = 0.0001f)
{
    return std::abs (a - b) <= tolerance;
}
} // namespace

juce::String ditherName (int dither)
{
    switch (std::clamp (dither, 0, 3))
    {
    case 1:
        return "rectangular dither";
    case 2:
        return "triangular dither";
    case 3:
        return "noise-shaped dither";
    default:
        return "no dither";
    }
}

SaveOptionOutcome setClipsDither (std::vector<ClipRecord>& clips, const juce::StringArray& ids, int dither,
                                  ClipEditBracket& bracket)
{
    // Clamped before the comparison, so a request for 7 is stored as 3 and a clip already at 3 is
    // not counted as changed.
    const int value = std::clamp (dither, 0, 3);
    auto outcome = applyOption (
        clips, ids, bracket, [&] (const ClipRecord& c) { return c.dither != value; },
        [&] (ClipRecord& c) { c.dither = value; });
    if (value == 0)
        outcome.status =
            sentence (outcome.found, "This clip will be saved without dither.", " clips will be saved without dither.");
    else
        outcome.status = sentence (
            outcome.found, "This clip will use " + ditherName (value) + " when you save it as 16-bit or 24-bit.",
            " clips will use " + ditherName (value) + " when you save them as 16-bit or 24-bit.");
    return outcome;
}

SaveOptionOutcome setClipsMono (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                ClipEditBracket& bracket)
{
    auto outcome = applyOption (
        clips, ids, bracket, [&] (const ClipRecord& c) { return c.mono != on; },
        [&] (ClipRecord& c)
        {
            c.mono = on;
            // Mono and spread exclude each other: turning one on turns the other off, while
            // turning one off leaves the other as it is.
            if (on)
                c.spread = false;
        });
    outcome.status = on ? sentence (outcome.found, "This clip will be mixed to mono when you save it.",
                                    " clips will be mixed to mono when you save them.")
                        : sentence (outcome.found, "This clip will keep its channels when you save it.",
                                    " clips will keep their channels when you save them.");
    return outcome;
}

SaveOptionOutcome setClipsSpread (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                  ClipEditBracket& bracket)
{
    auto outcome = applyOption (
        clips, ids, bracket, [&] (const ClipRecord& c) { return c.spread != on || (on && c.audio != nullptr); },
        [&] (ClipRecord& c)
        {
            c.spread = on;
            if (!on)
                return;
            c.mono = false;
            if (c.audio != nullptr)
            {
                // The clip gets a new buffer, so the channel count is taken from it, the clip is
                // marked dirty for the session, and the overview drawn from the old samples is
                // dropped.
                c.audio = toStereoBuffer (*c.audio);
                c.channels = std::max (1, c.audio->getNumChannels());
                c.sessionDirty = true;
                c.overview.clear();
            }
        });
    outcome.status =
        on ? sentence (outcome.found, "This clip plays in both ears. A single input is copied to both channels.",
                       " clips play in both ears.")
           : sentence (outcome.found, "This clip keeps the channels it was recorded with.",
                       " clips keep the channels they were recorded with.");
    return outcome;
}

SaveOptionOutcome setClipsNormalize (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                     ClipEditBracket& bracket)
{
    auto outcome = applyOption (
        clips, ids, bracket, [&] (const ClipRecord& c) { return c.normalize != on; },
        [&] (ClipRecord& c) { c.normalize = on; });
    outcome.status = on ? sentence (outcome.found, "This clip will be normalized when you save it.",
                                    " clips will be normalized when you save them.")
                        : sentence (outcome.found, "This clip will be saved without normalizing.",
                                    " clips will be saved without normalizing.");
    return outcome;
}

bool clipAtResetDefaults (const ClipRecord& c)
{
    const ClipRecord d;
    const int length = clipAudioLength (c);
    // A negative cropEnd stands for the end of the audio. In a clip of 48000 samples, a start of 0
    // with an end of -1, 48000 or more is a whole crop.
    const bool wholeCrop = c.cropStart == 0 && (c.cropEnd < 0 || c.cropEnd >= length);
    return !c.normalize && !c.mono && !c.spread && c.dither == 0 && c.eqLow == 0.0f && c.eqHigh == 0.0f &&
           c.eqCurve == 1 && c.eqPointShown == 0 &&
           sameDeviceSettings (c.devices, d.devices, clipOwnDevices, Comparison::reset) && c.fxExtra.isEmpty() &&
           !c.loop && wholeCrop && c.fadeIn == 0 && c.fadeOut == 0 && c.pitch == 0 && std::abs (c.fine) < 0.5f &&
           near (c.editVolume, 1.0f) && c.editAttack < 0.0001f && near (c.editDecay, 0.0f) &&
           near (c.editSustain, 1.0f) && c.editRelease < 0.0001f && near (c.editLength, 1.0f) &&
           near (c.editLow, 0.0f) && near (c.editHigh, 0.0f) && near (c.editPan, 0.0f) && near (c.editWidth, 1.0f) &&
           !c.editReverse && !c.editOff && c.lengthText.isEmpty();
}

void resetClipFields (ClipRecord& c)
{
    const ClipRecord d;
    c.normalize = c.mono = c.spread = false;
    c.dither = 0;
    c.eqLow = c.eqHigh = 0.0f;
    c.eqCurve = 1;
    // Every device back at a new clip's values, through the one mapping the renders use.
    fromDeviceRecords (toDeviceRecords (d), c);

    c.loop = false;
    c.cropStart = 0;
    c.cropEnd = -1;
    c.fadeIn = c.fadeOut = 0;
    c.pitch = 0;
    c.fine = 0.0f;
    c.editVolume = 1.0f;
    c.editAttack = c.editDecay = 0.0f;
    c.editSustain = 1.0f;
    c.editRelease = 0.0f;
    c.editLength = 1.0f;
    c.editLow = c.editHigh = c.editPan = 0.0f;
    c.editWidth = 1.0f;
    c.editReverse = c.editOff = false;
    c.editStash = {};
    c.lengthText = {};

    const int samples = clipAudioLength (c);
    // The length is worked out again from the audio: 96000 samples at 48000 Hz give 2.0 seconds.
    // Without samples or a valid rate, the stored length and kind stay. A kind the user edited, or
    // "LINK", is kept in either case.
    if (samples > 0 && c.sampleRate > 0.0)
    {
        c.lengthSeconds = samples / c.sampleRate;
        if (!c.kindEdited && c.kind != "LINK")
            c.kind = clipLengthKind (false, c.lengthSeconds);
    }
    clipInfoRows (c);
}

ResetOutcome resetClips (std::vector<ClipRecord>& clips, const juce::StringArray& ids, ClipEditBracket& bracket,
                         const std::function<bool (const ClipRecord&)>& resetPadsForClip, const juce::String& currentId,
                         bool transportPlaying)
{
    ResetOutcome outcome;
    // Done before any clip is compared, so that clipAtResetDefaults sees the pending edit and does
    // not take the clip for an untouched one.
    if (!bracket.applyingUndo && bracket.commitPendingEdit)
        bracket.commitPendingEdit();
    juce::String lastName;
    for (auto* clip : findClipsById (clips, ids))
    {
        if (clip == nullptr)
            continue;
        ++outcome.found;
        // A clip still being captured is counted but left alone, and its pads are not reset
        // either.
        if (clip->state == ClipState::capturing)
        {
            ++outcome.capturing;
            continue;
        }
        const bool atDefaults = clipAtResetDefaults (*clip);
        // Called even for a clip at its defaults, since its pads may still need resetting. Such a
        // clip counts as reset only when the callback returns true, and then no undo record is
        // made for it.
        const bool padUsed = resetPadsForClip ? resetPadsForClip (*clip) : false;
        if (!atDefaults)
            changeWithUndo (*clip, bracket, true, [] (ClipRecord& c) { resetClipFields (c); });
        else if (!padUsed)
            continue;
        ++outcome.reset;
        outcome.resetIds.add (clip->id);
        lastName = clip->name;
        // Set when the current clip was reset during playback, so the caller can tell that its
        // preview should start again.
        if (clip->id == currentId && transportPlaying)
            outcome.previewAgain = true;
    }

    if (outcome.reset == 1)
        outcome.status = "Reset sample " + lastName + ".";
    else if (outcome.reset >= 2)
        outcome.status = "Reset " + juce::String (outcome.reset) + " samples.";
    else if (outcome.capturing > 0 && outcome.capturing == outcome.found)
        outcome.status =
            outcome.found == 1 ? "That clip is still being captured." : "Those clips are still being captured.";
    else
        outcome.status = outcome.found <= 1 ? "That clip is already reset." : "Those clips are already reset.";
    return outcome;
}

juce::AudioBuffer<float> applySaveOptionsToAudio (const juce::AudioBuffer<float>& audio, bool normalize, bool mono,
                                                  bool spread)
{
    // Works on a copy, so the caller's audio is untouched; a buffer with no samples or no channels
    // is returned as it is.
    juce::AudioBuffer<float> out (audio);
    const int n = out.getNumSamples();
    if (n < 1 || out.getNumChannels() < 1)
        return out;
    if (spread)
        out = std::move (*toStereoBuffer (out));
    // Comes after the spread, so with both options on the result has one channel.
    if (mono && out.getNumChannels() >= 2)
    {
        const int channels = out.getNumChannels();
        juce::AudioBuffer<float> folded (1, n);
        folded.clear();
        for (int c = 0; c < channels; ++c)
            folded.addFrom (0, 0, out, c, 0, n, 1.0f / (float)channels);
        out = std::move (folded);
    }
    if (normalize)
    {
        // Measured last, because folding to mono can lower the peak. A peak of 0.5 gives a gain of
        // 1.998. Near silence is skipped, which also avoids dividing by zero, and so is a peak
        // that is not finite.
        const float peak = out.getMagnitude (0, n);
        // Just under full scale, so that an integer depth does not clip the peak.
        if (peak >= 1.0e-8f && std::isfinite (peak))
            out.applyGain (0.999f / peak);
    }
    return out;
}
