/*
 * Turns tap times and pointer drags into tempos limited by clampTempo. TempoDrag needs press
 * first, because it fixes the tempo that drag counts from.
 */
#include "ui/tempo-tap.h"

#include "app/settings-store.h"
#include "platform/untrusted-input.h"

TapTempo::Result TapTempo::tap (double nowMs)
{
    Result result;
    if (!taps.empty())
    {
        const double gap = nowMs - taps.back();
        // An ignored tap is not stored, so the next gap still counts from the last accepted one.
        if (gap < 150.0)
            return result;
        if (gap > 2000.0)
            taps.clear();
    }

    result.counted = true;
    taps.push_back (nowMs);
    if (taps.size() > 6)
        taps.erase (taps.begin(), taps.end() - 6);

    if (taps.size() < 2)
    {
        result.status = "Tap again to set the tempo.";
        return result;
    }

    // Taps at 0, 500 and 1000 give 1000 / 2 = 500 ms, so 120. Accepted gaps of at least 150 ms
    // keep the mean above zero.
    const double meanInterval = (taps.back() - taps.front()) / (double)(taps.size() - 1);
    result.hasTempo = true;
    result.tempo = clampTempo (60000.0 / meanInterval);
    result.status = "Tempo " + formatTempo (result.tempo) + ".";
    return result;
}

void TempoDrag::press (const juce::String& fieldText, double fieldTempo)
{
    dragging = false;
    const auto text = fieldText.trim();
    const double typed = untrustedDouble (text);
    // Empty, non-finite, zero or negative text falls back to fieldTempo.
    dragStartTempo = text.isNotEmpty() && std::isfinite (typed) && typed > 0.0 ? typed : fieldTempo;
}

double TempoDrag::drag (int dy)
{
    if (std::abs (dy) < 3)
        return -1.0;
    dragging = true;
    return clampTempo (dragStartTempo - dy * 0.1);
}

bool TempoDrag::release()
{
    const bool wasDragging = dragging;
    dragging = false;
    return wasDragging;
}
