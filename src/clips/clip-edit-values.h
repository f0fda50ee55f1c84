#pragma once

#include "clips/clip-record.h"

// The Edit values of one clip as the Edit panel and the pitch, pan, Mono and width controls
// hand them over. Message thread.
struct ClipSampleEdit
{
    float volume = 1.0f;               // 0..1
    float attack = 0.0f, decay = 0.0f; // seconds, 0..2
    float sustain = 1.0f;              // 0..1
    float release = 0.0f;              // seconds, 0..2
    int pitch = 0;                     // semitones, -24..24
    float fine = 0.0f;                 // cents, -100..100
    float length = 1.0f;               // fraction of the crop, 0.05..1
    float low = 0.0f, high = 0.0f;     // 0..1
    float pan = 0.0f;                  // -1..1
    float width = 1.0f;                // 0..2
    bool reverse = false;
};

// The neutral set: what a clip plays like with its Edit switched off.
ClipSampleEdit neutralClipEdit();
ClipSampleEdit readClipEdit (const ClipRecord& clip);

// The clip takes Edit values: it has audio and is not still being captured.
bool clipTakesEdits (const ClipRecord& clip);

struct ClipEditChange
{
    bool applied = false;      // false for a clip without audio or still capturing
    bool pitchChanged = false; // pitch or fine differ from before
};

// Clamps and stores every value, switches the Edit back on and drops the stash.
ClipEditChange applyClipEdit (ClipRecord& clip, const ClipSampleEdit& edit);

// The stash text: the 13 values with six decimals, "," between, in the order volume, attack,
// decay, sustain, release, pitch, length, low, high, pan, width, reverse (1 or 0), fine.
juce::String clipEditStashText (const ClipSampleEdit& edit);
// Reads a stash text; fewer than 12 numbers give the neutral set. Pitch is rounded, reverse is
// on above 0.5, fine comes from the 13th number when there is one (clamped, cents kept).
ClipSampleEdit parseClipEditStash (const juce::String& text);

// Sets the pitch alone (clamped); false when the clip does not take edits or nothing changed.
bool setClipPitchValue (ClipRecord& clip, int semitones);
// "Pitch +5 st.", "Pitch -12 st.", "Pitch 0 st.".
juce::String pitchStatusText (int pitch);

// The Edit switch. Off stashes the current values and applies the neutral set; on applies the
// stash back. False (nothing done) when the clip does not take edits or the switch is already
// in that position; pitchChanged tells whether the preview must be retuned.
bool switchClipEdit (ClipRecord& clip, bool on, bool& pitchChanged);
juce::String editSwitchStatus (bool on);

// The played length of a loaded preview: max(1, round(max(1, selection end - start) x length)).
int previewPlayedLength (const ClipRecord& clip, int previewStart);

// What the pan bar, the Mono tick and the width bar show.
struct PanMonoWidthView
{
    bool panEnabled = false;
    float pan = 0.0f;
    bool monoEnabled = false;
    bool monoTicked = false;
    float width = 1.0f;
    bool shownIsMono = false; // the shown clip is mono (never for a pad)
};

// current may be null; shownPad is -1 when no pad is shown in the strip.
PanMonoWidthView panMonoWidthView (const ClipRecord* current, int shownPad, bool stripShowsSampler, bool stripShowsBeat,
                                   bool padMono);

// The Out dial: the master volume clamped to 0..1, muted at or below 0.0005.
struct OutDialView
{
    float value = 1.0f;
    bool muted = false;
};
OutDialView outDialView (float masterVolume);
// Whether the dial must repaint: the value moved by 0.0005 or more, or the muted look changed.
bool outDialNeedsRepaint (const OutDialView& before, const OutDialView& after);
