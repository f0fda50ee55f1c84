#pragma once

#include <atomic>
#include <vector>

// Decimating YIN pitch detector: feeds at the device rate, analyses at about 12 kHz.
// Built for 48000 Hz; push() runs on the audio thread and never allocates.
class PitchDetector
{
public:
    PitchDetector();

    void prepare (double rate); // message thread, or before the audio thread uses it
    void reset() noexcept;

    // Audio thread: one input sample; true when an analysis just published a new result.
    bool push (float x) noexcept;

    float getFrequency() const noexcept { return frequency.load(); } // Hz, 0 = none
    float getConfidence() const noexcept { return confidence.load(); }

    double getWorkingRate() const noexcept { return workingRate; }

private:
    void analyse() noexcept;
    void publish (float hz, float conf) noexcept;
    double refinePeriod (double tau, int lastLag) const noexcept;
    void differences (int newest, int lastLag) noexcept;

    static constexpr int ringSize = 2048; // a power of two: indexes wrap with the mask
    static constexpr int ringMask = ringSize - 1;

    double sampleRate = 48000.0;
    double workingRate = 12000.0;
    int decimation = 4, shortestLag = 10, longestLag = 200, window = 400;
    std::vector<float> ring;
    std::vector<float> curve;
    std::vector<double> diff;          // raw difference per lag, for the period refinement
    std::vector<float> lined;          // the ring newest first, for the difference search
    static constexpr int lagGroup = 8; // lags summed side by side (the vector path takes eight)
    int writeIndex = 0, fill = 0;
    float power = 0.0f;
    int hop = 0;
    float decimationSum = 0.0f, preFilter = 0.0f;
    int decimationCount = 0;
    std::atomic<float> frequency{0.0f}, confidence{0.0f};
};
