/*
 * Computes where the controls of the transport row and of the inputs and outputs row go, as plain
 * arithmetic on the row's rectangle. The transport row is laid out from its left group: the
 * buttons take the centre if they can, and pan, width and dial get a flag that tells whether the
 * room left is enough. Their rectangles are filled in either way.
 */
#include "window/audio/audio-controls-layout.h"

#include <cmath>

TransportRowRects transportRowRects (juce::Rectangle<int> row, int t, bool widthWanted)
{
    TransportRowRects r;
    if (row.isEmpty())
        return r;
    r.shown = true;

    const int w = row.getWidth() - 16;
    int field = t + 10, group = 2 * t + 64;
    if (w < 2 * t + 464)
    {
        // At w = 2t + 464 room equals t + 10, so the fields shrink without a jump. With t = 60 and
        // w = 560 a field is 58 and the group 160; 52 is the floor.
        const int room = (w - 444) / 2;
        field = room <= 51 ? 52 : juce::jmin (t + 10, room);
        group = 2 * field + 44;
    }

    const int middle = row.getCentreY();
    const int left = row.getX() + 8;
    r.square = {left, middle - 16, 32, 32};
    r.startField = {left + 38, middle - 16, field, 32};
    r.endField = {left + 44 + field, middle - 16, field, 32};
    const int groupEnd = left + group;

    // Centred, but never over the left group, and clear of the dial's room at the right.
    int start = juce::jmax (row.getCentreX() - 76, groupEnd + 16);
    // Puts start + 174 no further than the right edge - 218, where the dial gets its full 210 px.
    if (row.getRight() - 392 >= groupEnd + 16)
        start = juce::jmin (start, row.getRight() - 392);
    const int buttonTop = middle - 11;
    for (int i = 0; i < 6; ++i)
        r.buttons[(size_t)i] = {start + 26 * i, buttonTop, 22, 22};

    const int panX = groupEnd + 16;
    r.pan = {panX, middle - 16, 40, 44};
    r.panShown = start >= panX + 48;
    r.width = {panX + 44, middle - 16, 40, 44};
    r.widthShown = widthWanted && start >= panX + 92;

    const int dialX = juce::jmax (start + 174, row.getRight() - 218);
    const int dialWidth = juce::jmin (210, row.getRight() - 8 - dialX);
    r.dial = {dialX, buttonTop - 8, juce::jmax (0, dialWidth), 38};
    r.dialShown = dialWidth >= 100;
    return r;
}

IoRowRects ioRowRects (juce::Rectangle<int> row, int firstNeed, int secondNeed)
{
    IoRowRects r;
    if (row.isEmpty())
        return r;
    r.shown = true;
    const int wider = juce::jmax (firstNeed, secondNeed);
    // A 300 px row with needs of 120 and 200 gives both boxes 147 px. Neither goes under 90, even
    // if the two then pass the row's end.
    const int w = wider < 90 ? 90 : juce::jmin (juce::jmax (90, (row.getWidth() - 6) / 2), wider);
    const int h = juce::jmin (row.getHeight(), 32);
    r.first = {row.getX(), row.getY(), w, h};
    r.second = {row.getX() + w + 6, row.getY(), w, h};
    return r;
}

int comboItemTextWidth (const juce::ComboBox& box)
{
    auto& lf = box.getLookAndFeel();
    const auto font = lf.getComboBoxFont (const_cast<juce::ComboBox&> (box));
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    return (int)std::ceil (widest) + 52;
}
