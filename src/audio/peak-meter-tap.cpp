#include "audio/peak-meter-tap.h"

#include <algorithm>
#include <cmath>

void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    if (!std::isfinite (value) || value <= 0.0f)
        return;
    auto current = peak.load();
    while (current < value && !peak.compare_exchange_weak (current, value))
    {
    }
}

void PeakMeterTap::addBlock (const float* l, const float* r, int count) noexcept
{
    if (l == nullptr || count <= 0)
        return;
    float a = 0.0f, b = 0.0f, c = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float lv = l[i];
        const float rv = r != nullptr ? r[i] : lv;
        // std::max keeps the first when the second is NaN, as fmax does, and compiles to a vector max.
        b = std::max (b, std::fabs (lv));
        a = std::max (a, std::fabs (rv));
        c = std::max (c, std::fabs (lv - rv));
    }
    // NaN is dropped above, but an infinite sample must not reach the meter either.
    if (b > 0.0f && std::isfinite (b))
        raisePeak (left, b);
    if (a > 0.0f && std::isfinite (a))
        raisePeak (right, a);
    if (c > 0.00001f && c > 0.01f * std::fmax (a, b))
        stereo.store (1);
}

PeakMeterTap::Reading PeakMeterTap::take() noexcept
{
    Reading r;
    r.left = left.exchange (0.0f);
    r.right = right.exchange (0.0f);
    r.stereo = stereo.exchange (0) != 0;
    return r;
}
