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

void FxUnit::processReverb (juce::AudioBuffer<float>& buffer, int start, int n, const FxSettings& s) noexcept
{
    auto& r = reverb;
    const int N = (int)r.lines[0].size();
    if (N == 0)
        return;

    const double rate = r.sampleRate;
    const auto& type = reverbTypes[std::clamp (s.type, 0, 3)];
    const bool spring = std::clamp (s.type, 0, 3) == 3;
    const auto& slot = s.reverb;

    const double S = (1.1 * unitValue (s.a) + 0.55) * type.size;
    const double t60 = std::pow (60.0, (double)unitValue (slot.decay)) * 0.25 * type.decay;
    double fc = 1200.0 * std::pow (15.0, (double)unitValue (s.b)) * type.damping;
    fc = fc < 800.0 ? 800.0 : std::min (fc, 0.45 * rate);
    const float d = (float)std::exp (-twoPi * fc / rate);
    const float c = (float)std::exp (-twoPi * 20.0 * std::pow (40.0, (double)unitValue (slot.lowCut)) / rate);
    const float W = (float)(unitValue (slot.width) * type.width);
    const float mix = unitValue (s.mix);
    const float wet = 0.9f * mix, dry = 1.0f - 0.5f * mix;
    const int preLen = (int)r.preDelay[0].size();
    const float pd = unitValue (slot.preDelay);
    const int P = std::clamp ((int)(pd * pd * 0.25 * rate), 0, preLen - 2);
    const float movement = unitValue (slot.movement);
    const double D = rate * 0.0012 * movement;
    const double phaseStep = (0.6 * movement + 0.25) / rate;

    double L[8];
    float g[8];
    for (int k = 0; k < 8; ++k)
    {
        const double len = rate * lineBase[k] * S;
        L[k] = len < 8.0 ? 8.0 : std::min (len, N - D - 4.0);
        g[k] = (float)std::pow (10.0, -3.0 * L[k] / (rate * t60));
    }
    int dl[4];
    for (int k = 0; k < 4; ++k)
        dl[k] = std::max (2, (int)(diffuserBaseMs[k] * 0.001 * rate * (0.6 + 0.4 * S)));
    const float diffusion = (float)type.diffusion;

    // The even lines' modulation sin (2 pi (0.13 k + phase)), from the phase's sine and cosine
    // by angle addition; those turn by the step each sample and are set exactly at every wrap,
    // so block sizes do not change the result.
    double offsetSin[4], offsetCos[4];
    for (int m = 0; m < 4; ++m)
    {
        offsetSin[m] = std::sin (twoPi * 0.13 * (2 * m));
        offsetCos[m] = std::cos (twoPi * 0.13 * (2 * m));
    }
    const double stepSin = std::sin (twoPi * phaseStep), stepCos = std::cos (twoPi * phaseStep);

    const bool stereo = buffer.getNumChannels() > 1;
    float* left = buffer.getWritePointer (0, start);
    float* right = stereo ? buffer.getWritePointer (1, start) : nullptr;

    // In runs shorter than every line's and diffuser's delay, so each stage reads only what
    // earlier runs wrote: then each stage runs over the whole run as one loop (the diffusers,
    // the line reads and writes vectorise; the damping runs the eight lines side by side).
    // Every sample meets the same arithmetic in the same order, so the run length does not
    // change the result.
    double shortestLine = L[0] - D;
    for (int k = 1; k < 8; ++k)
        shortestLine = std::min (shortestLine, L[k] - ((k & 1) == 0 ? D : 0.0));
    int runLength = std::min ((int)shortestLine - 2, std::min (dl[0], std::min (dl[1], std::min (dl[2], dl[3]))));
    runLength = std::clamp (runLength, 1, reverbRun);

    float inL[reverbRun], inR[reverbRun];
    float y[reverbRun][8];

    for (int done = 0; done < n; done += runLength)
    {
        const int m = std::min (runLength, n - done);
        float* outL = left + done;
        float* outR = stereo ? right + done : outL;

        for (int i = 0; i < m; ++i)
        {
            r.preDelay[0][(size_t)r.preDelayPos] = outL[i];
            r.preDelay[1][(size_t)r.preDelayPos] = outR[i];
            int readPos = r.preDelayPos - P;
            if (readPos < 0)
                readPos += preLen;
            inL[i] = r.preDelay[0][(size_t)readPos];
            inR[i] = r.preDelay[1][(size_t)readPos];
            if (++r.preDelayPos >= preLen)
                r.preDelayPos = 0;
        }

        if (spring)
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < 8; ++k)
                {
                    inL[i] = r.dispersion[k].process (inL[i], 3 + k, 0.62f);
                    inR[i] = r.dispersion[8 + k].process (inR[i], 4 + k, 0.62f);
                }
        for (int k = 0; k < 4; ++k)
        {
            r.diffusers[k].processRun (inL, m, dl[k], diffusion);
            r.diffusers[4 + k].processRun (inR, m, dl[k] + 7, diffusion);
        }

        // The line reads: the even lines' delays swing with the modulation.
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
                if ((r0 < 0.0) == (r1 < 0.0) && r0 != 0.0 && r1 != 0.0 && std::ilogb (r0) == std::ilogb (r1) &&
                    p0 > 0.0 && std::ilogb (p0) == std::ilogb (p1) && (int)p1 + 1 < N)
                {
                    steady[k] = true;
                    steadyFirst[k] = (int)p0;
                    steadyFrac[k] = (float)(p0 - (int)p0);
                }
            }

        for (int i = 0; i < m; ++i)
        {
            r.modPhase += phaseStep;
            if (r.modPhase >= 1.0)
            {
                r.modPhase -= 1.0;
                r.modSin = std::sin (twoPi * r.modPhase);
                r.modCos = std::cos (twoPi * r.modPhase);
            }
            else
            {
                const double turnedSin = r.modSin * stepCos + r.modCos * stepSin;
                r.modCos = r.modCos * stepCos - r.modSin * stepSin;
                r.modSin = turnedSin;
            }
            const double phaseSin = r.modSin, phaseCos = r.modCos;
            for (int k = 0; k < 8; ++k)
            {
                if (steady[k])
                    continue;
                double delay = L[k];
                if ((k & 1) == 0)
                    delay += D * (offsetSin[k / 2] * phaseCos + offsetCos[k / 2] * phaseSin);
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

        // The damping filters, the eight lines in one vector, and the feedback writes at the
        // sample's write position (no read of this run reaches it, as the run is shorter than
        // every line).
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
                damp[k] = y[i][k] + (damp[k] - y[i][k]) * d;
                y[i][k] = damp[k] * g[k];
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

        float low0 = r.lowCut[0], low1 = r.lowCut[1];
        for (int i = 0; i < m; ++i)
        {
            const float* o = y[i];
            float tl = o[0] - o[2] + o[4] - o[6];
            float tr = o[1] - o[3] + o[5] - o[7];
            low0 = tl + (low0 - tl) * c;
            tl -= low0;
            low1 = tr + (low1 - tr) * c;
            tr -= low1;

            const float mid = (tl + tr) * 0.5f;
            const float side = (tl - tr) * 0.5f * W;
            if (stereo)
            {
                outL[i] = (mid + side) * wet + dry * outL[i];
                outR[i] = (mid - side) * wet + dry * outR[i];
            }
            else
                outL[i] = mid * wet + dry * outL[i];
        }
        r.lowCut[0] = low0;
        r.lowCut[1] = low1;
    }
}
