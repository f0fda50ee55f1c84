// The Sampler's knob, its icon switch and its envelope and filter graphs.
#include "window/sampler/sample-piano-panel.h"

#include "ui/arc-knob.h"

#include <cmath>

// ---- IconToggle ----

IconToggle::IconToggle() : juce::Button (juce::String())
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void IconToggle::setIcon (juce::Image image)
{
    icon = std::move (image);
    repaint();
}

void paintSwitchFrame (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted, bool down)
{
    const auto box = area.reduced (0.5f);
    g.setColour (juce::Colour (on ? 0xff22282a : 0xff0c0c0c));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (on ? 0xffe7e9ea : (highlighted || down) ? 0xff9197a1 : 0xff6e7681));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
}

void SwitchLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                       bool down)
{
    paintSwitchFrame (g, button.getLocalBounds().toFloat(), button.getToggleState(), highlighted, down);
}

void IconToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    paintSwitchFrame (g, getLocalBounds().toFloat(), on, highlighted, down);
    if (icon.isValid())
    {
        g.setOpacity (on ? 1.0f : highlighted ? 0.8f : 0.55f);
        g.drawImage (icon,
                     juce::Rectangle<float> (5.0f, 5.0f, (float)std::max (getWidth() - 11, 0),
                                             (float)std::max (getHeight() - 11, 0)),
                     juce::RectanglePlacement::centred);
    }
}

// ---- Knob ----

SamplePiano::Knob::Knob (const juce::String& captionText, double lo, double hi, double def)
    : hand (*this), caption (captionText), minimum (lo), maximum (std::max (lo, hi)),
      value (juce::jlimit (lo, std::max (lo, hi), def)), defaultValue (value)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

SamplePiano::Knob::~Knob() = default;

void SamplePiano::Knob::setValue (double x, bool notify)
{
    x = x < minimum ? minimum : std::min (x, maximum);
    if (std::fabs (x - value) < 0.00001)
        return;
    value = x;
    repaint();
    if (notify && onValueChange)
        onValueChange();
}

juce::String SamplePiano::Knob::getValueText() const
{
    return formatValue ? formatValue (value) : juce::String (value, 2);
}

float SamplePiano::Knob::getMidiValue()
{
    return (float)((value - minimum) / std::max (maximum - minimum, 0.0001));
}

void SamplePiano::Knob::setMidiValue (float v)
{
    setValue (minimum + (maximum - minimum) * juce::jlimit (0.0f, 1.0f, v), true);
}

void SamplePiano::Knob::mouseDown (const juce::MouseEvent& e)
{
    if (resetOnDoubleClick && e.getNumberOfClicks() > 1)
    {
        dragCancelled = true;
        setValue (defaultValue, true);
        dragStartValue = defaultValue;
        return;
    }
    dragStartValue = value;
    dragCancelled = false;
}

void SamplePiano::Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (dragCancelled)
        return;
    const int dy = e.getDistanceFromDragStartY();
    setValue (dragStartValue - (maximum - minimum) * dy / 120.0, true);
}

void SamplePiano::Knob::mouseUp (const juce::MouseEvent& e)
{
    if (dragCancelled || e.getNumberOfClicks() > 1)
    {
        dragCancelled = false;
        clicks.forget();
    }
    else if (resetOnDoubleClick && clicks.release (e.getOffsetFromDragStart(), juce::Time::getMillisecondCounter()))
    {
        setValue (defaultValue, true);
        dragStartValue = defaultValue;
    }
}

void SamplePiano::Knob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int c = std::min (h, 13);
    const int v = std::min (h - c, 14);
    const int m = h - c - v;
    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawFittedText (caption, 1, 0, std::max (w - 2, 0), c, juce::Justification::centred, 1, 0.7f);
    const int d = std::min ({m, std::max (w - 2, 0), 28});
    if (d >= 8)
    {
        const float left = 1.0f + (w - 2) / 2.0f - d / 2.0f;
        const float top = c + m / 2.0f - d / 2.0f;
        const float norm = (float)((value - minimum) / std::max (maximum - minimum, 0.0001));
        paintArcKnob (g, {left, top, (float)d, (float)d}, norm, false, isEnabled(), false,
                      minimum < 0.0 && maximum > 0.0);
    }
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawFittedText (getValueText(), 1, h - v, std::max (w - 2, 0), v, juce::Justification::centred, 1, 0.6f);
}

// ---- EnvGraph ----

SamplePiano::EnvGraph::EnvGraph (Panel& owner) : piano (owner)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

SamplePiano::EnvGraph::Layout SamplePiano::EnvGraph::getLayout() const
{
    Layout l;
    const float w = (float)getWidth(), h = (float)getHeight();
    l.box = {0.0f, 0.0f, w, std::max (h - 16.0f, 0.0f)};
    l.iw = std::max (w - 20.0f, 0.0f);
    l.ih = std::max (l.box.getHeight() - 16.0f, 0.0f);
    l.s = l.iw / 4.0f;
    l.bottom = l.y0 + l.ih;
    const double A = piano.getKnob (kAttack).getValue(), D = piano.getKnob (kDecay).getValue();
    const double S = piano.getKnob (kSustain).getValue(), R = piano.getKnob (kRelease).getValue();
    const float yS = l.bottom - (float)S * l.ih;
    l.dots[0] = {l.x0 + (float)std::sqrt (juce::jlimit (0.0, 1.0, A)) * l.s, l.y0};
    l.dots[1] = {l.x0 + l.s + (float)std::sqrt (juce::jlimit (0.0, 1.0, D / 2.0)) * l.s, yS};
    l.dots[2] = {l.x0 + 3.0f * l.s, yS};
    l.dots[3] = {l.x0 + 3.0f * l.s + (float)std::sqrt (juce::jlimit (0.0, 1.0, R / 2.0)) * l.s, l.bottom};
    return l;
}

int SamplePiano::EnvGraph::dotAt (juce::Point<float> p) const
{
    const auto l = getLayout();
    int best = -1;
    float bestDistance = 14.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float d = l.dots[i].getDistanceFrom (p);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void SamplePiano::EnvGraph::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (dotAt (e.position) >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void SamplePiano::EnvGraph::mouseDown (const juce::MouseEvent& e)
{
    dragDot = dotAt (e.position);
    if (dragDot >= 0 && e.getNumberOfClicks() > 1)
    {
        auto reset = [this] (int id) { piano.getKnob (id).setValue (piano.getKnob (id).getDefault(), true); };
        switch (dragDot)
        {
        case 0:
            reset (kAttack);
            break;
        case 1:
            reset (kDecay);
            reset (kSustain);
            break;
        case 2:
            reset (kSustain);
            break;
        default:
            reset (kRelease);
            break;
        }
        dragDot = -1;
    }
    repaint();
}

void SamplePiano::EnvGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (dragDot < 0)
        return;
    const auto l = getLayout();
    const float x = e.position.x, y = e.position.y;
    const double level = juce::jlimit (0.0, 1.0, (double)(l.bottom - y) / std::max (l.ih, 1.0f));
    auto t = [&l, x] (float from) { return juce::jlimit (0.0, 1.0, (double)(x - from) / std::max (l.s, 1.0f)); };
    switch (dragDot)
    {
    case 0:
        piano.getKnob (kAttack).setValue (t (l.x0) * t (l.x0), true);
        break;
    case 1:
    {
        const double td = t (l.x0 + l.s);
        piano.getKnob (kDecay).setValue (2.0 * td * td, true);
        piano.getKnob (kSustain).setValue (level, true);
        break;
    }
    case 2:
        piano.getKnob (kSustain).setValue (level, true);
        break;
    default:
    {
        const double tr = t (l.x0 + 3.0f * l.s);
        piano.getKnob (kRelease).setValue (2.0 * tr * tr, true);
        break;
    }
    }
    repaint();
}

void SamplePiano::EnvGraph::mouseUp (const juce::MouseEvent&)
{
    dragDot = -1;
    repaint();
}

void SamplePiano::EnvGraph::paint (juce::Graphics& g)
{
    const auto l = getLayout();
    g.setColour (juce::Colour (0xff000000));
    g.fillRoundedRectangle (l.box, 4.0f);
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragDot >= 0 ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (l.box.reduced (0.5f), 4.0f, 1.0f);
    juce::Path line;
    line.startNewSubPath (l.x0, l.bottom);
    for (auto& d : l.dots)
        line.lineTo (d);
    auto filled = line;
    filled.closeSubPath();
    g.setColour (juce::Colour (0xffe7e9ea).withAlpha ((juce::uint8)31));
    g.fillPath (filled);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.strokePath (line, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    for (int i = 0; i < 4; ++i)
    {
        const float r = i == dragDot ? 5.5f : 4.5f;
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (l.dots[i].x - r, l.dots[i].y - r, 2 * r, 2 * r);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (l.dots[i].x - 3.0f, l.dots[i].y - 3.0f, 6.0f, 6.0f);
    }
    auto time = [] (double t)
    { return t < 1.0 ? juce::String ((int)std::lround (t * 1000.0)) + " ms" : juce::String (t, 2) + " s"; };
    const juce::String texts[4] = {
        "Attack " + time (piano.getKnob (kAttack).getValue()), "Decay " + time (piano.getKnob (kDecay).getValue()),
        "Sustain " + juce::String ((int)std::lround (piano.getKnob (kSustain).getValue() * 100.0)) + "%",
        "Release " + time (piano.getKnob (kRelease).getValue())};
    g.setFont (juce::Font (10.5f));
    const int rowH = std::min (getHeight(), 16);
    const int col = (int)l.iw / 4;
    int x = (int)l.x0;
    for (int i = 0; i < 4; ++i)
    {
        const int w = i == 3 ? (int)l.iw - 3 * col : col;
        g.setColour (juce::Colour (i == dragDot ? 0xffe7e9ea : 0xff9197a1));
        g.drawText (texts[i], x, getHeight() - rowH, w, rowH, juce::Justification::centred, false);
        x += w;
    }
}

// ---- FilterGraph ----

SamplePiano::FilterGraph::FilterGraph (Panel& owner) : piano (owner)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (KnobHand::openHand());
    setTooltip ("The filter. Drag sideways for the cutoff, up or down for the resonance. Double-click opens it. Pick a "
                "type to the left; click the lit one again to turn the filter off.");
}

double SamplePiano::FilterGraph::responseDb (double f, double cutoffKnob, double resonance, int type, int slope,
                                             bool on)
{
    if (!on)
        return 0.0;
    const double fc = 20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, cutoffKnob));
    const double t = f / fc, k = 2.0 - 1.96 * resonance, u = 1.0 - t * t;
    const double m = std::sqrt ((t * k) * (t * k) + u * u);
    double gain = type == 1 ? t * t / m : type == 2 ? t * k / m : type == 3 ? std::fabs (u) / m : 1.0 / m;
    if (slope == 1)
        gain *= gain;
    return 20.0 * std::log10 (std::max (gain, 0.00001));
}

void SamplePiano::FilterGraph::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() > 1)
    {
        piano.getKnob (kCutoff).setValue (1.0, true);
        piano.getKnob (kResonance).setValue (0.0, true);
        dragging = false;
        repaint();
        return;
    }
    if (!piano.getPiano().getSettings().filterOn)
        piano.getPiano().openFilter();
    dragging = true;
    dragStartCutoff = piano.getKnob (kCutoff).getValue();
    dragStartResonance = piano.getKnob (kResonance).getValue();
    repaint();
}

void SamplePiano::FilterGraph::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const double dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();
    auto& cut = piano.getKnob (kCutoff);
    auto& res = piano.getKnob (kResonance);
    cut.setValue (dragStartCutoff + dx / std::max (getWidth() - 16, 1), true);
    res.setValue (dragStartResonance - dy / 120.0, true);
    repaint();
}

void SamplePiano::FilterGraph::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void SamplePiano::FilterGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int W = std::max (w - 16, 0), bh = std::max (h - 16, 0), P = std::max (bh - 12, 0);
    const auto s = piano.getPiano().getSettings();
    const double cutoff = piano.getKnob (kCutoff).getValue(), res = piano.getKnob (kResonance).getValue();
    const auto box = juce::Rectangle<float> (0.0f, 0.0f, (float)w, (float)bh);
    g.setColour (juce::Colour (0xff000000));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colour (isMouseOverOrDragging() || dragging ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colour (0xff15181b));
    for (double f : {100.0, 1000.0, 10000.0})
        g.fillRect ((int)std::lround (std::log (f / 20.0) / std::log (1000.0) * W + 8), 6, 1, P);
    g.fillRect (8, (int)std::lround (P / 3.0 + 6), W, 1);
    juce::Path curve;
    for (int i = 0; i <= W; ++i)
    {
        const double f = 20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, (double)i / std::max (W, 1)));
        const double db = responseDb (f, cutoff, res, s.filterType, s.slope, s.filterOn);
        const float y = (float)((18.0 - juce::jlimit (-36.0, 18.0, db)) / 54.0 * P + 6);
        if (i == 0)
            curve.startNewSubPath ((float)(i + 8), y);
        else
            curve.lineTo ((float)(i + 8), y);
    }
    auto area = curve;
    area.lineTo ((float)(8 + W), (float)(P + 6));
    area.lineTo (8.0f, (float)(P + 6));
    area.closeSubPath();
    g.setColour (juce::Colour (0xffe7e9ea).withAlpha ((juce::uint8)std::lround ((s.filterOn ? 0.12 : 0.04) * 255)));
    g.fillPath (area);
    g.setColour (juce::Colour (s.filterOn ? 0xffe7e9ea : 0xff4a5158));
    g.strokePath (curve, juce::PathStrokeType (1.5f));
    if (s.filterOn)
    {
        const float hx = (float)(cutoff * W + 8);
        const float hy = juce::jlimit (6.0f, (float)(P + 6), (float)((18.0 - res * 12.0) / 54.0 * P + 6));
        g.setColour (juce::Colour (0xff0c0c0c));
        g.fillEllipse (hx - 5.5f, hy - 5.5f, 11.0f, 11.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillEllipse (hx - 3.5f, hy - 3.5f, 7.0f, 7.0f);
    }
    else
    {
        g.setFont (juce::Font (12.0f));
        g.setColour (juce::Colour (0xff6e7681));
        g.drawText ("Off", 8, 6, W, P, juce::Justification::centred, false);
    }
    g.setFont (juce::Font (10.5f));
    g.setColour (juce::Colour (0xff9197a1));
    const auto text = s.filterOn ? "Cutoff " + piano.getPiano().knobText (kCutoff, cutoff) + "    Resonance " +
                                       juce::String ((int)std::lround (res * 100.0)) + "%"
                                 : juce::String ("Filter off");
    g.drawText (text, 4, h - std::min (h, 16), std::max (w - 8, 0), std::min (h, 16), juce::Justification::centred,
                false);
}
