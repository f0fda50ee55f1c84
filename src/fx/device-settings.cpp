/*
 * Gives a device chain its starting values and clamps single numbers; whole records go through the
 * field table's masked clampToRanges.
 */
#include "fx/device-settings.h"

#include "fx/device-fields.h"

#include <algorithm>
#include <cmath>

void EqSettings::setDefaultBands()
{
    static constexpr int types[8] = {2, 0, 0, 0, 0, 0, 5, 3};
    static constexpr float hz[8] = {60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 8000.0f, 12000.0f};

    for (int i = 0; i < 8; ++i)
    {
        bands[i] = EqBand();
        bands[i].type = types[i];
        bands[i].hz = hz[i];
    }
}

DeviceSettings::DeviceSettings()
{
    eq.setDefaultBands();
    // A ClipArpSettings on its own defaults this to true; inside a chain it starts false.
    arp.onClip = false;
}

float clampFinite (float value, float lo, float hi, float fallback) noexcept
{
    // Without this test NaN would come out as lo and positive infinity as hi.
    if (!std::isfinite (value))
        return fallback;
    return std::min (hi, std::max (lo, value));
}

int clampInt (int value, int lo, int hi) noexcept
{
    return std::min (hi, std::max (lo, value));
}

int eqSlopeStep (int slope) noexcept
{
    return slope < 24 ? 12 : (slope < 96 ? 24 : 96);
}

void clampToRanges (DeviceSettings& s) noexcept
{
    clampToRanges (s, allDevices);
}

void clampToRanges (ClipArpSettings& a) noexcept
{
    // The masked clamp takes a whole chain, so the arp travels in a temporary one.
    DeviceSettings holder;
    holder.arp = a;
    clampToRanges (holder, deviceBit (ChainDevice::arp));
    a = holder.arp;
}
