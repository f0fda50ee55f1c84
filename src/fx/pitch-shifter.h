#pragma once

#include <vector>

// Two-tap delay-line pitch shifter whose taps sweep a grain of delay; the sin² windows of the
// two taps always sum to one. process() runs on the audio thread and never allocates.
class PitchShifter
{
public:
    PitchShifter();

    void prepare (double rate); // sizes the ring; not on the audio thread
    void reset() noexcept;

    // Audio thread: one sample in, one out; ratio 0.25..4, grain in seconds 0.004..0.1.
    float process (float x, double ratio, double grainSeconds) noexcept;

private:
    float readTap (double delay) const noexcept;

    double sampleRate = 48000.0;
    std::vector<float> ring;
    int mask = 0;
    int writeIndex = 0;
    double phase = 0.0;
    double grain = 1920.0; // samples, smoothed towards the requested grain
};
