#pragma once

#include "platform/process-runner.h"
#include "rig/pulse-daemon.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// A sound played into the program's input: a second null sink of the test daemon whose monitor
// is the daemon's default source (what ALSA's "default" input records), a file played into it
// in a loop, and a witness that records the same monitor beside the program with the wall-clock
// time of each frame, so a take can be placed on the wall clock by correlation.
namespace rig
{
class FedInput
{
public:
    explicit FedInput (PulseDaemon& daemon);
    ~FedInput();

    static constexpr const char* sinkName = "tundrel_in";

    // Loads the sink, makes its monitor the default source, starts the witness and then the
    // file (looped); false with getErrorText() when any of them fails.
    bool start (const juce::File& wav);
    void stop();

    // Frames the witness has recorded so far (mono, the first channel), and the wall time
    // (juce::Time::getMillisecondCounterHiRes) at which frame 0 entered the source: the
    // earliest any chunk could have been taken, less the witness's own latency.
    juce::AudioBuffer<float> recording() const;
    double frameZeroMs() const;
    double msOfFrame (double frame) const { return frameZeroMs() + frame * 1000.0 / PulseDaemon::sampleRate; }

    // The longest time within [fromMs, toMs] (wall time, as above) in which the witness was
    // handed nothing: the daemon, or the machine under it, stood still that long.
    double longestSilenceMs (double fromMs, double toMs) const;

    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    void readLoop();

    PulseDaemon& daemon;
    platform::ProcessRunner witness, player;
    std::thread reader;
    std::atomic<bool> reading{false};
    mutable std::mutex lock;
    std::vector<float> frames;    // mono
    std::vector<double> arrivals; // when each chunk came
    double earliestZeroMs = 1.0e300;
    int moduleIndex = -1;
    juce::String errorText;
};

// Makes a WAV of a tone (Hz, amplitude) with pink noise at noiseLevel under it, with sox; false
// when sox fails.
bool makeToneWithNoise (const juce::File& wav, double hz, double amplitude, double noiseLevel, double seconds);

// Where frame `from` of a take sits in a witness recording (its frame index at the witness's
// rate): frames [from, from + n) of the take at the witness's rate, placed by the best
// correlation of their high band (above the tone) within [searchFrom, searchTo).
struct Placement
{
    int64_t frame = -1;
    double correlation = 0.0;
};
Placement placeInRecording (const juce::AudioBuffer<float>& take, double takeRate, int from, int n,
                            const juce::AudioBuffer<float>& recording, int64_t searchFrom, int64_t searchTo);
} // namespace rig
