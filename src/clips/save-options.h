#pragma once

#include "clips/clip-record.h"
#include "clips/clip-snapshot.h"

#include <functional>

// How a clip command records its undo steps: each changed clip is one record in the
// history, unless an undo or redo is being applied. Message thread.
struct ClipEditBracket
{
    UndoHistory* history = nullptr;
    bool applyingUndo = false;
    // Commits an edit that is still open before the command changes a clip (may be empty).
    std::function<void()> commitPendingEdit;
};

// What one save-option command did: the clips found, those it changed, the status sentence
// (empty when no clip was found).
struct SaveOptionOutcome
{
    int found = 0;
    int changed = 0;
    juce::String status;
};

// "no dither", "rectangular dither", "triangular dither", "noise-shaped dither"; the value is
// clamped to 0..3.
juce::String ditherName (int dither);

// The four save options over a list of ids, in order; ids not in the list are skipped. Mono on
// turns Stereo off and Stereo on turns Mono off; Stereo on makes the audio two-channel
// (again, even when already on). A clip still capturing takes the value without an undo step.
// The caller refreshes the table and saves the list afterwards.
SaveOptionOutcome setClipsDither (std::vector<ClipRecord>& clips, const juce::StringArray& ids, int dither,
                                  ClipEditBracket& bracket);
SaveOptionOutcome setClipsMono (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                ClipEditBracket& bracket);
SaveOptionOutcome setClipsSpread (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                  ClipEditBracket& bracket);
SaveOptionOutcome setClipsNormalize (std::vector<ClipRecord>& clips, const juce::StringArray& ids, bool on,
                                     ClipEditBracket& bracket);

// Every field that reset sets already holds its reset value (the devices within the steps of
// their fields, fx/device-fields.h).
bool clipAtResetDefaults (const ClipRecord& clip);
// Sets every reset field to its default; keeps the audio, names, tags, tempo, key, page
// fields, saved file, state and format texts. Recomputes the length and the kind.
void resetClipFields (ClipRecord& clip);

struct ResetOutcome
{
    int reset = 0, found = 0, capturing = 0;
    juce::StringArray resetIds;
    bool previewAgain = false; // the playing current clip was reset: preview it from its start
    juce::String status;
};

// Reset sample over a list of ids. resetPadsForClip (may be empty) resets the drum pads that
// hold the clip and tells whether any did; currentId and transportPlaying say which clip
// plays now. The caller saves the list and republishes the preview afterwards.
ResetOutcome resetClips (std::vector<ClipRecord>& clips, const juce::StringArray& ids, ClipEditBracket& bracket,
                         const std::function<bool (const ClipRecord&)>& resetPadsForClip, const juce::String& currentId,
                         bool transportPlaying);

// The save options as a writer applies them to the job's rendered audio, in this order:
// Stereo copies a lone or dead side to both channels, Mono averages every channel into one,
// Normalize scales the peak to 0.999. Dither belongs to the integer writers. Any thread
// that owns the job.
juce::AudioBuffer<float> applySaveOptionsToAudio (const juce::AudioBuffer<float>& audio, bool normalize, bool mono,
                                                  bool spread);
