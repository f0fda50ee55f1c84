/*
 * Turns a stretch of audio into a note name, a MIDI value and cents, and formats notes and key
 * names as text. readPitch picks a window loud enough to judge, resamples it to a 44100 Hz frame
 * and gives it to the shared tracker, whose computePitch smooths what trackPitch finds. When that
 * gives nothing between 80 and 2000 Hz, estimatePitchByDifference looks for low notes in a longer
 * window. The tracker remembers its last pitch between calls, so a reading can depend on earlier
 * ones until resetPitchTracker is called.
 */
#include "master/pitch-reading.h"

#include <cmath>
#include <memory>

namespace
{
const char* const names[] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
const char* const minorNames[] = {"Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};

// Made on first use and then kept: a reset clears its state without replacing the object, so
// references from pitchTracker() stay valid.
std::unique_ptr<WaveletPitchTracker> tracker;

double sampleMean (const juce::AudioBuffer<float>& b, int i)
{
    double s = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        s += b.getSample (c, i);
    return s / std::max (1, b.getNumChannels());
}
} // namespace

juce::String noteName (int n)
{
    // The second modulo brings negative numbers into 0..11 as well: -1 gives -1, then 11.
    const int index = ((n % 12) + 12) % 12;
    return juce::String (names[index]) + juce::String (n / 12 - 1);
}

juce::String noteText (double hz, double a)
{
    // Written as a negation so that a NaN frequency also gives an empty text.
    if (!(hz > 1.0) || a < 1.0)
        return {};
    const double m = 69.0 + 12.0 * std::log2 (hz / a);
    if (!std::isfinite (m))
        return {};
    const int note = (int)std::lround (m);
    // Rounding to the nearest note leaves at most half a semitone. 445 Hz against 440 gives m =
    // 69.196, so note 69 and 20 cents.
    const int cents = juce::jlimit (-50, 50, (int)std::lround ((m - note) * 100.0));
    if (cents == 0)
        return noteName (note);
    // A negative number brings its own minus sign, so only the plus is added here.
    return noteName (note) + (cents > 0 ? " +" : " ") + juce::String (cents) + " ct";
}

juce::String transposeKeyName (const juce::String& key, int semitones)
{
    if (semitones == 0)
        return key;
    for (int i = 0; i < 12; ++i)
    {
        // "Bb" up 3 is (10 + 3) % 12 = 1, "Db"; "Am" down 2 is 7, "Gm". Spellings outside the two
        // tables, such as "C#", match nothing and come back unchanged.
        const int moved = (((i + semitones) % 12) + 12) % 12;
        if (key == names[i])
            return names[moved];
        if (key == minorNames[i])
            return minorNames[moved];
    }
    return key;
}

void ensurePitchTracker()
{
    if (tracker == nullptr)
        tracker = std::make_unique<WaveletPitchTracker>();
}

void resetPitchTracker()
{
    ensurePitchTracker();
    tracker->reset();
}

WaveletPitchTracker& pitchTracker()
{
    ensurePitchTracker();
    return *tracker;
}

double trackPitch (std::vector<double>& x)
{
    // The scratch lists come from the shared tracker even when computePitch runs on another
    // instance; only the smoothing state belongs to that instance.
    ensurePitchTracker();
    auto& t = *tracker;
    const int n = WaveletPitchTracker::frameSize;
    if ((int)x.size() < n)
        return 0.0;
    double dc = 0.0, maxV = 0.0, minV = 0.0;
    for (int i = 0; i < n; ++i)
    {
        dc += x[(size_t)i];
        maxV = std::max (maxV, x[(size_t)i]);
        minV = std::min (minV, x[(size_t)i]);
    }
    dc /= n;
    // Peaks must reach three quarters of the largest swing from the mean. Both values are taken
    // once, at full rate, and serve all the halved levels too.
    const double amplitude = std::max (maxV - dc, dc - minV), threshold = 0.75 * amplitude;
    int level = 0, c = n;
    double previousMode = -1.0;
    auto& hist = t.histogram;
    for (;;)
    {
        // The smallest spacing of peaks, and the tolerance for distances, in samples of this
        // level: 14, 7, 3, 1, 0, 0 for levels 0 to 5.
        const int delta = (int)(44100.0 / (std::pow (2.0, level) * 3000.0));
        if (c < 3)
            return 0.0;
        int minCount = 0, maxCount = 0;
        int lastMin = -1000000, lastMax = -1000000;
        bool findMax = false, findMin = false;
        double previousDv = -1000.0;
        for (int i = 2; i < c; ++i)
        {
            const double s = x[(size_t)i] - dc, s1 = x[(size_t)i - 1] - dc;
            if (s1 <= 0.0 && s > 0.0)
                findMax = true;
            if (s1 >= 0.0 && s < 0.0)
                findMin = true;
            const double dv = s - s1;
            if (i > 2)
            {
                // A minimum counts only once after each downward zero crossing, so ripples within
                // one half-wave add no further entries. Maxima follow the same rule after upward
                // crossings.
                if (findMin && previousDv < 0.0 && dv >= 0.0 && std::abs (s) >= threshold && i > lastMin + delta)
                {
                    t.minima[(size_t)minCount++] = i;
                    lastMin = i;
                    findMin = false;
                }
                if (findMax && previousDv > 0.0 && dv <= 0.0 && std::abs (s) >= threshold && i > lastMax + delta)
                {
                    t.maxima[(size_t)maxCount++] = i;
                    lastMax = i;
                    findMax = false;
                }
            }
            previousDv = dv;
        }
        if (minCount == 0 && maxCount == 0)
            return 0.0;
        std::fill (hist.begin(), hist.end(), 0);
        auto count = [&] (const std::vector<int>& e, int m)
        {
            for (int k = 0; k < m; ++k)
            {
                // Distances to the next peak and to the one after it are both counted, so a period
                // that holds two strong peaks still shows up.
                if (k + 1 < m)
                    ++hist[(size_t)std::abs (e[(size_t)k] - e[(size_t)k + 1])];
                if (k + 2 < m)
                    ++hist[(size_t)std::abs (e[(size_t)k] - e[(size_t)k + 2])];
            }
        };
        count (t.minima, minCount);
        count (t.maxima, maxCount);
        int best = 0, bestSum = -1;
        for (int i = 0; i < c; ++i)
        {
            int sum = 0;
            for (int j = std::max (0, i - delta); j <= std::min (c - 1, i + delta); ++j)
                sum += hist[(size_t)j];
            // The first of equal sums wins, except that a tie at exactly twice the best distance
            // moves to the longer one.
            if (sum > bestSum || (sum == bestSum && i == 2 * best))
            {
                bestSum = sum;
                best = i;
            }
        }
        double weighted = 0.0, total = 0.0;
        // The best position can lie at the edge of its cluster: a lone distance of 100 with delta
        // 14 first scores at 86. The weighted mean brings the result back to 100.
        for (int j = -delta; j <= delta; ++j)
        {
            const int at = best + j;
            if (at >= 0 && at < n && hist[(size_t)at] > 0)
            {
                weighted += (double)at * hist[(size_t)at];
                total += hist[(size_t)at];
            }
        }
        // No distance counted: no pitch, rather than a division by zero.
        if (total <= 0.0)
            return 0.0;
        const double mode = weighted / total;
        // A pitch needs two successive levels to agree, since halving the rate halves the
        // distance. With 100 at level 0 and 50 at level 1 the result is 44100 / (1 * 100) = 441
        // Hz, using the finer distance of the earlier level.
        if (previousMode > 0.0 && std::abs (2.0 * mode - previousMode) <= 2.0 * delta)
            return 44100.0 / (std::pow (2.0, level - 1) * previousMode);
        if (!(mode > 0.0))
            return 0.0;
        previousMode = mode;
        if (level == 5)
            return 0.0;
        // Averaging pairs smooths and halves the rate in place; the write index never overtakes
        // the read index. The caller's frame is overwritten.
        for (int i = 0; i < c / 2; ++i)
            x[(size_t)i] = (x[(size_t)2 * i] + x[(size_t)2 * i + 1]) / 2.0;
        c /= 2;
        ++level;
    }
}

double WaveletPitchTracker::computePitch (std::vector<double>& frame)
{
    const double p = trackPitch (frame);
    constexpr double accepted = 0.4;
    constexpr int maxConfidence = 5;
    double estimate = -1.0;
    if (p > 0.0)
    {
        if (previous < 0.0)
        {
            previous = p;
            confidence = 1;
            estimate = p;
        }
        else if (std::abs (previous - p) / p < accepted)
        {
            previous = p;
            confidence = std::min (confidence + 1, maxConfidence);
            estimate = p;
        }
        else if (confidence >= 3 && std::abs (previous - 2.0 * p) / (2.0 * p) < accepted)
        {
            previous = 2.0 * p;
            estimate = previous;
        }
        else if (confidence >= 3 && std::abs (previous - p / 2.0) / (p / 2.0) < accepted)
        {
            previous = p / 2.0;
            estimate = previous;
        }
        else if (confidence >= 1)
        {
            // An outlier returns the held pitch at the cost of one confidence point. From 3, two
            // outliers in a row still return it; the third reaches 0 and the final check returns
            // none.
            estimate = previous;
            confidence = std::max (confidence - 1, 0);
        }
        else
        {
            previous = p;
            confidence = 1;
            estimate = p;
        }
    }
    else if (previous >= 0.0)
    {
        if (confidence >= 1)
        {
            estimate = previous;
            --confidence;
        }
        else
        {
            // A further empty frame at zero confidence forgets the pitch, so the next one found
            // starts afresh.
            previous = -1.0;
            confidence = 0;
        }
    }
    return confidence >= 1 && estimate > 0.0 ? estimate : 0.0;
}

double mixRms (const juce::AudioBuffer<float>& b, int start, int count)
{
    if (count <= 0)
        return 0.0;
    double sum = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        // Channels are averaged before squaring, so opposite phases cancel just as they do in the
        // frame that is analysed.
        const double v = sampleMean (b, i);
        sum += v * v;
    }
    return std::sqrt (sum / count);
}

double estimatePitchByDifference (const juce::AudioBuffer<float>& b, double rate, int start, int count)
{
    // Works at about 4000 Hz: at 48000 Hz, a is 12 and the lags run from 8 (500 Hz) to at most 160
    // (25 Hz).
    const int a = std::max ((int)(rate / 4000.0), 1);
    const int minLag = std::max ((int)(rate / a / 500.0), 2);
    const int m = count / a;
    const int maxLag = std::min ((int)(rate / a / 25.0), m / 2);
    if (m < 64 || minLag + 2 >= maxLag)
        return 0.0;
    std::vector<double> s ((size_t)m);
    double mean = 0.0;
    for (int i = 0; i < m; ++i)
    {
        double v = 0.0;
        for (int k = 0; k < a; ++k)
            v += sampleMean (b, start + i * a + k);
        s[(size_t)i] = v / a;
        mean += s[(size_t)i];
    }
    mean /= m;
    for (auto& v : s)
        v -= mean;
    // A fixed number of terms makes the lags comparable and keeps j + tau inside the reduced
    // signal.
    const int N = m - maxLag;
    std::vector<double> d ((size_t)maxLag + 1, 1.0);
    double total = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        double sum = 0.0;
        for (int j = 0; j < N; ++j)
        {
            const double diff = s[(size_t)j] - s[(size_t)(j + tau)];
            sum += diff * diff;
        }
        total += sum;
        // Each difference is divided by the mean of those up to its lag, so short lags don't win
        // merely by being short. Silence gives 1.0, which means no match.
        d[(size_t)tau] = total > 0.0 ? tau * sum / total : 1.0;
    }
    int tau = -1;
    // Takes the first dip under 0.2 and follows it down to its bottom. Looking for the deepest dip
    // instead could choose a multiple of the period.
    for (int t = minLag; t < maxLag; ++t)
        if (d[(size_t)t] < 0.2)
        {
            tau = t;
            while (tau + 1 < maxLag && d[(size_t)tau + 1] < d[(size_t)tau])
                ++tau;
            break;
        }
    if (tau < 0)
    {
        int best = minLag;
        for (int t = minLag; t < maxLag; ++t)
            if (d[(size_t)t] < d[(size_t)best])
                best = t;
        // Without a clear dip the lowest value is accepted up to 0.35.
        if (d[(size_t)best] > 0.35)
            return 0.0;
        tau = best;
    }
    double offset = 0.0;
    if (tau > 1 && tau < maxLag)
    {
        // A parabola through three points refines the lag: 0.3, 0.1, 0.2 give w = 0.3 and an
        // offset of +0.17, towards the lower neighbour.
        const double u = d[(size_t)tau - 1], v = d[(size_t)tau + 1], w = u - 2.0 * d[(size_t)tau] + v;
        if (std::abs (w) > 1e-12)
            offset = juce::jlimit (-0.5, 0.5, (u - v) * 0.5 / w);
    }
    return rate / a / (tau + offset);
}

PitchReading readPitch (const juce::AudioBuffer<float>& b, double rate, int start, int end, double concertA)
{
    PitchReading r;
    if (rate < 1000.0 || concertA < 1.0 || b.getNumChannels() < 1)
        return r;
    const int length = b.getNumSamples();
    start = juce::jlimit (0, length, start);
    end = juce::jlimit (start, length, end);
    const int L = end - start;
    // The source samples that a 4096-point frame at 44100 Hz spans, 4458 at 48000 Hz. The 2 extra
    // below leave room for the interpolation's right neighbour.
    const int h = (int)(rate * 4096.0 / 44100.0);
    if (h + 2 > L)
        return r;
    ensurePitchTracker();
    int p = start + (int)((L - h) * 0.5);
    // The middle is preferred; only when it is too quiet are windows across the stretch compared
    // for the loudest. The step limits this to about 200 windows on long stretches.
    if (mixRms (b, p, h) < 0.0025)
    {
        const int step = std::max ((L - h) / 200, h / 2);
        double loudest = -1.0;
        for (int q = start; q + h + 2 <= end; q += std::max (step, 1))
        {
            const double v = mixRms (b, q, h);
            if (v > loudest && v > 0.0)
            {
                loudest = v;
                p = q;
            }
        }
    }
    std::vector<double> frame (WaveletPitchTracker::frameSize);
    double sum = 0.0;
    for (int i = 0; i < WaveletPitchTracker::frameSize; ++i)
    {
        const double t = p + i * rate / 44100.0;
        const int k = (int)t;
        if (k < 0 || k + 1 >= length)
            return r;
        const double f = t - k;
        frame[(size_t)i] = sampleMean (b, k) * (1.0 - f) + sampleMean (b, k + 1) * f;
        sum += frame[(size_t)i] * frame[(size_t)i];
    }
    if (std::sqrt (sum / WaveletPitchTracker::frameSize) < 0.0025)
    {
        // Silence ends the held pitch, so it cannot colour the next sound.
        resetPitchTracker();
        return r;
    }
    double f = pitchTracker().computePitch (frame);
    // The fallback uses up to a quarter second centred on the same window. If it finds nothing
    // usable, a tracker pitch between 25 and 80 Hz still stands.
    if (!(f >= 80.0 && f <= 2000.0))
    {
        const int G = std::min ((int)(rate * 0.25), L);
        int g = p + h / 2 - G / 2;
        if (g >= start)
            g = juce::jlimit (start, end - G, g);
        else
            g = start;
        const double f2 = estimatePitchByDifference (b, rate, g, G);
        if (f2 >= 25.0 && f2 <= 500.0)
            f = f2;
    }
    if (f >= 25.0 && f <= 2000.0)
    {
        const double midi = 69.0 + 12.0 * std::log2 (f / concertA);
        if (std::isfinite (midi))
        {
            r.valid = true;
            r.midi = midi;
            const int note = (int)std::lround (midi);
            r.cents = juce::jlimit (-50, 50, (int)std::lround ((midi - note) * 100.0));
            r.name = noteName (note);
        }
    }
    return r;
}
