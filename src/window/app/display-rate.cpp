#include "window/app/display-rate.h"

#include "platform/x11-window-bounds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace
{
// The desktop's own list of displays: what its windows read their rate from. It is only ever
// read through a const view, so a rate is set in place.
juce::Array<juce::Displays::Display>& desktopDisplays()
{
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
}

double fallbackHz = defaultFallbackRefreshHz;
double restHzSet = 0.0;         // the rate the displays were given at rest; 0 while not at rest
std::vector<double> ownRatesHz; // each display's rate before the windows came to rest

bool sameRate (const std::optional<double>& a, double b)
{
    return a.has_value() && std::abs (*a - b) < 0.01;
}
} // namespace

void setFallbackRefreshRate (double hz)
{
    fallbackHz = hz;
    for (auto& display : desktopDisplays())
        if (!display.verticalFrequencyHz.has_value() || *display.verticalFrequencyHz < 1.0)
            display.verticalFrequencyHz = hz;
}

void setWindowsAtRest (bool atRest, double restHz)
{
    auto& displays = desktopDisplays();
    if (atRest)
    {
        ownRatesHz.clear();
        for (auto& display : displays)
        {
            // A display that names no rate (its list was read again) repaints at the setting's rate.
            const bool named = display.verticalFrequencyHz.has_value() && *display.verticalFrequencyHz >= 1.0;
            ownRatesHz.push_back (named ? *display.verticalFrequencyHz : fallbackHz);
            display.verticalFrequencyHz = juce::jmin (restHz, ownRatesHz.back());
        }
        restHzSet = restHz;
    }
    else
    {
        for (int i = 0; i < displays.size(); ++i)
        {
            auto& display = displays.getReference (i);
            const double own = (size_t)i < ownRatesHz.size() ? ownRatesHz[(size_t)i] : fallbackHz;
            // A list read again while at rest holds the displays' own rates already.
            if (sameRate (display.verticalFrequencyHz, juce::jmin (restHzSet, own)) ||
                !display.verticalFrequencyHz.has_value() || *display.verticalFrequencyHz < 1.0)
                display.verticalFrequencyHz = own;
        }
        restHzSet = 0.0;
    }
    // Every window reads its display's rate again, and runs its vblank at it from now on.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            platform::askWindowToReadItsBounds ((unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle());
}
