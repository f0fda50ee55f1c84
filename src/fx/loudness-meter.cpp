#include "fx/loudness-meter.h"

#include "fx/vector-math.h"

#include <algorithm>
#include <cmath>
#include <iterator>

LoudnessMeter::LoudnessMeter() : store (new float[maxBlocks]()) {}

void LoudnessMeter::prepare (double newRate) noexcept
{
    rate = newRate > 1000.0 ? newRate : 48000.0;
    const double pi = 3.14159265358979323846;
    {
        // Kept below Nyquist so that very low rates still give a stable shelf.
        const double K = std::tan (pi * std::min (1681.974450955533, 0.45 * rate) / rate);
        const double Vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        auto& s = stages[0];
        s.b0 = (Vh + Vb * K / Q + K * K) / a0;
        s.b1 = 2.0 * (K * K - Vh) / a0;
        s.b2 = (Vh - Vb * K / Q + K * K) / a0;
        s.a1 = 2.0 * (K * K - 1.0) / a0;
        s.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan (pi * 38.13547087602444 / rate);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        auto& s = stages[1];
        s.b0 = 1.0;
        s.b1 = -2.0;
        s.b2 = 1.0;
        s.a1 = 2.0 * (K * K - 1.0) / a0;
        s.a2 = (1.0 - K / Q + K * K) / a0;
    }
    samplesPerBlock = std::max (1, (int)std::lround (0.1 * rate));
    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (auto& s : stages)
        s.z1[0] = s.z1[1] = s.z2[0] = s.z2[1] = 0.0;
    blockSum = 0.0;
    blockSamples = 0;
    heard = blockHeard = false;
    heardBlocks.exchange (0);
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    ringIndex = 0;
    sumLR = sumLL = sumRR = 0.0;
    blockCount.exchange (0);
    momentary.exchange (-120.0f);
    shortTerm.exchange (-120.0f);
    peak.exchange (0.0f);
}

double LoudnessMeter::blockAverage (int n) const noexcept
{
    n = std::clamp (n, 1, 30);
    double sum = 0.0;
    for (int i = 1; i <= n; ++i)
        sum += ring[(ringIndex - i + 30) % 30];
    return sum / n;
}

// A 100 ms block is complete: its energy joins the ring and the store, and the readings follow.
void LoudnessMeter::closeBlock() noexcept
{
    const float e = (float)(blockSum / samplesPerBlock);
    ring[ringIndex] = e;
    ringIndex = (ringIndex + 1) % 30;
    const int stored = blockCount.load (std::memory_order_relaxed);
    if (stored < maxBlocks)
    {
        store.get()[stored] = e;
        if (blockHeard)
            heardBlocks.exchange (stored + 1);
        blockCount.exchange (stored + 1);
    }
    blockSum = 0.0;
    blockSamples = 0;
    blockHeard = false;
    momentary.exchange ((float)(10.0 * std::log10 (std::max (blockAverage (4), 1e-12)) - 0.691));
    shortTerm.exchange ((float)(10.0 * std::log10 (std::max (blockAverage (30), 1e-12)) - 0.691));
}

// A silent input then comes out as float zeros, whatever the filters do with what is left: the
// recursion leaves its last bits circling near the smallest doubles instead of reaching zero.
bool LoudnessMeter::filtersAtRest() const noexcept
{
    constexpr double below = 1.0e-46; // under half the smallest float, which rounds to zero
    for (const auto& s : stages)
        for (int ch = 0; ch < 2; ++ch)
            if (!(std::abs (s.z1[ch]) < below && std::abs (s.z2[ch]) < below))
                return false;
    return true;
}

void LoudnessMeter::addBlock (const float* left, const float* right, int count) noexcept
{
    if (resetRequested.exchange (0) != 0)
        reset();
    if (left == nullptr || count < 1)
        return;
    if (right == nullptr)
        right = left;

    float largest = 0.0f;
    double lr = 0, ll = 0, rr = 0;
    int scopePos = scopeWritePos.load (std::memory_order_relaxed);
    auto toScope = [&] (const float* l, const float* r, int n)
    {
        for (int done = 0; done < n;)
        {
            const int run = std::min (n - done, scopeSize - scopePos);
            std::copy (l + done, l + done + run, scopeLeft + scopePos);
            std::copy (r + done, r + done + run, scopeRight + scopePos);
            scopePos = (scopePos + run) & (scopeSize - 1);
            done += run;
        }
    };

    // Until the first sound after a reset no 100 ms block starts: the blocks of a sound start
    // with the (device) block it begins in, as those of a file of it start with the file.
    if (!heard)
    {
        heard = !(vecmath::isSilent (left, count) && vecmath::isSilent (right, count));
        if (!heard)
            toScope (left, right, count);
    }
    const float* l = left;
    const float* r = right;
    const int n = heard ? count : 0;

    if (n > 0 && filtersAtRest() && vecmath::isSilent (l, n) && vecmath::isSilent (r, n))
    {
        // Silence through filters at rest leaves them at rest and adds no energy: only the scope
        // and the 100 ms blocks move on, to the same values the loop below gives them.
        toScope (l, r, n);
        for (int rest = n; rest > 0;)
        {
            const int step = std::min (rest, samplesPerBlock - blockSamples);
            rest -= step;
            blockSamples += step;
            if (blockSamples >= samplesPerBlock)
                closeBlock();
        }
    }
    else if (n > 0)
    {
        auto filter = [] (Stage& s, double x, int ch)
        {
            const double y = s.b0 * x + s.z1[ch];
            s.z1[ch] = s.b1 * x - s.a1 * y + s.z2[ch];
            s.z2[ch] = s.b2 * x - s.a2 * y;
            return y;
        };

        for (int i = 0; i < n; ++i)
        {
            const float L = std::isfinite (l[i]) ? l[i] : 0.0f;
            const float R = std::isfinite (r[i]) ? r[i] : 0.0f;
            scopeLeft[scopePos] = L;
            scopeRight[scopePos] = R;
            scopePos = (scopePos + 1) & (scopeSize - 1);

            const float kL1 = (float)filter (stages[0], L, 0);
            const float kR1 = (float)filter (stages[0], R, 1);
            const float kL = (float)filter (stages[1], kL1, 0);
            const float kR = (float)filter (stages[1], kR1, 1);
            blockSum += (double)kL * kL + (double)kR * kR;
            blockHeard = blockHeard || L != 0.0f || R != 0.0f;

            largest = std::max (largest, std::max (std::abs (L), std::abs (R)));
            lr += (double)L * R;
            ll += (double)L * L;
            rr += (double)R * R;

            if (++blockSamples >= samplesPerBlock)
                closeBlock();
        }
    }
    scopeWritePos.store (scopePos);

    peak.exchange (std::max (peak.load(), largest));

    const double c = std::exp (-count / (0.3 * rate));
    sumLR = c * sumLR + lr;
    sumLL = c * sumLL + ll;
    sumRR = c * sumRR + rr;
    const double g = std::sqrt (sumLL * sumRR);
    correlation.exchange (g > 1e-9 ? (float)std::clamp (sumLR / g, -1.0, 1.0) : 0.0f);
}

float LoudnessMeter::integratedLoudness() const noexcept
{
    const int n = std::min (blockCount.load(), heardBlocks.load());
    if (n < 4)
        return -120.0f;

    const float* e4 = blockEnergies();
    auto loudness = [] (double e) { return -0.691 + 10.0 * std::log10 (std::max (e, 1e-12)); };
    // Each window is four consecutive 100 ms blocks (400 ms, 75 % overlap).
    double absSum = 0.0;
    int absCount = 0;
    for (int w = 0; w + 4 <= n; ++w)
    {
        const double e = (e4[w] + e4[w + 1] + e4[w + 2] + e4[w + 3]) / 4.0;
        if (loudness (e) > -70.0)
        {
            absSum += e;
            ++absCount;
        }
    }
    if (absCount == 0)
        return -120.0f;

    const double relativeGate = loudness (absSum / absCount) - 10.0;
    double sum = 0.0;
    int used = 0;
    for (int w = 0; w + 4 <= n; ++w)
    {
        const double e = (e4[w] + e4[w + 1] + e4[w + 2] + e4[w + 3]) / 4.0;
        const double l = loudness (e);
        if (l > -70.0 && l > relativeGate)
        {
            sum += e;
            ++used;
        }
    }
    return used > 0 ? (float)loudness (sum / used) : -120.0f;
}
