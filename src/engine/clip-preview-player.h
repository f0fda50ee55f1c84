#pragma once

#include "audio/output-stage.h"
#include "clips/clip-preview.h"
#include "clips/envelope-preview.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// Plays one clip's preview: the crop, rendered into memory on the render pool, handed to the
// output stage, which plays it from memory and shapes it live with the clip's envelope and
// devices. Pitch is the play rate, so pitch and speed change together. Message thread.
//
// A load returns at once: while the sound renders the player holds the preview's place (its clip,
// range, position and whether it plays), and the stage takes the sound when it is ready. Every
// call below works on a preview that is still rendering as on one that plays.
class ClipPreviewPlayer
{
public:
    ClipPreviewPlayer (OutputStage& stage, juce::ThreadPool& renderPool);
    ~ClipPreviewPlayer();

    // Loads the clip at startSeconds (seconds into the played range, clip time) and, with play,
    // starts it as soon as its sound is rendered; without, leaves it cued there. Returns an error
    // sentence, empty on success; a failure leaves the player idle.
    juce::String load (const ClipRecord& clip, double startSeconds, bool play, double deviceRate);
    // Stops and unloads; a render still running is dropped when it ends.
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

    bool isLoaded() const noexcept { return clipId.isNotEmpty(); }
    // The loaded sound is still being rendered.
    bool isRendering() const noexcept { return rendering; }
    // Plays, or will play once its sound is rendered.
    bool isPlaying() const;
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
    // The rate of the rendered sound: the clip's until the sound arrives, the device's when the
    // render converted it.
    double getFileRate() const noexcept { return fileRate; }
    bool hasReverse() const noexcept { return previewHasReverse; }
    void setPlayedLength (int samples) noexcept { previewLength = samples; }

    // The preview stopped by itself at the end of the sound (seen by checkEnd).
    std::function<void()> onEnded;
    // The rendered sound reached the stage (and started, when the preview plays).
    std::function<void()> onSoundReady;

private:
    struct Link; // what a render hands its result back through

    void unload();
    void takeSound (PreviewRender render);

    OutputStage& stage;
    juce::ThreadPool& renderPool;
    std::shared_ptr<Link> link;
    SharedAudioBuffer sound; // the rendered preview the stage plays

    juce::String clipId;
    double clipRate = 0.0, fileRate = 0.0;
    int previewStart = 0, previewLength = 0;
    double previewRatio = 1.0;
    bool looping = false, paused = false, ended = false, previewHasReverse = false;
    // While the sound renders: where it starts (sound seconds) and whether it plays then.
    bool rendering = false, playWhenReady = false;
    double positionWhenReady = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ClipPreviewPlayer)
};
