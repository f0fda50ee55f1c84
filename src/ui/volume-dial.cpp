/*
 * Implements two level controls that keep their own value, draw it and report user input through
 * callbacks. VolumeDial has three looks, a knob, a bar and an icon strip, chosen by barStyle and
 * iconStripStyle; these flags also decide the drag direction, the cursor and what a click does. A
 * mute click is only reported, and the muted look changes when setMuted is called. PanBar is a
 * knob for pan or, in width mode, for width, and wraps each gesture in onDragStart and onDragEnd.
 */
#include "ui/volume-dial.h"

#include "ui/arc-knob.h"
#include "ui/icons.h"

namespace
{
constexpr double levelStep = 0.0005; // smaller level moves are not changes

juce::String percentText (double value)
{
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

// The limits belong to the lower icon: 0.33 still shows very low, 0.5 shows low and 0.67 shows
// max.
juce::String stripIconFor (double value)
{
    if (value <= 0.001)
        return "volume-mute.svg";
    if (value <= 0.33)
        return "volume-very-low.svg";
    if (value <= 0.66)
        return "volume-low.svg";
    return "volume-max.svg";
}
} // namespace

// --- VolumeDial

VolumeDial::VolumeDial (const juce::String& dialName) : name (dialName)
{
    muteButton.setTooltip ("Click to mute.");
    muteButton.onClick = [this]
    {
        if (onMuteClick)
            onMuteClick();
    };
    addChildComponent (muteButton);
}

VolumeDial::~VolumeDial() = default;

void VolumeDial::setValue (double newValue, bool notify)
{
    newValue = juce::jlimit (0.0, 1.0, newValue);
    // Compares with the stored value, not with the last request, so a series of tiny moves still
    // takes effect once together they reach the step.
    if (std::abs (newValue - value) >= levelStep)
    {
        value = newValue;
        updateIcon();
        repaint();
    }
    // Notifies even when the value did not move. The callback carries no value, so the listener
    // has to read it from the dial.
    if (notify && onLevelChange)
        onLevelChange();
}

void VolumeDial::setMidiValue (float proportion)
{
    setValue ((double)proportion, true);
}

void VolumeDial::endMidiChange()
{
    // Ends a MIDI move through the same callback as a mouse drag, so listeners handle both alike.
    if (onDragEnd)
        onDragEnd();
}

// Changes the look only: the level stays as it is and no callback runs, so it can be called from
// within onMuteClick without a loop.
void VolumeDial::setMuted (bool muted)
{
    if (mutedLook == muted)
        return;
    mutedLook = muted;
    updateIcon();
    repaint();
}

void VolumeDial::setBarStyle (bool show)
{
    barStyle = true;
    // Must be set before updateIcon and resized, which both return at once without a mute button.
    // getBarArea then relies on the button's visibility and width to find where the bar starts.
    showMuteButton = show;
    muteButton.setVisible (show);
    updateIcon();
    resized();
    repaint();
}

void VolumeDial::setIconStripStyle (juce::Colour colour)
{
    stripColour = colour;
    iconStripStyle = true;
    // The strip counts as a bar too, which gives it horizontal dragging and the hand cursor. paint
    // therefore has to test iconStripStyle first.
    barStyle = true;
    showMuteButton = false;
    muteButton.setVisible (false);
    repaint();
}

void VolumeDial::updateIcon()
{
    if (!showMuteButton)
        return;
    const auto newName = volumeIconName (value, mutedLook);
    // Called on each level move, but most moves keep the same icon, so the button is only given a
    // new one when the name or the muted state differs.
    if (newName == iconName && mutedLook == iconMuted)
        return;
    iconName = newName;
    iconMuted = mutedLook;
    muteButton.setIcon (iconName, false, juce::Colour (mutedLook ? 0xff6e7681 : 0xffe7e9ea));
}

int VolumeDial::iconSize() const noexcept
{
    return juce::jlimit (16, 22, getHeight());
}

int VolumeDial::iconX() const noexcept
{
    const int i = iconSize();
    // Zero as long as the icon fits. In a narrower dial it goes negative to keep the icon centred:
    // 10 px of width and a 16 px icon give -3.
    return (juce::jmin (getWidth(), i) - i) / 2;
}

bool VolumeDial::isOnIcon (int x) const noexcept
{
    // Allows 3 px of slack to the right of the icon, so a 22 px icon takes clicks up to x = 25.
    // The bar starts at 34, which leaves its left end free for dragging.
    return x <= iconX() + iconSize() + 3;
}

bool VolumeDial::isDimmed() const
{
    return mutedLook || !isEnabled();
}

juce::String VolumeDial::getShownText() const
{
    return isMouseOver() || dragged ? percentText (value) : name;
}

void VolumeDial::resized()
{
    if (!showMuteButton)
        return;
    const int s = juce::jlimit (16, 26, getHeight());
    muteButton.setBounds ((juce::jmin (getWidth(), s) - s) / 2, (getHeight() - s) / 2, s, s);
}

juce::Rectangle<int> VolumeDial::getBarArea() const
{
    const int width = getWidth();
    if (iconStripStyle)
    {
        const int i = iconSize();
        // e is the icon's right edge plus 6 px. At 200 x 24 the icon is 22 px, e is 28 and the bar
        // is 200 - 28 - 42 - 12 = 118 px wide from x = 34. The 42 px make room for the percentage,
        // and the 12 px are 6 on either side for the round thumb.
        const int e = juce::jmin (width, (juce::jmin (width, i) - i) / 2 + i + 6);
        const int w = juce::jmax (0, width - e - juce::jmin (width - e, 42) - 12);
        return {e + 6, 0, w, getHeight()};
    }

    const int left = muteButton.isVisible() ? juce::jmin (width, muteButton.getWidth() + 4) : 0;
    const int rest = width - left;
    // Reserves the 36 px text strip that paintBar draws at the right, so the two numbers must stay
    // equal. With a 24 px mute button, a name and 160 px of width, the bar is 92 px wide from x =
    // 30.
    const int w = juce::jmax (0, rest - (name.isNotEmpty() ? juce::jmin (rest, 36) : 0) - 4);
    return {left + 2, 0, w, getHeight()};
}

// --- VolumeDial mouse

void VolumeDial::mouseDown (const juce::MouseEvent& e)
{
    // Counts every press, including those on the icon, because mouseUp uses the number to tell
    // whether another press followed a click.
    ++pressCount;
    dragged = false;
    pressing = true;
    if (iconStripStyle && isOnIcon (e.x))
    {
        pressedOnIcon = true;
        repaint();
        if (onMuteClick)
            onMuteClick();
        return;
    }
    dragStartValue = value;
    updateMouseCursor();
}

void VolumeDial::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedOnIcon)
        return;
    const int d = juce::roundToInt (barStyle ? e.getDistanceFromDragStartX() : e.getDistanceFromDragStartY());
    // Moves under 2 px still count as a click. Once past that, the drag stays a drag even when the
    // pointer returns to its start.
    if (!dragged && std::abs (d) < 2)
        return;
    dragged = true;

    // In a bar the level follows the pointer one to one: 59 px on a 118 px bar adds 0.5. The knob
    // subtracts because upward movement is negative. jmax keeps a bar without width from dividing
    // by zero.
    double v = barStyle ? dragStartValue + d / (double)juce::jmax (1, getBarArea().getWidth())
                        : dragStartValue - d / knobTravelPx;
    v = juce::jlimit (0.0, 1.0, v);
    if (std::abs (v - value) >= levelStep)
    {
        value = v;
        updateIcon();
        repaint();
    }
    if (onLevelChange)
        onLevelChange();
}

void VolumeDial::mouseUp (const juce::MouseEvent&)
{
    // Cleared before the cursor update, since getMouseCursor reads it to choose between the closed
    // and the open hand.
    pressing = false;
    updateMouseCursor();
    if (pressedOnIcon)
    {
        pressedOnIcon = false;
        repaint();
        return;
    }
    if (dragged)
    {
        dragged = false;
        repaint();
        if (onDragEnd)
            onDragEnd();
        return;
    }
    if (barStyle)
        return;

    // A double click is two presses: only the check of the last one fires.
    juce::Component::SafePointer<VolumeDial> safe (this);
    // Any press within the delay changes pressCount and cancels this click, so starting a drag
    // right after a click does not mute. The SafePointer covers a dial that is deleted before the
    // timer fires.
    const int press = pressCount;
    juce::Timer::callAfterDelay (clickCheckMs,
                                 [safe, press]
                                 {
                                     if (safe != nullptr && safe->pressCount == press && safe->onMuteClick)
                                         safe->onMuteClick();
                                 });
}

void VolumeDial::mouseMove (const juce::MouseEvent&)
{
    updateMouseCursor();
    if (iconStripStyle)
        repaint();
}

void VolumeDial::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void VolumeDial::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

juce::MouseCursor VolumeDial::getMouseCursor()
{
    if (!barStyle)
        return juce::MouseCursor::NormalCursor;
    // A drag that began on the bar keeps the closed hand even when the pointer passes over the
    // icon.
    const bool dragging = pressing && !pressedOnIcon;
    if (iconStripStyle && !dragging && isOnIcon (getMouseXYRelative().x))
        return juce::MouseCursor::NormalCursor;
    return dragging ? KnobHand::closedHand() : KnobHand::openHand();
}

// --- VolumeDial drawing

void VolumeDial::paint (juce::Graphics& g)
{
    if (iconStripStyle)
        paintIconStrip (g);
    else if (barStyle)
        paintBar (g);
    else
        paintKnob (g);
}

void VolumeDial::paintKnob (juce::Graphics& g)
{
    const int a = getHeight() - 2;
    int knobWidth = getWidth();
    juce::Rectangle<int> textArea;
    // The text needs more than 6 px beside the knob. At 80 x 26 the knob takes 24 px and the text
    // 56; without room for text, the knob is centred in the full width.
    if (name.isNotEmpty() && getWidth() > a + 6)
    {
        knobWidth = juce::jmin (getWidth(), a);
        textArea = {knobWidth, 1, getWidth() - knobWidth, a};
    }

    const int k = juce::jmin (a, knobWidth);
    if (k < 8)
        return;
    const juce::Rectangle<int> knob (knobWidth / 2 - k / 2, a / 2 + 1 - k / 2, k, k);
    paintArcKnob (g, knob.toFloat(), (float)value, isMouseOver() || dragged, true, isDimmed(), false);

    if (textArea.getWidth() >= 8)
    {
        g.setColour (juce::Colour (isDimmed() ? 0xff6e7681 : 0xff9197a1));
        g.setFont (12.0f);
        g.drawText (getShownText(), textArea, juce::Justification::centredLeft, false);
    }
}

void VolumeDial::paintBar (juce::Graphics& g)
{
    const auto bar = getBarArea();
    const float trackY = (float)getHeight() / 2.0f - 2.0f;
    g.setColour (juce::Colour (0xff2e3438));
    g.fillRect ((float)bar.getX(), trackY, (float)bar.getWidth(), 4.0f);

    const juce::uint32 fill = isDimmed()            ? 0xff545d63
                              : isMouseButtonDown() ? 0xffe7e9ea
                              : isMouseOver()       ? 0xff9197a1
                                                    : 0xff6e7681;
    const float fillWidth = (float)value * (float)bar.getWidth();
    g.setColour (juce::Colour (fill));
    g.fillRect ((float)bar.getX(), trackY, fillWidth, 4.0f);

    const float thumbHeight = (float)juce::jmin (getHeight() - 4, 12);
    // The 3 px thumb is centred on the end of the fill, but near full level it sits flush with the
    // bar's right end, where centring would push it 1.5 px past.
    const float thumbX = value >= 0.999 ? (float)bar.getRight() - 3.0f : (float)bar.getX() + fillWidth - 1.5f;
    g.fillRect (thumbX, ((float)getHeight() - thumbHeight) / 2.0f, 3.0f, thumbHeight);

    if (name.isNotEmpty())
    {
        const int strip = juce::jmin (getWidth(), 36);
        g.setColour (juce::Colour (isDimmed() ? 0xff6e7681 : 0xff9197a1));
        g.setFont (12.0f);
        g.drawText (getShownText(), getWidth() - strip, 0, strip, getHeight(), juce::Justification::centredLeft, false);
    }
}

void VolumeDial::paintIconStrip (juce::Graphics& g)
{
    const bool heldOffIcon = isMouseButtonDown() && !pressedOnIcon;
    const juce::Colour c = isEnabled() && (isMouseOver() || heldOffIcon) ? juce::Colour (0xffffffff)
                           : !isEnabled()                                ? juce::Colour (0xff545d63)
                                                                         : stripColour;

    const auto iconFile = stripIconFor (value);
    // The recoloured drawing is kept until the icon file or the colour changes, so ordinary
    // repaints do not build it again.
    const auto key = iconFile + c.toString();
    if (key != stripIconKey)
    {
        stripIconKey = key;
        stripIcon = recolourSvg (iconFile, c, false);
    }
    const int i = iconSize();
    // Draws with a 2 px inset on each side: for a 22 px icon the scale is 18 / 24 = 0.75.
    if (stripIcon != nullptr)
        stripIcon->draw (g, 1.0f,
                         juce::AffineTransform::scale ((float)(i - 4) / 24.0f)
                             .translated ((float)(iconX() + 2), (float)((getHeight() - i) / 2 + 2)));

    const auto bar = getBarArea().toFloat();
    const float midY = (float)getHeight() / 2.0f;
    g.setColour (juce::Colour (0xff2e3438));
    g.fillRoundedRectangle (bar.getX(), midY - 3.0f, bar.getWidth(), 6.0f, 3.0f);
    g.setColour (c);
    // The fill is never narrower than 6 px, the width its two 3 px corner radii need, so a short
    // piece remains even at zero, under the thumb.
    g.fillRoundedRectangle (bar.getX(), midY - 3.0f, juce::jmax ((float)value * bar.getWidth(), 6.0f), 6.0f, 3.0f);

    const float diameter = (float)juce::jmin (getHeight() - 4, heldOffIcon ? 15 : 13);
    const float thumbX = bar.getX() + (float)value * bar.getWidth();
    g.fillEllipse (thumbX - diameter / 2.0f, midY - diameter / 2.0f, diameter, diameter);

    // The colour doubles as the test for hovering or dragging, so a strip whose own colour is
    // white shows its percentage all the time while enabled.
    if (c == juce::Colour (0xffffffff))
    {
        const int strip = juce::jmin (getWidth(), 38);
        g.setFont (12.0f);
        g.drawText (percentText (value), getWidth() - strip, 0, strip, getHeight(), juce::Justification::centredRight,
                    false);
    }
}

// --- PanBar

PanBar::PanBar() = default;

bool PanBar::isActive() const
{
    return isEnabled();
}

// Sets the value without any callback, so a listener can call it from onChange without a loop.
void PanBar::setValue (float newValue)
{
    newValue = juce::jlimit (getRangeStart(), getRangeEnd(), newValue);
    if (std::abs (newValue - value) < (float)levelStep)
        return;
    value = newValue;
    repaint();
}

juce::String PanBar::getReadout() const
{
    // Rounds before choosing the text, so 0.004 reads C and not R0, while -0.25 reads L25.
    const int amount = juce::roundToInt (std::abs (value) * 100.0f);
    if (widthMode)
        return juce::String (amount) + "%";
    if (amount == 0)
        return "C";
    return (value < 0.0f ? "L" : "R") + juce::String (amount);
}

void PanBar::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double click is left to mouseDoubleClick. dragging stays false, so
    // mouseDrag and mouseUp ignore that press and no second start or end is reported for it.
    if (!isActive() || e.getNumberOfClicks() > 1)
        return;
    dragStartValue = value;
    dragging = true;
    repaint();
    if (onDragStart)
        onDragStart();
}

void PanBar::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const auto dy = (float)juce::roundToInt (e.getDistanceFromDragStartY());
    // Pan moves twice as far per pixel as width. Near the middle it snaps: a result of 0.02
    // becomes 0, so the centre is easy to hit.
    float v = widthMode ? dragStartValue - dy / travelPx : dragStartValue - 2.0f * dy / travelPx;
    v = juce::jlimit (getRangeStart(), getRangeEnd(), v);
    if (!widthMode && std::abs (v) < 0.03f)
        v = 0.0f;
    v = juce::jlimit (getRangeStart(), getRangeEnd(), v);
    if (std::abs (v - value) >= (float)levelStep)
    {
        value = v;
        repaint();
    }
    if (onChange)
        onChange (value);
}

void PanBar::mouseUp (const juce::MouseEvent&)
{
    if (!dragging)
        return;
    dragging = false;
    repaint();
    if (onDragEnd)
        onDragEnd();
}

void PanBar::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!isActive())
        return;
    // Reports the reset as a complete gesture of start, change and end, just as a drag would be.
    // onChange runs even when the value is already at the centre.
    if (onDragStart)
        onDragStart();
    setValue (getCentre());
    if (onChange)
        onChange (getCentre());
    if (onDragEnd)
        onDragEnd();
}

void PanBar::paint (juce::Graphics& g)
{
    // The readout's strip is set aside even while nothing is dragged, so the knob keeps its size
    // when the text appears. At 40 x 44 the knob area is 38 x 30.
    const int stripHeight = juce::jmin (12, getHeight());
    const int stripTop = getHeight() - stripHeight;
    const juce::Rectangle<int> knob (1, 1, juce::jmax (0, getWidth() - 2), juce::jmax (0, stripTop - 2));
    const float proportion = (value - getRangeStart()) / (getRangeEnd() - getRangeStart());
    paintArcKnob (g, knob.toFloat(), proportion, isMouseOver() || dragging, isActive(), false, !widthMode);

    if (dragging)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (11.0f);
        g.drawText (getReadout(), 0, stripTop, getWidth(), stripHeight, juce::Justification::centred, false);
    }
}
