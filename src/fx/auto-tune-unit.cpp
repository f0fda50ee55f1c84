/*
 * Corrects a voice sample by sample: the detector listens to the mono input, its readings set a
 * target shift, and the shifter follows that target smoothly before the result is mixed with the
 * dry voice. Prepare must come first, since the smoothing and hold times depend on the rate. Left
 * and right receive the same signal.
 */
#include "fx/auto-tune-unit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

void AutoTuneUnit::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    detector.prepare (sampleRate);
    shifter.prepare (sampleRate);
    reset();
}

void AutoTuneUnit::reset() noexcept
{
    detector.reset();
    shifter.reset();
    heldNote = -1;
    currentShift = 0.0;
    targetShift = 0.0;
    holdCounter = 0;
    detectedNote.exchange (-1.0f);
    targetNote.exchange (-1.0f);
}

void AutoTuneUnit::updateTarget (const AutoTuneSettings& settings, const ScaleRule& scale, int transpose) noexcept
{
    const float f = detector.getFrequency();
    const float c = detector.getConfidence();
    // The negated range also rejects NaN. The held note and target shift are left alone, so the
    // last correction carries on through breaths and consonants.
    if (!(f >= 50.0f && f <= 1500.0f) || c < 0.5f)
    {
        detectedNote.exchange (-1.0f);
        targetNote.exchange (-1.0f);
        return;
    }

    // One period of the voice, but no less than 6 ms: 100 Hz gives 10 ms, while 440 Hz is raised
    // from 2.3 ms.
    grainSeconds = std::clamp (1.0 / f, 0.006, 0.04);
    const double ref = std::clamp ((double)settings.referenceHz, 400.0, 480.0);
    // A fractional MIDI note: 450 Hz against 440 gives 69.39, so the shift to note 69 is -0.39.
    const double m = 12.0 * std::log2 (f / ref) + 69.0;
    int e = (int)std::lround (m);
    if (!isInScale (scale, e))
    {
        // A rule that is off or drops notes would give no usable target, so the nearest note is
        // forced.
        ScaleRule forced = scale;
        forced.on = true;
        forced.outOfScale = 0;
        e = snapToScale (forced, e);
    }

    if (e != heldNote)
    {
        // The margin beyond half a semitone stops flicker between neighbours: with 69 held, 69.55
        // rounds to 70 but stays at 69.
        if (heldNote >= 0 && std::abs (m - heldNote) < 0.62)
            e = heldNote;
        else
        {
            heldNote = e;
            holdCounter = 0;
        }
    }

    targetShift = e - m;
    detectedNote.exchange ((float)m);
    targetNote.exchange ((float)(transpose + e));
}

void AutoTuneUnit::process (AutoTuneUnit& unit, const float* inLeft, const float* inRight, float* outLeft,
                            float* outRight, int numSamples, const AutoTuneSettings& settings,
                            const ScaleRule& scale) noexcept
{
    if (numSamples < 1 || inLeft == nullptr || outLeft == nullptr)
        return;
    juce::ScopedNoDenormals noDenormals;

    const double rate = unit.sampleRate;
    const double inputDb = std::isfinite (settings.inputDb) ? std::clamp ((double)settings.inputDb, -12.0, 24.0) : 0.0;
    const float gi = (float)std::pow (10.0, inputDb / 20.0);
    const double speed = std::isfinite (settings.speed) ? (double)settings.speed : 0.0;
    // One-pole smoothing with a time constant from 2 ms to 302 ms; speed 0.1 gives 32 ms. At 0.001
    // or less the weight is 1 and the shift jumps.
    const double w = speed <= 0.001 ? 1.0 : 1.0 - std::exp (-1.0 / ((0.3 * std::min (speed, 1.0) + 0.002) * rate));
    const float a = std::isfinite (settings.amount) ? std::clamp (settings.amount, 0.0f, 1.0f) : 1.0f;
    const int transpose = std::clamp (settings.pitch, -12, 12);
    const double humanize = std::isfinite (settings.humanize) ? std::clamp ((double)settings.humanize, 0.0, 1.0) : 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = inRight != nullptr ? gi * (inLeft[i] + inRight[i]) * 0.5f : gi * inLeft[i];
        if (unit.detector.push (x))
            unit.updateTarget (settings, scale, transpose);

        // Over 0.6 s of a held note the correction relaxes, to 88 % at humanize 0.2, letting
        // natural drift through. The transposition stays whole.
        const double h = std::clamp (unit.holdCounter / (0.6 * rate), 0.0, 1.0);
        const double wanted = transpose + (1.0 - 0.6 * humanize * h) * unit.targetShift;
        unit.currentShift += w * (wanted - unit.currentShift);

        const float y = unit.shifter.process (x, std::pow (2.0, unit.currentShift / 12.0), 2.2 * unit.grainSeconds);
        const float out = x + a * (y - x);
        outLeft[i] = out;
        if (outRight != nullptr)
            outRight[i] = out;
        // Stops at the largest int, so a very long note cannot overflow the count.
        if (unit.holdCounter < std::numeric_limits<int>::max())
            ++unit.holdCounter;
    }
}
