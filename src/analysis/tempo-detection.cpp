#include "analysis/tempo-detection.h"

#include "analysis/spectrum-fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The autocorrelation of the novelty curve, normalised to lag 0, with the frame rate and
// usable lag of one call.
struct Autocorrelation
{
    std::vector<double> values; // lags 0..maxLag+1
    int maxLag = 0;
    double fps = 0.0;
    double usableLag = 0.0;

    double at (double x) const
    {
        if (x < 0.0 || x > (double)maxLag)
            return 0.0;
        const int i = (int)std::floor (x);
        const double f = x - i;
        const double a = values[(size_t)i];
        const double b = i + 1 < (int)values.size() ? values[(size_t)(i + 1)] : 0.0;
        return a + (b - a) * f;
    }

    double beatLagScore (double tempo) const
    {
        const double lag = fps * 60.0 / tempo;
        double sum = 0.0;
        int used = 0;
        for (int multiple : {1, 2, 4})
        {
            const double d = multiple * lag;
            if (d > usableLag)
                break;
            sum += std::max ({at (d - 1.0), at (d), at (d + 1.0)});
            ++used;
        }
        return used == 0 ? -1.0 : sum / used;
    }

    double beatCombScore (double tempo, int beats) const
    {
        double sum = 0.0;
        for (int i = 1; i <= beats; ++i)
            sum += at (i * fps * 60.0 / tempo);
        return sum;
    }
};
} // namespace

namespace
{
// The strongest value of the candidate grid (from 50 BPM in steps of 0.25) within share of target.
double strongestNear (const std::vector<double>& values, double target, double share)
{
    double most = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (50.0 + 0.25 * (double)i - target) <= share * target)
            most = std::max (most, values[i]);
    return most;
}

// The strongest value at the half or the double of a tempo: its metre.
double metreOf (const std::vector<double>& values, double tempo)
{
    return std::max (strongestNear (values, 0.5 * tempo, 0.03), strongestNear (values, 2.0 * tempo, 0.03));
}

// The strongest value at 3/2 and at 3/4 of a tempo: the beat that the tempo would group, were it
// two or four thirds of it (a waltz's half bar, a tresillo's dotted quarters, three sixteenths).
double groupedBeatOf (const std::vector<double>& values, double tempo)
{
    return std::max (strongestNear (values, 1.5 * tempo, 0.03), strongestNear (values, 0.75 * tempo, 0.03));
}

// A weak best guess of the candidate grid still holds when a pulse stands out: it is well ahead
// of every tempo that is not its own half, double or itself, and its half or double carries at
// least half its weight (a beat that its metre confirms, not a lone periodicity of the pattern)
// and more than the beat it would group. Threes against fours (a clave, a tresillo, a bossa's
// rim) leave a peak at 2/3 of the beat, whose double stands at 4/3 of it; that peak's 3/2 is the
// beat itself. A beat's own 2/3 and 4/3 (a waltz's half bar, sixteenths in threes) hold weight
// in most grooves and say nothing against it.
// values: the grid's candidate values, from 50 BPM in steps of 0.25.
bool clearlyAhead (const std::vector<double>& values, double best, double bestValue)
{
    // Within 3 % of a tempo counts as that tempo; the best's own peak spreads over 5 %.
    auto near = [] (double tempo, double target, double share) { return std::abs (tempo - target) <= share * target; };
    double rival = 0.0;
    for (size_t i = 0; i < values.size(); ++i)
    {
        const double tempo = 50.0 + 0.25 * (double)i;
        if (!near (tempo, 0.5 * best, 0.03) && !near (tempo, 2.0 * best, 0.03) && !near (tempo, best, 0.05))
            rival = std::max (rival, values[i]);
    }
    const double metre = metreOf (values, best);
    return bestValue >= 1.2 * rival && metre >= 0.5 * bestValue && metre > groupedBeatOf (values, best);
}
} // namespace

double detectTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample,
                    double maxSeconds)
{
    if (!(sampleRate >= 4000.0 && sampleRate <= 1000000.0) || buffer.getNumChannels() <= 0 ||
        buffer.getNumSamples() <= 0)
        return 0.0;

    const int samples = buffer.getNumSamples();
    const int start = juce::jlimit (0, samples, startSample);
    const int end = juce::jlimit (start, samples, endSample);
    const int length = end - start;
    if (length < std::lround (sampleRate))
        return 0.0;

    const double wanted = sampleRate * std::max (0.0, maxSeconds);
    const juce::int64 maxAnalysed = wanted >= (double)std::numeric_limits<int>::max()
                                        ? std::numeric_limits<int>::max()
                                        : (juce::int64)std::lround (wanted);
    const int analysed = (int)std::min<juce::int64> (maxAnalysed, length);
    if (analysed <= 0)
        return 0.0;
    const auto mono = mixRangeToMono (buffer, start + (length - analysed) / 2, analysed);

    int n = 256;
    while (0.02 * sampleRate > n)
        n *= 2;
    const int hop = n / 4;
    const double fps = sampleRate / hop;
    const int frames = analysed / hop + 1;

    // Third-octave bands from 30 Hz, each holding at least one bin.
    std::vector<int> bandOf ((size_t)(n / 2 + 1), -1);
    const double top = std::min (0.45 * sampleRate, 15000.0);
    const double factor = std::pow (2.0, 1.0 / 3.0);
    double edge = 30.0;
    int band = 0, inBand = 0, bands = 0;
    for (int k = 1; k <= n / 2; ++k)
    {
        const double f = k * sampleRate / n;
        if (f < 30.0 || f > top)
            continue;
        if (f >= edge)
        {
            if (inBand > 0)
            {
                ++band;
                inBand = 0;
            }
            while (edge <= f)
                edge *= factor;
        }
        bandOf[(size_t)k] = band;
        ++inBand;
        bands = band + 1;
    }
    if (bands < 4)
        return 0.0;

    // Band spectrogram, two frames per transform.
    std::vector<float> cells ((size_t)frames * (size_t)bands, 0.0f);
    {
        SpectrumFft fft (n);
        const auto window = makeHannWindow (n);
        std::vector<float> a ((size_t)n), b ((size_t)n), magA ((size_t)(n / 2 + 1)), magB ((size_t)(n / 2 + 1));
        auto fill = [&] (std::vector<float>& frame, int j)
        {
            const int first = j * hop - n / 2;
            for (int i = 0; i < n; ++i)
            {
                const int s = first + i;
                frame[(size_t)i] = (s >= 0 && s < analysed ? mono[(size_t)s] : 0.0f) * window[(size_t)i];
            }
        };
        auto add = [&] (const std::vector<float>& mag, int j)
        {
            float* row = cells.data() + (size_t)j * (size_t)bands;
            for (int k = 1; k <= n / 2; ++k)
                if (bandOf[(size_t)k] >= 0)
                    row[bandOf[(size_t)k]] += mag[(size_t)k];
        };
        for (int j = 0; j < frames; j += 2)
        {
            fill (a, j);
            if (j + 1 < frames)
                fill (b, j + 1);
            else
                std::fill (b.begin(), b.end(), 0.0f);
            fft.pairMagnitudes (a.data(), b.data(), magA.data(), magB.data());
            add (magA, j);
            if (j + 1 < frames)
                add (magB, j + 1);
        }
    }
    const float largest = *std::max_element (cells.begin(), cells.end());
    if (!(largest > 1e-9f))
        return 0.0;

    // Onset strength: log band flux against the largest of the three previous frames.
    std::vector<float> onset ((size_t)frames, 0.0f);
    {
        const float gain = 1000.0f / largest;
        std::vector<float> ring ((size_t)(3 * bands), 0.0f);
        std::vector<float> level ((size_t)bands);
        for (int j = 0; j < frames; ++j)
        {
            const float* row = cells.data() + (size_t)j * (size_t)bands;
            float sum = 0.0f;
            for (int bnd = 0; bnd < bands; ++bnd)
            {
                const float l = std::log1p (gain * row[bnd]);
                level[(size_t)bnd] = l;
                const float previous =
                    std::max ({0.0f, ring[(size_t)bnd], ring[(size_t)(bands + bnd)], ring[(size_t)(2 * bands + bnd)]});
                sum += std::max (0.0f, l - previous - 0.1f);
            }
            onset[(size_t)j] = sum;
            std::copy (level.begin(), level.end(), ring.begin() + (size_t)((j % 3) * bands));
        }
    }

    // Novelty: onset above its local mean.
    std::vector<double> novelty ((size_t)frames, 0.0);
    {
        const int w1 = std::max (2, (int)std::lround (0.1 * fps));
        std::vector<double> prefix ((size_t)frames + 1, 0.0);
        for (int j = 0; j < frames; ++j)
            prefix[(size_t)j + 1] = prefix[(size_t)j] + onset[(size_t)j];
        for (int j = 0; j < frames; ++j)
        {
            const int lo = std::max (0, j - w1), hi = std::min (j + w1, frames - 1);
            const double mean = (prefix[(size_t)hi + 1] - prefix[(size_t)lo]) / (hi - lo + 1);
            novelty[(size_t)j] = std::max (0.0, onset[(size_t)j] - mean);
        }
    }
    {
        const double highest = *std::max_element (novelty.begin(), novelty.end());
        for (auto& v : novelty)
            if (v < 0.04 * highest)
                v = 0.0;
        const int w2 = std::max (2, (int)std::lround (0.06 * fps));
        double after = 0.0;
        for (int j = w2; j < frames; ++j)
            after = std::max (after, novelty[(size_t)j]);
        for (int j = 0; j < std::min (frames, w2); ++j)
            novelty[(size_t)j] = std::min (novelty[(size_t)j], after);
    }

    // Onset peaks: enough of them, spread over enough of the excerpt.
    {
        const int w3 = std::max (1, (int)std::lround (0.05 * fps));
        int count = 0, first = -1, last = -1;
        for (int k = 0; k < frames; ++k)
        {
            const double v = novelty[(size_t)k];
            if (v <= 0.0)
                continue;
            bool peak = true;
            for (int i = std::max (0, k - w3); i < k && peak; ++i)
                peak = v > novelty[(size_t)i];
            for (int i = k + 1; i <= std::min (k + w3, frames - 1) && peak; ++i)
                peak = v >= novelty[(size_t)i];
            if (!peak)
                continue;
            ++count;
            if (first < 0)
                first = k;
            last = k;
        }
        if (count < 4 || (double)(last - first) / frames < 0.4)
            return 0.0;
    }

    Autocorrelation acf;
    acf.fps = fps;
    {
        double mean = 0.0;
        for (double v : novelty)
            mean += v;
        mean /= frames;
        for (auto& v : novelty)
            v -= mean;
        acf.maxLag = std::min ((int)std::lround (12.0 * fps), (int)(0.75 * frames));
        if (acf.maxLag < 2 * (int)(fps * 60.0 / 220.0))
            return 0.0;
        acf.values.assign ((size_t)acf.maxLag + 2, 0.0);
        const int lastLag = std::min (acf.maxLag + 1, frames - 1);
        for (int q = 0; q <= lastLag; ++q)
        {
            double sum = 0.0;
            for (int i = 0; i + q < frames; ++i)
                sum += novelty[(size_t)i] * novelty[(size_t)(i + q)];
            acf.values[(size_t)q] = sum / (frames - q);
        }
        const double zero = acf.values[0];
        if (!(zero > 1e-12))
            return 0.0;
        for (auto& v : acf.values)
            v /= zero;
        acf.usableLag = std::min (0.7 * frames, (double)(acf.maxLag - 1));
    }

    // Candidate grid from 50 to 220 BPM.
    constexpr int gridSize = 681;
    std::vector<double> values ((size_t)gridSize, 0.0); // 0 for a skipped candidate
    double bestValue = 0.0, bestTempo = 0.0, bestLagScore = 0.0;
    bool kept = false;
    for (int i = 0; i < gridSize; ++i)
    {
        const double s = 50.0 + 0.25 * i;
        const double lagScore = acf.beatLagScore (s);
        if (lagScore <= 0.0)
            continue;
        const double lag = fps * 60.0 / s;
        double half = 0.0;
        for (double u = 0.375 * lag; u <= 0.625 * lag; u += 0.5)
            half = std::max (half, acf.at (u));
        const double octaves = std::log2 (s / 125.0);
        const double preference = std::exp (-0.5 * octaves * octaves / 0.81);
        const double value = preference * (lagScore + 0.4 * half) / 1.4;
        values[(size_t)i] = value;
        if (!kept || value > bestValue)
        {
            kept = true;
            bestValue = value;
            bestTempo = s;
            bestLagScore = lagScore;
        }
    }
    // A weak guess is kept over the whole range or in the full reading, never from a shorter
    // look at part of the range, which the full reading may not bear out.
    const bool wholeOrFull = analysed == length || maxSeconds >= fullTempoReadingSeconds;
    if (!kept || bestLagScore < 0.1 ||
        (bestLagScore < 0.2 && !(wholeOrFull && clearlyAhead (values, bestTempo, bestValue))))
        return 0.0;
    // A shorter look names no tempo whose half or double it holds nearly as strongly: which of
    // the two the whole range holds is a toss-up, for the full reading to settle. Nor one that
    // may be two thirds or four thirds of the beat: a waltz whose middle holds its downbeats far
    // above its other beats shows its half bar (98 for 147) ahead of the beat there.
    const double metre = metreOf (values, bestTempo);
    if (!wholeOrFull && (metre >= 0.9 * bestValue || metre < groupedBeatOf (values, bestTempo)))
        return 0.0;

    // Fine search within 1.5 % of the kept tempo.
    const double r = bestTempo;
    const int beats = std::max (1, (int)std::floor (acf.usableLag / (fps * 60.0 / (0.985 * r))));
    double tempo = 0.0, bestSum = -1e9;
    for (int i = 0;; ++i)
    {
        const double s = 0.985 * r + 0.01 * i;
        if (s > 1.015 * r)
            break;
        const double sum = acf.beatCombScore (s, beats);
        if (sum > bestSum)
        {
            bestSum = sum;
            tempo = s;
        }
    }

    // A whole range holding whole bars of four beats reads as exactly that tempo.
    if ((juce::int64)length <= maxAnalysed)
    {
        const double seconds = length / sampleRate;
        const double bars = std::round (seconds * tempo / 60.0 * 0.25);
        const double barTempo = bars * 4.0 * 60.0 / seconds;
        if (bars >= 1.0 && std::abs (barTempo - tempo) / tempo <= std::max (3.0 / frames, 0.005))
            tempo = barTempo;
        else if (std::abs (seconds * tempo / 60.0 - 2.0) <= 0.06 && 2.0 * tempo <= 200.0)
            tempo = 240.0 / seconds;
    }

    if (!std::isfinite (tempo))
        return 0.0;
    const double whole = std::round (tempo);
    return std::abs (tempo - whole) <= 0.3 ? whole : tempo;
}

double detectClipTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample)
{
    return detectTempo (buffer, sampleRate, startSample, endSample, 20.0);
}
