/*
 * Mouse handling and painting for the tempo controls. TempoBox lets TempoDrag decide whether a
 * press is a drag or ordinary text editing. MetronomeKnob carries its state from press through
 * drag to release, and switches at the first click without waiting for a second, so a double click
 * has to undo that switch.
 */
#include "ui/tempo-widgets.h"

#include "ui/arc-knob.h"
#include "ui/theme.h"

#include <cmath>

// --- TempoBox

TempoBox::TempoBox()
{
    setInputRestrictions (5, "0123456789.");
    setIndents (2, 0);
    setJustification (juce::Justification::centred);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void TempoBox::mouseDown (const juce::MouseEvent& e)
{
    // Takes the text as it stands at the press, so a drag starts from a typed number even if it
    // was not committed.
    drag.press (getText(), tempo);
    juce::TextEditor::mouseDown (e);
}

void TempoBox::mouseDrag (const juce::MouseEvent& e)
{
    const double dragged = drag.drag (juce::roundToInt (e.position.y - e.mouseDownPosition.y));
    // drag answers -1 while the pointer is too close to the press, and the test above zero filters
    // that out.
    if (dragged > 0.0 && onTempo)
        onTempo (dragged, false);
    // Once a tempo drag has begun the editor gets no more moves, so it does not select text along
    // the way.
    if (!drag.isDragging())
        juce::TextEditor::mouseDrag (e);
}

void TempoBox::mouseUp (const juce::MouseEvent& e)
{
    if (drag.release())
    {
        if (onTempo)
            onTempo (tempo, true);
        return;
    }
    juce::TextEditor::mouseUp (e);
}

// --- TapButton

TapButton::TapButton() : juce::TextButton ("Tap")
{
    setWantsKeyboardFocus (false);
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
}

void TapButton::mouseDown (const juce::MouseEvent& e)
{
    // Kept from the press because clicked receives no mouse event.
    rightClick = e.mods.isRightButtonDown();
    juce::TextButton::mouseDown (e);
}

void TapButton::clicked()
{
    if (onTap)
        onTap (rightClick);
}

void TapButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto outline = down   ? juce::Colour (0xff545d63)
                         : over ? juce::Colour (0xff9197a1)
                                : juce::Colour (0xff6e7681);
    paintFieldBox (g, getLocalBounds(), over, down, outline);
    getLookAndFeel().drawButtonText (g, *this, over, down);
}

// --- MetronomeKnob

void MetronomeKnob::setLevel (float newLevel)
{
    newLevel = juce::jlimit (0.0f, 1.0f, newLevel);
    // Tiny changes cause no repaint. onLevel is not called from here, so the owner can set the
    // level without hearing it back.
    if (std::abs (newLevel - level) < 0.0005f)
        return;
    level = newLevel;
    repaint();
}

void MetronomeKnob::setOn (bool shouldBeOn)
{
    if (on == shouldBeOn)
        return;
    on = shouldBeOn;
    repaint();
}

void MetronomeKnob::setMidiValue (float proportion)
{
    setLevel (proportion);
    // Reports the level as setLevel left it, within 0 to 1, even when it did not change.
    if (onLevel)
        onLevel (level);
}

void MetronomeKnob::endMidiChange()
{
    if (onGestureEnd)
        onGestureEnd();
}

void MetronomeKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() < 2)
    {
        levelAtPress = level;
        dragged = false;
        suppressRelease = false;
        return;
    }

    // The second press does all the work of the double click, so the drag and release that follow
    // it are ignored.
    suppressRelease = true;
    // The first click already switched the knob; switching again leaves it as it was before the
    // double click.
    if (clickPending)
    {
        clickPending = false;
        on = !on;
        repaint();
        if (onToggle)
            onToggle (on);
    }
    level = defaultLevel;
    repaint();
    clickTime = 0;
    if (onLevel)
        onLevel (level);
    // The ignored release will not end the gesture, so it ends here.
    if (onGestureEnd)
        onGestureEnd();
}

void MetronomeKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (suppressRelease)
        return;
    const auto offset = e.getOffsetFromDragStart();
    // Stays set until the next press, so returning to the start does not turn a drag back into a
    // click.
    if (std::abs (offset.x) > 2 || std::abs (offset.y) > 2)
        dragged = true;
    if (!dragged)
        return;

    // 140 pixels cover the full range, upwards being louder: from 0.25, 70 pixels up give 0.75.
    const float newLevel = juce::jlimit (0.0f, 1.0f, levelAtPress - (float)offset.y / 140.0f);
    if (std::abs (newLevel - level) < 0.0005f)
        return;
    level = newLevel;
    repaint();
    // Changing the level by dragging also switches a silent metronome on.
    if (!on)
    {
        on = true;
        if (onToggle)
            onToggle (true);
    }
    if (onLevel)
        onLevel (level);
}

void MetronomeKnob::mouseUp (const juce::MouseEvent& e)
{
    if (suppressRelease)
    {
        suppressRelease = false;
        return;
    }

    const auto offset = e.getOffsetFromDragStart();
    const int dist = juce::jmax (std::abs (offset.x), std::abs (offset.y));
    const auto now = juce::Time::getMillisecondCounter();

    // Catches a double click that the system's click count missed: a second release within 400 ms
    // undoes the first switch and restores the default level.
    if (!dragged && dist <= 7 && clickPending && clickTime != 0 && now - clickTime <= 400)
    {
        level = defaultLevel;
        clickPending = false;
        clickTime = 0;
        on = !on;
        repaint();
        if (onToggle)
            onToggle (on);
        if (onLevel)
            onLevel (level);
        if (onGestureEnd)
            onGestureEnd();
        return;
    }

    if (!dragged)
    {
        on = !on;
        repaint();
        // Remembered so that a second click can undo this switch.
        clickPending = true;
        clickTime = now;
        if (onToggle)
            onToggle (on);
        return;
    }

    // A drag breaks the pair, so the next click counts as a first one.
    clickPending = false;
    clickTime = 0;
    if (onGestureEnd)
        onGestureEnd();
}

void MetronomeKnob::paint (juce::Graphics& g)
{
    // The outer jmax keeps the side from going negative in a component under 2 pixels.
    const int side = juce::jmax (0, juce::jmin (getWidth() - 2, getHeight() - 2));
    const auto square = getLocalBounds().toFloat().withSizeKeepingCentre ((float)side, (float)side);
    paintArcKnob (g, square, level, isMouseOverOrDragging(), true, !on, false);
}
