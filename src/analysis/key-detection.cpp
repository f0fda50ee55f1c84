#include "analysis/key-detection.h"

#include "analysis/spectrum-fft.h"

#include <algorithm>
#include <cmath>
#include <vector>

const char* const keyNames[24] = {"C",  "Db",  "D",  "Eb",  "E",  "F",  "F#",  "G",  "Ab",  "A",  "Bb",  "B",
                                  "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "Bbm", "Bm"};

namespace
{
constexpr double majorProfile[12] = {1.15, 0, 0.7, 0, 1.0, 0.7, 0, 1.0, 0, 0.7, 0, 0.7};
constexpr double minorProfile[12] = {1.15, 0, 0.7, 1.0, 0, 0.7, 0, 1.0, 0.7, 0, 0.7, 0.3};
constexpr double majorTriad[12] = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
constexpr double minorTriad[12] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr double harmonicIntervals[] = {12.0, 19.02, 24.0, 27.86, 31.02, 33.69, 36.0};

struct SpectralPeak
{
    float pitch = 0.0f;
    float weight = 0.0f;
};

int pitchClassOf (double pitch)
{
    const int r = (int)std::lround (pitch);
    return ((r % 12) + 12) % 12;
}

void findSpectralPeaks (const std::vector<float>& mag, int lo, int hi, double binWidth, double a4,
                        std::vector<SpectralPeak>& peaks, std::vector<int>& frameStarts, std::vector<float>& energies,
                        std::vector<double>& cumulative)
{
    frameStarts.push_back ((int)peaks.size());
    double energy = 0.0;
    float largest = 0.0f;
    for (int i = lo; i <= hi; ++i)
    {
        energy += (double)mag[(size_t)i] * mag[(size_t)i];
        largest = std::max (largest, mag[(size_t)i]);
    }
    energies.push_back ((float)std::sqrt (energy));
    if (largest <= 1e-7f)
        return;

    const int half = (int)mag.size() - 1;
    cumulative.assign ((size_t)half + 2, 0.0);
    for (int i = 0; i <= half; ++i)
        cumulative[(size_t)i + 1] = cumulative[(size_t)i] + mag[(size_t)i];

    for (int i = lo; i <= hi; ++i)
    {
        const float m = mag[(size_t)i];
        if (m < 0.003f * largest || !(m > mag[(size_t)i - 1]) || !(m >= mag[(size_t)i + 1]))
            continue;
        const int o = std::max (4, (int)(0.19 * i));
        const int a = std::max (0, i - o), b = std::min (i + o, half);
        const double mean = (cumulative[(size_t)b + 1] - cumulative[(size_t)a]) / (b - a + 1);
        if (2.5 * mean > m)
            continue;
        const double l = std::log (mag[(size_t)i - 1] + 1e-12), c = std::log (m + 1e-12),
                     r = std::log (mag[(size_t)i + 1] + 1e-12);
        const double curvature = l - 2.0 * c + r;
        const double delta = curvature < -1e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (l - r) / curvature) : 0.0;
        SpectralPeak p;
        p.pitch = (float)(69.0 + 12.0 * std::log2 ((i + delta) * binWidth / a4));
        p.weight = std::sqrt (m);
        peaks.push_back (p);
    }
}
// The class of a drone: the lowest strong class of three frames in four or more, sounding in
// nine frames of ten at half its usual level or more (a pedal's dips at its octave changes are
// few). A bass that moves with the chords is lowest in no more than its share of them, and a
// chord tone held over some chords and not others drops out in the rest. -1 for none.
int heldDroneClass (const std::vector<std::array<double, 12>>& frames, const std::vector<int>& lowestClasses)
{
    if (frames.size() < 4)
        return -1;
    int lowest[12]{};
    for (int c : lowestClasses)
        if (c >= 0)
            ++lowest[c];
    const int candidate = (int)(std::max_element (std::begin (lowest), std::end (lowest)) - std::begin (lowest));
    if (lowest[candidate] < 0.75 * (double)frames.size())
        return -1;
    // Its usual level a frame, and whether it holds it steadily.
    // Its usual level a frame and the least of all but its lowest tenth of the frames.
    const auto levels = [&frames] (int c)
    {
        std::vector<double> column;
        column.reserve (frames.size());
        for (const auto& frame : frames)
            column.push_back (frame[(size_t)c]);
        std::sort (column.begin(), column.end());
        return std::make_pair (column[column.size() / 2], column[column.size() / 10]);
    };
    const auto [usual, least] = levels (candidate);
    if (!(usual > 0.0 && least >= 0.5 * usual))
        return -1;
    // Of a root and its fifth the root is the drone's, though it lies too low to be the lowest
    // seen: its overtones hold it in every frame.
    const int root = (candidate + 5) % 12;
    return levels (root).second >= 0.2 * usual ? root : candidate;
}
} // namespace

double profileCorrelation (const double* weights, const double* profile, int tonic)
{
    double mw = 0.0, mp = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        mw += weights[i];
        mp += profile[i];
    }
    mw /= 12.0;
    mp /= 12.0;
    double sw = 0.0, sp = 0.0, cross = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double w = weights[i] - mw;
        const double p = profile[((i - tonic) % 12 + 12) % 12] - mp;
        sw += w * w;
        sp += p * p;
        cross += w * p;
    }
    if (sw < 1e-12 || sp < 1e-12)
        return 0.0;
    return cross / std::sqrt (sw * sp);
}

PitchClassProfile analysePitchClasses (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample,
                                       int endSample, double tuningHz, int maxFrames)
{
    PitchClassProfile result;
    if (!(sampleRate >= 4000.0 && sampleRate <= 1000000.0) || buffer.getNumChannels() <= 0 ||
        buffer.getNumSamples() <= 0)
        return result;
    const double a4 = tuningHz > 300.0 && tuningHz < 600.0 ? tuningHz : 440.0;
    const int samples = buffer.getNumSamples();
    const int start = juce::jlimit (0, samples, startSample);
    const int w = juce::jlimit (start, samples, endSample) - start;
    if (w < 2048)
        return result;

    int n = 1024;
    while (0.17 * sampleRate > n)
        n *= 2;
    while (n > w)
    {
        if (n <= 2048)
            return result;
        n /= 2;
    }

    int frames = (w - n) / (n / 4) + 1;
    frames = std::max (1, std::min (frames, maxFrames));
    const double hop = frames > 1 ? (double)(w - n) / (frames - 1) : 0.0;

    const double binWidth = sampleRate / n;
    const int hi = std::min ((int)(5000.0 / binWidth), n / 2 - 2);
    const int lo = std::max (2, (int)(50.0 / binWidth));
    if (!(hi > lo + 4))
        return result;

    std::vector<SpectralPeak> peaks;
    std::vector<int> frameStarts;
    std::vector<float> energies;
    {
        SpectrumFft fft (n);
        const auto window = makeHannWindow (n);
        const int channels = buffer.getNumChannels();
        const float scale = 1.0f / (float)channels;
        std::vector<float> a ((size_t)n), b ((size_t)n), magA ((size_t)(n / 2 + 1)), magB ((size_t)(n / 2 + 1));
        std::vector<double> cumulative;
        auto readKeyFrame = [&] (std::vector<float>& frame, int i)
        {
            const int first = start + (int)std::lround (i * hop);
            std::fill (frame.begin(), frame.end(), 0.0f);
            for (int c = 0; c < channels; ++c)
            {
                const float* src = buffer.getReadPointer (c);
                for (int s = 0; s < n && first + s < samples; ++s)
                    frame[(size_t)s] += src[first + s];
            }
            for (int s = 0; s < n; ++s)
                frame[(size_t)s] *= scale * window[(size_t)s];
        };
        for (int i = 0; i < frames; i += 2)
        {
            readKeyFrame (a, i);
            if (i + 1 < frames)
                readKeyFrame (b, i + 1);
            else
                std::fill (b.begin(), b.end(), 0.0f);
            fft.pairMagnitudes (a.data(), b.data(), magA.data(), magB.data());
            findSpectralPeaks (magA, lo, hi, binWidth, a4, peaks, frameStarts, energies, cumulative);
            if (i + 1 < frames)
                findSpectralPeaks (magB, lo, hi, binWidth, a4, peaks, frameStarts, energies, cumulative);
        }
    }
    frameStarts.push_back ((int)peaks.size());
    if (peaks.size() < 4)
        return result;

    // Tuning: the weighted circular mean of the pitches' fractional parts.
    double s = 0.0, k = 0.0, t = 0.0;
    for (const auto& p : peaks)
    {
        if (p.pitch < 40.0f || p.pitch > 100.0f)
            continue;
        const double phase = 2.0 * juce::MathConstants<double>::pi * p.pitch;
        s += p.weight * std::sin (phase);
        k += p.weight * std::cos (phase);
        t += p.weight;
    }
    if (!(t > 0.0) || !std::isfinite (s) || !std::isfinite (k) || !std::isfinite (t))
        return result;
    const double offset = std::atan2 (s, k) / (2.0 * juce::MathConstants<double>::pi);
    const double confidence = std::sqrt (s * s + k * k) / t;

    const double opening = std::min (2.5 * sampleRate, 0.25 * w);
    const float loudest = *std::max_element (energies.begin(), energies.end());

    std::vector<double> corrected;
    std::vector<int> parent;
    std::vector<std::array<double, 12>> usedFrames;
    usedFrames.reserve ((size_t)frames);
    std::vector<bool> usedInOpening;
    usedInOpening.reserve ((size_t)frames);
    std::vector<int> lowestClasses; // per used frame, the class of its lowest strong peak
    lowestClasses.reserve ((size_t)frames);
    for (int f = 0; f < frames; ++f)
    {
        if (energies[(size_t)f] < 0.03f * loudest)
            continue;
        const int first = frameStarts[(size_t)f], count = frameStarts[(size_t)f + 1] - first;
        ++result.frameCount;
        result.peakCount += count;
        const bool inOpening = f * hop + n / 2 <= opening;
        std::array<double, 12> frameChroma{};
        float strongestPeak = 0.0f;
        for (int i = 0; i < count; ++i)
            strongestPeak = std::max (strongestPeak, peaks[(size_t)(first + i)].weight);
        int lowestStrong = -1;
        for (int i = 0; i < count && lowestStrong < 0; ++i)
            if (peaks[(size_t)(first + i)].weight >= 0.3f * strongestPeak)
                lowestStrong = pitchClassOf (peaks[(size_t)(first + i)].pitch - offset);
        lowestClasses.push_back (lowestStrong);

        corrected.resize ((size_t)count);
        parent.assign ((size_t)count, -1);
        for (int i = 0; i < count; ++i)
            corrected[(size_t)i] = peaks[(size_t)(first + i)].pitch - offset;
        for (int i = 1; i < count; ++i)
        {
            for (int l = 0; l < i; ++l)
            {
                const double d = corrected[(size_t)i] - corrected[(size_t)l];
                if (d < 11.6 || d > 36.4 ||
                    peaks[(size_t)(first + i)].weight * 0.25f > peaks[(size_t)(first + l)].weight)
                    continue;
                double interval = 0.0;
                for (double h : harmonicIntervals)
                    if (std::abs (d - h) <= 0.35)
                    {
                        interval = h;
                        break;
                    }
                if (interval == 0.0)
                    continue;
                if (interval != 12.0 && interval != 24.0 && interval != 36.0)
                    parent[(size_t)i] = l;
                break;
            }
        }
        for (int i = 0; i < count; ++i)
        {
            const double r = corrected[(size_t)i];
            const double c = std::cos (juce::MathConstants<double>::pi * (r - std::round (r)));
            const double y = peaks[(size_t)(first + i)].weight * c * c;
            const int pc = pitchClassOf (r);
            auto add = [&] (std::array<double, 12>& chroma)
            {
                if (parent[(size_t)i] < 0)
                    chroma[(size_t)pc] += y;
                else
                {
                    chroma[(size_t)pc] += 0.35 * y;
                    chroma[(size_t)pitchClassOf (corrected[(size_t)parent[(size_t)i]])] += 0.65 * y;
                }
            };
            add (result.chroma);
            if (inOpening)
                add (result.openingChroma);
            add (frameChroma);
        }
        usedFrames.push_back (frameChroma);
        usedInOpening.push_back (inOpening);
    }
    // The class that leads each frame beyond what the class usually holds (its median over the
    // used frames: a drone's level, which wavers, or nothing for a class only a tune reaches),
    // counted where it leads clearly (a quarter of the strongest lead of any frame) and in
    // enough frames to be a note.
    if (!usedFrames.empty())
    {
        std::array<double, 12> usual{};
        std::vector<double> column (usedFrames.size());
        for (size_t i = 0; i < 12; ++i)
        {
            for (size_t f = 0; f < usedFrames.size(); ++f)
                column[f] = usedFrames[f][i];
            std::nth_element (column.begin(), column.begin() + (long)(column.size() / 2), column.end());
            usual[i] = column[column.size() / 2];
            // What is held all through, a few frames where it dips aside: a pedal that changes
            // octave fades out and in between its notes, and a frame at the change holds little of
            // it. The least of all but the lowest twentieth of the frames, up to what each frame holds.
            std::nth_element (column.begin(), column.begin() + (long)(column.size() / 20), column.end());
            const double low = column[column.size() / 20];
            result.heldChroma[i] = result.openingHeldChroma[i] = 0.0;
            for (size_t f = 0; f < usedFrames.size(); ++f)
            {
                const double kept = std::min (usedFrames[f][i], low);
                result.heldChroma[i] += kept;
                if (usedInOpening[f])
                    result.openingHeldChroma[i] += kept;
            }
        }
        // Over a drone, what it holds besides its root and fifth is mostly its overtones (the fifth
        // harmonic a major third above the root), whose level wavers with the drone's (a tremolo,
        // a pedal changing octave): each frame holds them up to their usual level, not their least.
        size_t root = 0;
        for (size_t i = 1; i < 12; ++i)
            if (usual[i] > usual[root])
                root = i;
        const double strongestClass = *std::max_element (result.chroma.begin(), result.chroma.end());
        if (usual[root] * (double)usedFrames.size() >= 0.1 * strongestClass)
            for (size_t i = 0; i < 12; ++i)
            {
                if (i == root || i == (root + 7) % 12)
                    continue;
                result.heldChroma[i] = result.openingHeldChroma[i] = 0.0;
                for (size_t f = 0; f < usedFrames.size(); ++f)
                {
                    const double held = std::min (usedFrames[f][i], usual[i]);
                    result.heldChroma[i] += held;
                    if (usedInOpening[f])
                        result.openingHeldChroma[i] += held;
                }
            }

        std::vector<std::pair<int, double>> leads;
        leads.reserve (usedFrames.size());
        double strongest = 0.0;
        for (const auto& frame : usedFrames)
        {
            int lead = 0;
            double most = -1.0;
            for (int i = 0; i < 12; ++i)
            {
                const double above = frame[(size_t)i] - usual[(size_t)i];
                if (above > most)
                {
                    most = above;
                    lead = i;
                }
            }
            leads.emplace_back (lead, most);
            strongest = std::max (strongest, most);
        }
        int framesLed[12]{};
        for (const auto& [lead, amount] : leads)
            if (strongest > 0.0 && amount >= 0.25 * strongest)
                ++framesLed[lead];
        const int enough = std::max (2, (int)std::lround (0.03 * (double)usedFrames.size()));
        for (int count : framesLed)
            if (count >= enough)
                ++result.movingClasses;

        result.droneClass = heldDroneClass (usedFrames, lowestClasses);
    }
    result.tuningOffset = offset;
    result.tuningConfidence = confidence;
    result.valid = result.frameCount > 0;
    return result;
}

namespace
{
struct KeyScores
{
    int strong = 0;    // classes at 0.45 or more of the strongest, after the square root
    int winner = -1;   // index into keyNames, -1 for no weight at all
    double best = 0.0; // the winner's score, opening term included
    double runnerUp = 0.0;
    double ownCorrelation = 0.0;    // the winner's correlation without the opening term
    double triadLeast = 0.0;        // the weakest of the winner's root, third and fifth, as strong counts it
    std::array<double, 24> score{}; // every key's score, as best
};

KeyScores scoreKeys (const std::array<double, 12>& chroma, const std::array<double, 12>& openingChroma)
{
    KeyScores scores;
    double m = 0.0;
    for (double v : chroma)
        m = std::max (m, v);
    if (!(m > 0.0) || !std::isfinite (m))
        return scores;
    double c[12], o[12];
    for (int i = 0; i < 12; ++i)
    {
        c[i] = std::sqrt (std::max (0.0, chroma[(size_t)i]) / m);
        if (c[i] >= 0.45)
            ++scores.strong;
    }
    double mo = 0.0;
    for (double v : openingChroma)
        mo = std::max (mo, v);
    for (int i = 0; i < 12; ++i)
        o[i] = mo > 0.0 ? std::sqrt (std::max (0.0, openingChroma[(size_t)i]) / mo) : 0.0;
    const double openingWeight = mo > 0.0 ? 0.2 : 0.0;

    scores.winner = 0;
    for (int index = 0; index < 24; ++index)
    {
        const int tonic = index % 12;
        const bool minor = index >= 12;
        const double score = profileCorrelation (c, minor ? minorProfile : majorProfile, tonic) +
                             openingWeight * profileCorrelation (o, minor ? minorTriad : majorTriad, tonic);
        scores.score[(size_t)index] = score;
        if (index == 0 || score > scores.best)
        {
            if (index > 0)
                scores.runnerUp = scores.best;
            scores.best = score;
            scores.winner = index;
        }
        else if (index == 1 || score > scores.runnerUp)
            scores.runnerUp = score;
    }
    const int root = scores.winner % 12;
    const bool minor = scores.winner >= 12;
    scores.ownCorrelation = profileCorrelation (c, minor ? minorProfile : majorProfile, root);
    scores.triadLeast = std::min ({c[root], c[(root + (minor ? 3 : 4)) % 12], c[(root + 7) % 12]});
    return scores;
}

// The key on a held drone's root, where a tune moves over it and the whole reading and the
// reading above the drone name different keys: the drone names the tonic, and the tune the
// mode, by its own reading of the two keys on that root. Where the drone's overtones hide the
// tune's third and the two stand all but level, the third the tune sounds more decides.
int keyOnTheDrone (int root, const std::array<double, 12>& moving, const KeyScores& above)
{
    const double major = above.score[(size_t)root], minor = above.score[(size_t)root + 12];
    const double majorThird = moving[(size_t)(root + 4) % 12], minorThird = moving[(size_t)(root + 3) % 12];
    bool isMinor = minor > major;
    if (std::abs (major - minor) < 0.1)
    {
        if (minorThird > 1.3 * majorThird)
            isMinor = true;
        else if (majorThird > 1.3 * minorThird)
            isMinor = false;
    }
    return root + (isMinor ? 12 : 0);
}
} // namespace

juce::String detectKey (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int endSample,
                        double tuningHz, int maxFrames)
{
    const auto profile = analysePitchClasses (buffer, sampleRate, startSample, endSample, tuningHz, maxFrames);
    if (!profile.valid || profile.frameCount <= 0)
        return {};

    // What moves above the held part (a drone, a pedal bass): the whole less the least that
    // every frame holds of each class.
    std::array<double, 12> moving{}, movingOpening{};
    double m = 0.0, mm = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        moving[i] = std::max (0.0, profile.chroma[i] - profile.heldChroma[i]);
        movingOpening[i] = std::max (0.0, profile.openingChroma[i] - profile.openingHeldChroma[i]);
        m = std::max (m, profile.chroma[i]);
        mm = std::max (mm, moving[i]);
    }
    const bool movesAbove = mm >= 0.01 * m;
    const int drone = profile.droneClass;
    // Over a held drone, a tune is what sounds above it on three classes or more besides the
    // drone's root and fifth (the lead of each frame may stay with a drone that wavers).
    // What the drone's own wavering leaves of its root and fifth is no measure of the tune's notes.
    int classesAbove = 0;
    if (drone >= 0)
    {
        const auto ofTheDrone = [drone] (int i) { return i == drone || i == (drone + 7) % 12; };
        double most = 0.0;
        for (int i = 0; i < 12; ++i)
            if (!ofTheDrone (i))
                most = std::max (most, moving[(size_t)i]);
        for (int i = 0; i < 12; ++i)
            if (!ofTheDrone (i) && most >= 0.01 * m && moving[(size_t)i] >= 0.2 * most)
                ++classesAbove;
    }
    // A tune that moves through three classes or more is evidence of its own: its notes may be
    // plain (a flute over a drone) and bring fewer peaks than a chord does.
    const bool tune = profile.movingClasses >= 3 || classesAbove >= 3;
    // Plain tones bring a peak a note: a tune of sines over a sine drone has two or three a
    // frame. Where such a tune is all in tune (noise is in tune with nothing), that is enough.
    const bool plainTune = tune && profile.tuningConfidence >= 0.8;
    const double fewestPeaks = plainTune ? 1.5 : tune ? 4.0 : 8.0;
    const auto whole = scoreKeys (profile.chroma, profile.openingChroma);
    if (whole.winner < 0)
        return {};
    // Peaks that sit on no tuning (drums' noise, a hat's or a cymbal's partials) lower the measure
    // of how well the peaks sit on one in proportion to their weight, however clearly the pitched
    // part names its key: there a tuning need only be found, not carry most of the weight.
    const bool inTune = profile.tuningConfidence >= 0.5;
    const bool clearOverNoise = profile.tuningConfidence >= 0.35 && whole.strong >= 3 && whole.ownCorrelation >= 0.55 &&
                                whole.best - whole.runnerUp >= 0.03;
    if (!(inTune || clearOverNoise) || (double)profile.peakCount / profile.frameCount < fewestPeaks)
        return {};
    const auto above = movesAbove ? scoreKeys (moving, movingOpening) : KeyScores{};
    const double aboveLead = above.best - above.runnerUp;
    // The drone's overtones lean the whole to the major key of its root, never the reading above
    // to its minor: there the minor stands even by a hair.
    const bool parallelMinor = above.winner >= 12 && whole.winner == above.winner - 12;
    const bool aboveNamesOne = above.winner >= 0 && above.ownCorrelation >= 0.5 && (aboveLead >= 0.01 || parallelMinor);

    // Over a held drone a key is on the drone's root or a fifth from it (the class found may be
    // the fifth of a drone of root and fifth, or the drone the key's dominant pedal). A key the
    // drone is the third or another note of takes the drone's overtones for the tune's notes:
    // the key on the drone's root, in the tune's mode, stands in its place.
    const auto named = [&] (int key) -> juce::String
    {
        const int interval = (key % 12 - drone + 12) % 12;
        if (drone >= 0 && tune && interval != 0 && interval != 5 && interval != 7)
            return above.winner >= 0 ? juce::String (keyNames[keyOnTheDrone (drone, moving, above)]) : juce::String();
        return keyNames[key];
    };

    // Over a held drone, the whole reading leans to the major key of the drone's root by its
    // overtones, and the reading above it to a neighbour of the key (the dominant whose leading
    // note the harmonic minor raises, the relative key); where the two differ the drone decides.
    // Where they agree, that key stands.
    if (drone >= 0 && tune && above.winner >= 0)
    {
        if (above.winner != whole.winner)
            return keyNames[keyOnTheDrone (drone, moving, above)];
        // Agreeing on the drone's root, they may lean to its major by a hair where the tune's
        // thirds say minor; on another root they stand.
        if (above.ownCorrelation >= 0.5)
            return above.winner % 12 == drone ? juce::String (keyNames[keyOnTheDrone (drone, moving, above)])
                                              : named (above.winner);
    }

    if (whole.strong >= 3)
        return whole.ownCorrelation < 0.5 ? juce::String() : named (whole.winner);

    // One or two classes outweigh the rest. A chord with a doubled root still names its key
    // when that key is clearly ahead and its own triad sounds: the third and fifth of a
    // lone note's overtones stay below 0.4.
    const bool clearlyAhead = whole.ownCorrelation >= 0.5 && whole.best - whole.runnerUp >= 0.08;
    if (clearlyAhead && whole.best - whole.runnerUp >= 0.1 && whole.triadLeast >= 0.4)
        return named (whole.winner);

    // Else a held note with its overtones. A lone note, a fifth or an octave moves nothing.
    // The key is read from what moves above it when that names one key clearly ahead of the
    // others, or when the whole names the same key; failing that, from the whole when a tune
    // moves above the held part and the whole names one key clearly ahead.
    if (!movesAbove)
        return {};
    if (above.winner >= 0 && above.strong >= 3 && above.ownCorrelation >= 0.5 && aboveLead >= 0.05)
        return named (above.winner);
    if (tune && aboveNamesOne && above.winner == whole.winner)
        return named (above.winner);
    if (tune && clearlyAhead)
        return named (whole.winner);
    return {};
}

juce::String detectKeyDefault (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample,
                               int endSample, double tuningHz)
{
    return detectKey (buffer, sampleRate, startSample, endSample, tuningHz, 96);
}

ParsedKey parseKeyName (const juce::String& text)
{
    ParsedKey parsed;
    auto rest = text.trim();
    bool minor = false;
    if (rest.length() > 1 && rest.endsWithChar ('m'))
    {
        minor = true;
        rest = rest.dropLastCharacters (1);
    }
    static const std::pair<const char*, int> names[] = {
        {"C", 0},  {"C#", 1}, {"Db", 1}, {"D", 2},  {"D#", 3}, {"Eb", 3},  {"E", 4},   {"F", 5}, {"F#", 6},
        {"Gb", 6}, {"G", 7},  {"G#", 8}, {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}};
    for (const auto& [name, pc] : names)
        if (rest == name)
        {
            parsed.pitchClass = pc;
            parsed.minor = minor;
            return parsed;
        }
    return parsed;
}
