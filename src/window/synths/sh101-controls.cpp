/*
 * Draws a vertical fader, a list switch and an envelope graph, and turns mouse positions on them
 * into new values. The values live behind hooks: each control reads through a getter and writes
 * through a setter, so painting shows what the owner holds at that moment. Fader and graph treat a
 * press, drag and release as one change between a begin and an end, and remember in between where
 * the drag started or which dot is held. All three keep the bottom 26 pixels for text and fit
 * their geometry into the height above.
 */
#include "window/synths/sh101-editor.h"

#include "window/synths/synth-editor-values.h"

#include <cmath>

namespace
{
const juce::Colour brightText (0xffe7e9ea);
const juce::Colour dimText (0xff6e7681);
const juce::Colour labelColour (0xffc5cacf);

void noFocus (juce::Component& c)
{
    c.setMouseClickGrabsKeyboardFocus (false);
    c.setWantsKeyboardFocus (false);
}
} // namespace

// Splits the bottom band into 13 pixels of label and the rest for the value. In a control 20
// pixels high the label keeps its 13 and the value gets 7. An empty value leaves the lower part
// blank.
void Sh101Panel::Control::drawTextBand (juce::Graphics& g, const juce::String& value, bool hot)
{
    const int h = getHeight();
    const int band = juce::jmin (h, 26);
    const int labelH = juce::jmin (band, 13);
    g.setFont (juce::Font (11.0f));
    g.setColour (labelColour);
    g.drawFittedText (label, 0, h - band, getWidth(), labelH, juce::Justification::centred, 1, 0.75f);
    if (value.isEmpty())
        return;
    g.setFont (juce::Font (10.0f));
    g.setColour (hot ? brightText : dimText);
    g.drawFittedText (value, 0, h - band + labelH, getWidth(), band - labelH, juce::Justification::centred, 1, 0.65f);
}

//==============================================================================
Sh101Panel::Fader::Fader() : SynthEditorControl (static_cast<juce::Component&> (*this))
{
    preferredWidth = 34;
    noFocus (*this);
}

// The height left after the text band and a 7 pixel margin at both ends, which leaves room for
// half the 11 pixel thumb. A height of 100 gives 60, so the track runs from y 7 (value 1) to y 67
// (value 0). Painting and dragging both use this length, so they must change together.
int Sh101Panel::Fader::trackLength() const
{
    const int h = getHeight();
    return juce::jmax (h - juce::jmin (h, 26) - 14, 0);
}

void Sh101Panel::Fader::mouseDown (const juce::MouseEvent& e)
{
    if (!startPress (e))
        return;
    if (setValue)
    {
        const float L = (float)trackLength();
        // The thumb's centre: with a track of 60 and a value of 0.25 it is 67 - 15 = 52.
        const float thumbY = L + 7.0f - L * dragStartValue;
        // A press within 8 pixels of the centre grabs the thumb without moving it. Farther off,
        // the value jumps to the pointer: y 22 on a 60 pixel track gives (67 - 22) / 60 = 0.75.
        if (std::abs (e.position.y - thumbY) > 8.0f)
        {
            const float value = quantise ((L + 7.0f - e.position.y) / juce::jmax (L, 1.0f));
            // The drag has to go on from the new value; with the old base the first drag event
            // would throw the thumb back.
            dragStartValue = value;
            setValue (value);
        }
    }
    repaint();
}

void Sh101Panel::Fader::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || !setValue)
        return;
    // Measured from the press and not from the last event, so rounding and quantising don't add up
    // over a long drag.
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // Shift stretches the track fourfold: 15 pixels on a track of 60 change the value by 0.25, or
    // by 0.0625 with Shift.
    const float f = e.mods.isShiftDown() ? 4.0f : 1.0f;
    setValue (quantise (dragStartValue - (float)dy / juce::jmax ((float)trackLength() * f, 1.0f)));
    repaint();
}

void Sh101Panel::Fader::mouseUp (const juce::MouseEvent&)
{
    finishPress();
}

void Sh101Panel::Fader::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const bool hot = dragging || isMouseOver();
    const int c = juce::roundToInt ((float)w / 2.0f);
    const float L = (float)trackLength();

    g.setColour (juce::Colour (0xff22282a));
    for (int i = 0; i <= 10; ++i)
    {
        // Ticks run from the bottom up in tenths of the track, with longer ones at 0, 5 and 10.
        const int y = juce::roundToInt (L + 7.0f - (float)i * L / 10.0f);
        const int len = (i % 5 == 0) ? 6 : 3;
        g.fillRect (c - 6 - len, y, len, 1);
        g.fillRect (c + 6, y, len, 1);
    }
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle ((float)c - 2.0f, 7.0f, 4.0f, L, 2.0f);

    // Limited for the drawing, so a value out of range can't push the thumb off its track.
    const float value = juce::jlimit (0.0f, 1.0f, currentValue());
    const float yv = L + 7.0f - L * value;
    g.setColour (juce::Colour (hot ? 0xff9197a1 : 0xff6e7681));
    g.fillRoundedRectangle ((float)c - 1.0f, yv, 2.0f, L + 7.0f - yv, 1.0f);
    const float T = (float)juce::jmin (w - 4, 20);
    g.setColour (juce::Colour (hot ? 0xff4a5158 : 0xff3a4046));
    g.fillRoundedRectangle ((float)c - T / 2.0f, yv - 5.5f, T, 11.0f, 2.0f);
    g.setColour (brightText);
    g.fillRect ((float)c - T / 2.0f + 3.0f, yv - 0.75f, T - 6.0f, 1.5f);

    drawTextBand (g, formatValue ? formatValue (currentValue()) : juce::String(), hot);
}

//==============================================================================
Sh101Panel::Switch::Switch()
{
    noFocus (*this);
}

// Gives each option 20 pixels, shrinks the list to fit above the text band with 4 pixels to spare,
// and centres it. Three options in a height of 146 have 120 pixels above the band, so the list is
// 60 high and spans 30 to 90. Clicks and painting share this span.
juce::Range<int> Sh101Panel::Switch::listSpan() const
{
    const int n = options.size();
    const int a = getHeight() - juce::jmin (getHeight(), 26);
    const int H = juce::jmax (juce::jmin (20 * n, a - 4), 8);
    const int t = (a - H) / 2;
    return {t, t + H};
}

// A click inside the list picks the row under it; one outside, such as on the label, steps to the
// next option and wraps. With three options spanning 30 to 90, y 75 gives 45 * 3 / 60 = 2, the
// last row.
void Sh101Panel::Switch::mouseDown (const juce::MouseEvent& e)
{
    // Leaving on an empty list also keeps the modulo below from dividing by zero.
    if (options.isEmpty() || !setIndex)
        return;
    const int n = options.size();
    const auto span = listSpan();
    const int x = juce::roundToInt (e.position.x), y = juce::roundToInt (e.position.y);
    const int current = getIndex ? getIndex() : 0;
    if (x < 0 || y < span.getStart() || x >= getWidth() || y >= span.getEnd())
        setIndex ((current + 1) % n);
    else
        setIndex (juce::jlimit (0, n - 1, (y - span.getStart()) * n / juce::jmax (span.getLength(), 1)));
    repaint();
}

void Sh101Panel::Switch::paint (juce::Graphics& g)
{
    const int n = options.size();
    const auto span = listSpan();
    // Rows have fractional heights so that they fill the span exactly; the lower bound of 1 covers
    // an empty list.
    const float q = (float)span.getLength() / (float)juce::jmax (n, 1);
    const float bh = juce::jmax (q - 2.0f, 0.0f);
    const float rw = (float)juce::jmax (getWidth() - 2, 0);
    // A strip of up to 10 pixels at the left holds the dot, and the text gets the rest of the row.
    const float d = juce::jmin (rw, 10.0f);
    const int selected = getIndex ? getIndex() : 0;
    g.setFont (juce::Font (juce::jmin (0.75f * q, 11.0f)));
    for (int i = 0; i < n; ++i)
    {
        const bool on = i == selected;
        const float yi = (float)span.getStart() + (float)i * q + 1.0f;
        g.setColour (juce::Colour (on ? 0xff2c3238 : 0xff000000));
        g.fillRoundedRectangle (1.0f, yi, rw, bh, 3.0f);
        g.setColour (juce::Colour (on ? 0xffe7e9ea : 0xff22282a));
        g.fillEllipse ((d - 4.0f) / 2.0f + 1.0f, yi + (bh - 4.0f) / 2.0f, 4.0f, 4.0f);
        g.setColour (on ? brightText : dimText);
        g.drawFittedText (options[i], juce::Rectangle<float> (d + 1.0f, yi, rw - d, bh).toNearestInt(),
                          juce::Justification::centred, 1, 0.6f);
    }
    drawTextBand (g, {}, false);
}

//==============================================================================
Sh101Panel::EnvGraph::EnvGraph()
{
    preferredWidth = 180;
    label = "Env";
    noFocus (*this);
}

// Without a getter all four stages read as 0.
void Sh101Panel::EnvGraph::stages (float out[4]) const
{
    for (int i = 0; i < 4; ++i)
        out[i] = getStage ? getStage (i) : 0.0f;
}

// Rebuilds the geometry from the current stages, just as painting does, so the hit areas follow
// the dots. Callers take a negative result as a miss.
int Sh101Panel::EnvGraph::findDot (juce::Point<float> point) const
{
    float s[4];
    stages (s);
    return SynthEditor::findEnvGraphDot (SynthEditor::envGraphGeometry (getWidth(), getHeight(), s), point);
}

void Sh101Panel::EnvGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (findDot (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor
                                              : juce::MouseCursor::NormalCursor);
}

// A press that misses the dots leaves activeDot negative and opens no change, which is what
// mouseDrag and mouseUp test for.
void Sh101Panel::EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    activeDot = findDot (e.position);
    if (activeDot < 0)
        return;
    if (onBeginChange)
        onBeginChange();
    if (e.getNumberOfClicks() >= 2)
    {
        if (setStage)
        {
            setStage (activeDot, stageDefaults[(size_t)activeDot]);
            // Dot 1 sets decay by its x and sustain by its y, so its reset restores both.
            if (activeDot == 1)
                setStage (2, stageDefaults[2]);
        }
        // The reset is a finished change. Clearing the dot here makes the coming mouseUp return
        // early, so the end isn't reported twice.
        activeDot = -1;
        if (onEndChange)
            onEndChange();
    }
    repaint();
}

void Sh101Panel::EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (activeDot < 0 || !setStage)
        return;
    float s[4];
    stages (s);
    const auto geo = SynthEditor::envGraphGeometry (getWidth(), getHeight(), s);
    const float x = e.position.x, y = e.position.y;
    // Height above the base line as a fraction: with base 100 and innerHeight 80, y 40 gives 0.75.
    const float level = juce::jlimit (0.0f, 1.0f, (geo.base - y) / juce::jmax (geo.innerHeight, 1.0f));
    const float unit = juce::jmax (geo.unit, 1.0f);
    // One unit of pixels is a full stage, so 20 pixels at a unit of 50 give 0.4.
    auto time = [unit] (float dx) { return juce::jlimit (0.0f, 1.0f, dx / unit); };
    switch (activeDot)
    {
    case 0:
        // Attack is measured from x 10, where paint starts the curve; decay and release are
        // measured from the dot before them.
        setStage (0, time (x - 10.0f));
        break;
    case 1:
        setStage (1, time (x - geo.dots[0].x));
        setStage (2, level);
        break;
    case 2:
        setStage (2, level);
        break;
    default:
        setStage (3, time (x - geo.dots[2].x));
        break;
    }
    repaint();
}

void Sh101Panel::EnvGraph::mouseUp (const juce::MouseEvent&)
{
    if (activeDot < 0)
        return;
    activeDot = -1;
    if (onEndChange)
        onEndChange();
    repaint();
}

void Sh101Panel::EnvGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool hot = activeDot >= 0 || isMouseOver();
    float s[4];
    stages (s);
    const auto geo = SynthEditor::envGraphGeometry (w, h, s);

    const juce::Rectangle<float> area (2.0f, 4.0f, (float)juce::jmax (w - 4, 0),
                                       (float)juce::jmax (h - juce::jmin (h, 26) - 8, 0));
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (hot ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    juce::Path curve;
    curve.startNewSubPath (10.0f, geo.base);
    for (const auto& dot : geo.dots)
        curve.lineTo (dot);
    // The fill uses a closed copy, so the closing edge isn't stroked with the curve.
    auto filled = curve;
    filled.closeSubPath();
    g.setColour (juce::Colour (0x1fe7e9ea));
    g.fillPath (filled);
    g.setColour (brightText);
    g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < 4; ++i)
    {
        const float r = i == activeDot ? 5.0f : 4.5f;
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (geo.dots[i].x - r, geo.dots[i].y - r, 2 * r, 2 * r);
        g.setColour (brightText);
        g.fillEllipse (geo.dots[i].x - 3.0f, geo.dots[i].y - 3.0f, 6.0f, 6.0f);
    }

    const int band = juce::jmin (h, 26);
    const int labelH = juce::jmin (band, 13);
    const int col = w / 4;
    static const char* const letters[] = {"A", "D", "S", "R"};
    for (int i = 0; i < 4; ++i)
    {
        const int x = i * col;
        // The last column takes the division's remainder: a width of 182 gives 45, 45, 45 and 47.
        const int cw = i == 3 ? w - x : col;
        g.setFont (juce::Font (11.0f));
        g.setColour (labelColour);
        g.drawFittedText (letters[i], x, h - band, cw, labelH, juce::Justification::centred, 1, 0.8f);
        if (formatStage)
        {
            g.setFont (juce::Font (10.0f));
            g.setColour (i == activeDot ? brightText : dimText);
            g.drawFittedText (formatStage (i, juce::jlimit (0.0f, 1.0f, s[i])), x, h - band + labelH, cw, band - labelH,
                              juce::Justification::centred, 1, 0.65f);
        }
    }
}
