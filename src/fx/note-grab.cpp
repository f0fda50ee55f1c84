/*
 * Turns a recording into a low-rate mono signal, measures how far its tuning lies from A = 440 Hz,
 * and ranks keys and a scale from notes already found. beginReading comes first: it clears the
 * result, prepares the signal and reads the tuning. estimateKeyAndScale works from r.notes alone,
 * so the notes must be in place before it runs. Nothing is kept between calls except what the
 * caller holds in Result, Signal and WindowedFrame.
 */
#include "fx/note-grab.h"

#include "fx/midi-fx-settings.h"

#include <algorithm>
#include <cmath>

namespace NoteGrab
{
// Index i is the weight of the tone i semitones above the root, not of pitch class i;
// keyCorrelation does the rotation, so both tables must stay rooted at index 0.
const double majorProfile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
const double minorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

void Result::clear (Result& r)
{
    r.ok = false;
    r.message.clear();
    r.notes.clear();
    r.chords.clear();
    std::fill (std::begin (r.pitchClassWeights), std::end (r.pitchClassWeights), 0.0);
    r.keys.clear();
    r.pitchClassMask = 0;
    r.scaleIndex = -1;
    r.durationSeconds = 0.0;
    r.tuningCents = 0.0;
    r.tempoBpm = 0.0;
}

// Whole-number step that brings high rates down to between 20 and 30 kHz: 44100 gives 2 (22050
// Hz), 96000 gives 4 (24000 Hz). Below 40000 the quotient is under 2 and the rate stays as it is.
int decimationFactor (double rate) noexcept
{
    const int q = (int)std::floor (rate / 20000.0);
    return q < 2 ? 1 : q;
}

Signal prepareSignal (const juce::AudioBuffer<float>& buffer, double rate)
{
    Signal s;
    const int q = decimationFactor (rate);
    s.rate = rate / q;
    const int channels = buffer.getNumChannels();
    // Only the first 600 seconds are kept, so for a longer buffer the signal is shorter than the
    // durationSeconds beginReading reports.
    const int n = (int)std::min<juce::int64> ((juce::int64) (rate * 600.0), buffer.getNumSamples());
    std::vector<float> mix ((size_t)std::max (0, n), 0.0f);
    if (channels > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float* in = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                mix[(size_t)i] += in[i];
        }
        for (auto& v : mix)
            v /= (float)channels;
    }
    int length = n;
    if (q > 1)
    {
        juce::IIRFilter a, b;
        // The cutoff sits just under half the new rate (9922.5 Hz for 44100), because content
        // above that half would fold back into the kept band as false pitches. The second pass
        // steepens the slope.
        const auto coefficients = juce::IIRCoefficients::makeLowPass (rate, 0.45 * s.rate, 1.0 / std::sqrt (2.0));
        a.setCoefficients (coefficients);
        b.setCoefficients (coefficients);
        if (n > 0)
        {
            a.processSamples (mix.data(), n);
            b.processSamples (mix.data(), n);
        }
        length = n / q;
        // Thinning in place works because the read index i * q is never behind the write index i.
        for (int i = 0; i < length; ++i)
            mix[(size_t)i] = mix[(size_t)i * (size_t)q];
    }
    s.length = length;
    s.samples.assign ((size_t)std::max (length + 8192, 8192), 0.0f);
    std::copy (mix.begin(), mix.begin() + length, s.samples.begin());
    return s;
}

std::vector<float> makeHannWindow (int n)
{
    std::vector<float> w ((size_t)std::max (0, n), 1.0f);
    // A size of 1 keeps its weight of 1, as the formula would divide by n - 1 = 0.
    if (n > 1)
        for (int i = 0; i < n; ++i)
            w[(size_t)i] = (float)(0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
    return w;
}

// n must be a power of two, since run hands re and im to fft. The window is computed once and
// reused for each frame.
WindowedFrame::WindowedFrame (int n) : size (n), window (makeHannWindow (n)), re ((size_t)n), im ((size_t)n) {}

void WindowedFrame::run (const Signal& s, int start)
{
    for (int i = 0; i < size; ++i)
    {
        const int p = start + i;
        re[(size_t)i] = (p >= 0 && p < s.length ? s.samples[(size_t)p] : 0.0f) * window[(size_t)i];
        im[(size_t)i] = 0.0f;
    }
    fft (re, im);
}

double WindowedFrame::magnitude (int b) const
{
    return std::hypot ((double)re[(size_t)b], (double)im[(size_t)b]);
}

void fft (std::vector<float>& re, std::vector<float>& im)
{
    const size_t n = re.size();
    // j counts in step with i but with its bits reversed, carrying from the top bit down: for n =
    // 8 it goes 4, 2, 6, 1 while i goes 1, 2, 3, 4. Without the i < j test each pair would be
    // swapped twice and end up where it began.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }
    // Each pass joins neighbouring transforms of len / 2 into one of len. The factor (cr, ci) is
    // turned a step per k instead of calling cos and sin each time, and held in double to keep the
    // accumulated rounding small.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi / (double)len;
        const double wr = std::cos (angle), wi = std::sin (angle);
        for (size_t i = 0; i < n; i += len)
        {
            double cr = 1.0, ci = 0.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const size_t a = i + k, b = i + k + len / 2;
                const double xr = re[b] * cr - im[b] * ci;
                const double xi = re[b] * ci + im[b] * cr;
                re[b] = (float)(re[a] - xr);
                im[b] = (float)(im[a] - xi);
                re[a] = (float)(re[a] + xr);
                im[a] = (float)(im[a] + xi);
                // ci still needs the old cr, hence the temporary.
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

// Returns the offset in cents from the nearest semitone, within -50 to 50. Spectral peaks vote,
// weighted by magnitude. A stop, a lack of peaks and peaks that disagree all give 0, so a caller
// must read the stop flag to tell them apart.
double estimateTuning (const Signal& signal, const StopFlag& stop)
{
    const int N = signal.length;
    const double R = signal.rate;
    const int d = std::max (1, (N - 2048) / 256 + 1);
    // Thins the frames of long signals: one second at 22050 Hz has 79 frames and all are read,
    // while ten minutes has 51672, of which every 129th is read, 401 in all.
    int e = d / 400;
    if (e < 2)
        e = 1;
    const auto window = makeHannWindow (4096);
    std::vector<float> re (4096), im (4096);
    std::vector<double> m (2048);
    const int firstBin = std::max (2, (int)std::ceil (100.0 / (R / 4096.0)));
    double S = 0.0, X = 0.0, Y = 0.0;
    for (int j = 0; j < d; j += e)
    {
        if (stop.load() != 0)
            return 0.0;
        // Starting half a frame early centres frame j on sample 256 * j.
        const int start = -2048 + 256 * j;
        for (int i = 0; i < 4096; ++i)
        {
            const int p = start + i;
            re[(size_t)i] = (p >= 0 && p < N ? signal.samples[(size_t)p] : 0.0f) * window[(size_t)i];
            im[(size_t)i] = 0.0f;
        }
        fft (re, im);
        double g = 0.0;
        for (int b = 0; b < 2048; ++b)
        {
            m[(size_t)b] = std::hypot ((double)re[(size_t)b], (double)im[(size_t)b]);
            g = std::max (g, m[(size_t)b]);
        }
        for (int b = firstBin; b <= 2045; ++b)
        {
            const double mb = m[(size_t)b];
            // Strict on the left and loose on the right, so two equal neighbouring bins count as
            // one peak. The negated test also skips NaN magnitudes.
            if (!(mb >= 0.2 * g && mb > m[(size_t)b - 1] && mb >= m[(size_t)b + 1]) || mb <= 0.0)
                continue;
            const double A = std::log (m[(size_t)b - 1] + 1e-12), B = std::log (mb + 1e-12),
                         C = std::log (m[(size_t)b + 1] + 1e-12);
            const double den = A - 2.0 * B + C;
            // A parabola through the three log magnitudes places the peak between bins; a stronger
            // right neighbour gives a positive delta. It has a maximum only when den is negative.
            const double delta = den < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (A - C) / den) : 0.0;
            const double f = (b + delta) * R / 4096.0;
            const double c = 1200.0 * std::log2 (f / 440.0);
            const double dev = c - 100.0 * std::round (c / 100.0);
            // One semitone becomes a full circle, so offsets of 49 and -49 cents, which nearly
            // agree, average to about 50 and not to 0.
            const double phi = 2.0 * juce::MathConstants<double>::pi * dev / 100.0;
            S += mb;
            Y += mb * std::sin (phi);
            X += mb * std::cos (phi);
        }
    }
    // The summed vector is as long as S when all peaks agree and shrinks as they scatter; at a
    // quarter or less no tuning is claimed.
    if (S > 0.0 && std::sqrt (X * X + Y * Y) > 0.25 * S)
        return std::atan2 (Y, X) / (2.0 * juce::MathConstants<double>::pi) * 100.0;
    return 0.0;
}

// r.ok is still false when this returns true, since clear resets it and nothing here sets it.
bool beginReading (const juce::AudioBuffer<float>& buffer, double sampleRate, const StopFlag& stop, Result& r,
                   Signal& signal)
{
    Result::clear (r);
    if (buffer.getNumChannels() < 1 || sampleRate < 4000.0 || buffer.getNumSamples() < (int)(0.1 * sampleRate))
    {
        r.message = "That sample is too short to read.";
        return false;
    }
    r.durationSeconds = buffer.getNumSamples() / sampleRate;
    signal = prepareSignal (buffer, sampleRate);
    r.tuningCents = estimateTuning (signal, stop);
    if (stop.load() != 0)
    {
        r.message = "Stopped.";
        return false;
    }
    return true;
}

// Pearson correlation, -1 to 1, of the profile with the weights rotated to the root: for root 9,
// profile[3] meets w[0]. Weights that are all equal have no variance and give 0 instead of a
// division by zero.
double keyCorrelation (const double w[12], const double profile[12], int root)
{
    double mx = 0.0, my = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        mx += w[(root + i) % 12];
        my += profile[i];
    }
    mx /= 12.0;
    my /= 12.0;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double x = w[(root + i) % 12] - mx, y = profile[i] - my;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    if (sxx <= 1e-12 || syy <= 1e-12)
        return 0.0;
    return sxy / std::sqrt (sxx * syy);
}

void estimateKeyAndScale (Result& r)
{
    double W[12]{};
    // Length counts in full and loudness in part: one second at velocity 127 adds 1.0, at velocity
    // 1 still about 0.31. The double modulo keeps negative pitches within 0..11.
    for (const auto& n : r.notes)
        W[((n.pitch % 12) + 12) % 12] += (0.3 + 0.7 * n.velocity / 127.0) * n.lengthSeconds;
    const double wmax = *std::max_element (std::begin (W), std::end (W));
    // With no notes, or none with any length, the keys and scale stay as clear left them.
    if (wmax <= 0.0)
        return;
    r.pitchClassMask = 0;
    for (int pc = 0; pc < 12; ++pc)
    {
        r.pitchClassWeights[pc] = W[pc] / wmax;
        if (r.pitchClassWeights[pc] >= 0.08)
            r.pitchClassMask |= 1 << pc;
    }
    std::vector<KeyGuess> guesses;
    for (int root = 0; root < 12; ++root)
        for (int minor = 0; minor < 2; ++minor)
            guesses.push_back (
                {root, minor == 1, keyCorrelation (r.pitchClassWeights, minor ? minorProfile : majorProfile, root)});
    // Stability settles ties by the order of pushing: lower root first, major before minor.
    std::stable_sort (guesses.begin(), guesses.end(),
                      [] (const KeyGuess& a, const KeyGuess& b) { return a.score > b.score; });
    r.keys.assign (guesses.begin(), guesses.begin() + 3);

    const auto& best = r.keys.front();
    double bestScore = -1e300;
    for (int j = 0; j < 12; ++j)
    {
        const int mask = getScaleInfo (j).mask;
        double in = 0.0, out = 0.0;
        int missing = 0;
        for (int i = 0; i < 12; ++i)
        {
            const double w = r.pitchClassWeights[(best.root + i) % 12];
            // Scale masks count semitones from the root, while r.pitchClassMask counts from pitch
            // class 0.
            if ((mask >> i) & 1)
            {
                in += w;
                if (w < 0.08)
                    ++missing;
            }
            else
                out += w;
        }
        // Unused scale tones cost a little, so the smaller of two fitting scales wins: weights of
        // 1 at 0, 4 and 7 score 2.52 in a seven-note scale and 2.76 in a five-note one.
        double score = in - 2.5 * out - 0.12 * missing;
        // Bit 3 is the minor third; a scale that agrees with the best key's mode gets the bonus.
        if ((((mask >> 3) & 1) != 0) == best.minor)
            score += 0.25;
        if (score > bestScore)
        {
            bestScore = score;
            r.scaleIndex = j;
        }
    }
}

juce::String keyName (const KeyGuess& k)
{
    return pitchClassName (k.root) + (k.minor ? " minor" : " major");
}

// Chord::type indexes this table, so the order is part of its meaning. Three-tone rows pad the
// last tone with 0, and toneCount says how many to read.
const ChordType chordTypes[7] = {
    {"", {0, 4, 7, 0}, 3, 0.0},        {"m", {0, 3, 7, 0}, 3, 0.0},     {"7", {0, 4, 7, 10}, 4, -0.02},
    {"maj7", {0, 4, 7, 11}, 4, -0.02}, {"m7", {0, 3, 7, 10}, 4, -0.02}, {"sus4", {0, 5, 7, 0}, 3, -0.04},
    {"dim", {0, 3, 6, 0}, 3, -0.05},
};

// Root 0, type 2 and bass 4 give the root's name, "7", a slash and the name of 4. A bass of -1 or
// equal to the root adds no slash.
juce::String chordName (const Chord& c)
{
    auto name = pitchClassName (c.root) + chordTypes[juce::jlimit (0, 6, c.type)].suffix;
    if (c.bass >= 0 && c.bass != c.root)
        name << "/" << pitchClassName (c.bass);
    return name;
}
} // namespace NoteGrab
