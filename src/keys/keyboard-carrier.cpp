// The vocoder's carrier from the keys that sound: the older patch fields' two simple oscillators.
#include "keys/keyboard-player.h"
#include "synths/poly-blep.h"

#include <cmath>

namespace
{
// Returns one sample and moves phase on by inc, keeping it from 0 to below 1. Only shape 4 uses
// width.
double oscillator (int shape, double& phase, double inc, uint32_t& noise, double width) noexcept
{
    if (shape < 1 || inc <= 0.0)
        return 0.0;
    double v = 0.0;
    switch (shape)
    {
    case 1:
        v = std::sin (2.0 * juce::MathConstants<double>::pi * phase);
        break;
    case 2:
        v = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        break;
    case 3:
        // The ramp falls from 1 to -1 where the phase wraps; polyBlep rounds that step to reduce
        // aliasing.
        v = 2.0 * phase - 1.0 - polyBlep (phase, inc);
        break;
    case 4:
    {
        const double w = juce::jlimit (0.05, 0.95, width);
        // The phase counted from the falling edge, so the second correction sits there: with w
        // 0.5, phase 0.75 gives 0.25.
        double t2 = phase + 1.0 - w;
        if (t2 >= 1.0)
            t2 -= 1.0;
        v = (phase < w ? 1.0 : -1.0) + polyBlep (phase, inc) - polyBlep (t2, inc);
        break;
    }
    default:
        noise = noise * 1664525u + 1013904223u;
        // The upper 16 bits, 0 to 65535, map to -1 up to just below 1.
        v = ((double)(noise >> 16) - 32768.0) / 32768.0;
        break;
    }
    phase += inc;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return v;
}
} // namespace

void KeyboardPlayer::renderVocoderCarrier (float* destination, int count, double rate) noexcept
{
    if (destination == nullptr || count <= 0)
        return;
    // The carrier may play on a block in which the synth itself does not render.
    takeModelOutsideRender();
    // At most the three lowest sounding notes are used.
    int notes[3]{60, 0, 0};
    int n = 0;
    for (int p = 0; p < 128 && n < 3; ++p)
        if (soundingBit (p))
            notes[n++] = p;
    // With no key down the carrier still sounds, on note 60.
    if (n == 0)
    {
        notes[0] = 60;
        n = 1;
    }
    KeyboardOscillator a = sound->settings.a;
    KeyboardOscillator b = sound->settings.b;
    // With both oscillators off, the first plays a sine.
    if (a.shape == 0 && b.shape == 0)
        a.shape = 1;
    const double r = juce::jmax (rate, 1000.0);
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const int m = notes[k];
            // Cycles per sample, with detune in cents: note 69 without offsets at 48000 Hz gives
            // 440 / 48000, about 0.0092.
            const double incA = 440.0 * std::pow (2.0, (a.semi + m + a.detune / 100.0 - 69.0) / 12.0) / r;
            const double incB = 440.0 * std::pow (2.0, (b.semi + m + b.detune / 100.0 - 69.0) / 12.0) / r;
            sum += a.level * oscillator (a.shape, carrierPhaseA, incA, carrierNoiseA, 0.5);
            sum += b.level * oscillator (b.shape, carrierPhaseB, incB, carrierNoiseB, 0.5);
        }
        destination[i] = (float)(sum / n);
    }
}
