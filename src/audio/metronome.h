#pragma once

#include "audio/click-reference.h"
#include "platform/sound-rest.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The process-wide beat clock (beats, may be negative during a count-in) and the mask of the
// clocks that run: bit 0 the metronome, bit 1 the step sequencer, bit 2 the piano roll.
namespace BeatClock
{
std::atomic<double>& beats() noexcept;
std::atomic<int>& runningMask() noexcept;
// The beat at which the running count-in ends (+infinity while none runs): nothing that starts on
// the grid during a count-in starts before it.
std::atomic<double>& countInEnd() noexcept;

constexpr int metronomeBit = 1, sequencerBit = 2, pianoRollBit = 4;

// Audio thread, once after every block of n samples.
void step (int numSamples, double rate, double tempo) noexcept;

// The next launch point of a grid (in beats) from the shared clock: its beat index and the wait
// in samples, never before the end of a running count-in. A point passed less than 35 ms ago
// counts as now, and its wait is the (negative) time since: what starts there keeps the grid.
void nextGridStart (double gridBeats, double rate, double tempo, int64_t& beatIndex, double& waitSamples) noexcept;
} // namespace BeatClock

// What records, process-wide, a bit for each kind of take, set where that take starts and ends
// (any thread, the audio thread too): the recorder's take (a microphone, Desktop Audio, the
// browser, the output, the armed tracks), the looper waiting for or recording a layer, the drum
// rack's and the piano roll's takes. The metronome's when-recording switch clicks while any is.
namespace Recording
{
enum Kind : int
{
    take = 1,
    looper = 2,
    drums = 4,
    pianoRoll = 8
};
void set (Kind kind, bool on) noexcept;
bool anyRuns() noexcept;
} // namespace Recording

// Clicks the beats, counts in one bar and keeps the beat clock in step. Setters run on the
// message thread (single atomics); render runs on the audio thread.
class Metronome
{
public:
    static constexpr float accentHz = 1568.0f;
    static constexpr float beatHz = 880.0f;

    // Beats per bar 1..12 (0 or less gives 1); unit 2, 8 or 16, anything else 4. Requests a restart.
    void setTimeSignature (int beatsPerBar, int beatUnit) noexcept;
    void setLevel (float level) noexcept;
    void setTempo (double bpm) noexcept;
    // The on switch with a tempo; switching on requests a restart, except during a count-in,
    // whose clicks the metronome goes on from.
    void setOn (bool on, double bpm) noexcept;

    // Until the count-in's first click the beats left read as none.
    void requestCountIn() noexcept
    {
        countInLeft.store (-1);
        countInRequest.store (1);
        platform::soundRest::wake();
    }
    void requestRestart() noexcept { restartRequest.store (1); }
    // On: the metronome clicks while anything records (see Recording), whatever its on switch.
    void setWhenRecording (bool on) noexcept { whenRecording.store (on ? 1 : 0); }

    // Read by the transport.
    bool isCountInRunning() const noexcept { return countInRunning.load() != 0; }
    bool takeCountInFinished() noexcept { return countInFinished.exchange (0) != 0; }
    int countInBeatsLeft() const noexcept { return countInLeft.load(); }
    double getTempo() const noexcept { return tempo.load(); }
    bool isOn() const noexcept { return onSwitch.load() != 0; }
    int getBeatsPerBar() const noexcept { return beatsPerBar.load(); }
    int getBeatUnit() const noexcept { return beatUnit.load(); }
    float getLevel() const noexcept { return level.load(); }

    // Audio thread: prepared for a new device start.
    void reset() noexcept;

    // Audio thread: adds the clicks of the next n samples to every channel of the buffer region
    // and copies them into the click reference while it is enabled.
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double rate,
                 ClickReference& reference) noexcept;

private:
    // One block's click reference and click: the ring it copies into, the level and length of
    // a click, and whether one ended.
    struct ClickRun
    {
        float* ring = nullptr;
        float level = 0.0f;
        int clickLength = 0;
        bool clickEnded = false;
    };
    bool followSwitches() noexcept;
    void writeRing (ClickRun& run, float v) noexcept;
    void publishReference (ClickReference& reference, const ClickRun& run) noexcept;
    void restartClock (double rate, double bpm, int beats, int unit) noexcept;
    void startClick (int length, int beats, double samplesPerBeat) noexcept;
    int renderClick (juce::AudioBuffer<float>& buffer, int at, int remaining, double rate, ClickRun& run) noexcept;

    std::atomic<int> onSwitch{0};
    std::atomic<double> tempo{120.0};
    std::atomic<float> level{0.46f};
    std::atomic<int> beatsPerBar{4};
    std::atomic<int> beatUnit{4};
    std::atomic<int> restartRequest{0};
    std::atomic<int> countInRequest{0};
    std::atomic<int> countInRunning{0};
    std::atomic<int> countInFinished{0};
    std::atomic<int> countInLeft{0};
    std::atomic<int> whenRecording{0};

    // Audio thread only.
    bool wasActive = false;
    bool countInPending = false;
    int64_t countInEnd = 0;
    double samplesToNextClick = 0.0;
    int clickSamplesLeft = 0;
    int clickIndex = 0;
    float clickPhase = 0.0f;
    float clickFrequency = beatHz;
    int64_t beatCounter = 0;
    uint32_t seenGeneration = 0;
    int64_t referencePosition = 0;
};
