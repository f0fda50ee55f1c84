#include "fx/fx-device.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

float unitValue (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}

struct ReverbType
{
    double size, decay, damping, diffusion, width;
};
constexpr ReverbType reverbTypes[4] = {{0.45, 0.55, 0.8, 0.62, 0.85},
                                       {1.0, 1.25, 0.9, 0.70, 1.0},
                                       {0.7, 1.0, 1.4, 0.78, 1.0},
                                       {0.35, 0.8, 1.2, 0.50, 0.35}};
constexpr double lineBase[8] = {0.0297, 0.0371, 0.0411, 0.0437, 0.0533, 0.0599, 0.0679, 0.0731};
constexpr double diffuserBaseMs[4] = {4.77, 3.59, 12.73, 9.31};
constexpr int reverbRun = 128;
} // namespace

double reverbDecaySeconds (const FxSlotSettings& slot, double rate) noexcept
{
    rate = rate > 1000.0 ? rate : 48000.0;
    const auto& type = reverbTypes[std::clamp (slot.type, 0, 3)];
    const double S = (1.1 * unitValue (slot.a) + 0.55) * type.size;
    const double t60 = std::pow (60.0, (double)unitValue (slot.decay)) * 0.25 * type.decay;
    double fc = 1200.0 * std::pow (15.0, (double)unitValue (slot.b)) * type.damping;
    fc = fc < 800.0 ? 800.0 : std::min (fc, 0.45 * rate);
    const double d = std::exp (-twoPi * fc / rate);
    const double c = std::exp (-twoPi * 20.0 * std::pow (40.0, (double)unitValue (slot.lowCut)) / rate);

    // The lines as processReverb sizes them; a path through the network meets the damping once
    // per line it passes, on average once per mean line length.
    const double N = std::ceil (rate * 0.16) + 8.0, D = rate * 0.0012 * unitValue (slot.movement);
    double meanLength = 0.0;
    for (double base : lineBase)
        meanLength += std::clamp (rate * base * S, 8.0, N - D - 4.0) / 8.0;
    const double passesPerSecond = rate / meanLength;

    // The energy decay curve of the tail, band by band: each band starts with the output low
    // cut's share and decays at its own rate; the curve is their backward integral.
    constexpr int bands = 256;
    double start[bands], rateOf[bands];
    const double dcDecay = std::log (1.0e6) / t60; // energy, nepers per second
    for (int k = 0; k < bands; ++k)
    {
        const double w = juce::MathConstants<double>::pi * (k + 0.5) / bands;
        const double cw = std::cos (w);
        const double damping = (1.0 - d) * (1.0 - d) / (1.0 - 2.0 * d * cw + d * d);
        const double lowCut = c * c * (2.0 - 2.0 * cw) / (1.0 - 2.0 * c * cw + c * c);
        rateOf[k] = dcDecay - passesPerSecond * std::log (std::max (damping, 1.0e-12));
        start[k] = lowCut / rateOf[k];
    }
    auto level = [&] (double t)
    {
        double e = 0.0;
        for (int k = 0; k < bands; ++k)
            e += start[k] * std::exp (-rateOf[k] * t);
        return e;
    };
    const double whole = level (0.0);
    if (!(whole > 0.0))
        return t60;
    auto timeAt = [&] (double db)
    {
        double lo = 0.0, hi = 10.0 * t60;
        for (int i = 0; i < 60; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (10.0 * std::log10 (level (mid) / whole) > db ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    };
    // The least-squares line through the curve from -5 to -35 dB.
    const double from = timeAt (-5.0), to = timeAt (-35.0);
    constexpr int points = 32;
    double st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (int i = 0; i < points; ++i)
    {
        const double t = from + (to - from) * i / (points - 1);
        const double l = 10.0 * std::log10 (level (t) / whole);
        st += t;
        sl += l;
        stt += t * t;
        stl += t * l;
    }
    const double slope = (points * stl - st * sl) / (points * stt - st * st);
    // The diffusers and the lines' first passes hold the onset back: measured tails run about
    // 4 % longer than the bands' decay alone.
    return 1.04 * (slope < 0.0 ? -60.0 / slope : t60);
}

void ReverbState::prepare (double rate)
{
    sampleRate = rate > 1000.0 ? rate : 48000.0;
    for (auto& p : preDelay)
        p.assign ((size_t)std::ceil (sampleRate * 0.26) + 4, 0.0f);
    for (auto& l : lines)
        l.assign ((size_t)std::ceil (sampleRate * 0.16) + 8, 0.0f);
    for (auto& d : diffusers)
        d.buffer.assign ((size_t)std::ceil (sampleRate * 0.03) + 4, 0.0f);
    for (auto& d : dispersion)
        d.buffer.assign ((size_t)std::ceil (sampleRate * 0.004) + 4, 0.0f);
    reset();
}

void ReverbState::reset() noexcept
{
    for (auto& p : preDelay)
        std::fill (p.begin(), p.end(), 0.0f);
    for (auto& l : lines)
        std::fill (l.begin(), l.end(), 0.0f);
    for (auto* group : {&diffusers[0], &dispersion[0]})
    {
        const int count = group == &diffusers[0] ? 8 : 16;
        for (int i = 0; i < count; ++i)
        {
            std::fill (group[i].buffer.begin(), group[i].buffer.end(), 0.0f);
            group[i].pos = 0;
        }
    }
    preDelayPos = linePos = 0;
    std::fill (std::begin (damping), std::end (damping), 0.0f);
    lowCut[0] = lowCut[1] = 0.0f;
    modPhase = 0.0;
    modSin = 0.0;
    modCos = 1.0;
}

namespace
{
// What one block of the reverb runs with, from its settings.
struct ReverbBlock
{
    int N = 0, preLen = 0, P = 0, runLength = 1;
    bool spring = false;
    double D = 0.0, phaseStep = 0.0;
    double L[8];
    float g[8];
    int dl[4];
    float diffusion = 0.0f, d = 0.0f, c = 0.0f, W = 0.0f, wet = 0.0f, dry = 0.0f;
    // The even lines' modulation sin (2 pi (0.13 k + phase)), from the phase's sine and cosine
    // by angle addition; those turn by the step each sample and are set exactly at every wrap,
    // so block sizes do not change the result.
    double offsetSin[4], offsetCos[4];
    double stepSin = 0.0, stepCos = 1.0;
};

ReverbBlock reverbBlock (const ReverbState& r, const FxSettings& s) noexcept
{
    ReverbBlock b;
    b.N = (int)r.lines[0].size();
    const double rate = r.sampleRate;
    const auto& type = reverbTypes[std::clamp (s.type, 0, 3)];
    b.spring = std::clamp (s.type, 0, 3) == 3;
    const auto& slot = s.reverb;

    const double S = (1.1 * unitValue (s.a) + 0.55) * type.size;
    const double t60 = std::pow (60.0, (double)unitValue (slot.decay)) * 0.25 * type.decay;
    double fc = 1200.0 * std::pow (15.0, (double)unitValue (s.b)) * type.damping;
    fc = fc < 800.0 ? 800.0 : std::min (fc, 0.45 * rate);
    b.d = (float)std::exp (-twoPi * fc / rate);
    b.c = (float)std::exp (-twoPi * 20.0 * std::pow (40.0, (double)unitValue (slot.lowCut)) / rate);
    b.W = (float)(unitValue (slot.width) * type.width);
    const float mix = unitValue (s.mix);
    b.wet = 0.9f * mix;
    b.dry = 1.0f - 0.5f * mix;
    b.preLen = (int)r.preDelay[0].size();
    const float pd = unitValue (slot.preDelay);
    b.P = std::clamp ((int)(pd * pd * 0.25 * rate), 0, b.preLen - 2);
    const float movement = unitValue (slot.movement);
    b.D = rate * 0.0012 * movement;
    b.phaseStep = (0.6 * movement + 0.25) / rate;

    for (int k = 0; k < 8; ++k)
    {
        const double len = rate * lineBase[k] * S;
        b.L[k] = len < 8.0 ? 8.0 : std::min (len, b.N - b.D - 4.0);
        b.g[k] = (float)std::pow (10.0, -3.0 * b.L[k] / (rate * t60));
    }
    for (int k = 0; k < 4; ++k)
        b.dl[k] = std::max (2, (int)(diffuserBaseMs[k] * 0.001 * rate * (0.6 + 0.4 * S)));
    b.diffusion = (float)type.diffusion;

    for (int m = 0; m < 4; ++m)
    {
        b.offsetSin[m] = std::sin (twoPi * 0.13 * (2 * m));
        b.offsetCos[m] = std::cos (twoPi * 0.13 * (2 * m));
    }
    b.stepSin = std::sin (twoPi * b.phaseStep);
    b.stepCos = std::cos (twoPi * b.phaseStep);

    // In runs shorter than every line's and diffuser's delay, so each stage reads only what
    // earlier runs wrote: then each stage runs over the whole run as one loop (the diffusers,
    // the line reads and writes vectorise; the damping runs the eight lines side by side).
    // Every sample meets the same arithmetic in the same order, so the run length does not
    // change the result.
    double shortestLine = b.L[0] - b.D;
    for (int k = 1; k < 8; ++k)
        shortestLine = std::min (shortestLine, b.L[k] - ((k & 1) == 0 ? b.D : 0.0));
    const auto& dl = b.dl;
    int runLength = std::min ((int)shortestLine - 2, std::min (dl[0], std::min (dl[1], std::min (dl[2], dl[3]))));
    b.runLength = std::clamp (runLength, 1, reverbRun);
    return b;
}

// A run's input: through the pre-delay, the Spring's dispersion and the diffusers.
void reverbInput (ReverbState& r, const ReverbBlock& b, const float* outL, const float* outR, int m, float* inL,
                  float* inR) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        r.preDelay[0][(size_t)r.preDelayPos] = outL[i];
        r.preDelay[1][(size_t)r.preDelayPos] = outR[i];
        int readPos = r.preDelayPos - b.P;
        if (readPos < 0)
            readPos += b.preLen;
        inL[i] = r.preDelay[0][(size_t)readPos];
        inR[i] = r.preDelay[1][(size_t)readPos];
        if (++r.preDelayPos >= b.preLen)
            r.preDelayPos = 0;
    }

    if (b.spring)
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < 8; ++k)
            {
                inL[i] = r.dispersion[k].process (inL[i], 3 + k, 0.62f);
                inR[i] = r.dispersion[8 + k].process (inR[i], 4 + k, 0.62f);
            }
    for (int k = 0; k < 4; ++k)
    {
        r.diffusers[k].processRun (inL, m, b.dl[k], b.diffusion);
        r.diffusers[4 + k].processRun (inR, m, b.dl[k] + 7, b.diffusion);
    }
}

// The line reads of a run: the even lines' delays swing with the modulation.
void reverbReadLines (ReverbState& r, const ReverbBlock& b, int m, float (&y)[reverbRun][8]) noexcept
{
    const int N = b.N;
    const auto& L = b.L;
    int lineStart = r.linePos;
    const auto readPosition = [&] (int i, double delay)
    {
        int writePos = lineStart + i;
        if (writePos >= N)
            writePos -= N;
        double pos = writePos - delay;
        if (pos < 0.0)
            pos += N;
        return pos;
    };

    // The odd lines do not swing. Over a run where the write position does not wrap and
    // a line's read positions stay on one side of its wrap and within one binade, each
    // sample's position is the first one plus its index exactly, so the fraction is the
    // same throughout and the reads step by one: they run as plain loops, with the
    // arithmetic the sample-by-sample reads do.
    bool steady[8]{};
    int steadyFirst[8]{};
    float steadyFrac[8]{};
    if (lineStart + m <= N)
        for (int k = 1; k < 8; k += 2)
        {
            const double r0 = lineStart - L[k], r1 = lineStart + m - 1 - L[k];
            const double p0 = readPosition (0, L[k]), p1 = readPosition (m - 1, L[k]);
            if ((r0 < 0.0) == (r1 < 0.0) && r0 != 0.0 && r1 != 0.0 && std::ilogb (r0) == std::ilogb (r1) && p0 > 0.0 &&
                std::ilogb (p0) == std::ilogb (p1) && (int)p1 + 1 < N)
            {
                steady[k] = true;
                steadyFirst[k] = (int)p0;
                steadyFrac[k] = (float)(p0 - (int)p0);
            }
        }

    for (int i = 0; i < m; ++i)
    {
        r.modPhase += b.phaseStep;
        if (r.modPhase >= 1.0)
        {
            r.modPhase -= 1.0;
            r.modSin = std::sin (twoPi * r.modPhase);
            r.modCos = std::cos (twoPi * r.modPhase);
        }
        else
        {
            const double turnedSin = r.modSin * b.stepCos + r.modCos * b.stepSin;
            r.modCos = r.modCos * b.stepCos - r.modSin * b.stepSin;
            r.modSin = turnedSin;
        }
        const double phaseSin = r.modSin, phaseCos = r.modCos;
        for (int k = 0; k < 8; ++k)
        {
            if (steady[k])
                continue;
            double delay = L[k];
            if ((k & 1) == 0)
                delay += b.D * (b.offsetSin[k / 2] * phaseCos + b.offsetCos[k / 2] * phaseSin);
            const double pos = readPosition (i, delay);
            const int i0 = std::min ((int)pos, N - 1);
            const int i1 = i0 + 1 >= N ? 0 : i0 + 1;
            const float frac = (float)(pos - (int)pos);
            const float* line = r.lines[k].data();
            y[i][k] = line[i0] + (line[i1] - line[i0]) * frac;
        }
    }
    for (int k = 1; k < 8; k += 2)
        if (steady[k])
        {
            const float* line = r.lines[k].data() + steadyFirst[k];
            const float frac = steadyFrac[k];
            for (int i = 0; i < m; ++i)
                y[i][k] = line[i] + (line[i + 1] - line[i]) * frac;
        }
}

// The damping filters, the eight lines in one vector, and the feedback writes at the sample's
// write position (no read of this run reaches it, as the run is shorter than every line).
void reverbFeedLines (ReverbState& r, const ReverbBlock& b, int m, float (&y)[reverbRun][8], const float* inL,
                      const float* inR) noexcept
{
    const int N = b.N;
    const int lineStart = r.linePos;
    float damp[8];
    for (int k = 0; k < 8; ++k)
        damp[k] = r.damping[k];
    float* lineData[8];
    for (int k = 0; k < 8; ++k)
        lineData[k] = r.lines[k].data();
    for (int i = 0; i < m; ++i)
    {
        for (int k = 0; k < 8; ++k)
        {
            damp[k] = y[i][k] + (damp[k] - y[i][k]) * b.d;
            y[i][k] = damp[k] * b.g[k];
        }
        float sum = 0.0f;
        for (int k = 0; k < 8; ++k)
            sum += y[i][k];
        const float s4 = sum * 0.25f;
        const float feed[2] = {0.35f * inL[i], 0.35f * inR[i]};
        const int at = lineStart + i >= N ? lineStart + i - N : lineStart + i;
        for (int k = 0; k < 8; ++k)
            lineData[k][at] = y[i][k] - s4 + feed[k & 1];
    }
    for (int k = 0; k < 8; ++k)
        r.damping[k] = damp[k];
    r.linePos = lineStart + m >= N ? lineStart + m - N : lineStart + m;
}

// The lines' taps summed to two, through the low cut, widened and mixed with the dry sound.
void reverbOutput (ReverbState& r, const ReverbBlock& b, int m, const float (&y)[reverbRun][8], bool stereo,
                   float* outL, float* outR) noexcept
{
    float low0 = r.lowCut[0], low1 = r.lowCut[1];
    for (int i = 0; i < m; ++i)
    {
        const float* o = y[i];
        float tl = o[0] - o[2] + o[4] - o[6];
        float tr = o[1] - o[3] + o[5] - o[7];
        low0 = tl + (low0 - tl) * b.c;
        tl -= low0;
        low1 = tr + (low1 - tr) * b.c;
        tr -= low1;

        const float mid = (tl + tr) * 0.5f;
        const float side = (tl - tr) * 0.5f * b.W;
        if (stereo)
        {
            outL[i] = (mid + side) * b.wet + b.dry * outL[i];
            outR[i] = (mid - side) * b.wet + b.dry * outR[i];
        }
        else
            outL[i] = mid * b.wet + b.dry * outL[i];
    }
    r.lowCut[0] = low0;
    r.lowCut[1] = low1;
}
} // namespace

void FxUnit::processReverb (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s) noexcept
{
    auto& r = reverb;
    if (r.lines[0].empty())
        return;
    const auto b = reverbBlock (r, s);
    const bool stereo = buffer.getNumChannels() > 1;
    float* left = buffer.getWritePointer (0, start);
    float* right = stereo ? buffer.getWritePointer (1, start) : nullptr;

    float inL[reverbRun], inR[reverbRun];
    float y[reverbRun][8];
    for (int done = 0; done < n; done += b.runLength)
    {
        const int m = std::min (b.runLength, n - done);
        float* outL = left + done;
        float* outR = stereo ? right + done : outL;
        reverbInput (r, b, outL, outR, m, inL, inR);
        reverbReadLines (r, b, m, y);
        reverbFeedLines (r, b, m, y, inL, inR);
        reverbOutput (r, b, m, y, stereo, outL, outR);
    }
}
