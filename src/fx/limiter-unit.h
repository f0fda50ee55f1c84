#pragma once

#include "fx/device-settings.h"
#include "fx/offline-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Input gain, lookahead peak limiting to min(threshold, ceiling), and a soft clip under the ceiling.
class LimiterUnit
{
public:
    LimiterUnit();

    // Message thread: sizes the lookahead (1.5 ms) for the rate and resets.
    void prepare (double rate);

    void reset() noexcept;

    // Audio thread: returns the block's largest gain reduction in dB.
    float process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                   const LimiterSettings& settings) noexcept;

    // Whole-buffer form with the lookahead delay removed.
    static void renderOffline (juce::AudioBuffer<float>& buffer, double rate, const LimiterSettings& settings);
    // The same as the last stage of an offline chain; null when the limiter is off.
    static std::unique_ptr<OfflineStage> offlineStage (double rate, const LimiterSettings& settings, int channels);

    int getLookahead() const noexcept { return lookahead; }

private:
    double rate = 48000.0;
    int lookahead = 72;
    std::vector<float> line[2];
    int writeIndex = 0;

    // The largest peak of the last windowLength, in runs of windowLength peaks: the window is
    // the end of the run before (the largest from each of its places to its end, kept as the
    // run closes) and the start of the current one (its largest so far). A few steps a peak,
    // none of them a branch on the sound.
    void resizeWindow (size_t samples);
    float pushPeak (float peak) noexcept;
    std::vector<float> runPeaks, closedRunTails;
    float runLargest = 0.0f;
    int runAt = 0;
    int windowLength = 73;
    float gain = 1.0f;
    float inputGain = -1.0f;
    bool prepared = false;
    bool resetPending = false;
};
