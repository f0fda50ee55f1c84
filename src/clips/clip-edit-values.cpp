/*
 * Carries a clip's Edit values between its record, a ClipSampleEdit and the stash text, and works
 * out what the pan, Mono, width and Out controls show. Switching Edit off goes through
 * readClipEdit and clipEditStashText before the neutral set is applied; switching it on parses
 * that text and applies it. Both directions store through applyClipEdit, so restored values meet
 * the same limits as fresh ones.
 */
#include "clips/clip-edit-values.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cmath>

namespace
{
// NaN would pass straight through std::clamp, so it takes the fallback. Infinity does as well: an
// infinite width becomes 1, not the upper bound 2.
float clampValue (float v, float lo, float hi, float fallback)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}
} // namespace

ClipSampleEdit neutralClipEdit()
{
    return {};
}

ClipSampleEdit readClipEdit (const ClipRecord& c)
{
    ClipSampleEdit e;
    e.volume = c.editVolume;
    e.attack = c.editAttack;
    e.decay = c.editDecay;
    e.sustain = c.editSustain;
    e.release = c.editRelease;
    e.pitch = c.pitch;
    e.fine = c.fine;
    e.length = c.editLength;
    e.low = c.editLow;
    e.high = c.editHigh;
    e.pan = c.editPan;
    e.width = c.editWidth;
    e.reverse = c.editReverse;
    return e;
}

bool clipTakesEdits (const ClipRecord& clip)
{
    return clip.audio != nullptr && clip.state != ClipState::capturing;
}

ClipEditChange applyClipEdit (ClipRecord& c, const ClipSampleEdit& e)
{
    ClipEditChange change;
    if (!clipTakesEdits (c))
        return change;
    change.applied = true;
    // Applying any set ends the off state, so switchClipEdit has to set the flag and the stash
    // after its call.
    c.editOff = false;
    c.editStash = {};
    c.editVolume = clampValue (e.volume, 0.0f, 1.0f, 1.0f);
    c.editAttack = clampValue (e.attack, 0.0f, 2.0f, 0.0f);
    c.editDecay = clampValue (e.decay, 0.0f, 2.0f, 0.0f);
    c.editSustain = clampValue (e.sustain, 0.0f, 1.0f, 1.0f);
    c.editRelease = clampValue (e.release, 0.0f, 2.0f, 0.0f);
    c.editLength = clampValue (e.length, 0.05f, 1.0f, 1.0f);
    c.editLow = clampValue (e.low, 0.0f, 1.0f, 0.0f);
    c.editHigh = clampValue (e.high, 0.0f, 1.0f, 0.0f);
    c.editPan = clampValue (e.pan, -1.0f, 1.0f, 0.0f);
    c.editWidth = clampValue (e.width, 0.0f, 2.0f, 1.0f);
    c.editReverse = e.reverse;
    const float fine = clampValue (e.fine, -100.0f, 100.0f, 0.0f);
    const int pitch = std::clamp (e.pitch, -24, 24);
    // Compares the clamped values with the stored ones before they are overwritten: a request for
    // 30 semitones on a clip at 24 is no pitch change.
    change.pitchChanged = pitch != c.pitch || fine != c.fine;
    c.fine = fine;
    c.pitch = pitch;
    return change;
}

juce::String clipEditStashText (const ClipSampleEdit& e)
{
    // parseClipEditStash reads these by position, so the order is a format. Fine stands last,
    // after reverse, which lets a text of 12 values still be read.
    const double values[] = {e.volume, e.attack, e.decay, e.sustain, e.release, (double)e.pitch,
                             e.length, e.low,    e.high,  e.pan,     e.width,   e.reverse ? 1.0 : 0.0,
                             e.fine};
    juce::StringArray parts;
    for (double v : values)
        parts.add (juce::String (v, 6));
    return parts.joinIntoString (",");
}

ClipSampleEdit parseClipEditStash (const juce::String& text)
{
    juce::StringArray fields;
    fields.addTokens (text, ",", "");
    ClipSampleEdit e;
    if (fields.size() < 12)
        return e;
    // A field without a digit, or one that is not finite, keeps the fallback, so a blank volume
    // reads as 1.
    const auto number = [&] (int i, double fallback)
    {
        const auto field = fields[i].trim();
        const double d = untrustedDouble (field);
        return field.containsAnyOf ("0123456789") && std::isfinite (d) ? d : fallback;
    };
    e.volume = (float)number (0, e.volume);
    e.attack = (float)number (1, e.attack);
    e.decay = (float)number (2, e.decay);
    e.sustain = (float)number (3, e.sustain);
    e.release = (float)number (4, e.release);
    // Rounded, then bounded so that the cast to int is defined; the limit of 24 semitones comes
    // later, in applyClipEdit. "4.6" gives 5.
    e.pitch = (int)std::clamp (std::nearbyint (number (5, 0.0)), -1.0e6, 1.0e6);
    e.length = (float)number (6, e.length);
    e.low = (float)number (7, e.low);
    e.high = (float)number (8, e.high);
    e.pan = (float)number (9, e.pan);
    e.width = (float)number (10, e.width);
    e.reverse = number (11, 0.0) > 0.5;
    if (fields.size() >= 13)
        e.fine = (float)std::clamp (number (12, 0.0), -100.0, 100.0);
    return e;
}

bool setClipPitchValue (ClipRecord& clip, int semitones)
{
    if (!clipTakesEdits (clip))
        return false;
    // Clamped before the comparison, so asking for 30 at pitch 24 returns false.
    const int pitch = std::clamp (semitones, -24, 24);
    if (pitch == clip.pitch)
        return false;
    clip.pitch = pitch;
    return true;
}

juce::String pitchStatusText (int pitch)
{
    return "Pitch " + juce::String (pitch > 0 ? "+" : "") + juce::String (pitch) + " st.";
}

bool switchClipEdit (ClipRecord& clip, bool on, bool& pitchChanged)
{
    pitchChanged = false;
    // editOff equals `on` exactly when the switch has to move: an edit that is off and asked on,
    // or on and asked off.
    if (!clipTakesEdits (clip) || clip.editOff != on)
        return false;
    if (on)
    {
        pitchChanged = applyClipEdit (clip, parseClipEditStash (clip.editStash)).pitchChanged;
        return true;
    }
    // Must be taken before the neutral set overwrites the values.
    const auto stash = clipEditStashText (readClipEdit (clip));
    pitchChanged = applyClipEdit (clip, neutralClipEdit()).pitchChanged;
    // Set after applyClipEdit, which clears both fields.
    clip.editOff = true;
    clip.editStash = stash;
    return true;
}

juce::String editSwitchStatus (bool on)
{
    return on ? "Edit on." : "Edit off: the clip plays as it was. On brings the edits back.";
}

int previewPlayedLength (const ClipRecord& clip, int previewStart)
{
    // With the selection ending at 48000, a start of 12000 and length 0.5, 36000 frames become
    // 18000. A start at or past the end still plays one frame.
    const int span = std::max (1, clipSelectionEnd (clip) - previewStart);
    return std::max (1, (int)std::lround ((double)span * (double)clip.editLength));
}

PanMonoWidthView panMonoWidthView (const ClipRecord* current, int shownPad, bool stripShowsSampler, bool stripShowsBeat,
                                   bool padMono)
{
    PanMonoWidthView view;
    const bool otherMode = stripShowsSampler || stripShowsBeat;
    // A shown pad offers its Mono tick alone; pan and width keep their disabled defaults, whatever
    // clip is current.
    if (shownPad >= 0 && !otherMode)
    {
        view.monoEnabled = true;
        view.monoTicked = padMono;
        return view;
    }
    // A pad shown while the strip is in sampler or beat mode also ends here, with everything
    // disabled.
    const bool live = current != nullptr && clipTakesEdits (*current) && shownPad < 0 && !otherMode;
    if (!live)
        return view;
    view.panEnabled = true;
    view.pan = current->editPan;
    view.monoEnabled = true;
    view.monoTicked = current->mono;
    // Only the shown value is raised: a stored width of 0.4 shows as 1, while 1.6 shows as it is.
    view.width = std::max (current->editWidth, 1.0f);
    view.shownIsMono = current->mono;
    return view;
}

OutDialView outDialView (float masterVolume)
{
    OutDialView view;
    // A volume that is not finite shows as full; a negative one clamps to 0 and so counts as
    // muted.
    view.value = std::isfinite (masterVolume) ? std::clamp (masterVolume, 0.0f, 1.0f) : 1.0f;
    view.muted = view.value <= 0.0005f;
    return view;
}

bool outDialNeedsRepaint (const OutDialView& before, const OutDialView& after)
{
    // The second test catches small steps across the mute limit: 0.0006 to 0.0004 moves too little
    // for the first.
    return std::abs (after.value - before.value) >= 0.0005f || after.muted != before.muted;
}
