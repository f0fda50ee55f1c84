#pragma once

#include "audio/recording-takes.h"

// What the transport asks of the clip preview, which another part of the program owns.
struct PreviewPort
{
    virtual ~PreviewPort() = default;
    // Plays the clip from a position; shows its own status (also when it refuses).
    virtual bool startPreview (const juce::String& clipId, double fromSeconds) = 0;
    virtual void stopPreview() = 0;
    virtual bool isPreviewPlaying() const = 0;
    virtual double getPreviewPosition() const = 0; // seconds into the clip
};

// The selected row as the transport sees it; an empty id means no row is selected.
struct SelectedClip
{
    juce::String id, name;
    bool ready = false;       // it has audio and a length
    juce::String failedState; // a row that failed to come in: what its state says ("fetch failed")
};

// Why a clip without sound does not play: a row that failed to come in says so, with its state.
juce::String notReadyToPlaySentence (const juce::String& name, const juce::String& failedState);

// Play, Pause, Stop and Preview of the transport row: each returns the one status sentence,
// empty when the preview or the take already said its own. Message thread.
class TransportCommands
{
public:
    explicit TransportCommands (PreviewPort& port) : preview (port) {}

    // Resumes a preview paused on this clip, else previews it from the start.
    juce::String play (const SelectedClip& clip, bool listEmpty);
    // Previews the selected clip from its start, also while it plays.
    juce::String previewSelected (const SelectedClip& clip, bool listEmpty);
    // Pauses or resumes the take first, else the preview of playingClip (the clip it plays).
    juce::String togglePause (RecordingTakes& takes, bool pageTakeRunning, const SelectedClip& playingClip);
    // After the caller ended any take (takeWasRunning) and the other players (othersStopped: one
    // of them played): stops the preview.
    juce::String stop (bool takeWasRunning, bool othersStopped);

    // True when the sentence the last call returned refused what was asked.
    bool lastWasRefused() const noexcept { return refused; }

    bool isPaused() const noexcept { return pausedId.isNotEmpty(); }
    const juce::String& getPausedClipId() const noexcept { return pausedId; }
    double getPausePosition() const noexcept { return pausePosition; }
    // The paused clip went away (removed, replaced): nothing is paused any more.
    void forgetPause() { pausedId = {}; }

private:
    static juce::String playingText (const juce::String& name);
    juce::String refusal (const SelectedClip& clip, bool listEmpty) const;

    PreviewPort& preview;
    juce::String pausedId, pausedName;
    double pausePosition = 0.0;
    bool refused = false;
};
