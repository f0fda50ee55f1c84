#pragma once

#include "app/shared-audio.h"
#include "audio/snapshot-handover.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The looper's beat as the message thread published it: never changed once published.
struct BeatSnapshot
{
    SharedAudioBuffer beat; // at the output rate; none without a beat
    bool loop = true;
    float level = 0.8f;
    bool playing = false;
    uint32_t playSerial = 0; // raised when playing is to be taken as it stands here
    double position = 0.0;   // samples into the beat where it goes on when seek is raised
    uint32_t seek = 0;
};

// Plays the looper's beat (one audio loop) at tempo / source tempo with linear interpolation,
// from the newest published snapshot, taken with one exchange per block. It owns where the beat
// stands and whether it still plays (a beat without Loop ends by itself) and tells both through
// atomics. A snapshot it lets go is freed on the message thread (publish or collectRetired).
class BeatPlayer
{
public:
    BeatPlayer();

    // ---- Message thread ----
    void publish (std::unique_ptr<const BeatSnapshot> next) { snapshots.publish (std::move (next)); }
    int collectRetired() { return snapshots.collect(); }
    void setSourceTempo (int bpm) noexcept { sourceTempo.store (juce::jlimit (20, 300, bpm)); }

    // ---- Any thread: what the audio thread told after its last block ----
    bool isPlaying() const noexcept { return playingShown.load(); }
    int64_t getPosition() const noexcept { return positionShown.load(); }
    float getPeak() const noexcept { return peak.load(); }
    // The beat ran off its end without Loop (until the next seek).
    bool hasEnded() const noexcept { return endedShown.load(); }
    // The last play and seek serials the audio thread has acted on.
    uint32_t getPlaySerialSeen() const noexcept { return playSerialSeen.load (std::memory_order_acquire); }
    uint32_t getSeekSeen() const noexcept { return seekSeen.load (std::memory_order_acquire); }

    // Audio thread: adds the beat to the first channels of the target (at most 8).
    void render (juce::AudioBuffer<float>& target, int numSamples, double tempo) noexcept;

private:
    SnapshotHandover<BeatSnapshot> snapshots;
    std::atomic<int> sourceTempo{120};
    std::atomic<bool> playingShown{false}, endedShown{false};
    std::atomic<int64_t> positionShown{0};
    std::atomic<float> peak{0.0f};
    std::atomic<uint32_t> playSerialSeen{0}, seekSeen{0};

    // Audio thread only.
    double position = 0.0;
    bool playing = false, ended = false;
    uint32_t playSerial = 0, seek = 0;
};
