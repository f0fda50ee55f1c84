/*
 * Turns a step number into a note and plays such steps in two ways: one unit replays the recent
 * past of a live bus from a ring, the other retriggers a region of a clip. Both count output
 * samples within a step of S samples, sound for the first G of them, and pick pitch and rest when
 * a step begins. Position, step count and random state live in the unit, so blocks follow on from
 * each other; the custom pattern is shared by the whole process. The live unit must be prepared
 * before it processes.
 */
#include "fx/arpeggiator.h"

#include <algorithm>
#include <cmath>

namespace
{
CustomArpPattern customPattern;

// Must stay below customPattern: statics of one source file are built in the order they are
// declared, and this constructor writes into it.
struct PatternInit
{
    PatternInit() { resetCustomArpPattern(); }
} patternInit;

// The units have no held notes, so they arpeggiate a major triad over root 0, and the note that
// comes back is a pitch offset in semitones.
constexpr int triad[3] = {0, 4, 7};

int positiveModulo (int a, int n) noexcept
{
    // The % operator keeps the sign of a, so -1 over 8 steps gives -1 first and 7 after the
    // correction.
    return ((a % n) + n) % n;
}
} // namespace

CustomArpPattern& sharedCustomArpPattern() noexcept
{
    return customPattern;
}

void resetCustomArpPattern() noexcept
{
    static constexpr int steps[8] = {0, 4, 7, 12, 7, 4, 0, -1};
    for (int i = 0; i < 16; ++i)
    {
        customPattern.semitones[i].exchange (i < 8 ? steps[i] : -1);
        customPattern.octaveShift[i].exchange (0);
    }
    customPattern.count.exchange (8);
}

double arpStepBeats (int rate) noexcept
{
    // The last two are triplets. At 120 bpm and 48 kHz, choice 2 lasts 0.25 beat, or 6000 samples;
    // choices above 5 use the last entry.
    static constexpr double beats[6] = {1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};
    if (rate < 0)
        return 1.0;
    return beats[std::min (rate, 5)];
}

bool isCustomArpRest (int pattern, int step) noexcept
{
    if (pattern != 7)
        return false;
    // The clamp also keeps the modulo from dividing by zero. Rests repeat in each octave pass,
    // because the step wraps at the pattern's length alone.
    const int n = std::clamp (customPattern.count.load(), 1, 16);
    return customPattern.semitones[positiveModulo (step, n)].load() < 0;
}

int arpNoteAt (int pattern, int octaves, int step, uint32_t& randomState, const int* notes, int noteCount) noexcept
{
    if (notes == nullptr || noteCount < 1)
        return 0;
    const int root = notes[0];
    pattern = std::clamp (pattern, 0, 7);
    const int n = std::clamp (octaves, 1, 4);

    if (pattern == 7)
    {
        const int d = std::clamp (customPattern.count.load(), 1, 16);
        // One cycle is the pattern played once per octave. With the default pattern and two
        // octaves, step 11 is pass 1, entry 3: 12 + 12 = 24 semitones above the root.
        const int a = positiveModulo (step, n * d);
        const int o = a / d;
        const int s = std::min (a % d, 15);
        const int value = customPattern.semitones[s].load();
        // A rest still returns a playable note; callers ask isCustomArpRest whether to silence it.
        if (value < 0)
            return root;
        return root + value + 12 * o + 12 * customPattern.octaveShift[s].load();
    }

    // Chords stop at 32 entries and the way back adds at most 30 more, so 62 of the 64 places can
    // be filled.
    int list[64];
    int length = 0;
    if (pattern == 4)
    {
        for (int j = 0; j < n; ++j)
            list[length++] = root + 12 * j;
    }
    else if (pattern == 5)
    {
        for (int j = 0; j < n; ++j)
        {
            list[length++] = root + 12 * j;
            list[length++] = root + 12 * j + 7;
        }
    }
    else
    {
        // The octave is the outer loop, so a triad over two octaves runs 0, 4, 7, 12, 16, 19.
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < noteCount && length < 32; ++k)
                list[length++] = notes[k] + 12 * j;
    }
    if (length == 0)
        return root;

    if (pattern == 6)
    {
        // The step number plays no part here: each call draws anew and advances the state, so a
        // unit must call once per step. The upper bits are used because the low bits of such a
        // generator repeat quickly. From state 1 with three notes, the first draw is index 1.
        randomState = randomState * 1664525u + 1013904223u;
        return list[(randomState >> 16) % (uint32_t)length];
    }

    if (pattern == 1 || pattern == 3)
        std::reverse (list, list + length);
    if (pattern == 2 || pattern == 3)
    {
        const int original = length;
        // Both end notes are left out on the way back, or they would sound twice in a row as the
        // list repeats: 0, 4, 7 becomes 0, 4, 7, 4.
        for (int k = original - 2; k >= 1; --k)
            list[length++] = list[k];
    }
    return list[positiveModulo (step, std::max (length, 1))];
}

void ArpGateUnit::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    // Two seconds of history and a small margin, 96008 samples at 48 kHz.
    ringLength = (int)std::ceil (2.0 * sampleRate) + 8;
    for (auto& r : rings)
        r.assign ((size_t)ringLength, 0.0f);
    reset();
}

void ArpGateUnit::reset() noexcept
{
    writeIndex = fillCount = 0;
    readPosition = counter = 0.0;
    stepCount = 0;
    started = resting = false;
    ratio = 1.0;
    randomState = 1;
    for (auto& r : rings)
        std::fill (r.begin(), r.end(), 0.0f);
}

void ArpGateUnit::process (ArpGateUnit& u, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           const ClipArpSettings& s, double tempo) noexcept
{
    const int N = u.ringLength;
    // The size test catches a unit that was never prepared. While the device is off, the bus
    // passes unchanged and is not recorded.
    if (!s.on || numSamples < 1 || buffer.getNumChannels() < 1 || N < 8 || (int)u.rings[0].size() != N)
        return;
    juce::ScopedNoDenormals noDenormals;

    const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
    const double S = std::max (1.0, arpStepBeats (s.rate) * u.sampleRate * 60.0 / bpm);
    const double gate = std::isfinite (s.gate) ? std::clamp ((double)s.gate, 0.05, 1.0) : 0.7;
    const double G = gate * S;
    const int channels = std::min (buffer.getNumChannels(), 2);
    float* data[2] = {buffer.getWritePointer (0, startSample),
                      channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr};

    for (int i = 0; i < numSamples; ++i)
    {
        // The input is recorded before anything is written, since the output replaces it in the
        // same buffer.
        u.rings[0][(size_t)u.writeIndex] = data[0][i];
        u.rings[1][(size_t)u.writeIndex] = data[1] != nullptr ? data[1][i] : 0.0f;
        u.writeIndex = (u.writeIndex + 1) % N;
        u.fillCount = std::min (u.fillCount + 1, N);

        bool newNote = false;
        if (u.started && u.counter >= S)
        {
            ++u.stepCount;
            // Keeping the remainder stops steps from drifting: with S = 5142.86 the step starts at
            // count 5143 and the next one begins at 0.14.
            u.counter -= S;
            newNote = true;
        }
        else if (!u.started)
        {
            u.stepCount = 0;
            newNote = true;
        }

        if (newNote)
        {
            const int semitones = arpNoteAt (s.pattern, s.octaves, u.stepCount, u.randomState, triad, 3);
            u.ratio = std::pow (2.0, semitones / 12.0);
            // A gate consumes ratio * G samples, so reading starts that far back and ends about
            // where the step began. With G = 4200 and an octave up, it starts 8400 samples back,
            // or at the oldest recorded sample if there are fewer.
            const long long m = std::llround (u.ratio * G);
            const long long back = m >= 1 ? std::min<long long> (std::max (u.fillCount, 1), m) : 1;
            u.readPosition = (double)((u.writeIndex + N - (int)back) % N);
            u.started = true;
            u.resting = isCustomArpRest (s.pattern, u.stepCount);
            // A rise in tempo can shorten S so much that one subtraction is not enough: a count of
            // 20000 against S = 6000 leaves 14000. The new step then starts from zero.
            if (u.counter >= S)
                u.counter = 0.0;
        }

        // The first 64 samples after a reset pass through dry, until there is some history to
        // read.
        if (u.fillCount > 64)
        {
            double e = 0.0;
            if (!u.resting && u.counter < G)
            {
                // Ramps of a quarter gate, at most 24 samples, avoid clicks at both ends. With G =
                // 4200 the level is 0.5 at count 12 and again at 4188.
                const double v = std::min (0.25 * G, 24.0);
                const double w = std::max (v, 1.0);
                e = u.counter < v ? u.counter / w : 1.0;
                if (v > G - u.counter)
                    e = std::min (e, (G - u.counter) / w);
            }
            if (e > 0.0)
            {
                const int i0 = ((int)std::floor (u.readPosition)) % N;
                const int i1 = (i0 + 1) % N;
                const float frac = (float)(u.readPosition - std::floor (u.readPosition));
                for (int c = 0; c < channels; ++c)
                {
                    const auto& ring = u.rings[c];
                    data[c][i] = (float)e * (ring[(size_t)i0] + (ring[(size_t)i1] - ring[(size_t)i0]) * frac);
                }
                u.readPosition = std::fmod (u.readPosition + u.ratio, (double)N);
            }
            else
            {
                for (int c = 0; c < channels; ++c)
                    data[c][i] = 0.0f;
            }
        }
        u.counter += 1.0;
    }
}

void ArpGateUnit::renderOffline (juce::AudioBuffer<float>& buffer, double rate, const ClipArpSettings& s, double tempo)
{
    runOfflineStage (buffer, offlineStage (rate, s, tempo));
}

std::unique_ptr<OfflineStage> ArpGateUnit::offlineStage (double rate, const ClipArpSettings& s, double tempo)
{
    if (!s.on)
        return nullptr;
    auto unit = std::make_unique<ArpGateUnit>();
    unit->prepare (rate);
    // Settings and tempo are captured by value, so the stage does not depend on the caller's
    // objects. It runs the same process as the live bus.
    return makeOfflineStage (std::move (unit), [s, tempo] (ArpGateUnit& u, juce::AudioBuffer<float>& b, int start,
                                                           int n) { process (u, b, start, n, s, tempo); });
}

void ClipArpUnit::process (ClipArpUnit& u, float* const* out, int numOut, int numSamples, double outRate, double tempo,
                           const ClipArpSettings& s, const float* const* source, int numSource, int sourceLength,
                           int regionStart, int regionEnd, double sourceRate, double speed) noexcept
{
    // The on switch is not tested here; whether to call at all is the caller's decision.
    if (out == nullptr || source == nullptr || numOut < 1 || numSamples < 1 || numSource < 1 || sourceLength < 1)
        return;
    for (int c = 0; c < numOut; ++c)
        if (out[c] == nullptr)
            return;
    for (int c = 0; c < numSource; ++c)
        if (source[c] == nullptr)
            return;
    if (!(outRate >= 1000.0) || !(sourceRate >= 1000.0))
        return;

    regionStart = std::clamp (regionStart, 0, sourceLength - 1);
    // At least two frames keep the modulo and fmod by R valid. The end may lie past the source,
    // which is why reads go through the sample lambda.
    regionEnd = std::max (regionEnd, regionStart + 2);
    const int R = regionEnd - regionStart;

    const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0;
    const double S = std::max (1.0, arpStepBeats (s.rate) * outRate * 60.0 / bpm);
    const double gate = std::isfinite (s.gate) ? std::clamp ((double)s.gate, 0.05, 1.0) : 0.7;
    const double G = gate * S;
    const double speedFactor = std::isfinite (speed) ? std::max (speed, 0.05) : 1.0;

    // Samples past the end of the source read as silence.
    auto sample = [&] (int channel, int index) { return index < sourceLength ? source[channel][index] : 0.0f; };

    for (int i = 0; i < numSamples; ++i)
    {
        if (u.counter >= S)
        {
            ++u.stepCount;
            u.started = false;
            u.counter -= S;
        }
        if (!u.started)
        {
            const int semitones = arpNoteAt (s.pattern, s.octaves, u.stepCount, u.randomState, triad, 3);
            u.position = regionStart;
            // Source frames per output sample, fixed for the whole step, so a new speed is heard
            // from the next one. Seven semitones up at speed 1, from 44100 to 48000 Hz, gives
            // about 1.377.
            u.increment = std::pow (2.0, semitones / 12.0) * speedFactor * sourceRate / outRate;
            u.started = true;
            u.resting = isCustomArpRest (s.pattern, u.stepCount);
        }

        if (!u.resting && u.counter < G)
        {
            const double v = std::min (0.25 * G, 24.0);
            double e = u.counter < v ? u.counter / v : 1.0;
            if (v > G - u.counter)
                e = std::min (e, (G - u.counter) / v);
            if (e > 0.0)
            {
                const int k = positiveModulo ((int)std::floor (u.position) - regionStart, R);
                const int i0 = regionStart + k;
                // The last frame blends into the region's first, so a region shorter than the gate
                // loops.
                const int i1 = regionStart + (k + 1) % R;
                const float frac = (float)(u.position - std::floor (u.position));
                for (int c = 0; c < numOut; ++c)
                {
                    // A mono source feeds every output, and outputs past the second take channel
                    // 0.
                    const int sc = c < numSource && c < 2 ? c : 0;
                    const float a = sample (sc, i0), b = sample (sc, i1);
                    out[c][i] += (float)e * (a + (b - a) * frac);
                }
                u.position += u.increment;
                // fmod also copes with an increment longer than the region: for frames 100 to 150,
                // position 163 becomes 113.
                if (u.position >= regionEnd)
                    u.position = std::fmod (u.position - regionStart, (double)R) + regionStart;
            }
        }
        u.counter += 1.0;
    }
}
