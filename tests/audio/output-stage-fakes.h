/*
 * Fills buses of an OutputStage with known constants, so a test can work out the mix by plain
 * addition. The instrument fakes are handed to the stage as hooks, and render() then pulls the
 * stage block by block and joins the output into one buffer. ConstantSource and constantSound()
 * supply preview sound instead, either level or as a ramp whose value tells which frame was read.
 */
#pragma once

// Instruments that render constants, for checking the mix numerically.

#include "audio/output-stage.h"

#include <algorithm>

namespace fakes
{
struct ConstantSynth : OutputStage::KeyboardSynthHook
{
    // Each fake bus has its own power of two, so the sum is exact in float and a wrong one shows
    // which bus is missing: keys, roll, both drum buses and the sampler give 0.484375, and
    // 0.359375 means roll is absent.
    float keys = 0.25f, roll = 0.125f;
    void renderKeyboardSynth (juce::AudioBuffer<float>& k, juce::AudioBuffer<float>& r, int n, double,
                              double) noexcept override
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (k.getWritePointer (c), keys, n);
            juce::FloatVectorOperations::fill (r.getWritePointer (c), roll, n);
        }
    }
    void renderVocoderCarrier (float* mono, int n, double) noexcept override
    {
        juce::FloatVectorOperations::fill (mono, 0.1f, n);
    }
    void readHeldNotes (bool& held, float& volume) noexcept override
    {
        held = false;
        volume = 1.0f;
    }
};

struct ConstantDrums : OutputStage::DrumRackHook
{
    void renderDrumRack (juce::AudioBuffer<float>& seq, juce::AudioBuffer<float>& pads, int n, double,
                         double) noexcept override
    {
        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::fill (seq.getWritePointer (c), 0.0625f, n);
            juce::FloatVectorOperations::fill (pads.getWritePointer (c), 0.03125f, n);
        }
    }
};

struct ConstantSampler : OutputStage::SamplePianoHook
{
    void renderSamplePiano (juce::AudioBuffer<float>& b, int n, double, double) noexcept override
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.015625f, n);
    }
};

// Counts its calls and leaves the output alone. The counter is a plain int, so read it on the
// rendering thread or after that thread has been joined.
struct PassLooper : OutputStage::LooperHook
{
    int calls = 0;
    void process (const juce::AudioBuffer<float>&, const float* const*, int, juce::AudioBuffer<float>&,
                  int) noexcept override
    {
        ++calls;
    }
    int recordSource() const noexcept override { return 0; }
};

inline juce::AudioBuffer<float> render (OutputStage& stage, int total, int block)
{
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> chunk (2, block);
    // The last block may be short: 600 frames in blocks of 256 come as 256, 256 and 88. A block of
    // 0 would never advance pos.
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min (block, total - pos);
        juce::AudioSourceChannelInfo info (&chunk, 0, n);
        stage.getNextAudioBlock (info);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, pos, chunk, c, 0, n);
    }
    return out;
}

struct ConstantSource : juce::PositionableAudioSource
{
    juce::int64 position = 0, length = 48000;
    float value = 0.5f;
    // With ramp on, a sample is its frame number / 48000, starting over every 48000 frames: frames
    // 24000 and 72000 both give 0.5.
    bool ramp = false;
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
            for (int i = 0; i < info.numSamples; ++i)
                info.buffer->setSample (c, info.startSample + i,
                                        ramp ? (float)((position + i) % 48000) / 48000.0f : value);
        position += info.numSamples;
    }
    void setNextReadPosition (juce::int64 p) override { position = p; }
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return length; }
    bool isLooping() const override { return true; }
};

// A preview sound of `length` frames: one value, or with ramp the frame number / 48000.
inline SharedAudioBuffer constantSound (float value, int length = 48000, bool ramp = false)
{
    auto sound = makeSharedBuffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            sound->setSample (c, i, ramp ? (float)(i % 48000) / 48000.0f : value);
    return sound;
}

} // namespace fakes
