/*
 * Adds up to four pitch-shifted voices to the dry sound. The mono mix of each sample goes into a
 * ring and a pitch detector; when the detector gives a confident pitch, that sets the detected
 * note, and refinePeriod() correlates the ring with itself to sharpen the period that sets the
 * grain length. An in-key voice counts its interval in scale steps from the detected note, using a
 * scale published through a shared, locked slot. Shift, tone and pan glide per voice in
 * HarmonizerState, which carries over from block to block.
 */
#include "fx/harmonizer.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
ChordMapperSlot chordMapperSlot;
// Must be a power of two, so that masking with ringMask wraps an index, negative ones included.
constexpr int ringSize = 8192;
constexpr int ringMask = ringSize - 1;
constexpr int maxScores = 640; // hi - lo + 1 never exceeds 0.08 * 7165 + 3
constexpr int window = 1024;
// The oldest sample a kept lag needs is 1023 + 7165 = 8188 back, still inside the ring.
constexpr int longestLag = 7165;
constexpr int lagGroup = 8; // lags summed side by side (the vector path takes eight)

#if defined(__x86_64__) || defined(__i386__)
// The energies and products of eight lags in groups of four double lanes: the operations of the
// loop in refinePeriod, in wider registers. Without FMA among the target's features nothing is
// fused, so every sum is the same to the last bit.
__attribute__ ((target ("avx"))) void eightLagsWide (const float* x, int first, double* yy, double* xy) noexcept
{
    // y0 and c0 hold lags first to first + 3, y1 and c1 the next four. The reads need window +
    // first + 7 floats at x.
    __m256d y0 = _mm256_setzero_pd(), y1 = y0, c0 = y0, c1 = y0;
    for (int j = 0; j < window; ++j)
    {
        const __m256d a = _mm256_set1_pd ((double)x[j]);
        const __m256 e = _mm256_loadu_ps (x + j + first);
        const __m256d d0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (e));
        const __m256d d1 = _mm256_cvtps_pd (_mm256_extractf128_ps (e, 1));
        y0 = _mm256_add_pd (y0, _mm256_mul_pd (d0, d0));
        y1 = _mm256_add_pd (y1, _mm256_mul_pd (d1, d1));
        c0 = _mm256_add_pd (c0, _mm256_mul_pd (a, d0));
        c1 = _mm256_add_pd (c1, _mm256_mul_pd (a, d1));
    }
    _mm256_storeu_pd (yy, y0);
    _mm256_storeu_pd (yy + 4, y1);
    _mm256_storeu_pd (xy, c0);
    _mm256_storeu_pd (xy + 4, c1);
}

// Asked once at start-up. eightLagsWide() may run only when this is true, because a processor
// without AVX cannot execute it.
const bool wideLanes = __builtin_cpu_supports ("avx");
#endif
} // namespace

ChordMapperSlot& sharedChordMapper() noexcept
{
    return chordMapperSlot;
}

void publishChordMapperScale (const ScaleRule& scale) noexcept
{
    // A publisher waits for the lock, while processHarmonizer() only tries it and so never waits
    // here.
    const juce::SpinLock::ScopedLockType lock (chordMapperSlot.lock);
    chordMapperSlot.scale = scale;
}

// The negated comparison makes a NaN mix inactive too. processHarmonizer() skips single voices by
// the same level test.
bool isHarmonizerActive (const HarmonizerSettings& s) noexcept
{
    if (!s.on || !(s.mix > 0.0001f))
        return false;
    for (const auto& v : s.voices)
        if (v.on && v.level > 0.0001f)
            return true;
    return false;
}

// The buffers get their full size here whatever the sample rate, so refinePeriod() never has to
// allocate. The closing prepare() makes a new state usable at 48 kHz.
HarmonizerState::HarmonizerState()
{
    ring.assign (ringSize, 0.0f);
    scores.assign (maxScores, 0.0);
    lined.assign ((size_t)(window + longestLag + lagGroup), 0.0f);
    prepare (48000.0);
}

void HarmonizerState::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    detector.prepare (sampleRate);
    for (auto& s : shifters)
        s.prepare (sampleRate);
    reset();
}

// The cached pairs must agree: ratio 1 belongs to shift 0, and the cosine and sine to centre pan
// at pi / 4. processHarmonizer() recomputes them only when the shift or angle changes, so a wrong
// pair would persist.
void HarmonizerState::reset() noexcept
{
    detector.reset();
    for (int v = 0; v < 4; ++v)
    {
        shifters[v].reset();
        shift[v] = 0.0;
        tone[v] = 0.0f;
        pan[v] = 0.0f;
        ratioShift[v] = 0.0;
        ratio[v] = 1.0;
        panAngle[v] = juce::MathConstants<float>::pi * 0.25f;
        panCos[v] = std::cos (panAngle[v]);
        panSin[v] = std::sin (panAngle[v]);
    }
    // -1 means no note yet. A detected one is above 31, since only pitches over 50 Hz are
    // accepted.
    detectedNote = -1.0;
    grainSeconds = 0.035;
}

// The newest window against itself delayed by each lag. The ring is laid out newest first once,
// and a group of lags runs side by side over the window: each lag still sums its terms one after
// another in the same order, so every sum is the same to the last bit as one lag at a time, but
// the group's lanes fill the vector unit.
double refinePeriod (HarmonizerState& state, double period) noexcept
{
    // Searches 4 percent to either side of the estimate. A period of 200.5 gives lags 192 to 209,
    // run as groups from 192, 200 and 208, with two lags kept from the last.
    const int lo = std::max (2, (int)std::floor (0.96 * period));
    const int hi = std::min (longestLag, (int)std::ceil (1.04 * period));
    // Fewer than three lags leave no peak with two neighbours, and a range beyond the buffers
    // cannot be stored. Either way the estimate is returned unchanged.
    if (lo + 1 >= hi || hi - lo + 1 > (int)state.scores.size() || (int)state.lined.size() < window + hi + lagGroup)
        return period;

    // This is -1 when ringIndex has just wrapped to 0, and the mask below turns it into the last
    // slot.
    const int newest = state.ringIndex - 1;
    float* x = state.lined.data();
    for (int i = 0, span = window + hi + lagGroup; i < span; ++i)
        x[i] = state.ring[(size_t)((newest - i) & ringMask)];

    // The newest window's energy is the same for every lag.
    double xx = 0.0;
    for (int j = 0; j < window; ++j)
    {
        const double v = x[j];
        xx += v * v;
    }

    int best = lo;
    double bestScore = -2.0;
    for (int first = lo; first <= hi; first += lagGroup)
    {
        double yy[lagGroup], xy[lagGroup];
#if defined(__x86_64__) || defined(__i386__)
        if (wideLanes)
            eightLagsWide (x, first, yy, xy);
        else
#endif
        {
#if defined(__SSE2__)
            __m128d y0 = _mm_setzero_pd(), y1 = y0, y2 = y0, y3 = y0, c0 = y0, c1 = y0, c2 = y0, c3 = y0;
            for (int j = 0; j < window; ++j)
            {
                const __m128d a = _mm_set1_pd ((double)x[j]);
                const __m128 e0 = _mm_loadu_ps (x + j + first), e1 = _mm_loadu_ps (x + j + first + 4);
                // _mm_cvtps_pd converts only the two low floats, so movehl first brings the upper
                // pair down.
                const __m128d d0 = _mm_cvtps_pd (e0), d1 = _mm_cvtps_pd (_mm_movehl_ps (e0, e0));
                const __m128d d2 = _mm_cvtps_pd (e1), d3 = _mm_cvtps_pd (_mm_movehl_ps (e1, e1));
                y0 = _mm_add_pd (y0, _mm_mul_pd (d0, d0));
                y1 = _mm_add_pd (y1, _mm_mul_pd (d1, d1));
                y2 = _mm_add_pd (y2, _mm_mul_pd (d2, d2));
                y3 = _mm_add_pd (y3, _mm_mul_pd (d3, d3));
                c0 = _mm_add_pd (c0, _mm_mul_pd (a, d0));
                c1 = _mm_add_pd (c1, _mm_mul_pd (a, d1));
                c2 = _mm_add_pd (c2, _mm_mul_pd (a, d2));
                c3 = _mm_add_pd (c3, _mm_mul_pd (a, d3));
            }
            _mm_storeu_pd (yy, y0);
            _mm_storeu_pd (yy + 2, y1);
            _mm_storeu_pd (yy + 4, y2);
            _mm_storeu_pd (yy + 6, y3);
            _mm_storeu_pd (xy, c0);
            _mm_storeu_pd (xy + 2, c1);
            _mm_storeu_pd (xy + 4, c2);
            _mm_storeu_pd (xy + 6, c3);
#else
            std::fill (std::begin (yy), std::end (yy), 0.0);
            std::fill (std::begin (xy), std::end (xy), 0.0);
            for (int j = 0; j < window; ++j)
            {
                const double a = x[j];
                for (int k = 0; k < lagGroup; ++k)
                {
                    const double y = x[j + first + k];
                    yy[k] += y * y;
                    xy[k] += a * y;
                }
            }
#endif
        }
        // The last group can run past hi. Those lanes are summed but dropped here, so scores holds
        // just the lags from lo to hi.
        for (int k = 0; k < lagGroup && first + k <= hi; ++k)
        {
            const int lag = first + k;
            // Dividing by the root of both energies cancels loudness and keeps the score between
            // -1 and 1. The floor makes silence score 0 instead of dividing by zero.
            const double score = xy[k] / std::sqrt (std::max (xx * yy[k], 1.0e-12));
            state.scores[(size_t)(lag - lo)] = score;
            // Strictly greater, so the shortest of equally good lags wins.
            if (score > bestScore)
            {
                bestScore = score;
                best = lag;
            }
        }
    }

    // Below 0.6 the window does not match its delayed self well enough, and the detector's
    // estimate stands.
    if (bestScore < 0.6)
        return period;

    double offset = 0.0;
    // A best lag at either end lacks a neighbour, so it is returned without a fraction.
    if (best > lo && best < hi)
    {
        const double sm = state.scores[(size_t)(best - lo - 1)];
        const double s0 = state.scores[(size_t)(best - lo)];
        const double sp = state.scores[(size_t)(best - lo + 1)];
        // Fits a parabola through three scores to place the peak between lags. Scores of 0.80,
        // 0.90 and 0.86 give den = -0.14 and an offset of about 0.21, towards the higher
        // neighbour.
        const double den = sm - 2.0 * s0 + sp;
        if (std::abs (den) > 1.0e-12)
            offset = std::clamp ((sm - sp) * 0.5 / den, -0.5, 0.5);
    }
    return best + offset;
}

namespace
{
// Snaps the detected note to the scale, then walks by semitones and counts only scale notes. In C
// major, 60.3 with interval 2 starts at 60, passes 62 and lands on 64, so the result is 3.7: the
// fraction also corrects an off-pitch input. Interval 0 still pulls the voice to the snapped note.
double inKeyTarget (const HarmonizerState& state, const ScaleRule& scale, float interval) noexcept
{
    const int steps = (int)std::lround (interval);
    ScaleRule forced = scale;
    forced.on = true;
    forced.outOfScale = 0;
    int note = std::clamp (snapToScale (forced, (int)std::lround (state.detectedNote)), 0, 127);

    const int dir = steps > 0 ? 1 : -1;
    // Stopping at the ends of the 0 to 127 range also ends the walk when the scale has no further
    // note.
    for (int counted = 0; counted < std::abs (steps);)
    {
        if (note < 1 || note > 126)
            break;
        note += dir;
        if (isInScale (scale, note))
            ++counted;
    }
    return note - state.detectedNote;
}
} // namespace

void processHarmonizer (HarmonizerState& state, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                        const HarmonizerSettings& s) noexcept
{
    const int channels = buffer.getNumChannels();
    if (!isHarmonizerActive (s) || numSamples < 1 || channels < 1 || state.sampleRate < 1000.0)
        return;
    juce::ScopedNoDenormals noDenormals;

    if (s.inKey)
    {
        // One try: a busy slot keeps the scale of the previous block.
        auto& slot = sharedChordMapper();
        const juce::SpinLock::ScopedTryLockType lock (slot.lock);
        if (lock.isLocked())
            state.lastScale = slot.scale;
    }
    const ScaleRule& scale = state.lastScale;

    auto unit = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    const double rate = state.sampleRate;
    const float m = unit (s.mix);
    // One-pole coefficient for a glide time constant of 5 to 305 ms.
    const double cg = 1.0 - std::exp (-1.0 / ((0.3 * unit (s.glide) + 0.005) * rate));
    // At full detune the voices sit 0.25, -0.25, 0.15 and -0.15 semitones off their targets.
    const double dt = 0.25 * unit (s.detune);
    const float toneControl = std::isfinite (s.tone) ? std::clamp (s.tone, 0.0f, 1.0f) : 1.0f;
    const bool useTone = toneControl < 0.999f;
    // The low-pass cutoff runs from 1500 Hz to about 19950 Hz, with tone 0.5 near 5470 Hz. From
    // 0.999 up the filter is bypassed.
    const float ct = useTone ? (float)(1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 1500.0 *
                                                       std::pow (13.3, (double)toneControl) / rate))
                             : 0.0f;
    static constexpr double detuneOffsets[4] = {1.0, -1.0, 0.6, -0.6};

    float* left = buffer.getWritePointer (0, startSample);
    float* right = channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];
        // The sample must be stored before the detector runs, because refinePeriod() takes the
        // slot before ringIndex as the newest.
        state.ring[(size_t)state.ringIndex] = x;
        state.ringIndex = (state.ringIndex + 1) & ringMask;

        if (state.detector.push (x))
        {
            const double f = state.detector.getFrequency();
            // A weak or out-of-range pitch leaves the last note and grain length in force.
            if (f > 50.0 && f < 1200.0 && state.detector.getConfidence() > 0.5f)
            {
                state.detectedNote = 69.0 + 12.0 * std::log2 (f / 440.0);
                const double period = refinePeriod (state, rate / f);
                // Makes the grain an even number of periods near 35 ms. A 100 Hz tone at 48 kHz
                // has a period of 480: 840 / 480 = 1.75 rounds to 2, so the grain is 4 periods or
                // 40 ms.
                state.grainSeconds = period * std::max (1.0, std::round (0.5 * 0.035 * rate / period)) * 2.0 / rate;
            }
        }

        float sumL = 0.0f, sumR = 0.0f;
        for (int v = 0; v < 4; ++v)
        {
            const auto& voice = s.voices[v];
            // A skipped voice keeps its shift, filter and pan, and continues from them when it
            // returns.
            if (!voice.on || !(voice.level > 0.0001f))
                continue;

            const float interval = std::isfinite (voice.interval) ? voice.interval : 0.0f;
            double target = std::clamp ((double)interval, -12.0, 12.0);
            // Until a note has been detected, an in-key voice uses its interval as plain
            // semitones.
            if (s.inKey && state.detectedNote > 0.0)
                target = inKeyTarget (state, scale, std::clamp (interval, -12.0f, 12.0f));

            // Detune joins the target before the glide, so changes of either are smoothed
            // together.
            state.shift[v] += (dt * detuneOffsets[v] + target - state.shift[v]) * cg;
            // A settled shift asks for the same ratio sample after sample.
            if (state.shift[v] != state.ratioShift[v])
            {
                state.ratioShift[v] = state.shift[v];
                // A shift of 12 gives ratio 2, and 7 gives about 1.498.
                state.ratio[v] = std::pow (2.0, state.shift[v] / 12.0);
            }
            float y = state.shifters[v].process (x, state.ratio[v], state.grainSeconds);
            if (useTone)
            {
                state.tone[v] += (y - state.tone[v]) * ct;
                y = state.tone[v];
            }

            const float wantedPan = std::isfinite (voice.pan) ? std::clamp (voice.pan, -1.0f, 1.0f) : 0.0f;
            // Covers a thousandth of the distance per sample, a time constant of about 21 ms at 48
            // kHz, so a pan jump does not click.
            state.pan[v] += (wantedPan - state.pan[v]) * 0.001f;
            // Pan -1 to 1 becomes 0 to pi / 2. The squares of cosine and sine add up to 1, which
            // holds the power steady; centre gives 0.7071 on each side.
            const float angle = (1.0f + state.pan[v]) * juce::MathConstants<float>::pi * 0.25f;
            if (angle != state.panAngle[v])
            {
                state.panAngle[v] = angle;
                state.panCos[v] = std::cos (angle);
                state.panSin[v] = std::sin (angle);
            }
            const float g = m * std::min (voice.level, 1.0f) * y;
            sumL += g * state.panCos[v];
            sumR += g * state.panSin[v];
        }

        // The dry signal keeps its full level. With one channel, the 0.7071 brings a centred voice
        // back to unity: (0.7071 + 0.7071) * 0.7071 = 1.
        if (right != nullptr)
        {
            left[i] += sumL;
            right[i] += sumR;
        }
        else
            left[i] += (sumL + sumR) * 0.7071f;
    }
}
