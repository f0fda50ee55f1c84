#pragma once

#include "app/shared-audio.h"
#include "sampler/sampler-settings.h"

#include <array>
#include <cstdint>
#include <cstring>

// The last input and output of a pure function: an input with the same bits as the last gives
// the kept output, so a value that holds still from one sample to the next is worked out once.
struct RepeatedValue
{
    template <typename Function> double operator() (double input, Function function) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &input, sizeof (bits));
        if (!known || bits != inputBits)
        {
            known = true;
            inputBits = bits;
            output = function (input);
        }
        return output;
    }

private:
    bool known = false;
    uint64_t inputBits = 0;
    double output = 0.0;
};

// One voice of the Sampler.
struct SampleVoice
{
    bool active = false;
    bool gate = false;
    bool quickRelease = false; // the arpeggiator's 8 ms release
    bool fromRoll = false;
    int note = 60;
    int age = 0;
    double position = -1.0; // frames; -1 before the first sample
    float env = 0.0f;
    float velocity = 0.0f;
    int stage = 0; // 0 attack, 1 decay, 2 sustain, 3 release
    float filterState[4]{};
    bool backward = false;
    double pitch = -1000.0; // below -500: not set
    double lfoPhase = 0.0;
    double increment = 0.0;
    bool pedalHeld = false;
    bool releaseOnceHeard = false; // let go before its first sample (a tap): it goes after one block
    float toneState[2]{};
    // What the render works out per sample from values that mostly hold still.
    RepeatedValue glideFactor, pitchRatio, copyLevel, toneCut, toneCoefficient, driveScale, cutoffRatio, cutoffTan;
};

// The sample a voice reads: the buffer and its half-rate copies. Plain pointers, valid while
// the caller holds the buffers (the player's published sound, or shares taken for an offline render).
struct SampleSource
{
    static constexpr int maxCopies = 5;
    const juce::AudioBuffer<float>* sample = nullptr;
    const juce::AudioBuffer<float>* copies[maxCopies]{};
    int copyCount = 0;
    double rate = 0.0;

    bool playable() const noexcept
    {
        return sample != nullptr && sample->getNumSamples() >= 2 && sample->getNumChannels() > 0 && rate >= 1000.0;
    }
};

// The sample and its copies as a block's voices read them, fetched from the buffers once per
// block: level 0 is the sample, level k its copy k, read at position / 2^k.
struct SampleSpan
{
    struct Level
    {
        const juce::AudioBuffer<float>* buffer = nullptr;
        const float* const* channels = nullptr;
        int frames = 0;
        double scale = 1.0; // 2^-k
        // Sample positions whose four points lie inside the buffer: low <= p < high. Empty when
        // the buffer has fewer channels than the sample.
        double low = 1.0, high = 0.0;
    };
    Level levels[SampleSource::maxCopies + 1];
    int copyCount = 0;
    int channels = 1; // the mean is taken over the sample's channels
    double rate = 0.0;
    bool playable = false;

    SampleSpan() = default;
    explicit SampleSpan (const SampleSource& source) noexcept;
};

// The half-rate copies of a sample, each filtered by the 31-tap half-band filter.
using DecimatedCopies = std::array<SharedAudioBuffer, SampleSource::maxCopies>;
DecimatedCopies buildDecimatedCopies (const juce::AudioBuffer<float>& buffer);
// The 31 normalised taps.
const std::array<double, 31>& halfBandTaps();

struct VoiceCoefficients
{
    float attack = 0.0f, decay = 0.0f, release = 0.0f, quickRelease = 0.0f;
    double startFrame = 0.0, endFrame = 1.0;
};
VoiceCoefficients computeVoiceCoefficients (const SamplerSettings& s, double outputRate, int frames) noexcept;

// One output sample of a voice; turns the voice inactive when it ends. wheelFactor is the
// wheels' pitch factor (keys voices); tempo drives the synced LFO.
float renderVoiceSample (SampleVoice& v, const SamplerSettings& s, const SampleSource& source, double outputRate,
                         const VoiceCoefficients& c, double wheelFactor, double tempo) noexcept;

// The voice's next n output samples, each added to mix[i], until the voice ends: bit for bit
// what n calls of renderVoiceSample give. wheelFactors holds one factor a sample (null: 1).
void renderVoiceRun (SampleVoice& v, const SamplerSettings& s, const SampleSpan& span, double outputRate,
                     const VoiceCoefficients& c, const double* wheelFactors, double tempo, float* mix, int n) noexcept;

// The soft knee above 0.8 that the voice mix goes through.
float softClipMix (float sum) noexcept;

// The synced LFO's beat lengths and their names.
double lfoDivisionBeats (float speed) noexcept;
juce::String lfoDivisionName (float speed);
