#include "window/app/display-rate.h"

#include "window/app/window-rate-x11.h"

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

// A rate JUCE can run a timer at; XRandR gives NaN for a mode with no dot clock.
bool namesARate (const std::optional<double>& hz)
{
    return hz.has_value() && std::isfinite (*hz) && *hz >= 1.0;
}

// JUCE restarts a window's vblank timer only when the timer's interval in ms differs from the new
// rate in Hz (100 Hz runs every 10 ms, so a change to 10 Hz was never made). A rate between, one
// that both the old interval and the new rate differ from, goes first: the timer restarts twice.
double rateBetween (double targetHz)
{
    const int target = juce::roundToInt (targetHz);
    int between = target + 1;
    while (1000 / between == target)
        ++between;
    return (double)between;
}

void everyWindowReadsItsRate()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            readDisplayRateNow (*peer);
}

// Gives each display its rate (targets, by index) and restarts every window's vblank at it.
void runWindowsAt (const std::vector<double>& targets)
{
    auto& displays = desktopDisplays();
    for (int i = 0; i < displays.size() && (size_t)i < targets.size(); ++i)
        displays.getReference (i).verticalFrequencyHz = rateBetween (targets[(size_t)i]);
    everyWindowReadsItsRate();
    for (int i = 0; i < displays.size() && (size_t)i < targets.size(); ++i)
        displays.getReference (i).verticalFrequencyHz = targets[(size_t)i];
    everyWindowReadsItsRate();
}
} // namespace

void setFallbackRefreshRate (double hz)
{
    fallbackHz = hz;
    for (auto& display : desktopDisplays())
        if (!namesARate (display.verticalFrequencyHz))
            display.verticalFrequencyHz = hz;
}

void setWindowsAtRest (bool atRest, double restHz)
{
    auto& displays = desktopDisplays();
    std::vector<double> targets;
    if (atRest)
    {
        ownRatesHz.clear();
        for (auto& display : displays)
        {
            // A display that names no rate (its list was read again) repaints at the setting's rate.
            ownRatesHz.push_back (namesARate (display.verticalFrequencyHz) ? *display.verticalFrequencyHz : fallbackHz);
            targets.push_back (juce::jmin (restHz, ownRatesHz.back()));
        }
        restHzSet = restHz;
    }
    else
    {
        for (int i = 0; i < displays.size(); ++i)
        {
            const auto& display = displays.getReference (i);
            const double own = (size_t)i < ownRatesHz.size() ? ownRatesHz[(size_t)i] : fallbackHz;
            // A list read again while at rest holds the displays' own rates already.
            const bool readAgain = !sameRate (display.verticalFrequencyHz, juce::jmin (restHzSet, own)) &&
                                   namesARate (display.verticalFrequencyHz);
            targets.push_back (readAgain ? *display.verticalFrequencyHz : own);
        }
        restHzSet = 0.0;
    }
    runWindowsAt (targets);
}
