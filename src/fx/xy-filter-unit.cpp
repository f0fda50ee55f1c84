/*
 * Filters up to two channels in place, with a choice of type, poles and colour, an LFO on the
 * cutoff and a dry/wet mix. For each block process turns the settings into targets; for each
 * sample it glides towards them, derives the coefficients and sends each channel through
 * runFilter. A colour may shape the signal before the filter, inside it and after it. When the
 * mode changes, followMode moves the running state to a second filter and process fades from that
 * one to the new. Each channel has its own state, while smoothing, LFO and counters are shared and
 * advance once per sample.
 */
#include "fx/xy-filter-unit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Brings a setting into 0..1; one that is not finite becomes 0, since clamp alone would pass NaN
// on.
double unitValue (double v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0, 1.0) : 0.0;
}

struct BlockParams
{
    double drive, level, bitLevels;
    int holdLength;
    double g, G, k, tapeCoefficient, tubePole;
    bool newSample;
};

// One two-pole state-variable stage that solves its feedback within the sample, so it stays stable
// while g changes. ic1 and ic2 are its memories. The high pass and notch are what remains of x
// after the other parts are taken away, and damping makes the band pass gain 1 at its centre.
double svfStage (double x, double& ic1, double& ic2, double g, double damping, int type, double& bandOut) noexcept
{
    const double a1 = 1.0 / (1.0 + g * (g + damping));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double w = x - ic2;
    const double band = a1 * ic1 + a2 * w;
    const double low = ic2 + a2 * ic1 + a3 * w;
    ic1 = 2.0 * band - ic1;
    ic2 = 2.0 * low - ic2;
    bandOut = band;
    switch (type)
    {
    case 1:
        return x - damping * band - low;
    case 2:
        return damping * band;
    case 3:
        return x - damping * band;
    default:
        return low;
    }
}

// One-pole stage with the same implicit scheme, where G is g / (1 + g). Types other than 1 give
// the low pass.
double onePole (double x, double& s, double G, int type) noexcept
{
    const double v = (x - s) * G;
    const double lp = v + s;
    s = lp + v;
    return type == 1 ? x - lp : lp;
}

// One channel through the filter of the given mode.
double runFilter (double x, const XyFilterUnit::Mode& mode, XyFilterUnit::ChannelState& st,
                  const BlockParams& p) noexcept
{
    // Each curve divides by its own inner factor, so small signals see the same gain, drive times
    // level, in every colour.
    const double t = p.drive * x;
    switch (mode.colour)
    {
    case 1:
        x = std::tanh (1.15 * t) / 1.15 * p.level;
        break;
    case 2:
        // The offset of 0.08 bends the two half waves differently; subtracting tanh (0.08) keeps
        // silence at zero.
        x = (std::tanh (1.1 * t + 0.08) - std::tanh (0.08)) / 1.1 * p.level;
        break;
    case 3:
        // The halves saturate differently but have the same slope at zero, so they join without a
        // corner.
        x = t >= 0.0 ? p.level * std::tanh (1.3 * t) / 1.3 : p.level * std::tanh (0.9 * t) / 0.9;
        break;
    case 4:
        x = p.level * std::clamp (t, -1.0, 1.0);
        break;
    default:
        // With no drive the clean colour leaves the input linear.
        if (p.drive > 1.001)
            x = std::tanh (t) * p.level;
        break;
    }

    double y;
    // Band pass and notch have no one-pole form, so with poles at 1 they take the two-pole stage.
    const bool lowOrHigh = mode.type == 0 || mode.type == 1;
    if (mode.poles == 1 && lowOrHigh)
        y = onePole (x, st.onePole, p.G, mode.type);
    else
    {
        double band = 0.0;
        y = svfStage (x, st.ic1[0], st.ic2[0], p.g, p.k, mode.type, band);
        // Limits the stage's memory to within 1.6, so strong resonance saturates instead of
        // growing.
        if (mode.colour == 1)
            st.ic1[0] = 1.6 * std::tanh (st.ic1[0] / 1.6);
        if (mode.poles >= 3)
            y = svfStage (y, st.ic1[1], st.ic2[1], p.g, std::sqrt (2.0), mode.type, band);
        if (mode.poles == 3 && lowOrHigh)
            y = onePole (y, st.onePole2, p.G, mode.type);
    }

    switch (mode.colour)
    {
    case 2:
        st.tapeLow += (y - st.tapeLow) * p.tapeCoefficient;
        y = st.tapeLow;
        break;
    case 3:
    {
        // The squared term adds even harmonics but also a constant offset, which the next line's
        // 10 Hz high pass removes.
        const double v = y + 0.18 * y * y;
        const double out = v - st.tubeIn + p.tubePole * st.tubeOut;
        st.tubeIn = v;
        st.tubeOut = out;
        y = out;
        break;
    }
    case 4:
        if (p.newSample || p.holdLength <= 1)
            st.digitalHeld = std::round (std::clamp (y, -1.0, 1.0) * p.bitLevels) / p.bitLevels;
        y = st.digitalHeld;
        break;
    default:
        break;
    }
    return y;
}

// After a mode change the stages the old mode ran keep their memory; the others start at zero.
void prepareNewState (XyFilterUnit::ChannelState& st, const XyFilterUnit::Mode& old, int newColour) noexcept
{
    // Reads the old mode, since that decides which memories are current. Memories of stages it did
    // not run may date from an earlier mode.
    const bool lowOrHigh = old.type == 0 || old.type == 1;
    if (old.poles == 1 && lowOrHigh)
    {
        st.ic1[0] = st.ic2[0] = st.ic1[1] = st.ic2[1] = 0.0;
        st.onePole2 = 0.0;
    }
    else if (old.poles <= 2)
    {
        st.ic1[1] = st.ic2[1] = 0.0;
        st.onePole = st.onePole2 = 0.0;
    }
    else
    {
        st.onePole = 0.0;
        if (!(old.poles == 3 && lowOrHigh))
            st.onePole2 = 0.0;
    }
    if (newColour != old.colour)
        st.tapeLow = st.tubeIn = st.tubeOut = st.digitalHeld = 0.0;
}
} // namespace

// Seeds the 48-bit generator, the mask keeping the state within the range nextRandom works in.
XyFilterUnit::XyFilterUnit() : random ((uint64_t)juce::Random::getSystemRandom().nextInt64() & ((1ull << 48) - 1)) {}

void XyFilterUnit::setSampleRate (double rate) noexcept
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
}

void XyFilterUnit::reset() noexcept
{
    current = Mode();
    previous = Mode();
    for (int c = 0; c < 2; ++c)
        state[c] = outgoing[c] = ChannelState();
    // Negative marks the values as unset, so the next active block starts at its targets instead
    // of gliding to them.
    cutoff = resonance = -1.0;
    crossfadeCounter = 0;
    mix = 0.0f;
    lfoValue = randomStep = 0.0;
    wowPhase[0] = wowPhase[1] = 0.0;
    holdCounter = 0;
}

// Steps a 48-bit linear congruential generator and returns its upper 32 bits as a number from 0 up
// to, but not including, 1.
double XyFilterUnit::nextRandom() noexcept
{
    random = (random * 25214903917ull + 11ull) & ((1ull << 48) - 1);
    return (double)(random >> 16) / 4294967296.0;
}

namespace
{
// Drive, the bit depth and hold of the digital colour, the tape and tube poles.
BlockParams blockParams (const XyFilterSettings& s, double rate) noexcept
{
    // g, G, k and newSample stay zero here; process fills them in for each sample.
    BlockParams p{};
    const double d = unitValue (s.drive);
    p.drive = 1.0 + 7.0 * d;
    // Gives back part of the drive's gain: at full drive 8 the level is about 0.354, so quiet
    // signals rise about 2.8 times.
    p.level = 1.0 / std::sqrt (p.drive);
    // Drive 0 gives 2048 steps per unit and a hold of 1 sample; drive 1 gives 16 steps and a hold
    // of 12.
    p.bitLevels = std::pow (2.0, 11.0 - 7.0 * d);
    p.holdLength = (int)std::lround (11.0 * d) + 1;
    p.tapeCoefficient = 1.0 - std::exp (-twoPi * std::min (0.45 * rate, 11000.0) / rate);
    p.tubePole = 1.0 - twoPi * 10.0 / rate;
    return p;
}

// The LFO's rate: a note value at the tempo when synced.
double lfoRateHz (const XyFilterSettings& s) noexcept
{
    if (s.lfoSync)
    {
        static constexpr double beats[9] = {16, 8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625};
        // Written as a negated test so that NaN also falls back to 120.
        const double tempo = !(s.tempo > 0.0) ? 120.0 : std::clamp (s.tempo, 20.0, 300.0);
        const int index = std::clamp ((int)std::lround (8.0 * unitValue (s.lfoRate)), 0, 8);
        // At 120 BPM a setting of 0.5 picks index 4, one beat, which is 0.5 s or 2 Hz.
        return 1.0 / (60.0 / tempo * beats[index]);
    }
    // Exponential from 0.05 Hz to 20 Hz, with 1 Hz at the middle.
    return 0.05 * std::pow (400.0, unitValue (s.lfoRate));
}
} // namespace

// A new type, poles or colour: the old filter's state goes on in the outgoing one for the fade.
void XyFilterUnit::followMode (const Mode& mode, double rate) noexcept
{
    // Poles of -1 mean that no filter has run yet, so the first mode is taken over without a fade.
    if (current.poles != -1 && !(mode == current))
    {
        for (int c = 0; c < 2; ++c)
        {
            // The copy must come before prepareNewState clears parts of the state. A change during
            // a fade starts a new one from the latest filter.
            outgoing[c] = state[c];
            prepareNewState (state[c], current, mode.colour);
        }
        previous = current;
        crossfadeCounter = crossfadeLength = std::max ((int)std::lround (0.02 * rate), 1);
    }
    current = mode;
}

// One sample's step of the LFO: the factor it moves the cutoff by.
double XyFilterUnit::lfoFactor (int shapeChoice, double lfoHz, double swing, double lfoCoefficient,
                                double rate) noexcept
{
    lfoPhase += lfoHz / rate;
    if (lfoPhase >= 1.0)
    {
        lfoPhase -= std::floor (lfoPhase);
        // One new random step per LFO cycle, in the range -1 to 1.
        randomStep = 2.0 * nextRandom() - 1.0;
    }
    double shape;
    switch (std::clamp (shapeChoice, 0, 3))
    {
    case 1:
        shape = 1.0 - 4.0 * std::abs (lfoPhase - 0.5);
        break;
    case 2:
        shape = lfoPhase < 0.5 ? 1.0 : -1.0;
        break;
    case 3:
        shape = randomStep;
        break;
    default:
        shape = std::sin (twoPi * lfoPhase);
        break;
    }
    // Rounds off the jumps of the square and random shapes, which would otherwise click in the
    // cutoff.
    lfoValue += (shape - lfoValue) * lfoCoefficient;
    // swing counts octaves: at 3 the factor runs from 1/8 to 8.
    return std::pow (2.0, swing * lfoValue);
}

// One sample's step of the tape colour's wow and flutter: the factor they move the cutoff by.
double XyFilterUnit::wowFactor (double rate) noexcept
{
    // Two slow sines, at 0.7 and 6.3 Hz, that together move the cutoff by at most 1.5 percent.
    for (int w = 0; w < 2; ++w)
    {
        wowPhase[w] += (w == 0 ? 0.7 : 6.3) / rate;
        wowPhase[w] -= std::floor (wowPhase[w]);
    }
    return 1.0 + 0.012 * std::sin (twoPi * wowPhase[0]) + 0.003 * std::sin (twoPi * wowPhase[1]);
}

void XyFilterUnit::process (XyFilterUnit& u, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                            const XyFilterSettings& s) noexcept
{
    if (numSamples < 1 || buffer.getNumChannels() < 1)
        return;
    const float m = s.on ? (float)unitValue (s.mix) : 0.0f;
    // Skips the work only once the smoothed mix has died away too, so switching off fades out
    // instead of cutting.
    if (m <= 0.0001f && u.mix <= 0.0001f)
    {
        u.mix = 0.0f;
        return;
    }
    juce::ScopedNoDenormals noDenormals;

    const double rate = u.sampleRate;
    // A setting of 0.5 gives about 632 Hz. The limit of 0.45 times the rate keeps the later tan
    // well away from its pole at half the rate.
    const double fc = std::clamp (20.0 * std::pow (1000.0, unitValue (s.cutoff)), 20.0, 0.45 * rate);
    const double r = unitValue (s.resonance);
    if (u.cutoff < 0.0)
    {
        u.cutoff = fc;
        u.resonance = r;
    }
    const double a = 1.0 - std::exp (-1.0 / (0.012 * rate));

    const Mode mode{std::clamp (s.poles, 1, 4), std::clamp (s.type, 0, 3), std::clamp (s.colour, 0, 4)};
    u.followMode (mode, rate);

    BlockParams p = blockParams (s, rate);
    const double lfoHz = lfoRateHz (s);
    const double swing = s.lfoOn ? 3.0 * unitValue (s.lfoDepth) : 0.0;
    const double lfoCoefficient = 1.0 - std::exp (-1.0 / (0.004 * rate));

    const int channels = std::min (buffer.getNumChannels(), 2);
    const double logTarget = std::log (fc);

    for (int i = 0; i < numSamples; ++i)
    {
        // Glides in the logarithm, so the sweep covers equal ratios in equal times; the time
        // constant is 12 ms.
        u.cutoff = std::exp (std::log (u.cutoff) + (logTarget - std::log (u.cutoff)) * a);
        u.resonance += (r - u.resonance) * a;
        u.mix += (m - u.mix) * 0.002f;

        double f = u.cutoff;
        if (swing > 0.0)
            f *= u.lfoFactor (s.lfoShape, lfoHz, swing, lfoCoefficient, rate);
        if (mode.colour == 2)
            f *= u.wowFactor (rate);

        // Clamped again because the LFO and wow can push the cutoff past the limits.
        f = std::clamp (f, 20.0, 0.45 * rate);
        p.g = std::tan (pi * f / rate);
        p.G = p.g / (1.0 + p.g);
        // Damping falls as resonance rises: 2 at zero, about 0.065 at full.
        p.k = 1.0 / (15.0 * u.resonance * u.resonance + 0.5);

        p.newSample = false;
        if (mode.colour == 4 && ++u.holdCounter >= p.holdLength)
        {
            u.holdCounter = 0;
            p.newSample = true;
        }

        for (int c = 0; c < channels; ++c)
        {
            float* data = buffer.getWritePointer (c, startSample);
            const double x = data[i];
            double y = runFilter (x, mode, u.state[c], p);
            if (u.crossfadeCounter >= 1)
            {
                const double old = runFilter (x, u.previous, u.outgoing[c], p);
                // The first faded sample is entirely the old filter, because the counter still
                // equals the length; the new one's share then grows evenly.
                y = old + (1.0 - (double)u.crossfadeCounter / u.crossfadeLength) * (y - old);
            }
            data[i] = (float)(x + (y - x) * u.mix);
        }
        // Counted down after both channels, so they share the same fade position.
        if (u.crossfadeCounter > 0)
            --u.crossfadeCounter;
    }
}
