/*
 * Draws saturation shapes as small curves and offers a button that picks one of eleven. The button
 * face and the menu rows share one drawing function, so a shape looks alike in both places. The
 * button holds an index from 0 to 10, which changes either from code through setShape or from the
 * user through clicked, whose menu answers later in chooseFromMenu. Both routes ignore an
 * unchanged shape, and both store the new index before onChange runs, so a listener can read it
 * with getShape.
 */
#include "window/devices/drive-wave-menu.h"

#include "fx/drive-unit.h"

#include <cmath>

namespace
{
// One item of the shape menu, drawn as its curve.
class DriveWaveItem : public juce::PopupMenu::CustomComponent
{
public:
    // Passing true to the base class makes a click on the row trigger the item and close the menu,
    // so the row needs no mouse code of its own.
    DriveWaveItem (int shapeToShow, bool isTicked)
        : juce::PopupMenu::CustomComponent (true), shape (shapeToShow), ticked (isTicked)
    {
    }

    void getIdealSize (int& w, int& h) override
    {
        w = 88;
        h = 28;
    }

    void paint (juce::Graphics& g) override
    {
        // The ticked row shares the highlight colour, since a custom item draws its own background
        // and would otherwise not show which shape is current.
        g.fillAll (juce::Colour (isItemHighlighted() || ticked ? 0xff16181a : 0xff0c0c0c));
        g.setColour (juce::Colour (0xffe7e9ea));
        drawWaveShape (g, juce::Rectangle<float> (8.0f, 4.0f, (float)getWidth() - 16.0f, (float)getHeight() - 8.0f),
                       shape);
    }

private:
    int shape;
    bool ticked;
};
} // namespace

void drawWaveShape (juce::Graphics& g, juce::Rectangle<float> area, int shape)
{
    const float x = area.getX(), c = area.getY() + area.getHeight() / 2.0f;
    // The curve swings 36% of the height to each side of the centre line, and at least one pixel,
    // so a very flat area still gets a visible shape.
    const float a = juce::jmax (1.0f, 0.36f * area.getHeight());
    const float s = juce::jmax (1.0f, area.getWidth());
    const auto at = [&] (float t, float v) { return juce::Point<float> (x + t * s, c - v * a); };
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    juce::Path path;
    if (shape < 0)
        shape = 0;
    // These four shapes are plain formulas sampled at 29 points. For shape 4 the value flips at i
    // = 14, where t reaches 0.5, so its edge slants across one step of 1/28 of the width.
    if (shape <= 1 || shape == 2 || shape == 4)
    {
        for (int i = 0; i <= 28; ++i)
        {
            const float t = (float)i / 28.0f;
            float v;
            if (shape == 0)
                v = std::tanh (3.2f * std::sin (twoPi * t));
            else if (shape == 1)
                v = std::sin (twoPi * t);
            else if (shape == 2)
                v = t < 0.5f ? 4.0f * t - 1.0f : 3.0f - 4.0f * t;
            else
                v = t < 0.5f ? 1.0f : -1.0f;
            if (i == 0)
                path.startNewSubPath (at (t, v));
            else
                path.lineTo (at (t, v));
        }
    }
    else if (shape == 3)
    {
        path.startNewSubPath (x + 0.6f, c - a);
        for (int i = 1; i <= 3; ++i)
        {
            // Each pass drops to the bottom and rises straight up at the same x, which makes three
            // slanted teeth. The 0.6 px inset at both ends keeps the vertical strokes inside the
            // area: for s = 61.2 they stand 20 px apart.
            const float u = x + 0.6f + (float)i * juce::jmax (1.0f, s - 1.2f) / 3.0f;
            path.lineTo (u, c + a);
            path.lineTo (u, c - a);
        }
    }
    else
    {
        const int wave = juce::jmin (shape, 10);
        float v[49];
        // The peak starts just above zero, so the division below is defined even if the curve
        // comes back all zero.
        float p = 0.0001f;
        for (int j = 0; j <= 48; ++j)
        {
            v[j] = driveShape (0.6f * std::sin (twoPi * (float)j / 48.0f), 4.0f, wave);
            p = juce::jmax (p, std::abs (v[j]));
        }
        // A second pass is needed because the peak is known only after the first. Dividing by it
        // makes each of these curves fill the same height, however loud the shape is.
        for (int j = 0; j <= 48; ++j)
        {
            const auto point = at ((float)j / 48.0f, v[j] / p);
            if (j == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }
    }
    g.strokePath (
        path, juce::PathStrokeType (1.4f, shape == 3 ? juce::PathStrokeType::beveled : juce::PathStrokeType::mitered,
                                    juce::PathStrokeType::butt));
}

DriveWaveMenu::DriveWaveMenu() : juce::Button ("drive-wave")
{
    setComponentID ("drive-wave");
    setTooltip ("Shape of the saturation.");
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void DriveWaveMenu::setShape (int newShape, bool notify)
{
    newShape = juce::jlimit (0, 10, newShape);
    if (newShape == shape)
        return;
    shape = newShape;
    repaint();
    if (notify && onChange)
        onChange();
}

void DriveWaveMenu::chooseFromMenu (int result)
{
    // A menu closed without a choice reports 0, which is why the item ids start at 1 and the shape
    // is the result minus one.
    if (result <= 0)
        return;
    const int chosen = juce::jmin (result - 1, 10);
    if (chosen == shape)
        return;
    shape = chosen;
    repaint();
    if (onChange)
        onChange();
}

void DriveWaveMenu::clicked()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    for (int i = 0; i <= 10; ++i)
        menu.addCustomItem (i + 1, std::make_unique<DriveWaveItem> (i, i == shape), nullptr, waveName (i));
    // The menu outlives this call, and the button may be deleted while it is open. The safe
    // pointer then turns null and the result is dropped.
    juce::Component::SafePointer<DriveWaveMenu> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->chooseFromMenu (result);
                        });
}

void DriveWaveMenu::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const bool enabled = isEnabled();
    const juce::Rectangle<float> frame (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setColour (juce::Colour (highlighted && enabled ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (frame, 6.0f);
    g.setColour (juce::Colour (0xff6e7681).withAlpha ((juce::uint8) (enabled ? 0xff : 0x66)));
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);

    const auto ink = juce::Colour (0xffe7e9ea).withAlpha ((juce::uint8) (enabled ? 0xff : 0x66));
    g.setColour (ink);
    // Comes to w - 32, never below zero. At w = 88 the curve is 56 px wide from x = 9 and ends at
    // 65, which leaves 6 px before the arrow at 71.
    const float cw =
        juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, w - 2.0f) - 12.0f) - 14.0f) - 4.0f);
    const float ch = juce::jmax (0.0f, juce::jmax (0.0f, juce::jmax (0.0f, h - 2.0f) - 4.0f) - 2.0f);
    drawWaveShape (g, {9.0f, 4.0f, cw, ch}, shape);

    // Puts the 4 px tall arrow around the middle: at h = 28 it runs from y = 12 to y = 16.
    const float m = (h - 2.0f) / 2.0f - 1.0f;
    juce::Path arrow;
    arrow.addTriangle (w - 17.0f, m, w - 9.0f, m, w - 13.0f, m + 4.0f);
    g.fillPath (arrow);
}
