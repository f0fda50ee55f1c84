/*
 * Shifts pitch by writing the input into a ring and reading it back through two taps whose delay
 * keeps sliding. One phase drives both taps half a cycle apart, so each jumps to the other end of
 * its grain while its own window is near zero and the other tap carries the sound.
 */
#include "fx/pitch-shifter.h"

#include <algorithm>
#include <cmath>

PitchShifter::PitchShifter()
{
    prepare (48000.0);
}

void PitchShifter::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    // At 48000 Hz, 12000 rounds up to 16384, well above the longest delay of 4802 samples.
    const int wanted = std::max ((int)(sampleRate * 0.25), 2);
    int size = 1;
    while (size < wanted)
        size <<= 1;
    ring.assign ((size_t)size, 0.0f);
    mask = size - 1;
    reset();
}

void PitchShifter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0;
    grain = 0.04 * sampleRate;
}

inline float PitchShifter::readTap (double delay) const noexcept
{
    double pos = writeIndex - delay;
    const double size = (double)(mask + 1);
    while (pos < 0.0)
        pos += size;
    const int i0 = (int)pos; // pos is not negative here, so truncation is its floor
    const float frac = (float)(pos - i0);
    const float a = ring[(size_t)(i0 & mask)];
    const float b = ring[(size_t)((i0 + 1) & mask)];
    return a + (b - a) * frac;
}

float PitchShifter::process (float x, double ratio, double grainSeconds) noexcept
{
    if (ring.empty())
        return x;

    ring[(size_t)writeIndex] = x;

    const double target = std::clamp (grainSeconds, 0.004, 0.1) * sampleRate;
    grain += (target - grain) * 0.002;

    ratio = std::clamp (ratio, 0.25, 4.0);
    // Ratio 2 shortens the delay by one sample per sample, so a tap reads at double speed; ratio 1
    // holds it still.
    phase += (1.0 - ratio) / std::max (grain, 8.0);
    phase -= std::floor (phase);

    const double p2 = phase + 0.5 - std::floor (phase + 0.5);
    // The extra 2 keeps both interpolated samples behind the write position, even at phase 0.
    const float tap1 = readTap (phase * grain + 2.0);
    const float tap2 = readTap (p2 * grain + 2.0);
    const double s1 = std::sin (3.14159265358979323846 * phase);
    const double s2 = std::sin (3.14159265358979323846 * p2);
    const float y = (float)(tap1 * s1 * s1 + tap2 * s2 * s2);

    writeIndex = (writeIndex + 1) & mask;
    return y;
}
