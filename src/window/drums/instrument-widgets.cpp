/*
 * Draws and handles the drum panels' small controls, and turns their values into text and
 * frequencies. A mouse gesture runs press, drag, release: the press callback fires first, each
 * accepted value change is reported during the drag, and the release callback comes last, after a
 * possible double-click reset, so an owner can treat the whole run as one edit. MIDI input to a
 * knob goes through the same callbacks. Values are limited to their range before they are stored.
 * The envelope keeps seconds and levels, and works out dot positions from them whenever it paints
 * or hit-tests.
 */
#include "window/drums/instrument-widgets.h"

#include "ui/arc-knob.h"
#include "ui/icon-text-button.h"

#include <cmath>

namespace
{
const juce::Colour fieldFill (0xff0c0c0c);
const juce::Colour outlineIdle (0xff6e7681);
const juce::Colour outlineActive (0xff9197a1);
const juce::Colour valueColour (0xffe7e9ea);

// Whole pixels the pointer moved down since the press.
float dragPixels (const juce::MouseEvent& e)
{
    return std::nearbyint (e.position.y - e.mouseDownPosition.y);
}

// Pointer travel between press and release in whole pixels on both axes. The mouseUp handlers pass
// it with the time to their click memory, which decides whether the release completes a double
// click.
juce::Point<int> pressOffset (const juce::MouseEvent& e)
{
    const auto d = e.position - e.mouseDownPosition;
    return {(int)std::nearbyint (d.x), (int)std::nearbyint (d.y)};
}

// The 1 px outline is centred on the edge of the area, so callers pass their bounds reduced by 1
// to keep the stroke from being clipped.
void paintField (juce::Graphics& g, juce::Rectangle<float> area, bool active)
{
    g.setColour (fieldFill);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (active ? outlineActive : outlineIdle);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

// Both settings are needed: one keeps the component from accepting keyboard focus, the other stops
// a click from taking it. Key presses go on reaching whatever had the focus before.
void keepFocusWhereItIs (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

// Maps 0 to 2 seconds onto 0 to 1 of a dot's travel. The square root gives short times more room:
// 0.5 s is a quarter of the range but sits at sqrt(0.25) = 0.5, halfway along.
float timeFraction (float seconds)
{
    return std::sqrt (juce::jlimit (0.0f, 1.0f, seconds / 2.0f));
}

// Inverse of timeFraction for q in 0..1, so a dragged dot is drawn back where the pointer put it:
// q = 0.5 gives 2 * 0.25 = 0.5 s. Change the two together.
float fractionTime (float q)
{
    return 2.0f * q * q;
}
} // namespace

// ---- Knob ----

ArcKnob::ArcKnob()
{
    keepFocusWhereItIs (*this);
}

void ArcKnob::configure (const juce::String& newCaption, const juce::String& tooltip, float newMinimum,
                         float newMaximum, float newStep, float newDefault)
{
    caption = newCaption;
    setTooltip (tooltip);
    minimum = newMinimum;
    // A maximum below the minimum collapses the range to one point, which keeps the limits valid
    // for jlimit. Range and step must be stored before snapValue is called below, since it reads
    // them.
    maximum = juce::jmax (newMinimum, newMaximum);
    step = juce::jmax (0.0f, newStep);
    defaultValue = snapValue (newDefault);
    value = defaultValue;
    dragStartValue = value;
    repaint();
}

// The grid starts at the minimum, not at zero. The second clamp matters when the range is no whole
// number of steps: with 0 to 10 and step 4, x = 10 gives 2.5 steps, rounds to 3 and lands on 12,
// which is brought back to 10.
float ArcKnob::snapValue (float x) const
{
    auto v = juce::jlimit (minimum, maximum, x);
    if (step > 0.0f)
        v = juce::jlimit (minimum, maximum, minimum + std::round ((v - minimum) / step) * step);
    return v;
}

void ArcKnob::setValue (float x, bool notify)
{
    const auto v = snapValue (x);
    const bool accepted = step > 0.0f ? v != value : std::abs (v - value) > 0.00005f;
    if (!accepted)
        return;
    // The value is stored before the callback runs, so a listener that calls getValue sees the new
    // one. A listener that sets the same value again stops at the check above and causes no
    // further notification.
    value = v;
    repaint();
    if (notify && onValueChange)
        onValueChange (v);
}

float ArcKnob::getMidiValue()
{
    // The floor on the divisor avoids dividing by zero when minimum and maximum are equal; the
    // result is then 0. The paint method uses this same proportion for the arc.
    return (value - minimum) / juce::jmax (maximum - minimum, 0.0001f);
}

void ArcKnob::beginMidiChange()
{
    if (onPress)
        onPress();
}

void ArcKnob::setMidiValue (float proportion)
{
    // Always notifies, and snaps like a drag does, so a stepped knob driven by MIDI lands only on
    // its steps.
    setValue (minimum + (maximum - minimum) * juce::jlimit (0.0f, 1.0f, proportion), true);
}

void ArcKnob::endMidiChange()
{
    if (onRelease)
        onRelease();
}

void ArcKnob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The caption takes a 13 px strip at the bottom and the knob is centred in what remains. At 50
    // by 60 with a caption, d = min(50, 47, 32) = 32 and the square starts at (9, 7.5). Below 8 px
    // nothing is drawn, the caption included.
    const int c = caption.isNotEmpty() ? 13 : 0;
    const int d = juce::jmin (w, juce::jmax (0, h - c), 32);
    if (d < 8)
        return;
    const bool highlighted = isMouseOver() || dragged;
    const juce::Rectangle<float> square ((float)(w - d) / 2.0f, (float)(h - c - d) / 2.0f, (float)d, (float)d);
    // The last argument is true only when zero lies strictly inside the range, as for a pan from
    // -1 to 1.
    paintArcKnob (g, square, getMidiValue(), highlighted, true, false, minimum < 0.0f && maximum > 0.0f);
    if (c == 13)
    {
        g.setColour (outlineActive);
        g.setFont (11.0f);
        const auto text = highlighted && valueToText ? valueToText (value) : caption;
        g.drawFittedText (text, 0, h - 13, w, 13, juce::Justification::centred, 1, 0.7f);
    }
}

void ArcKnob::mouseDown (const juce::MouseEvent&)
{
    if (onPress)
        onPress();
    // Read after onPress, so if the owner changes the value in that callback, the drag starts from
    // the changed value.
    dragStartValue = value;
    dragged = false;
}

void ArcKnob::mouseDrag (const juce::MouseEvent& e)
{
    const float range = maximum - minimum;
    // A stepped knob needs 8 px per step, a continuous one 120 px for its whole range. With range
    // 48 and step 1 that is 384 px, so 16 px up adds 16 * 48 / 384 = 2. The floor of 1 prevents a
    // division by zero for an empty range.
    const float pixels = juce::jmax (1.0f, step > 0.0f ? range / step * 8.0f : 120.0f);
    const float d = dragPixels (e);
    // Works from the total distance since the press, not from the last event, so snapping never
    // swallows slow movement.
    setValue (dragStartValue - d * range / pixels, true);
    // This flag only holds the highlight and value text while the pointer is outside the knob; the
    // value has already been set above.
    if (std::abs (d) > 1.0f && !dragged)
    {
        dragged = true;
        repaint();
    }
}

void ArcKnob::mouseUp (const juce::MouseEvent& e)
{
    dragged = false;
    repaint();
    // The reset comes before onRelease and so belongs to the same gesture. With resetOnDoubleClick
    // off, the click memory is not consulted at all.
    if (resetOnDoubleClick && clicks.release (pressOffset (e), juce::Time::getMillisecondCounter()))
    {
        setValue (defaultValue, true);
        dragStartValue = defaultValue;
    }
    if (onRelease)
        onRelease();
}

// ---- Envelope ----

EditEnvelope::EditEnvelope()
{
    keepFocusWhereItIs (*this);
    setTooltip ("Envelope. Drag the attack, decay, sustain, or release dot; each moves in the column of its number "
                "below and leaves the others where they are. The numbers drag as well.");
}

// Loads values from outside without calling onChange, so an owner can refresh the envelope without
// starting an edit. Times are limited to 0..2 seconds and sustain to 0..1.
void EditEnvelope::setValues (float a, float d, float s, float r)
{
    attack = juce::jlimit (0.0f, 2.0f, a);
    decay = juce::jlimit (0.0f, 2.0f, d);
    sustain = juce::jlimit (0.0f, 1.0f, s);
    release = juce::jlimit (0.0f, 2.0f, r);
    repaint();
}

EditEnvelope::Geometry EditEnvelope::geometry() const
{
    const float bottom = (float)getHeight() - 12.0f;
    // The level is the height between sustain 0 and sustain 1. At height 100 the bottom is 88 and
    // the level 76, so sustain 0.5 sits at y = 50 and sustain 1 at y = 12, level with the attack
    // peak. The floors of 1 keep the divisions in moveDot valid in a tiny component.
    return {bottom, juce::jmax (bottom - 12.0f, 1.0f), juce::jmax ((float)getWidth() / 4.0f, 1.0f)};
}

juce::Point<float> EditEnvelope::dotPosition (int dot) const
{
    // With a width of 200 each column is 50: attack runs from x = 10 to 50, decay from 50 to 100,
    // sustain stays at 150 and release runs from 150 to 190. The 10 px insets keep the outer dots
    // off the border.
    const auto geo = geometry();
    const float c = geo.column;
    const float sustainY = geo.bottom - geo.level * sustain;
    switch (dot)
    {
    case attackDot:
        return {10.0f + (c - 10.0f) * timeFraction (attack), 12.0f};
    case decayDot:
        return {c + c * timeFraction (decay), sustainY};
    case sustainDot:
        return {3.0f * c, sustainY};
    case releaseDot:
        return {3.0f * c + (c - 10.0f) * timeFraction (release), geo.bottom};
    default:
        return {};
    }
}

int EditEnvelope::dotAt (juce::Point<float> p) const
{
    int best = none;
    float bestDistance = 16.0f;
    for (int dot = attackDot; dot <= releaseDot; ++dot)
    {
        const float distance = p.getDistanceFrom (dotPosition (dot));
        // The first match may be exactly 16 px away; after that only a strictly nearer dot wins,
        // which gives ties to the earlier one.
        if (distance <= bestDistance && (best == none || distance < bestDistance))
        {
            best = dot;
            bestDistance = distance;
        }
    }
    return best;
}

// Inverse of dotPosition, so a change of layout must be made in both. With column 50, a decay dot
// dragged to x = 75 gives (75 - 50) / 50 = 0.5, which is 0.5 s. It only stores values; mouseDrag
// repaints and notifies.
void EditEnvelope::moveDot (int dot, juce::Point<float> p)
{
    const auto geo = geometry();
    const float c = geo.column;
    const float narrow = juce::jmax (c - 10.0f, 1.0f);
    const float level = juce::jlimit (0.0f, 1.0f, (geo.bottom - p.y) / geo.level);
    switch (dot)
    {
    case attackDot:
        attack = fractionTime (juce::jlimit (0.0f, 1.0f, (p.x - 10.0f) / narrow));
        break;
    case decayDot:
        decay = fractionTime (juce::jlimit (0.0f, 1.0f, (p.x - c) / c));
        // The decay dot is drawn at the sustain height, so dragging it sets both values; the other
        // dots change one each.
        sustain = level;
        break;
    case sustainDot:
        sustain = level;
        break;
    case releaseDot:
        release = fractionTime (juce::jlimit (0.0f, 1.0f, (p.x - 3.0f * c) / narrow));
        break;
    default:
        break;
    }
}

void EditEnvelope::paint (juce::Graphics& g)
{
    paintField (g, getLocalBounds().toFloat().reduced (1.0f), isMouseOver() || activeDot != none);
    const auto geo = geometry();
    juce::Path line;
    line.startNewSubPath (10.0f, geo.bottom);
    for (int dot = attackDot; dot <= releaseDot; ++dot)
        line.lineTo (dotPosition (dot));
    // The fill uses a closed copy, whose last edge runs along the bottom. The stroked line stays
    // open, so that edge gets no outline.
    auto shape = line;
    shape.closeSubPath();
    g.setColour (valueColour.withAlpha (0.14f));
    g.fillPath (shape);
    g.setColour (valueColour);
    g.strokePath (line, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    for (int dot = attackDot; dot <= releaseDot; ++dot)
    {
        const auto p = dotPosition (dot);
        // A larger dark disc under each dot cuts a 1.5 px gap between it and the line.
        g.setColour (fieldFill);
        g.fillEllipse (p.x - 4.5f, p.y - 4.5f, 9.0f, 9.0f);
        g.setColour (valueColour);
        g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
    }
}

void EditEnvelope::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (dotAt (e.position) != none ? KnobHand::openHand() : juce::MouseCursor::NormalCursor);
}

void EditEnvelope::mouseDown (const juce::MouseEvent& e)
{
    activeDot = dotAt (e.position);
    // A press away from the dots starts nothing. Drag and release return early in the same way, so
    // onDragStart and onDragEnd stay paired.
    if (activeDot == none)
        return;
    setMouseCursor (KnobHand::closedHand());
    if (onDragStart)
        onDragStart();
}

void EditEnvelope::mouseDrag (const juce::MouseEvent& e)
{
    if (activeDot == none)
        return;
    // The dot follows the pointer's absolute position, not its distance from the press.
    moveDot (activeDot, e.position);
    repaint();
    if (onChange)
        onChange (attack, decay, sustain, release);
}

void EditEnvelope::mouseUp (const juce::MouseEvent& e)
{
    if (activeDot == none)
        return;
    // Drops the remembered click when another dot is used, so quick clicks on two different dots
    // do not count as a double click.
    if (activeDot != lastClickDot)
        clicks.forget();
    lastClickDot = activeDot;
    if (clicks.release (pressOffset (e), juce::Time::getMillisecondCounter()))
    {
        // A double click resets only the clicked dot's own value: the times go to 0 and sustain to
        // 1. The decay dot leaves sustain alone here, though dragging it changes both.
        switch (activeDot)
        {
        case attackDot:
            attack = 0.0f;
            break;
        case decayDot:
            decay = 0.0f;
            break;
        case sustainDot:
            sustain = 1.0f;
            break;
        case releaseDot:
            release = 0.0f;
            break;
        default:
            break;
        }
        repaint();
        if (onChange)
            onChange (attack, decay, sustain, release);
    }
    // Cleared before the repaint, which uses it for the outline, and before onDragEnd, so the
    // owner is called when no drag is active.
    activeDot = none;
    setMouseCursor (dotAt (e.position) != none ? KnobHand::openHand() : juce::MouseCursor::NormalCursor);
    repaint();
    if (onDragEnd)
        onDragEnd();
}

// ---- Number ----

EditNumber::EditNumber()
{
    keepFocusWhereItIs (*this);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// Set the range before the value, because setValue clamps against these limits.
void EditNumber::setRange (float newMinimum, float newMaximum, float newDefault)
{
    minimum = newMinimum;
    maximum = juce::jmax (newMinimum, newMaximum);
    defaultValue = juce::jlimit (minimum, maximum, newDefault);
}

void EditNumber::setValue (float x, bool notify)
{
    const auto v = juce::jlimit (minimum, maximum, x);
    if (std::abs (v - value) <= 0.00001f)
        return;
    value = v;
    repaint();
    if (notify && onValueChange)
        onValueChange();
}

void EditNumber::setCaption (const juce::String& text)
{
    caption = text;
    repaint();
}

void EditNumber::paint (juce::Graphics& g)
{
    paintField (g, getLocalBounds().toFloat().reduced (1.0f), isMouseOver());
    auto inner = juce::Rectangle<int> (5, 2, getWidth() - 10, getHeight() - 4);
    g.setFont (12.0f);
    g.setColour (outlineActive);
    // removeFromLeft also shrinks the inner area, so the number drawn below gets only the space to
    // the right of the caption.
    g.drawText (caption, inner.removeFromLeft (juce::jmin (16, inner.getWidth())), juce::Justification::centredLeft,
                false);
    g.setColour (valueColour);
    g.drawText (valueToText ? valueToText (value) : juce::String (value, 2), inner, juce::Justification::centredRight,
                true);
}

void EditNumber::mouseDown (const juce::MouseEvent&)
{
    if (onPress)
        onPress();
    dragStartValue = value;
}

void EditNumber::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the value at the press: with a range of 0 to 2, dragging 55 px up adds 2 * 55
    // / 110 = 1. There is no step grid here.
    setValue (dragStartValue + (maximum - minimum) * (-dragPixels (e) / 110.0f), true);
}

void EditNumber::mouseUp (const juce::MouseEvent& e)
{
    if (clicks.release (pressOffset (e), juce::Time::getMillisecondCounter()))
        setValue (defaultValue, true);
    if (onRelease)
        onRelease();
}

// ---- Tool icon ----

ToolIcon::ToolIcon() : juce::Button ({})
{
    setClickingTogglesState (true);
}

void ToolIcon::setImage (const juce::Image& newImage)
{
    // Images compare equal when they share the same pixel data, so setting the same one again
    // costs no repaint.
    if (newImage == image)
        return;
    image = newImage;
    repaint();
}

void ToolIcon::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack, highlighted, down);
    if (!image.isValid())
        return;
    // An icon that is neither toggled on nor hovered is dimmed, which makes the toggle state
    // visible.
    g.setOpacity (getToggleState() || highlighted ? 1.0f : 0.55f);
    const auto area = getLocalBounds().reduced (4, 3);
    g.drawImageWithin (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                       juce::RectanglePlacement::centred);
}

void styleToolButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    keepFocusWhereItIs (button);
}

// ---- Value texts ----

juce::String formatEditPercent (float x)
{
    return juce::String ((int)std::nearbyint (juce::jlimit (0.0f, 1.0f, x) * 100.0f)) + "%";
}

juce::String formatEditTime (float seconds)
{
    const float s = juce::jmax (0.0f, seconds);
    // Times that would round to 0 ms show a plain "0" without a unit; negative input ends up here
    // too.
    if (s < 0.0005f)
        return "0";
    if (s < 1.0f)
        return juce::String ((int)std::nearbyint (s * 1000.0f)) + "ms";
    return juce::String (s, 2) + "s";
}

juce::String formatEditSemitones (int n)
{
    n = juce::jlimit (-24, 24, n);
    // The number brings its own minus sign, so only the plus is added by hand, and zero gets
    // neither.
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

juce::String formatEditCents (float cents)
{
    const int n = (int)std::nearbyint (juce::jlimit (-100.0f, 100.0f, cents));
    // The sign is chosen after rounding, so 0.3 cents reads "0 ct" and not "+0 ct".
    return (n > 0 ? "+" : "") + juce::String (n) + " ct";
}

juce::String formatEditPan (float pan)
{
    const float x = juce::jlimit (-1.0f, 1.0f, pan);
    const int n = (int)std::nearbyint (std::abs (x) * 100.0f);
    // Tested after rounding, so a pan of -0.004 shows "C" instead of "L0".
    if (n == 0)
        return "C";
    return juce::String (x < 0.0f ? "L" : "R") + juce::String (n);
}

juce::String formatCutHertz (float hertz)
{
    // Written as a negated comparison so that NaN also reads "Off", along with the 0 that the cut
    // functions return for off.
    if (!(hertz >= 10.0f))
        return "Off";
    if (hertz >= 10000.0f)
        return juce::String ((int)std::nearbyint (hertz / 1000.0f)) + "k";
    if (hertz >= 1000.0f)
        return juce::String (hertz / 1000.0f, 1) + "k";
    return juce::String ((int)std::nearbyint (hertz));
}

float lowCutHertz (float amount)
{
    const float a = juce::jlimit (0.0f, 1.0f, amount);
    // Equal knob travel gives equal musical intervals, 7.2 octaves up from 40 Hz: 0.5 gives about
    // 485 Hz and 1 about 5.9 kHz.
    return a < 0.001f ? 0.0f : 40.0f * std::pow (2.0f, 7.2f * a);
}

float highCutHertz (float amount)
{
    const float a = juce::jlimit (0.0f, 1.0f, amount);
    // Runs downwards, five octaves from 16 kHz: 0.5 gives about 2.8 kHz and 1 gives 500 Hz. A
    // larger amount therefore cuts more, as with the low cut.
    return a < 0.001f ? 0.0f : 16000.0f * std::pow (0.5f, 5.0f * a);
}

// ---- Bracket cursors ----

juce::Image makeLengthHandleImage (bool startEdge)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    // Drawing uses 24 by 24 units, doubled onto the 48 px image. Mirroring turns the arm ends from
    // x = 16 to 8 but leaves the upright at 12, so the hot spot lies on it for both edges.
    const auto x = [startEdge] (float v) { return startEdge ? v : 24.0f - v; };
    juce::Path bracket;
    bracket.startNewSubPath (x (16.0f), 5.0f);
    bracket.lineTo (x (12.0f), 5.0f);
    bracket.lineTo (x (12.0f), 19.0f);
    bracket.lineTo (x (16.0f), 19.0f);
    g.setColour (juce::Colour (0xff000000));
    // The wider black stroke must come first; the white one on top leaves 1.2 units of outline on
    // each side.
    g.strokePath (bracket, juce::PathStrokeType (5.2f));
    g.setColour (juce::Colour (0xffffffff));
    g.strokePath (bracket, juce::PathStrokeType (2.8f));
    return image;
}

namespace
{
struct BracketCursors : public juce::DeletedAtShutdown
{
    // Clears the static pointer when JUCE deletes the object at shutdown, so it is not left
    // dangling.
    ~BracketCursors() override { clearSingletonInstance(); }

    const juce::MouseCursor start{juce::ScaledImage (makeLengthHandleImage (true), 2.0), {12, 12}};
    const juce::MouseCursor end{juce::ScaledImage (makeLengthHandleImage (false), 2.0), {12, 12}};

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (BracketCursors)
};

JUCE_IMPLEMENT_SINGLETON (BracketCursors)
} // namespace

const juce::MouseCursor& lengthHandleCursor (bool startEdge)
{
    // The knob cursors make the window system first, so it outlives these as well.
    KnobHand::openHand();
    // The first call builds both cursors. This kind of singleton takes no lock, so call it from
    // the message thread only.
    auto& cursors = *BracketCursors::getInstance();
    return startEdge ? cursors.start : cursors.end;
}

// ---- Transport faces ----

void loadTransportIcons (IconTextButton& play, IconTextButton& record, IconTextButton& loop)
{
    // In each call the first icon is the idle face and the second the active one. Play changes its
    // shape, while record and loop keep theirs and change colour.
    const juce::Colour dim (0xff9197a1), lit (0xffe7e9ea), white (0xffffffff);
    play.setIcons ({"play.svg", dim, white}, {"square.svg", lit, white}, true);
    record.setIcons ({"circle.svg", dim, white}, {"circle.svg", juce::Colour (0xffef0101), juce::Colour (0xffff5a5a)},
                     true);
    loop.setIcons ({"repeat.svg", dim, white}, {"repeat.svg", lit, white}, false);
}

void loadRewindIcon (IconTextButton& rewind)
{
    const juce::Colour dim (0xff9197a1), white (0xffffffff);
    // Both faces are the same because rewind has no active state to show.
    rewind.setIcons ({"rewind.svg", dim, white}, {"rewind.svg", dim, white}, true);
}
