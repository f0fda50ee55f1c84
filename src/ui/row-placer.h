#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A row of components laid out left to right up to `right`: each takes the width it asks for
// or what is left of the row, then x moves past it and the gap after it (x may pass right,
// and what comes after gets no width).
struct RowPlacer
{
    int x = 0, right = 0, y = 0, height = 0;

    void place (juce::Component& c, int wanted, int gap)
    {
        const int w = juce::jmax (0, juce::jmin (wanted, right - x));
        c.setBounds (x, y, w, height);
        x += w + gap;
    }

    // As place, but the gap too stops at the row's end, so x never passes right.
    void placeWithin (juce::Component& c, int wanted, int gap)
    {
        const int w = juce::jmax (0, juce::jmin (wanted, right - x));
        c.setBounds (x, y, w, height);
        x += w + juce::jmax (0, juce::jmin (gap, right - x - w));
    }
};
