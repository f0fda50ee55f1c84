#pragma once

#include <atomic>

// A lock-free left/right peak pair: the audio side raises it, a meter takes it back and resets it.
struct PeakMeterTap
{
    std::atomic<float> left{0.0f};
    std::atomic<float> right{0.0f};
    std::atomic<int> stereo{0}; // 1 once a block since the last take had left and right differ

    // Audio side: a null right channel means mono (the left one counts for both).
    void addBlock (const float* leftSamples, const float* rightSamples, int count) noexcept;

    struct Reading
    {
        float left = 0.0f, right = 0.0f;
        bool stereo = false;
    };

    // Reader side: takes the three values and leaves zeros behind.
    Reading take() noexcept;
};

// Raises an atomic peak to value by compare-and-swap (never lowers it); ignores non-finite values.
void raisePeak (std::atomic<float>& peak, float value) noexcept;
