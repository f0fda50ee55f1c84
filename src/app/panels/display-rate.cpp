#include "app/panels/display-rate.h"

#include <juce_gui_basics/juce_gui_basics.h>

void setFallbackRefreshRate (double hz)
{
    // The desktop's own list of displays: what its windows read their rate from. It is only ever
    // read through a const view, so the rate a display lacks is filled in place.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        if (!display.verticalFrequencyHz.has_value() || *display.verticalFrequencyHz < 1.0)
            display.verticalFrequencyHz = hz;
}
