/*
 * Finds notes in a recording by scoring 69 candidate pitches in overlapping frames and joining the
 * scores over time. Per frame, the strongest pitch is picked and its harmonics are subtracted
 * before the next is sought, so chords come apart one note at a time. Long windows tell which
 * pitches sound, while a short window shows when they begin. The scores then pass through a
 * threshold, a median and an octave check before being tracked into notes, so later steps rely on
 * the cleaned table. A stop request or a result without notes returns early with a message.
 */
#include "fx/note-grab.h"

#include <algorithm>
#include <cmath>

namespace NoteGrab
{
namespace
{
constexpr int candidates = 69; // MIDI 28 .. 96
constexpr int hop = 256;

int roundHalfAway (double v) noexcept
{
    return (int)(v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}

// Harmonic bins of one candidate; the list ends at its first bin out of range.
struct HarmonicBins
{
    int bins[8]{};
    int count = 0;
};

// Lists the spectrum bins where a pitch's harmonics fall, up to the eight the array can hold. With
// bins 10 Hz wide, 440 Hz gives 44, 88, 132 and so on. If even the first is out of range the list
// is empty and the candidate scores zero.
HarmonicBins harmonicBins (double f, double binHz, int harmonics, int minBin, int maxBin)
{
    HarmonicBins h;
    for (int k = 1; k <= harmonics; ++k)
    {
        const int bin = roundHalfAway (k * f / binHz);
        if (bin < minBin || bin > maxBin)
            break;
        h.bins[h.count++] = bin;
    }
    return h;
}

// Takes the largest of a bin and its direct neighbours, so a harmonic that falls between bins or
// is slightly out of tune still counts.
double peakAt (const std::vector<float>& spectrum, int b) noexcept
{
    const int n = (int)spectrum.size();
    double v = spectrum[(size_t)b];
    if (b > 0)
        v = std::max (v, (double)spectrum[(size_t)b - 1]);
    if (b + 1 < n)
        v = std::max (v, (double)spectrum[(size_t)b + 1]);
    return v;
}

using Transform = WindowedFrame;

void subtractHarmonics (std::vector<float>& spectrum, const HarmonicBins& h)
{
    const int n = h.count;
    if (n == 0)
        return;
    double v[8];
    // All peaks are read before anything is subtracted, because the bins of neighbouring harmonics
    // can overlap.
    for (int i = 0; i < n; ++i)
        v[i] = peakAt (spectrum, h.bins[i]);
    static const double shape[5] = {0.4, 0.8, 1.0, 0.8, 0.4};
    for (int i = 0; i < n; ++i)
    {
        const double before = i > 0 ? v[i - 1] : v[0];
        const double after = i + 1 < n ? v[i + 1] : v[n - 1];
        // Removes no more than the average of a harmonic and its neighbours. For peaks 1, 4, 1 the
        // middle one loses 2 and keeps 2, which is left for another note sharing that harmonic.
        const double a = std::min (v[i], (before + v[i] + after) / 3.0);
        for (int o = -2; o <= 2; ++o)
        {
            const int b = h.bins[i] + o;
            if (b < 0 || b >= (int)spectrum.size())
                continue;
            spectrum[(size_t)b] = (float)std::max (0.0, spectrum[(size_t)b] - shape[o + 2] * a);
        }
    }
}

// Sums the harmonic peaks, with each weight 0.84 times the one before, so low harmonics count
// most.
double salienceOf (const std::vector<float>& spectrum, const HarmonicBins& h)
{
    if (h.count == 0)
        return 0.0;
    double v = 0.0, largest = 0.0, weight = 1.0;
    for (int i = 0; i < h.count; ++i)
    {
        const double p = peakAt (spectrum, h.bins[i]);
        v += weight * p;
        weight *= 0.84;
        largest = std::max (largest, p);
    }
    // A fundamental below a quarter of the strongest harmonic suggests a pitch that merely shares
    // harmonics with a higher note, such as the octave below it, so its score is cut to 0.35.
    if (peakAt (spectrum, h.bins[0]) < 0.25 * largest)
        v *= 0.35;
    return v;
}
} // namespace

Result findNotes (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity, bool mono,
                  const StopFlag& stop)
{
    Result r;
    Signal signal;
    if (!beginReading (buffer, sampleRate, stop, r, signal))
        return r;
    const int N = signal.length;
    const double R = signal.rate;

    // Shifts the reference pitch by the tuning of the recording, so that the candidates line up
    // with the notes really played. Candidate 41 is MIDI note 69.
    const double A = 440.0 * std::pow (2.0, r.tuningCents / 1200.0);
    std::vector<HarmonicBins> longBins (candidates), longerBins (candidates), shortBins (candidates);
    for (int c = 0; c < candidates; ++c)
    {
        const double f = A * std::pow (2.0, (c - 41) / 12.0);
        // The upper limits stay a few bins below the end of each spectrum. The lower limit has no
        // effect for the two long windows, where just the top end matters.
        longBins[(size_t)c] = harmonicBins (f, R / 4096.0, 8, -1000000, 2044);
        longerBins[(size_t)c] = harmonicBins (f, R / 8192.0, 8, -1000000, 4092);
        shortBins[(size_t)c] = harmonicBins (f, R / 1024.0, 4, 1, 509);
    }

    // A signal shorter than 2048 samples still gets one frame; 4096 samples give 9.
    const int F = std::max (1, (N - 2048) / hop + 1);
    std::vector<double> E ((size_t)F, 0.0), top ((size_t)F, 0.0);
    std::vector<float> L ((size_t)F * candidates, 0.0f), s ((size_t)F * candidates, 0.0f);
    Transform t4 (4096), t8 (8192), t1 (1024);
    std::vector<float> L4 (2048), L8 (4096), S1 (512);
    const int picks = mono ? 1 : 6;

    for (int k = 0; k < F; ++k)
    {
        // Checked once per 64 frames, so a stop request is answered soon without a test in each
        // frame.
        if (k % 64 == 0 && stop.load() != 0)
        {
            r.message = "Stopped.";
            return r;
        }
        const int centre = hop * k;
        double energy = 0.0;
        // Parts of the window before the start or after the end of the signal count as silence.
        for (int i = 0; i < 4096; ++i)
        {
            const int p = centre - 2048 + i;
            if (p >= 0 && p < N)
                energy += (double)signal.samples[(size_t)p] * signal.samples[(size_t)p];
        }
        E[(size_t)k] = energy;

        t4.run (signal, centre - 2048);
        for (int b = 0; b < 2048; ++b)
            L4[(size_t)b] = (float)std::sqrt (t4.magnitude (b));
        t8.run (signal, centre - 4096);
        // Scores from both long windows compete in the same search. The divisor is the square root
        // of their length ratio, 8192 to 4096, and brings them to a comparable scale.
        for (int b = 0; b < 4096; ++b)
            L8[(size_t)b] = (float)(std::sqrt (t8.magnitude (b)) / std::sqrt (2.0));
        t1.run (signal, centre - 512);
        // The constant part of the signal must not count, and peakAt on bin 1 would otherwise pick
        // it up.
        S1[0] = 0.0f;
        for (int b = 1; b < 512; ++b)
            S1[(size_t)b] = (float)t1.magnitude (b);

        float* sRow = &s[(size_t)k * candidates];
        for (int c = 0; c < candidates; ++c)
        {
            double v = 0.0;
            const auto& h = shortBins[(size_t)c];
            for (int i = 0; i < h.count; ++i)
                v += peakAt (S1, h.bins[i]);
            sRow[c] = (float)v;
        }

        float* lRow = &L[(size_t)k * candidates];
        bool picked[candidates]{};
        double first = 0.0;
        for (int p = 0; p < picks; ++p)
        {
            int winner = -1;
            double best = 0.0;
            for (int c = 0; c < candidates; ++c)
            {
                if (picked[c])
                    continue;
                // Pitches below MIDI 48 lie closer together in Hz, so they are scored on the
                // longer window with its finer bins.
                const double v =
                    c + 28 < 48 ? salienceOf (L8, longerBins[(size_t)c]) : salienceOf (L4, longBins[(size_t)c]);
                if (v > best)
                {
                    best = v;
                    winner = c;
                }
            }
            // Later picks need at least 0.32 of the first one's score. This ends the search before
            // leftovers of the subtraction are taken for notes.
            if (winner < 0 || (p > 0 && best < 0.32 * first))
                break;
            if (p == 0)
            {
                first = best;
                top[(size_t)k] = best;
            }
            picked[winner] = true;
            lRow[winner] = (float)best;
            // Both spectra are reduced whichever one the winner came from, since its harmonics
            // appear in each.
            subtractHarmonics (L4, longBins[(size_t)winner]);
            subtractHarmonics (L8, longerBins[(size_t)winner]);
        }
    }

    // Threshold against the loudest frames.
    const double emax = *std::max_element (E.begin(), E.end());
    std::vector<double> tops;
    for (int k = 0; k < F; ++k)
        if (E[(size_t)k] > 1e-5 * emax && top[(size_t)k] > 0.0)
            tops.push_back (top[(size_t)k]);
    if (tops.empty() || emax <= 0.0)
    {
        r.message = "No notes found. Try a sample with a clear melody or chords.";
        return r;
    }
    std::sort (tops.begin(), tops.end());
    // The 95th percentile stands in for the loudest score, so a few outliers do not raise the
    // threshold. With 101 values it takes index 95 of the sorted list.
    const double T = tops[(tops.size() - 1) * 95 / 100];
    // Sensitivity 0 demands 0.55 of that level, 0.5 demands 0.335 and 1 demands 0.12.
    const double theta = (0.55 - 0.43 * juce::jlimit (0.0f, 1.0f, sensitivity)) * T;
    for (int k = 0; k < F; ++k)
    {
        const bool quiet = E[(size_t)k] <= 1e-5 * emax;
        for (int c = 0; c < candidates; ++c)
        {
            auto& v = L[(size_t)k * candidates + (size_t)c];
            if (quiet || v < theta)
                v = 0.0f;
        }
    }

    // Median over three frames, then octave ghosts.
    std::vector<float> M ((size_t)F * candidates, 0.0f);
    for (int k = 0; k < F; ++k)
        for (int c = 0; c < candidates; ++c)
        {
            const float here = L[(size_t)k * candidates + (size_t)c];
            const float before = k > 0 ? L[(size_t)(k - 1) * candidates + (size_t)c] : here;
            const float after = k + 1 < F ? L[(size_t)(k + 1) * candidates + (size_t)c] : here;
            // The middle one of three values removes a pitch seen in a single frame and fills a
            // gap of one frame: 0, 5, 0 becomes 0 and 5, 0, 5 becomes 5. The first and last frames
            // keep their own value.
            M[(size_t)k * candidates + (size_t)c] =
                std::max (std::min (before, here), std::min (std::max (before, here), after));
        }
    for (int k = 0; k < F; ++k)
    {
        float* row = &M[(size_t)k * candidates];
        for (int c = 0; c < candidates; ++c)
        {
            if (row[c] <= 0.0f)
                continue;
            // These distances are the second, third and fourth harmonics of the lower note. A
            // higher note under 55 percent of the lower one counts as its overtone: 0.5 against
            // 1.0 is removed, 0.6 stays.
            for (int d : {12, 19, 24})
                if (c + d <= 68 && row[c + d] > 0.0f && row[c + d] < 0.55f * row[c])
                    row[c + d] = 0.0f;
        }
    }
    const double gmax = *std::max_element (M.begin(), M.end());
    const double smax = *std::max_element (s.begin(), s.end());

    // Tracking each pitch into notes.
    const double tau = hop / R;
    // Shortest note in frames, covering 50 ms. At a rate of 44100 a frame step is about 5.8 ms,
    // which gives 9 frames.
    const int m = std::max (2, (int)std::ceil (0.05 / tau));
    const int lookBack = (int)std::ceil (0.25 / tau);
    const int gap = 4;
    for (int c = 0; c < candidates; ++c)
    {
        const int pitch = c + 28;
        // Half the analysis window in frames, 4096 / 256 = 16 for low pitches and 2048 / 256 = 8
        // for the rest. By that much a pitch can show up before it really starts or linger after
        // it ends.
        const int w = pitch < 48 ? 16 : 8;
        const int tail = w / 2;
        auto S = [&] (int k) -> double { return k >= 0 && k < F ? s[(size_t)k * candidates + (size_t)c] : 0.0; };
        auto D = [&] (int k) -> double { return k >= 0 && k < F ? std::max (0.0, S (k) - S (k - 4)) : 0.0; };
        int start = -1, last = -1;
        double peak = 0.0;
        auto emit = [&] (int from, int frames)
        {
            Note n;
            n.startSeconds = from * tau;
            n.lengthSeconds = frames * tau;
            n.pitch = pitch;
            // The square root lifts quiet notes. A score equal to the loudest gives 127 and a
            // quarter of it gives 79. The peak is read here, so it must be cleared after the call
            // and not before.
            n.velocity = juce::jlimit (1, 127, roundHalfAway (std::sqrt (peak / std::max (gmax, 1e-9)) * 97.0 + 30.0));
            r.notes.push_back (n);
        };
        auto largestRise = [&] (int from, int to, int fallback)
        {
            int at = fallback;
            double best = 0.0;
            for (int j = from; j <= to; ++j)
            {
                const double rise = S (j) - S (j - 1);
                if (rise > best)
                {
                    best = rise;
                    at = j;
                }
            }
            return at;
        };
        for (int k = 0; k < F; ++k)
        {
            const double v = M[(size_t)k * candidates + (size_t)c];
            if (v > 0.0)
            {
                // The long window sees a note early, so the start moves to the steepest rise of
                // the short-window strength nearby, or stays at this frame if nothing rises.
                if (start < 0)
                    start = largestRise (std::max (1, k - 2), std::min (k + w + 2, F - 1), k);
                else if (k > start + m)
                {
                    double before = 0.0;
                    for (int i = k - lookBack - gap; i <= k - gap; ++i)
                        before = std::max (before, S (i));
                    // Detects the same pitch struck again while it still sounds. The rise must be
                    // large, at its local maximum and clearly above the level of the last quarter
                    // second, so that tremolo or slow swelling does not split a note.
                    const bool attack = D (k) > 0.3 * S (k) && S (k) > 0.01 * smax &&
                                        std::max (0.0, S (k - 1) - S (k - gap - 1)) <= D (k) && D (k) > D (k + 1) &&
                                        S (k) > 1.15 * before;
                    if (attack)
                    {
                        const int j = largestRise (std::max (1, k - 4), std::min (k, F - 1), -1);
                        // The part before the new attack must itself be longer than the minimum,
                        // or the note is left whole.
                        if (j >= 0 && j > start + m)
                        {
                            emit (start, j - start);
                            start = j;
                            peak = 0.0;
                        }
                    }
                }
                last = k;
                peak = std::max (peak, v);
            }
            else if (start >= 0 && k - last > 2)
            {
                // Reached after three frames without the pitch, so shorter dropouts do not end a
                // note. The tail takes off the window's lingering: start 10 and last 40 with a
                // tail of 4 give 27 frames.
                const int n = last - start - tail + 1;
                if (n >= m)
                    emit (start, n);
                start = -1;
                peak = 0.0;
            }
        }
        // A note still sounding in the last frame has seen no gap and is closed here.
        if (start >= 0)
        {
            const int n = last - start - tail + 1;
            if (n >= m)
                emit (start, n);
        }
    }

    // With several voices, notes that are both short and weak are mostly remains of other notes. A
    // short but strong one stays.
    if (!mono)
        r.notes.erase (std::remove_if (r.notes.begin(), r.notes.end(),
                                       [] (const Note& n) { return n.lengthSeconds < 0.09 && n.velocity < 85; }),
                       r.notes.end());
    // Notes were gathered pitch by pitch, so they are put into time order, with the lower pitch
    // first at equal starts.
    std::stable_sort (r.notes.begin(), r.notes.end(),
                      [] (const Note& a, const Note& b) {
                          return a.startSeconds != b.startSeconds ? a.startSeconds < b.startSeconds : a.pitch < b.pitch;
                      });
    if (r.notes.empty())
    {
        r.message = "No notes found. Raise Sensitivity, or try a sample with a clearer melody.";
        return r;
    }
    // Runs on the final list, so that discarded notes cannot influence the key.
    estimateKeyAndScale (r);
    r.ok = true;
    r.message = juce::String ((int)r.notes.size()) + " notes found.";
    return r;
}
} // namespace NoteGrab
