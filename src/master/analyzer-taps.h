#pragma once

#include "audio/output-stage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// What a ring carries: 0 Clip, 1 Synth, 2 Sampler, 3 Sequencer, 4 Piano roll, 5 Drums,
// 6 Looper, 7 Vocoder, 8 Mic, 9 Output.
using AnalyzerSource = int;

juce::StringArray analyzerSourceNames();

// Ten rings of recent mono samples, one per source: one writer each on the audio thread, any
// number of readers on the message thread, no lock.
class AnalyzerTaps : public OutputStage::AnalyzerHook
{
public:
    static constexpr int sources = 10;
    static constexpr int ringSize = 16384;

    // Audio thread: appends one mono sample per frame (the mean of the first two channels).
    void write (int source, const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept override;

    // Samples ever written to a ring (wraps modulo 2^32); 0 for an unknown source.
    uint32_t writeCount (AnalyzerSource source) const noexcept;

    // Copies the newest samples of one ring, oldest first; returns how many (at most 16384).
    int read (AnalyzerSource source, float* dest, int wanted) const noexcept;

private:
    struct Ring
    {
        float samples[ringSize]{};
        std::atomic<uint32_t> count{0};
    };
    Ring rings[sources];
};

inline int analyzerTapRead (const AnalyzerTaps& taps, AnalyzerSource source, float* dest, int wanted) noexcept
{
    return taps.read (source, dest, wanted);
}
