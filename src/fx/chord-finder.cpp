/*
 * Turns an audio buffer into a list of chords and the notes that play them. findChords measures
 * how strongly each semitone sounds in frames 2048 samples apart, folds that into twelve pitch
 * classes and scores the frames against chord templates, with small bonuses for a guessed key and
 * a matching bass. The best-scoring path picks one state per frame, runs of one state become
 * chords, and refineOnset moves their starts to the sharpest spectral rise nearby. Each stage
 * reads arrays the stage before it filled, indexed by frame number, so the order is fixed.
 */
#include "fx/note-grab.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace NoteGrab
{
namespace
{
constexpr int candidates = 69; // MIDI 28 .. 96
constexpr int states = 85;     // 12 roots x 7 types, then no chord
constexpr int noChord = 84;
// Bit i stands for the tone i semitones above the tonic: here 0 2 4 5 7 9 11.
constexpr int majorKeyMask = 0xab5;
constexpr int minorKeyMask = 0x5ad; // tones 0 2 3 5 7 8 10

int roundHalfAway (double v) noexcept
{
    return (int)(v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5));
}

// Moves a key mask from root 0 to another root, wrapping within 12 bits: 0xab5 with root 7 becomes
// 0xad5, where tone 5 has turned into pitch class 0 and tone 11 into 6.
int rotateMask (int mask, int root) noexcept
{
    int out = 0;
    for (int i = 0; i < 12; ++i)
        if ((mask >> i) & 1)
            out |= 1 << ((i + root) % 12);
    return out;
}

// The frames of one signal.
class Spectra
{
public:
    // Holds a reference, so the signal must outlive this object. Call run before magnitude, which
    // reads the frame run last.
    Spectra (const Signal& s, int size) : signal (s), frame (size) {}
    void run (int start) { frame.run (signal, start); }
    double magnitude (int b) const { return frame.magnitude (b); }

private:
    const Signal& signal;
    WindowedFrame frame;
};

// ln(1 + |X|) below 5 kHz of the 1024-sample frame centred on `position`.
void logSpectrumAt (Spectra& t, int position, int nb, std::vector<double>& out)
{
    t.run (position - 512);
    out.assign ((size_t)nb, 0.0);
    for (int b = 1; b < nb; ++b)
        out[(size_t)b] = std::log (1.0 + t.magnitude (b));
}

// Looks for the hop with the largest spectral rise within 0.25 s either side of x (seconds). Only
// rises count, so a decaying note adds nothing, and x comes back unchanged when nothing rises or
// the range is empty.
double refineOnset (Spectra& t, double x, double R, int N)
{
    const int nb = std::min (512, (int)(5000.0 / (R / 1024.0)));
    // At least 256, so the reference frame one hop earlier is never centred before sample 0.
    const int from = std::max (256, (int)((x - 0.25) * R));
    const int to = std::min ((int)((x + 0.25) * R), N);
    if (from > to)
        return x;
    std::vector<double> reference, current;
    logSpectrumAt (t, from - 256, nb, reference);
    double best = 0.0;
    double answer = x;
    for (int f = from; f <= to; f += 256)
    {
        logSpectrumAt (t, f, nb, current);
        double flux = 0.0;
        for (int b = 1; b < nb; ++b)
            flux += std::max (0.0, current[(size_t)b] - reference[(size_t)b]);
        if (flux > best)
        {
            best = flux;
            // The rise happened between the centres f - 256 and f, so the answer is their
            // midpoint: f = 2560 gives sample 2432.
            answer = (f - 128) / R;
        }
        std::swap (reference, current);
    }
    return answer;
}
} // namespace

Result findChords (const juce::AudioBuffer<float>& buffer, double sampleRate, float sensitivity, const StopFlag& stop)
{
    Result r;
    Signal signal;
    // Has to come first: the signal, r.tuningCents and r.durationSeconds are all read below, and
    // nothing else here sets them.
    if (!beginReading (buffer, sampleRate, stop, r, signal))
        return r;
    const int N = signal.length;
    const double R = signal.rate;

    const int F = std::max (1, N / 2048 + 1);
    const double T = 2048.0 / R;
    const double A = 440.0 * std::pow (2.0, r.tuningCents / 1200.0);
    int lo[candidates], hi[candidates];
    for (int c = 0; c < candidates; ++c)
    {
        // Candidate 41 is MIDI 69, the tuned A. Its bins reach half a semitone each way, and the
        // limits 1 and 4094 keep the neighbour reads b - 1 and b + 1 inside P.
        const double f = A * std::pow (2.0, (c - 41) / 12.0);
        lo[c] = std::max (1, (int)std::ceil (std::pow (2.0, -1.0 / 24.0) * f / (R / 8192.0)));
        hi[c] = std::min (4094, (int)std::floor (std::pow (2.0, 1.0 / 24.0) * f / (R / 8192.0)));
    }

    std::vector<double> E ((size_t)F, 0.0);
    std::vector<std::array<double, 12>> chroma ((size_t)F);
    std::vector<int> bass ((size_t)F, -1);
    Spectra t8 (signal, 8192);
    std::vector<double> P (4096);
    for (int k = 0; k < F; ++k)
    {
        // The stop flag is polled every 32 frames of this loop; the stages after it do not look at
        // it.
        if (k % 32 == 0 && stop.load() != 0)
        {
            r.message = "Stopped.";
            return r;
        }
        // Centres frame k on sample 2048 * k, so the first frame begins at -4096 and positions
        // outside the signal add no energy.
        const int start = 2048 * k - 4096;
        double energy = 0.0;
        for (int i = 0; i < 8192; ++i)
        {
            const int p = start + i;
            if (p >= 0 && p < N)
                energy += (double)signal.samples[(size_t)p] * signal.samples[(size_t)p];
        }
        E[(size_t)k] = energy;
        t8.run (start);
        for (int b = 0; b < 4096; ++b)
            P[(size_t)b] = std::sqrt (t8.magnitude (b));

        double s[candidates];
        for (int c = 0; c < candidates; ++c)
        {
            s[c] = 0.0;
            // Only local peaks count, so the flank of a loud neighbouring note does not pass for a
            // note of its own.
            for (int b = lo[c]; b <= hi[c]; ++b)
                if (P[(size_t)b] >= P[(size_t)b - 1] && P[(size_t)b] >= P[(size_t)b + 1])
                    s[c] = std::max (s[c], P[(size_t)b]);
        }
        // Semitone distances of overtones 2 to 6 and the share of a note's strength taken off
        // each. Going upwards matters: a note has already lost what lower notes explain before it
        // reduces higher ones. With s[0] = 1.0 and s[12] = 0.6, 0.1 is left at 12.
        static const std::pair<int, double> cleaning[5] = {{12, 0.5}, {19, 0.45}, {24, 0.35}, {28, 0.3}, {31, 0.25}};
        for (int c = 0; c < candidates; ++c)
            for (const auto& [d, amount] : cleaning)
                if (c + d <= 68)
                    s[c + d] = std::max (0.0, s[c + d] - amount * s[c]);

        double low = 0.0, high = 0.0;
        for (int c = 0; c <= 52 - 28; ++c)
            low = std::max (low, s[c]);
        for (int c = 53 - 28; c < candidates; ++c)
            high = std::max (high, s[c]);
        // The bass is the lowest note up to MIDI 52 with at least half the strength of the
        // strongest one there. When that register is weak against the notes above, bass stays -1
        // and the frame casts no vote later.
        if (low > 0.3 * high)
            for (int c = 0; c <= 52 - 28; ++c)
                if (s[c] >= 0.5 * low)
                {
                    bass[(size_t)k] = (c + 28) % 12;
                    break;
                }
        auto& C = chroma[(size_t)k];
        C.fill (0.0);
        // Chroma starts at MIDI 40, and notes above 84 count half.
        for (int c = 40 - 28; c < candidates; ++c)
            C[(size_t)((c + 28) % 12)] += (c + 28 > 84 ? 0.5 : 1.0) * s[c];
    }

    const double emax = *std::max_element (E.begin(), E.end());
    if (emax <= 0.0)
    {
        r.message = "No chords found. Try a sample with clear harmony.";
        return r;
    }
    std::vector<bool> silent ((size_t)F, false);
    std::vector<std::array<double, 12>> U ((size_t)F);
    double K[12]{};
    // Silent means 40 dB or more below the loudest frame, so the limit follows the level of the
    // sample.
    for (int k = 0; k < F; ++k)
        silent[(size_t)k] = E[(size_t)k] < 1e-4 * emax;
    for (int k = 0; k < F; ++k)
    {
        if (silent[(size_t)k])
            continue;
        std::array<double, 12> V = chroma[(size_t)k];
        for (int pc = 0; pc < 12; ++pc)
        {
            // Neighbouring frames join at half weight to steady the chroma. They are read from the
            // raw chroma, not from U, so the smoothing does not pile up from frame to frame.
            if (k > 0)
                V[(size_t)pc] += 0.5 * chroma[(size_t)k - 1][(size_t)pc];
            if (k + 1 < F)
                V[(size_t)pc] += 0.5 * chroma[(size_t)k + 1][(size_t)pc];
        }
        double norm = 0.0;
        for (double v : V)
            norm += v * v;
        norm = std::sqrt (norm);
        if (norm <= 1e-9)
        {
            silent[(size_t)k] = true;
            continue;
        }
        for (int pc = 0; pc < 12; ++pc)
        {
            U[(size_t)k][(size_t)pc] = V[(size_t)pc] / norm;
            // Sums unit vectors, so a loud passage weighs no more in the key guess than a quiet
            // one.
            K[pc] += U[(size_t)k][(size_t)pc];
        }
    }

    int diatonic = 0xfff;
    // A key has to correlate better than 0.5 to be used. Otherwise diatonic keeps all twelve bits
    // and every chord gets the same in-key bonus.
    double bestKey = 0.5;
    for (int i = 0; i < 12; ++i)
        for (int minor = 0; minor < 2; ++minor)
        {
            const double score = keyCorrelation (K, minor ? minorProfile : majorProfile, i);
            if (score > bestKey)
            {
                bestKey = score;
                diatonic = rotateMask (minor ? minorKeyMask : majorKeyMask, i);
            }
        }

    double templates[noChord][12]{};
    double bias[noChord]{};
    int chordMask[noChord]{};
    for (int l = 0; l < noChord; ++l)
    {
        // State l packs type and root as type * 12 + root: 19 is type 1 on root 7. The path
        // decoding below relies on the same packing.
        const int type = l / 12, root = l % 12;
        const auto& ct = chordTypes[type];
        double length = 0.0;
        for (int i = 0; i < ct.toneCount; ++i)
        {
            const int pc = (root + ct.tones[i]) % 12;
            templates[l][pc] = ct.tones[i] <= 9 ? 1.0 : 0.8;
            chordMask[l] |= 1 << pc;
            length += templates[l][pc] * templates[l][pc];
        }
        // With unit length on both sides the dot product in score is a cosine, so chords with more
        // tones gain nothing from their size.
        length = std::sqrt (length);
        for (auto& v : templates[l])
            v /= length;
        bias[l] = ct.prior + ((chordMask[l] & ~diatonic) == 0 ? 0.03 : 0.0);
    }

    const double sigma = juce::jlimit (0.0f, 1.0f, sensitivity);
    // Higher sensitivity makes changing chords cheaper and no chord less attractive: from 0 to 1
    // the penalty falls from 0.9 to 0.2 and the no-chord score from 0.85 to 0.65.
    const double penalty = 0.9 - 0.7 * sigma;
    std::vector<double> previous (states), cumulative (states);
    std::vector<std::uint16_t> back ((size_t)F * states);
    auto score = [&] (int k, int l)
    {
        if (l == noChord)
            return silent[(size_t)k] ? 1.0 : 0.85 - 0.2 * sigma;
        if (silent[(size_t)k])
            return 0.0;
        double dot = 0.0;
        for (int pc = 0; pc < 12; ++pc)
            dot += U[(size_t)k][(size_t)pc] * templates[l][pc];
        return dot + bias[l] + (bass[(size_t)k] == l % 12 ? 0.04 : 0.0);
    };
    for (int l = 0; l < states; ++l)
    {
        previous[(size_t)l] = score (0, l);
        back[(size_t)l] = (std::uint16_t)l;
    }
    for (int k = 1; k < F; ++k)
    {
        // Each change costs the same whatever the two states are, so the best previous state is
        // the only one worth jumping from, and a frame needs one pass over the states instead of
        // one per pair. A tie stays.
        const int best = (int)(std::max_element (previous.begin(), previous.end()) - previous.begin());
        for (int l = 0; l < states; ++l)
        {
            const double stay = previous[(size_t)l], jump = previous[(size_t)best] - penalty;
            if (stay >= jump)
            {
                cumulative[(size_t)l] = stay + score (k, l);
                back[(size_t)k * states + (size_t)l] = (std::uint16_t)l;
            }
            else
            {
                cumulative[(size_t)l] = jump + score (k, l);
                back[(size_t)k * states + (size_t)l] = (std::uint16_t)best;
            }
        }
        std::swap (previous, cumulative);
    }
    std::vector<int> path ((size_t)F);
    path[(size_t)F - 1] = (int)(std::max_element (previous.begin(), previous.end()) - previous.begin());
    // Walks the stored predecessors backwards from the best final state; path[k] must be known
    // before path[k - 1].
    for (int k = F - 1; k > 0; --k)
        path[(size_t)k - 1] = back[(size_t)k * states + (size_t)path[(size_t)k]];

    struct Kept
    {
        Chord chord;
        double strength;
    };
    std::vector<Kept> kept;
    for (int first = 0; first < F;)
    {
        int last = first;
        while (last + 1 < F && path[(size_t)last + 1] == path[(size_t)first])
            ++last;
        const int state = path[(size_t)first];
        // Frames are centred on k * T, so a run ends halfway to its neighbours: frames 4 to 9
        // cover 3.5 T to 9.5 T.
        const double start = std::max (0.0, (first - 0.5) * T);
        const double end = std::min ((last + 0.5) * T, r.durationSeconds);
        if (state != noChord && end - start >= 0.15)
        {
            Chord chord;
            chord.startSeconds = start;
            chord.lengthSeconds = end - start;
            chord.root = state % 12;
            chord.type = state / 12;
            int votes[12]{}, count = 0;
            double energy = 0.0;
            for (int k = first; k <= last; ++k)
            {
                if (bass[(size_t)k] >= 0)
                {
                    ++votes[bass[(size_t)k]];
                    ++count;
                }
                energy += E[(size_t)k];
            }
            // An inversion is reported only when one pitch class holds more than half the votes,
            // is not the root and belongs to the chord: 7 of 12 votes pass, 6 do not.
            const int winner = (int)(std::max_element (std::begin (votes), std::end (votes)) - std::begin (votes));
            chord.bass = count >= 1 && votes[winner] * 2 > count && winner != chord.root &&
                                 ((chordMask[state] >> winner) & 1) != 0
                             ? winner
                             : -1;
            kept.push_back ({chord, std::sqrt (energy / (last - first + 1))});
        }
        first = last + 1;
    }

    Spectra t1 (signal, 1024);
    for (size_t i = 0; i < kept.size(); ++i)
    {
        auto& c = kept[i].chord;
        const double t = std::max (0.0, refineOnset (t1, c.startSeconds, R, N));
        if (i > 0)
        {
            auto& p = kept[i - 1].chord;
            // The chord before is adjusted only if it ended exactly where this one began; across a
            // gap it keeps its length.
            if (std::abs (p.startSeconds + p.lengthSeconds - c.startSeconds) <= 1e-6)
            {
                // A start that would leave the chord before shorter than 0.1 s is dropped, and
                // both keep their times.
                if (t - p.startSeconds < 0.1)
                    continue;
                p.lengthSeconds = t - p.startSeconds;
            }
        }
        const double end = c.startSeconds + c.lengthSeconds;
        if (end - t >= 0.1)
        {
            c.startSeconds = t;
            c.lengthSeconds = end - t;
        }
    }

    if (kept.empty())
    {
        r.message = "No chords found. Raise Sensitivity, or try a sample with clearer harmony.";
        return r;
    }
    double strongest = 0.0;
    for (const auto& k : kept)
        strongest = std::max (strongest, k.strength);
    for (const auto& k : kept)
    {
        const auto& c = k.chord;
        r.chords.push_back (c);
        // The strongest chord gets 110; one at a quarter of its strength gets 0.5 * 55 + 55 =
        // 82.5, rounded to 83.
        const int velocity =
            juce::jlimit (1, 127, roundHalfAway (std::sqrt (k.strength / std::max (strongest, 1e-9)) * 55.0 + 55.0));
        r.notes.push_back ({c.startSeconds, c.lengthSeconds, 36 + (c.bass >= 0 ? c.bass : c.root), velocity});
        const auto& ct = chordTypes[c.type];
        // Folds the tones into MIDI 55 to 66 whatever the root, so the voicing stays in one octave
        // above the bass note: C major gives 60, 64 and 55.
        for (int i = 0; i < ct.toneCount; ++i)
            r.notes.push_back (
                {c.startSeconds, c.lengthSeconds, ((c.root + ct.tones[i]) % 12 + 5) % 12 + 55, velocity});
    }
    std::stable_sort (r.notes.begin(), r.notes.end(),
                      [] (const Note& a, const Note& b) {
                          return a.startSeconds != b.startSeconds ? a.startSeconds < b.startSeconds : a.pitch < b.pitch;
                      });
    estimateKeyAndScale (r);
    r.ok = true;
    r.message = juce::String ((int)r.chords.size()) + (r.chords.size() == 1 ? " chord found." : " chords found.");
    return r;
}
} // namespace NoteGrab
