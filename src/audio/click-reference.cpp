#include "audio/click-reference.h"

#include <algorithm>
#include <cmath>

ClickReference::ClickReference() : ring (static_cast<float*> (ringMemory.get())) {}

void ClickReference::arm() noexcept
{
    generation.fetch_add (1);
}

ClickReference& ClickReference::shared()
{
    static ClickReference instance;
    return instance;
}

namespace
{
constexpr int64_t ringSize = ClickReference::ringSize;
// The metronome may write up to a block past the `written` a reader loaded: samples this close
// to being overwritten are not read.
constexpr int64_t overwriteMargin = 16384;
constexpr int releasePiece = 4096;
constexpr int64_t edge = 4; // samples taken out beyond a click's window

int64_t nearest (double v) noexcept
{
    return (int64_t)std::llround (v);
}
} // namespace

ClickRemover::ClickRemover (ClickReference& ref, Release releaseTo)
    : source (ref), reference (&ref), release (std::move (releaseTo)), leftRing ((size_t)ringSize, 0.0f),
      rightRing ((size_t)ringSize, 0.0f), outLeft ((size_t)releasePiece), outRight ((size_t)releasePiece),
      leftHigh ((size_t)ringSize, 0.0f), rightHigh ((size_t)ringSize, 0.0f), referenceHigh (16384 + 8192, 0.0f)
{
    source.arm();
}

void ClickRemover::process (const float* left, const float* right, int frames, double sampleRate)
{
    if (left == nullptr || frames <= 0)
        return;
    const double refRate = source.rate.load();
    if (!synced)
    {
        synced = refRate > 0.0 && source.ackGeneration.load() == source.generation.load();
        if (!synced)
        {
            release (left, right != nullptr ? right : left, frames);
            return;
        }
        if (std::abs (refRate - sampleRate) > 1.0)
            startConverting (refRate, sampleRate);
        else
            convertedFrom = refRate;
        origin = captured = released = nearest ((double)source.generationStart.load() * ratio);
        // A click that ended shortly before can still come back in this capture (the device's
        // delay): it is looked for and taken out as any other.
        const int64_t reach = nearest (sampleRate * 0.25);
        confirmedTo = scanFrom = std::max<int64_t> (0, origin - reach);
        const int32_t serial = source.clickSerial.load();
        const bool clickIsOld = (double)source.clickEnd.load() * ratio < (double)(origin - reach);
        lastClick = clickIsOld ? serial : serial - 1;
        mirroredSerial = lastClick;
    }
    // A metronome whose rate moved during the take no longer matches the reference's timing.
    if (refRate > 0.0 && std::abs (refRate - convertedFrom) > 1.0)
        disabled = true;
    if (atCaptureRate != nullptr && !disabled)
        convertReference();
    mono = right == nullptr;
    if (designedFor != sampleRate && sampleRate > 1000.0)
    {
        // Butterworth sections of the second order at 600 Hz, in a chain.
        const double w = std::tan (3.14159265358979323846 * 600.0 / sampleRate), q = 0.7071067811865476;
        const double a0 = 1.0 + w / q + w * w;
        design.b0 = 1.0 / a0;
        design.b1 = -2.0 / a0;
        design.b2 = 1.0 / a0;
        design.a1 = 2.0 * (w * w - 1.0) / a0;
        design.a2 = (1.0 - w / q + w * w) / a0;
        for (auto* chain : {&leftFilter, &rightFilter})
            std::fill (std::begin (chain->sections), std::end (chain->sections), design);
        designedFor = sampleRate;
    }

    // Blocks longer than a release piece go in as pieces, each released before the next.
    for (int done = 0; done < frames;)
    {
        const int piece = std::min (frames - done, releasePiece);
        append (left + done, right != nullptr ? right + done : nullptr, piece);
        done += piece;
        searchForClick (sampleRate);

        const int64_t written = reference->written.load();
        int64_t limit = captured;
        if (!disabled && !locked && reference->sounding.load())
            limit = std::max (released, captured - nearest (sampleRate * 0.95));
        else if (locked && !disabled)
        {
            // Up to what the reference covers, and well short of a click not yet found where the
            // lock puts it: a device that drops what it holds (an underrun) brings the click
            // that much sooner, and it must still be here when the lock is found again.
            double upTo = std::floor ((double)written - 1.0 - lag);
            const int64_t next = nextUnconfirmedClick (written);
            if (next >= 0)
                upTo = std::min (upTo, (double)next - lag - 1.0 - (double)nearest (sampleRate * 0.1));
            limit = std::clamp ((int64_t)upTo, released, captured);
        }
        // Never hold back more than half the ring (a reference that stopped moving).
        limit = std::max (limit, captured - ringSize / 2);
        releaseUpTo (limit, written);
    }
}

namespace
{
constexpr int kernelSteps = 256;
constexpr int kernelTaps = 32; // zero crossings either side at the passband's edge
} // namespace

void ClickRemover::startConverting (double fromRate, double toRate)
{
    ratio = toRate / fromRate;
    convertedFrom = fromRate;
    atCaptureRate = std::make_unique<ClickReference>();
    atCaptureRate->rate.store (toRate);
    reference = atCaptureRate.get();
    // A Blackman-windowed sinc cut a little under the lower of the two Nyquist rates, in source
    // samples.
    const double cutoff = 0.95 * std::min (1.0, ratio);
    kernelReach = (int)std::ceil (kernelTaps / cutoff);
    kernel.assign ((size_t)(kernelReach * kernelSteps + 2), 0.0f);
    for (size_t i = 0; i < kernel.size(); ++i)
    {
        const double x = (double)i / kernelSteps;
        if (x >= kernelReach)
            break;
        const double pi = 3.14159265358979323846, a = pi * cutoff * x;
        const double sinc = x == 0.0 ? 1.0 : std::sin (a) / a;
        const double w = 0.42 + 0.5 * std::cos (pi * x / kernelReach) + 0.08 * std::cos (2.0 * pi * x / kernelReach);
        kernel[i] = (float)(cutoff * sinc * w);
    }
    const int64_t start = std::max<int64_t> (0, source.generationStart.load() - nearest (fromRate * 0.5));
    convertedTo = (int64_t)std::ceil ((double)start * ratio);
    atCaptureRate->written.store (convertedTo);
}

void ClickRemover::convertReference() noexcept
{
    auto& to = *atCaptureRate;
    const int64_t written = source.written.load();
    const float* in = source.ring;
    float* out = to.ring;
    // Destination sample d sits at source position d / ratio and needs the source kernelReach
    // either side of it; a capture that fell behind the source's ring starts again where it is.
    const int64_t oldest = written - ringSize + overwriteMargin + kernelReach;
    int64_t d = std::max (convertedTo, (int64_t)std::ceil ((double)std::max<int64_t> (0, oldest) * ratio));
    const auto end = (int64_t)std::floor ((double)(written - kernelReach - 1) * ratio);
    for (; d < end; ++d)
    {
        const double p = (double)d / ratio;
        const auto centre = (int64_t)std::floor (p);
        double sum = 0.0;
        for (int64_t k = std::max<int64_t> (0, centre - kernelReach + 1); k <= centre + kernelReach; ++k)
        {
            const double x = std::abs ((double)k - p) * kernelSteps;
            const auto i = (size_t)x;
            if (i + 1 >= kernel.size())
                continue;
            const double t = x - (double)i;
            sum += in[(size_t)(k % ringSize)] * (kernel[i] + (kernel[i + 1] - kernel[i]) * t);
        }
        out[(size_t)(d % ringSize)] = (float)sum;
    }
    convertedTo = std::max (convertedTo, d);
    to.written.store (convertedTo);
    to.sounding.store (source.sounding.load());
    // A click is told once it is converted with the kernel's tail after it: its window then holds
    // the ringing either side.
    const int32_t serial = source.clickSerial.load();
    if (serial != mirroredSerial)
    {
        const int64_t tail = (int64_t)std::ceil (kernelReach * ratio);
        const auto clickEnd = (int64_t)std::ceil ((double)source.clickEnd.load() * ratio) + tail;
        if (clickEnd <= convertedTo)
        {
            to.clickLength.store ((int32_t)std::ceil (source.clickLength.load() * ratio) + 2 * (int32_t)tail);
            to.clickEnd.store (clickEnd);
            to.clickSerial.store (serial);
            mirroredSerial = serial;
        }
    }
}

void ClickRemover::finish()
{
    // The clicks not yet looked for, because the capture ended before it reached as far as one
    // may have come late, are looked for in what it holds: the last one may have come just
    // before the end.
    if (locked && !disabled && designedFor > 0.0)
    {
        if (atCaptureRate != nullptr)
            convertReference();
        takeNewClick();
        while (!pendingClicks.empty() && locked && !disabled)
        {
            const auto [end, length] = pendingClicks.front();
            if ((double)end - lag + 8.0 > (double)captured)
                break;
            pendingClicks.pop_front();
            searchClick (end, length, designedFor);
        }
    }
    releaseUpTo (captured, reference->written.load());
}

float ClickRemover::HighPass::run (float x) noexcept
{
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return (float)y;
}

float ClickRemover::HighPassChain::run (float x) noexcept
{
    for (auto& section : sections)
        x = section.run (x);
    return x;
}

void ClickRemover::append (const float* left, const float* right, int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        const auto at = (size_t)((captured + i) % ringSize);
        leftRing[at] = left[i];
        rightRing[at] = right != nullptr ? right[i] : left[i];
        leftHigh[at] = leftFilter.run (leftRing[at]);
        rightHigh[at] = rightFilter.run (rightRing[at]);
    }
    captured += frames;
}

int64_t ClickRemover::nextUnconfirmedClick (int64_t written) noexcept
{
    if (nextClick >= 0)
        return nextClick;
    const float* ref = reference->ring;
    for (int64_t i = std::max ({scanFrom, confirmedTo, written - ringSize + overwriteMargin}); i < written; ++i)
        if (ref[(size_t)(i % ringSize)] != 0.0f)
        {
            nextClick = std::max<int64_t> (confirmedTo, i - 1); // a click's first sample is a zero
            return nextClick;
        }
    scanFrom = written;
    return -1;
}

void ClickRemover::takeNewClick() noexcept
{
    const int32_t serial = reference->clickSerial.load();
    if (serial != 0 && serial != lastClick)
    {
        lastClick = serial;
        const int32_t length = reference->clickLength.load();
        const int64_t end = reference->clickEnd.load();
        if (length >= 16 && end >= length && (pendingClicks.empty() || pendingClicks.back().first < end))
            pendingClicks.emplace_back (end, length);
    }
}

void ClickRemover::searchForClick (double sampleRate) noexcept
{
    // Each click the reference tells of waits its turn: a capture that must reach far (a click
    // that may come late) may be looked at after the next click was made.
    takeNewClick();
    while (!pendingClicks.empty() && !disabled)
    {
        const auto [end, length] = pendingClicks.front();
        // Locked, the capture must reach as far as the click may have come late.
        const int64_t reach =
            locked ? std::max (nearest (sampleRate * 0.2), (int64_t)laterReach (sampleRate) - nearest (lag) + 16)
                   : nearest (sampleRate * 0.2);
        if (captured < end + reach)
            return;
        pendingClicks.pop_front();
        searchClick (end, length, sampleRate);
    }
}

void ClickRemover::searchClick (int64_t end, int length, double sampleRate) noexcept
{
    // The click ended inside the block that ends at `end`: its window is the click itself, found
    // by its last sound, so that it holds the onset that tells one period of it from the next.
    int64_t start = end - length;
    {
        const float* ref = reference->ring;
        const int64_t written = reference->written.load();
        for (int64_t i = end - 1; i >= std::max<int64_t> (end - length - 8192, written - ringSize + overwriteMargin);
             --i)
            if (ref[(size_t)(i % ringSize)] != 0.0f)
            {
                start = std::max<int64_t> (0, i + 1 - length);
                break;
            }
    }
    remember (start);

    if (!locked)
    {
        acquire (start, length, sampleRate);
        return;
    }
    // Locked: the click must be where the lock puts it (or a sample or two away, as the devices
    // drift), at about the lock's level. A click that is not there means the delay moved: the
    // lock is looked for again, holding the capture back meanwhile. A best match at the edge of
    // the samples tried is a click a few samples further off (the delay moved by that much): it
    // matches there at nearly its level, and taken out there would stay a third of itself.
    const auto here = findClickLag (&start, 1, length, (int)nearest (lag) - 3, (int)nearest (lag) + 3, 1);
    if (here.correlation >= 0.05f && std::abs (here.lag - (double)nearest (lag)) < 2.5 &&
        here.gainLeft >= 0.75f * gainLeft && here.gainLeft <= 1.33f * gainLeft)
    {
        const auto pooled = findClickLag (recentStarts, recentCount, length, (int)nearest (here.lag) - 1,
                                          (int)nearest (here.lag) + 1, 1);
        const auto& found = pooled.gainLeft > 0.03f ? pooled : here;
        take (found);
        place (start, length, found);
        // The clicks still held back at this delay take the lag and gains of more clicks pooled.
        for (auto& held : placements)
            if (std::abs (held.lag - found.lag) < 1.5)
            {
                held.lag = found.lag;
                held.left = found.gainLeft;
                held.right = found.gainRight > 0.0f ? found.gainRight : found.gainLeft;
            }
        confirmedTo = start + length;
        nextClick = -1;
        scanFrom = confirmedTo;
        return;
    }
    // The device ran dry (its stream played silence, and what follows comes that much later) or
    // dropped what it held: the click is near, at the lock's level, and the lock follows it. The
    // clicks before it came at the old delay and are not pooled with it.
    Match moved;
    if (placeNear (start, length, lag, sampleRate, moved))
    {
        take (moved);
        recentStarts[0] = start;
        recentCount = 1;
        confirmedTo = start + length;
        nextClick = -1;
        scanFrom = confirmedTo;
        return;
    }
    startAcquiring();
    remember (start);
    acquire (start, length, sampleRate);
}

int ClickRemover::laterReach (double sampleRate) const noexcept
{
    // The time between the last two clicks, else the slowest the metronome clicks alone.
    const auto period =
        recentCount >= 2 ? recentStarts[recentCount - 1] - recentStarts[recentCount - 2] : nearest (sampleRate * 0.5);
    return (int)std::min (nearest (sampleRate * 0.25), period * 4 / 5);
}

int ClickRemover::soonerReach (double sampleRate) const noexcept
{
    const auto period =
        recentCount >= 2 ? recentStarts[recentCount - 1] - recentStarts[recentCount - 2] : nearest (sampleRate * 0.5);
    return (int)std::min (nearest (sampleRate * 0.1), period * 2 / 5);
}

bool ClickRemover::placeNear (int64_t start, int length, double around, double sampleRate, Match& found)
{
    const auto centre = (int)nearest (around);
    found = findClickLag (&start, 1, length, centre - laterReach (sampleRate), centre + soonerReach (sampleRate), 1);
    if (found.correlation < 0.3f || found.gainLeft < 0.75f * gainLeft || found.gainLeft > 1.33f * gainLeft)
        return false;
    place (start, length, found);
    return true;
}

void ClickRemover::place (int64_t start, int length, const Match& found)
{
    // A few samples either side: a click resampled on its way rings a little past its window.
    Placement placement;
    placement.start = start - edge;
    placement.end = start + length + edge;
    placement.lag = found.lag;
    placement.left = found.gainLeft;
    placement.right = found.gainRight > 0.0f ? found.gainRight : found.gainLeft;
    auto at = placements.end();
    while (at != placements.begin() && (at - 1)->start > placement.start)
        --at;
    if (at != placements.begin() && (at - 1)->start == placement.start)
        *(at - 1) = placement;
    else
        placements.insert (at, placement);
}

bool ClickRemover::isPlaced (int64_t start) const noexcept
{
    return std::any_of (placements.begin(), placements.end(),
                        [&] (const Placement& p) { return p.start <= start && p.end > start; });
}

void ClickRemover::startAcquiring() noexcept
{
    locked = false;
    std::fill (heardSum.begin(), heardSum.end(), 0.0f);
    clicksSummed = 0;
    recentCount = 0;
    misses = 0;
}

void ClickRemover::acquire (int64_t start, int length, double sampleRate) noexcept
{
    const int widest = (int)nearest (sampleRate * 0.7), nearestLag = -(int)nearest (sampleRate * 0.2);
    heardSum.resize ((size_t)((widest - nearestLag) / 2 + 1), 0.0f);
    auto found = findClickLag (&start, 1, length, nearestLag, widest, 2, &heardSum);
    ++clicksSummed;
    // Every click matches a period of them off as well as where it is: after a lock was lost, a
    // match near that lock (where a moved delay puts the click) is the click.
    if (hadLock && found.correlation > 0.0f)
    {
        const auto centre = (int)nearest (lag);
        const auto near =
            findClickLag (&start, 1, length, centre - laterReach (sampleRate), centre + soonerReach (sampleRate), 1);
        if (near.correlation >= 0.9f * found.correlation)
            found = near;
    }
    auto lockAt = [&] (const Match& match, bool pooled)
    {
        take (match);
        if (!pooled)
            place (start, length, match);
        // The clicks it was pooled with, and those still held back, go where each is found: at
        // the lock, or near it where a delay that moved between them put them.
        for (int i = 0; i < recentCount; ++i)
            if ((pooled || recentStarts[i] != start) && !isPlaced (recentStarts[i]))
            {
                const auto at = findClickLag (&recentStarts[i], 1, length, (int)nearest (match.lag) - 3,
                                              (int)nearest (match.lag) + 3, 1);
                Match moved;
                if (at.correlation >= 0.2f && std::abs (at.lag - (double)nearest (match.lag)) < 2.5 &&
                    at.gainLeft >= 0.75f * gainLeft && at.gainLeft <= 1.33f * gainLeft)
                    place (recentStarts[i], length, at);
                else
                    placeNear (recentStarts[i], length, match.lag, sampleRate, moved);
            }
        confirmedTo = start + length;
        nextClick = -1;
        scanFrom = confirmedTo;
    };
    if (found.correlation >= 0.45f && found.gainLeft > 0.03f)
    {
        lockAt (found, false);
        // The lock's level from this click alone from now on.
        recentStarts[0] = start;
        recentCount = 1;
        return;
    }
    // Under other sound a click correlates less and may peak a period off; the correlation of
    // two clicks or more, summed, stands far out of what the other lags give at the lag they
    // share, and the clicks pooled there give the lag to the sample and the gains.
    if (clicksSummed >= 2)
    {
        size_t peak = 0;
        double squares = 0.0;
        for (size_t i = 0; i < heardSum.size(); ++i)
        {
            squares += (double)heardSum[i] * heardSum[i];
            if (heardSum[i] > heardSum[peak])
                peak = i;
        }
        const double floor = std::sqrt (squares / (double)heardSum.size());
        const int at = nearestLag + 2 * (int)peak;
        if (heardSum[peak] >= 0.1f * (float)clicksSummed && heardSum[peak] >= 5.0 * floor)
        {
            // The pooled clicks must agree there: one that a moved delay put elsewhere, or that a
            // gap cut in two, would bring the gains down.
            const auto there = findClickLag (recentStarts, recentCount, length, at - 2, at + 2, 1);
            if (there.correlation >= 0.3f && there.gainLeft > 0.03f)
            {
                lockAt (there, true);
                return;
            }
        }
    }
    // Four clicks without a lag that stands out: the capture does not hold them.
    if (++misses >= 4)
        disabled = true;
}

void ClickRemover::remember (int64_t clickStart) noexcept
{
    if (recentCount > 0 && recentStarts[recentCount - 1] == clickStart)
        return;
    if (recentCount == pooledClicks)
    {
        std::copy (recentStarts + 1, recentStarts + pooledClicks, recentStarts);
        --recentCount;
    }
    recentStarts[recentCount++] = clickStart;
}

void ClickRemover::take (const Match& found) noexcept
{
    locked = true;
    hadLock = true;
    lag = found.lag;
    gainLeft = found.gainLeft;
    gainRight = found.gainRight > 0.0f ? found.gainRight : found.gainLeft;
    misses = 0;
}

// Each window's click through the high-pass, from the silence before it; false when the windows
// do not fit the room kept for them.
bool ClickRemover::highPassWindows (const int64_t* starts, int windows, int b) const noexcept
{
    const float* ref = reference->ring;
    if ((size_t)(windows * b) > referenceHigh.size())
        return false;
    for (int w = 0; w < windows; ++w)
    {
        HighPassChain chain;
        std::fill (std::begin (chain.sections), std::end (chain.sections), design);
        for (int i = 0; i < b; ++i)
            referenceHigh[(size_t)(w * b + i)] = chain.run (ref[(size_t)((starts[w] + i) % ringSize)]);
    }
    return true;
}

ClickRemover::Match ClickRemover::findClickLag (const int64_t* starts, int windows, int b, int firstLag, int lastLag,
                                                int step, std::vector<float>* sum) const noexcept
{
    Match best;
    const int64_t written = reference->written.load();
    if (b <= 15 || windows < 1)
        return best;
    for (int w = 0; w < windows; ++w)
        if (starts[w] < 0 || written < starts[w] + b || starts[w] < written - ringSize + overwriteMargin)
            return best;
    if (!highPassWindows (starts, windows, b))
        return best;
    bool found = false;
    int bestLag = 0;
    double squares = 0.0;
    int tried = 0;
    struct Sums
    {
        double sxx = 0.0, srr = 0.0, sxr = 0.0, syr = 0.0;
    };
    // The sums of the capture at lag c against the windows; false where the capture does not
    // reach them or holds no sound there.
    auto measure = [&] (int c, Sums& s)
    {
        for (int w = 0; w < windows; ++w)
        {
            const int64_t a = starts[w], segment = a - c;
            if (segment < origin || captured < a + b - c || segment < captured - ringSize)
                return false;
            const float* r0 = referenceHigh.data() + (size_t)(w * b);
            for (int64_t i = a; i < a + b; ++i)
            {
                const double r = r0[i - a];
                const auto at = (size_t)((i - c) % ringSize);
                const double x = leftHigh[at], y = rightHigh[at];
                s.sxx += x * x;
                s.srr += r * r;
                s.sxr += x * r;
                s.syr += y * r;
            }
        }
        return s.srr >= 1e-6 && s.sxx >= 1e-8;
    };
    auto tryLags = [&] (int from, int to, int by, bool count)
    {
        for (int c = from; c <= to; c += by)
        {
            Sums s;
            if (!measure (c, s))
                continue;
            const double correlation = s.sxr / std::sqrt (s.sxx * s.srr);
            if (count)
            {
                squares += correlation * correlation;
                ++tried;
                if (sum != nullptr && (size_t)((c - from) / by) < sum->size())
                    (*sum)[(size_t)((c - from) / by)] += (float)correlation;
            }
            if (correlation > best.correlation)
            {
                best.correlation = (float)correlation;
                best.gainLeft = (float)(s.sxr / s.srr);
                best.gainRight = (float)(s.syr / s.srr);
                best.lag = c;
                bestLag = c;
                found = true;
            }
        }
    };
    tryLags (firstLag, lastLag, std::max (1, step), true);
    if (found && step > 1)
        tryLags (bestLag - 1, bestLag + 1, 1, false);
    // Resampled on its way, a click arrives between two samples: the peak of a parabola through
    // the correlations either side of the best lag places it.
    Sums before, after;
    if (found && atCaptureRate != nullptr && measure (bestLag - 1, before) && measure (bestLag + 1, after))
    {
        const double y0 = before.sxr / std::sqrt (before.sxx * before.srr), y1 = best.correlation,
                     y2 = after.sxr / std::sqrt (after.sxx * after.srr), curve = y0 - 2.0 * y1 + y2;
        if (curve < 0.0)
        {
            const double shift = std::clamp (0.5 * (y0 - y2) / curve, -0.5, 0.5);
            best.lag = bestLag + shift;
            // The gains measured a fraction of a sample off fall short as the correlation does.
            const auto scale = (float)((y1 - 0.25 * (y0 - y2) * shift) / y1);
            best.gainLeft *= scale;
            best.gainRight *= scale;
        }
    }
    best.floor = tried > 0 ? (float)std::sqrt (squares / tried) : 0.0f;
    return best;
}

void ClickRemover::releaseUpTo (int64_t limit, int64_t written) noexcept
{
    const float* ref = reference->ring;
    while (released < limit)
    {
        const int count = (int)std::min<int64_t> (limit - released, releasePiece);
        for (int i = 0; i < count; ++i)
        {
            const int64_t j = released + i;
            const auto at = (size_t)(j % ringSize);
            float x = leftRing[at], y = rightRing[at];
            while (!placements.empty() && (double)placements.front().end - placements.front().lag <= (double)j)
                placements.pop_front();
            const Placement* click = placements.empty() ? nullptr : &placements.front();
            if (click != nullptr && (double)j + click->lag >= (double)click->start)
            {
                const double p = (double)j + click->lag;
                if (p >= 1.0 && p + 2.0 < (double)written && p >= (double)(written - ringSize + overwriteMargin))
                {
                    // Between two samples of the reference (a lag of a resampled capture), a cubic
                    // through the four around.
                    const auto whole = (int64_t)std::floor (p);
                    const auto t = (float)(p - (double)whole);
                    const float r0 = ref[(size_t)(whole % ringSize)], r1 = ref[(size_t)((whole + 1) % ringSize)];
                    float v = r0;
                    if (t > 0.0f)
                    {
                        const float rm = ref[(size_t)((whole - 1) % ringSize)];
                        const float r2 = ref[(size_t)((whole + 2) % ringSize)];
                        v = r0 + 0.5f * t *
                                     (r1 - rm +
                                      t * (2.0f * rm - 5.0f * r0 + 4.0f * r1 - r2 + t * (3.0f * (r0 - r1) + r2 - rm)));
                    }
                    x -= v * click->left;
                    y -= v * click->right;
                }
            }
            outLeft[(size_t)i] = x;
            outRight[(size_t)i] = y;
        }
        released += count;
        if (release)
            release (outLeft.data(), mono ? outLeft.data() : outRight.data(), count);
    }
}
