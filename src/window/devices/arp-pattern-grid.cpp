/*
 * Changes the one custom arpeggio pattern, either by whole-pattern operations or by mouse gestures
 * on a drawn grid. The grid keeps no copy of the notes: edits go straight into the shared atomics
 * and paint reads them back. In the cell area a press chooses between drawing and erasing, drags
 * repeat setCell with that choice, and the release reports the gesture if something changed. The
 * octave strip works differently: each press there is a finished edit, reported at once.
 */
#include "window/devices/arp-pattern-grid.h"

namespace arpPattern
{
// Clamping at every read keeps the loops and indexes inside the 16 slots, and keeps shift from
// dividing by zero. A stored 0 reads as 1, a stored 40 as 16.
int stepCount (const CustomArpPattern& p) noexcept
{
    return juce::jlimit (1, 16, p.count.load());
}

void shorter (CustomArpPattern& p)
{
    // Only the count drops; the removed step's values stay in their slot.
    p.count.exchange (juce::jmax (stepCount (p) - 1, 1));
}

bool longer (CustomArpPattern& p)
{
    const int n = stepCount (p);
    // The raw count is tested, so past this line n is at most 15 and semitones[n] is a valid slot.
    if (p.count.load() > 15)
        return false;
    // The rest goes in before the count grows, so a reader that sees the longer count does not
    // play an old note.
    p.semitones[n].exchange (-1);
    p.count.exchange (n + 1);
    return true;
}

void clear (CustomArpPattern& p)
{
    // Covers all 16 slots, beyond the count too, so steps added later bring back nothing old. The
    // count stays.
    for (int i = 0; i < 16; ++i)
    {
        p.semitones[i].exchange (-1);
        p.octaveShift[i].exchange (0);
    }
}

void shift (CustomArpPattern& p, int d)
{
    const int n = stepCount (p);
    // The steps are copied first, because writing in place would overwrite steps that are still to
    // be read.
    int steps[16], shifts[16];
    for (int i = 0; i < n; ++i)
    {
        steps[i] = p.semitones[i].load();
        shifts[i] = p.octaveShift[i].load();
    }
    for (int i = 0; i < n; ++i)
    {
        // C++ gives a negative remainder for a negative dividend, hence the second + n and % n.
        // With n = 8, d = 1, i = 0: -1 becomes 7, so the last step wraps to the front.
        const int from = ((i - d) % n + n) % n;
        p.semitones[i].exchange (steps[from]);
        p.octaveShift[i].exchange (shifts[from]);
    }
}

void randomise (CustomArpPattern& p, juce::Random& random)
{
    static const int notes[6] = {0, 3, 5, 7, 10, 12};
    const int n = stepCount (p);
    p.semitones[0].exchange (0);
    p.octaveShift[0].exchange (0);
    for (int i = 1; i < n; ++i)
    {
        // A rest comes up one time in six, and an octave jump one time in five, drawn separately,
        // so a rest can carry a jump.
        if (random.nextInt (6) == 0)
            p.semitones[i].exchange (-1);
        else
            p.semitones[i].exchange (notes[random.nextInt (6)]);
        p.octaveShift[i].exchange (random.nextInt (5) == 0 ? 1 : 0);
    }
}
} // namespace arpPattern

ArpPatternGrid::ArpPatternGrid (CustomArpPattern& patternToEdit) : pattern (patternToEdit)
{
    setTooltip ("Draw your own arpeggio; drawing switches the pattern to Custom. Each column is a step and each row is "
                "semitones above the lowest held note. Click a lit cell again to make that step a rest. Click past the "
                "end to add steps. The strip under it shifts a step's octave: click to go up, Shift-click to go down.");
}

int ArpPatternGrid::columnAt (int x) const
{
    // The left 26 pixels hold the row labels. With w = 320 a column is 20 pixels wide, so x = 66
    // gives column 2; points beyond the right edge count as column 15.
    const int w = getWidth() - 26;
    return w > 0 ? juce::jlimit (0, 15, (x - 26) * 16 / w) : 0;
}

int ArpPatternGrid::semitoneAt (int y) const
{
    const int h = getHeight() - 20;
    // Rows run downwards while pitch runs upwards, hence 12 minus the row. With h = 260, y = 0
    // gives 12 and y = 259 gives 0.
    return h > 0 ? 12 - juce::jlimit (0, 12, y * 13 / h) : 0;
}

void ArpPatternGrid::setCell (int c, int s)
{
    const int n = arpPattern::stepCount (pattern);
    if (c >= n)
    {
        if (erasing)
            return;
        // Skipped steps become rests: with n = 4 and c = 7, steps 4 to 6 are silenced and the
        // count becomes 8.
        for (int i = n; i < c; ++i)
            pattern.semitones[i].exchange (-1);
        pattern.count.exchange (c + 1);
        dirty = true;
    }
    const int e = pattern.semitones[c].load();
    // Erasing removes a note only where the pointer meets its own row, so an erasing drag leaves
    // other notes alone. Drawing replaces the note, as a step holds just one.
    const int value = erasing ? (e == s ? -1 : e) : s;
    if (value != e)
    {
        pattern.semitones[c].exchange (value);
        dirty = true;
    }
    repaint();
}

void ArpPatternGrid::mouseDown (const juce::MouseEvent& e)
{
    dirty = false;
    const int x = e.x, y = e.y, width = getWidth(), height = getHeight();
    const int strip = juce::jmin (height, 18);
    const int n = arpPattern::stepCount (pattern);
    // Tested before the popup menu, so a right-click on the strip lowers the octave instead of
    // opening the menu.
    if (x > 25 && x < width && y >= height - strip)
    {
        const int c = columnAt (x);
        if (c < n)
        {
            const int k = e.mods.isShiftDown() || e.mods.isPopupMenu() ? 4 : 2;
            const int shift = pattern.octaveShift[c].load();
            // Cycles through -1..2. Up (k = 2) takes 0 to 1, and 2 round to -1; down (k = 4) takes
            // 0 to -1, and -1 round to 2.
            pattern.octaveShift[c].exchange (((shift + k) % 4 + 4) % 4 - 1);
            repaint();
            if (onEdited)
                onEdited();
        }
        return;
    }
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Clear pattern");
        // The menu answers later, when the grid may already be deleted; the safe pointer is then
        // null.
        juce::Component::SafePointer<ArpPatternGrid> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                            [safe] (int result)
                            {
                                if (safe != nullptr && result == 1 && safe->onClearRequested)
                                    safe->onClearRequested();
                            });
        return;
    }
    if (width < 27 || height < 21)
    {
        dragging = false;
        return;
    }
    dragging = x > 25;
    if (!dragging)
        return;
    const int c = columnAt (x), s = semitoneAt (y);
    // Fixed for the whole gesture by the cell first pressed: a lit cell starts erasing, any other
    // starts drawing.
    erasing = c < n && pattern.semitones[c].load() == s;
    setCell (c, s);
}

void ArpPatternGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || getWidth() < 27 || getHeight() < 21 || e.x <= 25)
        return;
    setCell (columnAt (e.x), semitoneAt (e.y));
}

void ArpPatternGrid::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (dirty)
    {
        dirty = false;
        if (onEdited)
            onEdited();
    }
}

void ArpPatternGrid::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int w = width - 26, h = height - 20;
    if (w <= 0 || h <= 0)
        return;
    const int n = arpPattern::stepCount (pattern);
    // Multiplying before dividing spreads the leftover pixels over the columns, so colX (16) lands
    // exactly on the right edge.
    const auto colX = [&] (int j) { return 26 + j * w / 16; };
    const auto rowY = [&] (int s) { return h * (12 - s) / 13; };

    g.setColour (juce::Colour (0xff0b0d0e));
    g.fillRect (26, 0, w, h);
    g.setColour (juce::Colour (0xff15191b));
    g.fillRect (colX (n), 0, width - colX (n), h);
    g.setColour (juce::Colour (0xff12161a));
    g.fillRect (26, 12 * h / 13, n * w / 16, h - 12 * h / 13);

    g.setFont (juce::Font (10.0f));
    g.setColour (juce::Colour (0xff6e7681));
    for (auto [s, label] : {std::pair<int, const char*>{12, "+12"}, {7, "+7"}, {0, "Root"}})
        g.drawText (label, 0, rowY (s) - 2, 22, h / 13 + 4, juce::Justification::centredRight, false);
    for (int k = 1; k <= 12; ++k)
    {
        // The brighter lines lie under the +12 and +7 rows.
        g.setColour (juce::Colour (k == 1 || k == 6 ? 0xff2a3134 : 0xff1a1f22));
        g.fillRect (26, k * h / 13, w, 1);
    }
    for (int i = 1; i <= 15; ++i)
    {
        g.setColour (juce::Colour (i % 4 == 0 ? 0xff2f373b : 0xff1a1f22));
        g.fillRect (colX (i), 0, 1, h);
    }
    g.setColour (juce::Colour (0xffc5cacf));
    for (int j = 0; j < n; ++j)
    {
        const int s = pattern.semitones[j].load();
        if (s < 0 || s > 12)
            continue;
        // Sizes come from neighbouring edges, since cells can differ by a pixel. One pixel is left
        // free on each side.
        const int cw = colX (j + 1) - colX (j), ch = rowY (s - 1) - rowY (s);
        g.fillRect (colX (j) + 1, rowY (s) + 1, cw < 3 ? 0 : cw - 2, ch < 3 ? 0 : ch - 2);
    }
    g.setColour (juce::Colour (0xff6e7681));
    g.fillRect (colX (n) - 1, 0, 2, h);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (26, 0, w, h, 1);

    const int strip = juce::jmin (height, 18), top = height - strip;
    g.setColour (juce::Colour (0xff6e7681));
    g.drawText ("Oct", 0, top, 22, strip, juce::Justification::centredRight, false);
    for (int j = 0; j < 16; ++j)
    {
        const juce::Rectangle<int> cell (colX (j) + 1, top + 1, colX (j + 1) - colX (j) - 2, strip - 2);
        if (j >= n)
        {
            g.setColour (juce::Colour (0xff15191b));
            g.fillRect (cell);
            continue;
        }
        const int o = pattern.octaveShift[j].load();
        g.setColour (juce::Colour (o != 0 ? 0xff3a4046 : 0xff0b0d0e));
        g.fillRect (cell);
        g.setColour (juce::Colour (o != 0 ? 0xffe7e9ea : 0xff3a4046));
        g.drawText (o >= 1 ? "+" + juce::String (o) : juce::String (o), cell, juce::Justification::centred, false);
    }
}
