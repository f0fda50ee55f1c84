#pragma once

#include "app/shared-audio.h"
#include "audio/buffer-retire-queue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The previewed clip's rendered sound, played from memory. The message thread hands over the
// sound, its play rate, play/stop, cues, seeks and looping; the audio thread renders it at the
// device rate (linear interpolation with a low-pass against aliasing when the rates differ),
// fades out over 1.5 ms on a stop or a new sound (and in on a resume), wraps on loop and stops
// by itself past the end.
//
// Hand-over: the message thread writes its requests under one spin lock, each with a serial
// number; the audio thread tries that lock once per block, adopts what changed and reports back
// its position and state the same way. A busy lock keeps the previous state for that block. A
// replaced sound goes to the retire queue, so its last reference is dropped on the message thread.
class PreviewVoice
{
public:
    explicit PreviewVoice (BufferRetireQueue& retireQueue) : retired (retireQueue) {}

    // ---- Message thread ----
    // The sound to play at sourceRate frames per second (the sound's rate times the pitch
    // ratio). Stops, cues the start and drops a queued seek; null unloads.
    void setSound (SharedAudioBuffer sound, double sourceRate);
    // A new play rate for the loaded sound, keeping it loaded; stops and drops a queued seek
    // like a new sound, keeping the position in frames.
    void setSourceRate (double sourceRate);
    // Moves to seconds of sound time at once (no crossfade), dropping a queued seek.
    void setPosition (double seconds);
    // A seek the next playing block crossfades to (a stopped voice just moves).
    void queueSeek (double seconds) noexcept { pendingSeek.store (seconds); }
    void start();
    void stop();
    void setLooping (bool loop) noexcept { looping.store (loop ? 1 : 0); }

    // What was asked last, or what the audio thread reported once it took that request.
    bool isPlaying() const;
    // Stopped by itself past the end of a sound that does not loop.
    bool hasFinished() const;
    double getPosition() const; // seconds of sound time
    bool isLooping() const noexcept { return looping.load() != 0; }

    // ---- Audio thread ----
    void prepare (int maxBlock);
    // Writes the block (replacing what was in it) and advances. True when the voice sounded.
    bool render (juce::AudioBuffer<float>& block, int start, int n, double deviceRate,
                 juce::AudioBuffer<float>& crossfade, double crossfadeSeconds) noexcept;
    // After render: the next read position in output frames and the position in seconds.
    juce::int64 getReadPositionAudio() const noexcept { return readOutputAudio; }
    double getSecondsAudio() const noexcept { return secondsAudio; }
    bool isPlayingAudio() const noexcept { return playingAudio; }
    bool hasSoundAudio() const noexcept { return soundAudio != nullptr; }

private:
    // Takes what the message thread asked; false when a new sound waits for the old to fade out.
    bool adopt() noexcept;
    void publish() noexcept;
    void renderFrom (juce::AudioBuffer<float>& block, int start, int n, double deviceRate) noexcept;
    float frameAt (int channel, juce::int64 index, int length, bool loop) const noexcept;
    void setFilter (double step) noexcept;
    void resetFilter() noexcept;

    BufferRetireQueue& retired;

    // Message side, under the lock.
    juce::SpinLock lock;
    SharedAudioBuffer sound;
    double rate = 48000.0;
    uint64_t soundSerial = 0, cueSerial = 0, runSerial = 0, rateSerial = 0;
    double cueFrames = 0.0;
    bool runRequested = false;
    // What the audio side reported, under the same lock.
    uint64_t soundSeen = 0, cueSeen = 0, runSeen = 0, rateSeen = 0;
    double framesReported = 0.0, rateReported = 48000.0;
    bool playingReported = false, finishedReported = false;

    std::atomic<double> pendingSeek{-1.0};
    std::atomic<int> looping{0};

    // Audio side.
    SharedAudioBuffer soundAudio;
    uint64_t soundAudioSerial = 0, cueAudioSerial = 0, runAudioSerial = 0, rateAudioSerial = 0;
    double rateAudio = 48000.0, framesAudio = 0.0, secondsAudio = 0.0;
    juce::int64 readOutputAudio = 0;
    bool playingAudio = false, finishedAudio = false;
    // The click guard's gain: 1 while playing, down to 0 after a stop, up from 0 on a resume.
    float guardGain = 0.0f;
    static constexpr double clickGuardSeconds = 0.0015;

    // Anti-alias low-pass (two channels): before interpolation when reading faster than the
    // device, after it when slower.
    struct Biquad
    {
        double z1 = 0.0, z2 = 0.0;
    };
    double filterStep = 1.0;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    Biquad filters[2];
    juce::int64 filteredIndex = -1; // the last source frame fed to the pre-filter
    float filtered[2][2]{};         // that frame and the one before, filtered, per channel

    JUCE_DECLARE_NON_COPYABLE (PreviewVoice)
};
