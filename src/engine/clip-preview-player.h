#pragma once

#include "audio/output-stage.h"
#include "clips/clip-preview.h"
#include "clips/envelope-preview.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// Plays one clip's preview: the crop, rendered once into memory (and kept as a WAV file in a
// private temporary folder), handed to the output stage, which plays it from memory and shapes it
// live with the clip's envelope and devices. Pitch is the play rate, so pitch and speed change
// together. Message thread.
class ClipPreviewPlayer
{
public:
    explicit ClipPreviewPlayer (OutputStage& stage);
    ~ClipPreviewPlayer();

    // Loads the clip at startSeconds (seconds into the played range, clip time) and, with play,
    // starts it; without, leaves it cued there. Returns an error sentence, empty on success; a
    // failure leaves the player idle.
    juce::String load (const ClipRecord& clip, double startSeconds, bool play, double deviceRate);
    // Stops and unloads.
    void stop();

    void pause();
    bool resume(); // false when nothing is loaded
    // A jump inside the loaded preview: a crossfaded seek while playing, a cue otherwise.
    void jumpTo (double offsetSeconds);
    // Retunes the loaded preview after the clip's pitch changed, keeping the musical position.
    void applyPitch (const ClipRecord& clip);
    // The loaded preview loops (the reader wraps) or plays once.
    void setLooping (bool loop);

    // Hands the clip's fades, envelope, volume, pan and width to the stage (neutral for null).
    void publishEnvelope (const ClipRecord* clip);
    // Hands the clip's device chain to the stage, in the order EQ, drive and colour, limiter,
    // FX, glitch, dynamics.
    void publishDevices (const ClipRecord& clip, bool reset);

    bool isLoaded() const noexcept { return sound != nullptr; }
    bool isPlaying() const { return stage.isPreviewPlaying(); }
    bool isLooping() const noexcept { return looping; }
    bool hasEnded() const noexcept { return ended; }
    // Seconds into the played range in the clip's own time (sound seconds x ratio).
    double getPosition() const;
    // Seconds into the rendered sound at its play rate (clip seconds / ratio).
    double getSoundPosition() const;
    // Ends a preview that reached its played length (the Edit length may cut it short);
    // true when it stopped now. Called by the preview timer.
    bool checkEnd();

    const juce::String& getClipId() const noexcept { return clipId; }
    int getStart() const noexcept { return previewStart; }
    int getPlayedLength() const noexcept { return previewLength; }
    double getRatio() const noexcept { return previewRatio; }
    double getFileRate() const noexcept { return fileRate; }
    bool hasReverse() const noexcept { return previewHasReverse; }
    void setPlayedLength (int samples) noexcept { previewLength = samples; }

    PreviewFolder& getFolder() noexcept { return folder; }

    // The preview stopped by itself at the end of the sound (seen by checkEnd).
    std::function<void()> onEnded;

private:
    void unload();

    OutputStage& stage;
    PreviewFolder folder;
    SharedAudioBuffer sound; // the rendered preview the stage plays

    juce::String clipId;
    double clipRate = 0.0, fileRate = 0.0;
    int previewStart = 0, previewLength = 0;
    double previewRatio = 1.0;
    bool looping = false, paused = false, ended = false, previewHasReverse = false;

    JUCE_DECLARE_NON_COPYABLE (ClipPreviewPlayer)
};
