/*
 * Draws a stutter pattern as a grid and lets the mouse paint it. The whole pattern lives in one
 * 64-bit value, which stepValue reads and withStep rewrites four bits at a time. A press fixes the
 * row and whether the stroke paints or erases; the drag applies that to each step it reports, and
 * the release ends it. Changes go through setStep, which reports only real ones.
 */
#include "window/devices/stutter-grid.h"

StutterGrid::StutterGrid()
{
    setTooltip ("Draw the stutter. Each column is one step of Size; each row what that step does: Hold repeats the "
                "step before, x2 to x8 retrigger the start of the step, Rev plays the step before backwards, Mute is "
                "silent. An empty column lets the sound through. Click a lit cell to clear it.");
}

int StutterGrid::stepValue (uint64_t p, int step) noexcept
{
    // For pattern 0x60, step 1 gives 6, the Mute row. The step must be 0 to 15, as a shift of 64
    // or more is undefined.
    return (int)((p >> (4 * step)) & 0xf);
}

uint64_t StutterGrid::withStep (uint64_t p, int step, int value) noexcept
{
    const uint64_t mask = (uint64_t)0xf << (4 * step);
    // Clears the step's four bits before writing the new ones, so its old value cannot mix in:
    // 0x60 with step 1 set to 2 becomes 0x20.
    return (p & ~mask) | (((uint64_t)value & 0xf) << (4 * step));
}

bool StutterGrid::cellAt (juce::Point<float> p, int& step, int& row) const
{
    const int w = getWidth(), h = getHeight();
    const int x = (int)p.x, y = (int)p.y;
    if (w <= 46 || h < 7 || x < 43 || x >= 43 + (w - 46))
        return false;
    // The cells start at x = 43, after the row names, and end 3 pixels short of the right edge.
    // With a width of 366 each step is 20 wide, so x = 83 gives step 2.
    step = juce::jlimit (0, 15, ((x - 43) * 16) / (w - 46));
    // Equals 6 * (y - 3) / (h - 6): with a height of 126, y = 63 gives row 3. A y above or below
    // the rows counts as the nearest one.
    row = juce::jlimit (0, 5, (6 * y - 18) / juce::jmax (h - 6, 1));
    return true;
}

void StutterGrid::setStep (int step, int value)
{
    const auto next = withStep (pattern, step, value);
    // Keeps a drag inside one cell from reporting the same value over and over.
    if (next == pattern)
        return;
    pattern = next;
    repaint();
    if (onChange)
        onChange();
}

void StutterGrid::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Clear pattern");
        // The menu answers later, when the grid may already be gone; the safe pointer is then
        // null.
        juce::Component::SafePointer<StutterGrid> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safe] (int result)
                            {
                                if (result == 1 && safe != nullptr && safe->onClear)
                                    safe->onClear();
                            });
        return;
    }
    int step = 0, row = 0;
    if (!isEnabled() || !cellAt (e.position, step, row))
        return;
    if (onPress)
        onPress();
    // Decided once per stroke, so a drag begun on a lit cell clears every step it sets, whatever
    // row that step was in.
    erasing = stepValue (pattern, step) == row + 1;
    paintRow = row;
    setStep (step, erasing ? 0 : row + 1);
}

void StutterGrid::mouseDrag (const juce::MouseEvent& e)
{
    int step = 0, row = 0;
    // paintRow is -1 unless a press began a stroke. The row under the pointer is ignored here.
    if (paintRow < 0 || !cellAt (e.position, step, row))
        return;
    setStep (step, erasing ? 0 : juce::jmin (6, paintRow + 1));
}

void StutterGrid::mouseUp (const juce::MouseEvent&)
{
    const bool stroke = paintRow >= 0;
    // Cleared before onRelease runs, so the stroke is already over for the callback.
    paintRow = -1;
    if (stroke && onRelease)
        onRelease();
}

void StutterGrid::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, 5.0f);
    const float c = (float)juce::jmax (w - 46, 0) / 16.0f;
    const float r = (float)juce::jmax (h - 6, 0) / 6.0f;
    static const char* const rows[] = {"Hold", "x2", "x4", "x8", "Rev", "Mute"};
    g.setFont (juce::Font (10.5f));
    for (int row = 0; row < 6; ++row)
    {
        g.setColour (juce::Colour (0xff6e7681));
        g.drawText (rows[row], juce::Rectangle<float> (2.0f, 3.0f + (float)row * r, 34.0f, r),
                    juce::Justification::centredRight, false);
        for (int s = 0; s < 16; ++s)
        {
            const juce::Rectangle<float> cell (43.0f + (float)s * c + 1.5f, 3.0f + (float)row * r + 1.5f,
                                               juce::jmax (c - 3.0f, 0.0f), juce::jmax (r - 3.0f, 0.0f));
            g.setColour (juce::Colour (s % 4 == 0 ? 0xff22282a : 0xff181c1e));
            g.fillRoundedRectangle (cell, 2.0f);
            if (stepValue (pattern, s) == row + 1)
            {
                g.setColour (juce::Colour (0xffe7e9ea));
                g.fillRoundedRectangle (cell.reduced (1.0f), 2.0f);
            }
        }
    }
}
