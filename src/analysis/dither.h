#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Dither to the grid of a bit depth (2..31), a block at a time: kind 1 rectangular, 2 triangular,
// 3 triangular with first-order noise shaping. A sound of `frames` frames dithered block by block,
// in order, gets the very samples ditherToBits gives it whole with the same seed: each channel
// draws from the generator where the whole pass would have reached it. seed 0 seeds it randomly.
class Ditherer
{
public:
    Ditherer (int bitDepth, int kind, int numChannels, juce::int64 frames, juce::int64 seed = 0);

    // False for a kind or depth that dithers nothing (the samples are left as they are).
    bool dithers() const noexcept { return active; }

    // The next `count` frames of channel c, in place. A channel's frames come in order.
    void process (int channel, float* samples, int count) noexcept;

private:
    struct Channel
    {
        juce::Random random;
        double error = 0.0; // the last sample's quantization error, fed back by kind 3
    };

    bool active = false;
    int kind = 0;
    double scale = 1.0, lsb = 1.0;
    std::vector<Channel> channels;
};
