/*
 * Keeps peaks under a ceiling by delaying the sound and lowering the gain before a loud sample
 * leaves the delay. process stores each gained sample in a circular line, passes the louder
 * channel's magnitude to pushPeak, steers one shared gain towards the target that the window's
 * largest peak gives, and applies it to the oldest stored sample. Until prepare has run, process
 * leaves the buffer untouched. Offline, LimiterStage drives the same unit block by block and moves
 * its output back by the delay.
 */
#include "fx/limiter-unit.h"

#include "fx/eq-unit.h"

#include <algorithm>
#include <cmath>

namespace
{
float finiteOr (float v, float d) noexcept
{
    return std::isfinite (v) ? v : d;
}
} // namespace

LimiterUnit::LimiterUnit()
{
    line[0].assign (73, 0.0f);
    line[1].assign (73, 0.0f);
    resizeWindow (73);
}

void LimiterUnit::resizeWindow (size_t samples)
{
    windowLength = (int)samples;
    runPeaks.assign (samples, 0.0f);
    closedRunTails.assign (samples, 0.0f); // the silence before the first peak
    runLargest = 0.0f;
    runAt = 0;
}

// With a window of 4 and runAt at 1, the current run supplies places 0 and 1, and
// closedRunTails[2] covers places 2 and 3 of the run before: four peaks in all. At the last place
// the run itself is the whole window and there is no tail to index.
float LimiterUnit::pushPeak (float peak) noexcept
{
    // Peaks are never negative nor NaN, so the largest does not depend on the order taken.
    runPeaks[(size_t)runAt] = peak;
    runLargest = runAt == 0 ? peak : std::max (runLargest, peak);
    const float largest =
        runAt + 1 == windowLength ? runLargest : std::max (closedRunTails[(size_t)(runAt + 1)], runLargest);
    if (++runAt == windowLength)
    {
        float tail = 0.0f;
        // Walks backwards so that each place gets the largest from itself to the end: peaks 1, 5,
        // 2, 3 give tails 5, 5, 3, 3.
        for (int i = windowLength - 1; i >= 0; --i)
            closedRunTails[(size_t)i] = tail = std::max (tail, runPeaks[(size_t)i]);
        runAt = 0;
    }
    return largest;
}

void LimiterUnit::prepare (double newRate)
{
    rate = effectiveRate (newRate);
    lookahead = juce::jlimit (8, 512, (int)std::lround (rate * 0.0015));
    // One place more than the delay: writing at w and reading at w + 1 gives a sample exactly
    // lookahead steps old. The window has the same length, so it still holds a peak at the step
    // that plays it.
    const auto size = (size_t)lookahead + 1;
    line[0].assign (size, 0.0f);
    line[1].assign (size, 0.0f);
    resizeWindow (size);
    reset();
    prepared = true;
}

void LimiterUnit::reset() noexcept
{
    std::fill (line[0].begin(), line[0].end(), 0.0f);
    std::fill (line[1].begin(), line[1].end(), 0.0f);
    // runPeaks may keep its old peaks, because each place is written again before the closing run
    // reads it.
    std::fill (closedRunTails.begin(), closedRunTails.end(), 0.0f);
    runLargest = 0.0f;
    runAt = 0;
    writeIndex = 0;
    gain = 1.0f;
    inputGain = -1.0f;
}

float LimiterUnit::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                            const LimiterSettings& s) noexcept
{
    if (!prepared || numSamples < 1 || !s.limitOn || buffer.getNumChannels() < 1)
    {
        // The lines still hold sound from before the gap; the next active block clears them
        // instead of playing it.
        resetPending = true;
        return 0.0f;
    }
    if (resetPending)
    {
        reset();
        resetPending = false;
    }
    juce::ScopedNoDenormals noDenormals;

    const float gi = std::pow (10.0f, juce::jlimit (0.0f, 24.0f, finiteOr (s.limitGain, 0.0f)) / 20.0f);
    const float C = std::pow (10.0f, juce::jlimit (-12.0f, 0.0f, finiteOr (s.limitCeiling, -0.3f)) / 20.0f);
    const float T = std::pow (10.0f, juce::jlimit (-24.0f, 0.0f, finiteOr (s.limitThreshold, -3.0f)) / 20.0f);
    const float P = std::min (C, T);
    // Over one lookahead the gain covers 1 - exp(-4), about 98 percent, of the way down; the soft
    // clip catches what is left.
    const float a = (float)(1.0 - std::exp (-4.0 / lookahead));
    const float release = juce::jlimit (10.0f, 500.0f, finiteOr (s.limitRelease, 80.0f));
    const float r = (float)(1.0 - std::exp (-1.0 / (rate * release * 0.001)));
    const int N = (int)line[0].size();
    const int channels = std::min (2, buffer.getNumChannels());
    const float K = 0.98f * C, W = 0.02f * C;
    // A negative inputGain marks a fresh start, which takes the set gain at once; later changes
    // glide. gi is at least 1, so it cannot look like the mark.
    if (inputGain < 0.0f)
        inputGain = gi;

    // The running values in locals and the channels as plain pointers: the compiler need not
    // store and reload them around every sample it writes.
    float* samples[2] = {buffer.getWritePointer (0, startSample),
                         channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr};
    float* lines[2] = {line[0].data(), line[1].data()};
    float ig = inputGain, g = gain;
    int w = writeIndex;
    float smallest = 1.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        ig += (gi - ig) * 0.002f;
        float m = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            float v = samples[ch][i] * ig;
            if (!std::isfinite (v))
                v = 0.0f;
            lines[ch][(size_t)w] = v;
            m = std::max (m, std::abs (v));
        }
        const float M = pushPeak (m);
        // With P at 0.5, a peak of 0.8 asks for a gain of 0.625. The target drops as the peak
        // enters the line and holds until it is played, which gives the fast rate a its time to
        // act; r then recovers slowly.
        const float t = M > P ? P / M : 1.0f;
        g += (t - g) * (g > t ? a : r);
        smallest = std::min (smallest, g);

        const int readIndex = w + 1 == N ? 0 : w + 1;
        for (int ch = 0; ch < channels; ++ch)
        {
            float y = lines[ch][(size_t)readIndex] * g;
            const float ay = std::abs (y);
            // The curve leaves K with slope 1, so there is no kink, and bends towards C without
            // passing it.
            if (ay > K)
                y = std::copysign (std::min (C, K + W * std::tanh ((ay - K) / W)), y);
            samples[ch][i] = y;
        }
        w = readIndex;
    }
    inputGain = ig;
    gain = g;
    writeIndex = w;

    if (smallest < 0.99999f)
        return smallest <= 0.0f ? 96.0f : -std::max (20.0f * std::log10 (smallest), -96.0f);
    return 0.0f;
}

void LimiterUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const LimiterSettings& settings)
{
    runOfflineStage (buffer, offlineStage (rate, settings, buffer.getNumChannels()));
}

namespace
{
// The limiter over the sound followed by a lookahead of silence, in blocks counted from the
// sound's first frame, with the lookahead delay taken out: the output of frame t lands on
// frame t - lookahead. It writes only frames every earlier stage is done with.
class LimiterStage : public OfflineStage
{
public:
    LimiterStage (double rate, const LimiterSettings& s, int channels) : settings (s), work (channels, block)
    {
        unit.prepare (rate);
    }

    void run (juce::AudioBuffer<float>& b, int start, int n) override
    {
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
            work.copyFrom (ch, 0, b, ch, start, n);
        held = n;
        heldStart = start;
        // Only the sound's last block is short; it waits for the silence after it.
        if (n == block)
            runHeld (b);
    }

    void finish (juce::AudioBuffer<float>& b) override
    {
        const int total = b.getNumSamples() + unit.getLookahead();
        // The block the sound ends in, then blocks of silence up to the end of the lookahead.
        for (int start = held > 0 ? heldStart : b.getNumSamples(); start < total; start += block)
        {
            // Only the places after the held sound are cleared; runHeld sets held to 0, so later
            // rounds clear the whole block.
            work.clear (held, block - held);
            heldStart = start;
            held = std::min (block, total - start);
            runHeld (b);
        }
    }

    int latency() const noexcept override { return unit.getLookahead(); }

private:
    void runHeld (juce::AudioBuffer<float>& b)
    {
        unit.process (work, 0, held, settings);
        const int L = unit.getLookahead();
        // The first L outputs come from the empty line and are dropped: with L at 72 and heldStart
        // at 0, work frame 72 lands on frame 0 of b.
        const int from = std::max (0, L - heldStart);
        const int to = std::min (held, b.getNumSamples() + L - heldStart);
        for (int ch = 0; ch < b.getNumChannels() && to > from; ++ch)
            b.copyFrom (ch, heldStart + from - L, work, ch, from, to - from);
        held = 0;
    }

    LimiterUnit unit;
    LimiterSettings settings;
    juce::AudioBuffer<float> work;
    int held = 0, heldStart = 0;
};
} // namespace

std::unique_ptr<OfflineStage> LimiterUnit::offlineStage (double rate, const LimiterSettings& settings, int channels)
{
    if (!settings.limitOn || channels < 1)
        return nullptr;
    return std::make_unique<LimiterStage> (rate, settings, channels);
}
