#include "window/synths/mega-editor.h"

#include "window/synths/synth-editor-values.h"

#include <cmath>

namespace
{
const juce::Colour labelColour (0xffc5cacf);
const juce::Colour brightText (0xffe7e9ea);
const juce::Colour dimText (0xff6e7681);

void strokeArc (juce::Graphics& g, float cx, float cy, float r, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

//==============================================================================
MegaPanel::Control::Control() : SynthEditorControl (static_cast<juce::Component&> (*this))
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

int MegaPanel::Control::getDragPixels()
{
    return 160;
}

bool MegaPanel::Control::isHot() const
{
    return dragging || isMouseOver();
}

void MegaPanel::Control::mouseDown (const juce::MouseEvent& e)
{
    startPress (e);
}

void MegaPanel::Control::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging || !setValue)
        return;
    const int dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const float f = e.mods.isShiftDown() ? 4.0f : 1.0f;
    setValue (quantise (dragStartValue - (float)dy / ((float)getDragPixels() * f)));
    repaint();
}

void MegaPanel::Control::mouseUp (const juce::MouseEvent&)
{
    finishPress();
}

void MegaPanel::Control::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (!setValue || std::abs (wheel.deltaY) < 0.001f)
        return;
    const float step = steps < 2 ? 0.02f : 1.0f / (float)(steps - 1);
    begin();
    setValue (quantise (currentValue() + (wheel.deltaY > 0 ? step : -step)));
    end();
    repaint();
}

void MegaPanel::Control::drawLabelAndValue (juce::Graphics& g, juce::Rectangle<int> area)
{
    const juce::Font labelFont (11.0f);
    const int labelWidth = (int)std::ceil (labelFont.getStringWidthFloat (label));
    const int band = juce::jmin (labelWidth > area.getWidth() ? 24 : 13, area.getHeight());
    g.setFont (labelFont);
    g.setColour (labelColour);
    g.drawFittedText (label, area.removeFromTop (band), juce::Justification::centredTop, 2, 1.0f);

    if (!formatValue)
        return;
    g.setFont (juce::Font (10.0f));
    g.setColour (isHot() ? brightText : dimText);
    g.drawFittedText (formatValue (currentValue()), area, juce::Justification::centredTop, 1);
}

//==============================================================================
void MegaPanel::Knob::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int s = juce::jmin (h, juce::jlimit (24, 44, h - 40));
    const float cx = (float)w / 2.0f, cy = (float)s / 2.0f;
    const float r = (float)juce::jmin (s, w) / 2.0f - 2.0f;
    const float value = juce::jlimit (0.0f, 1.0f, currentValue());
    const float a = -2.35f + 4.7f * value;

    if (r > 0.0f)
    {
        g.setColour (juce::Colour (0xff22282a));
        strokeArc (g, cx, cy, r, -2.35f, 2.35f, 2.5f);
        const auto valueColour = juce::Colour (isHot() ? 0xffe7e9ea : 0xff9197a1);
        g.setColour (valueColour);
        if (value > 0.0f)
            strokeArc (g, cx, cy, r, -2.35f, a, 2.5f);
        g.drawLine (cx, cy, cx + std::sin (a) * (r - 3.0f), cy - std::cos (a) * (r - 3.0f), 1.6f);
    }
    drawLabelAndValue (g, {0, s + 2, w, juce::jmax (h - s - 2, 0)});
}

//==============================================================================
int MegaPanel::Slider::trackLength() const
{
    const int h = getHeight();
    return juce::jmax (h - juce::jmin (h, 28) - 12, 0);
}

int MegaPanel::Slider::getDragPixels()
{
    return juce::jmax (trackLength(), 40);
}

void MegaPanel::Slider::mouseDown (const juce::MouseEvent& e)
{
    Control::mouseDown (e);
    if (!dragging || !setValue)
        return;
    const float L = (float)trackLength();
    const float thumbY = L + 6.0f - L * dragStartValue;
    const float y = e.position.y;
    if (std::abs (y - thumbY) > 7.0f)
    {
        const float value = quantise ((L + 6.0f - y) / juce::jmax (L, 1.0f));
        dragStartValue = value;
        setValue (value);
        repaint();
    }
}

void MegaPanel::Slider::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float c = (float)juce::roundToInt ((float)w / 2.0f);
    const float L = (float)trackLength();
    const float value = juce::jlimit (0.0f, 1.0f, currentValue());
    const bool hot = isHot();

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (c - 2.0f, 6.0f, 4.0f, L, 2.0f);
    const float yv = L + 6.0f - L * value;
    g.setColour (juce::Colour (hot ? 0xff9197a1 : 0xff6e7681));
    g.fillRoundedRectangle (c - 1.0f, yv, 2.0f, L + 6.0f - yv, 1.0f);
    const float T = (float)juce::jmin (w - 2, 18);
    g.setColour (juce::Colour (hot ? 0xff4a5158 : 0xff3a4046));
    g.fillRoundedRectangle (c - T / 2.0f, yv - 4.5f, T, 9.0f, 2.0f);
    g.setColour (brightText);
    g.fillRect (c - T / 2.0f + 3.0f, yv - 0.75f, T - 6.0f, 1.5f);
    const int band = juce::jmin (h, 28);
    drawLabelAndValue (g, {0, h - band, w, band});
}

//==============================================================================
MegaPanel::Switch::Switch()
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
}

void MegaPanel::Switch::mouseDown (const juce::MouseEvent& e)
{
    if (options.isEmpty() || !setIndex)
        return;
    const int n = options.size();
    const int listHeight = juce::jmax (getHeight() - 14, 0);
    const int y = juce::roundToInt (e.position.y);
    setIndex (juce::jlimit (0, n - 1, (y * n) / juce::jmax (listHeight, 1)));
    repaint();
}

void MegaPanel::Switch::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int n = options.size();
    const float H = (float)juce::jmax (h - 14, 0);
    const float q = H / (float)juce::jmax (n, 1);
    const float W = (float)juce::jmax (w - 4, 0);
    const int selected = getIndex ? getIndex() : 0;
    g.setFont (juce::Font (juce::jmin (0.8f * q, 11.0f)));
    for (int i = 0; i < n; ++i)
    {
        const bool on = i == selected;
        g.setColour (juce::Colour (on ? 0xff2c3238 : 0xff000000));
        g.fillRoundedRectangle (2.0f, (float)i * q + 0.5f, W, juce::jmax (q - 1.0f, 0.0f), 3.0f);
        g.setColour (on ? brightText : dimText);
        g.drawText (options[i], juce::Rectangle<float> (2.0f, (float)i * q, W, q - 1.0f).toNearestInt(),
                    juce::Justification::centred, false);
    }
    g.setFont (juce::Font (11.0f));
    g.setColour (labelColour);
    const int band = juce::jmin (h, 13);
    g.drawText (label, 0, h - band, w, band, juce::Justification::centred, false);
}

//==============================================================================
MegaPanel::EnvView::EnvView (MegaPanel& ownerToUse, int index) : owner (ownerToUse), operatorIndex (index)
{
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    setTooltip (
        "The envelope's shape. Click to step through the Repeat modes, where the envelope repeats, bounces, "
        "or holds instead of fading once (the chip's SSG-EG); right-click to pick one. Set Attack to 0 for these.");
}

void MegaPanel::EnvView::setRepeatMode (int mode)
{
    if (owner.onBeginChange)
        owner.onBeginChange();
    owner.settings.operators[(size_t)operatorIndex].ssg = juce::jlimit (0, SynthEditor::repeatModeCount - 1, mode);
    if (owner.onChange)
        owner.onChange (owner.settings);
    if (owner.onEndChange)
        owner.onEndChange();
    repaint();
}

void MegaPanel::EnvView::mouseDown (const juce::MouseEvent& e)
{
    if (compact)
        return;
    const int current = juce::jlimit (0, 8, owner.settings.operators[(size_t)operatorIndex].ssg);
    if (!e.mods.isRightButtonDown())
    {
        setRepeatMode ((current + 1) % SynthEditor::repeatModeCount);
        return;
    }
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    for (int i = 0; i < SynthEditor::repeatModeCount; ++i)
        menu.addItem (i + 1, SynthEditor::repeatModeName (i), true, i == current);
    juce::Component::SafePointer<EnvView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe] (int id)
                        {
                            if (id > 0 && safe != nullptr)
                                safe->setRepeatMode (id - 1);
                        });
}

void MegaPanel::EnvView::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto& op = owner.settings.operators[(size_t)juce::jlimit (0, 3, operatorIndex)];

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (juce::Colour (isMouseOver() ? 0xff2c3238 : 0xff22282a));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);

    if (!compact)
    {
        g.setColour (juce::Colour (0xff1c2024));
        g.setFont (juce::Font (juce::jmin (0.8f * h, 40.0f), juce::Font::bold));
        g.drawText (juce::String (operatorIndex + 1), getLocalBounds(), juce::Justification::centred, false);
    }

    const float y0 = juce::jmax (h - 12.0f, 0.0f) + 6.0f;
    const float U = juce::jmax (w - 12.0f, 0.0f);
    const float A = 0.27f * U;
    const float xa = 6.0f + (op.ar != 0 ? (float)(31 - op.ar) * A / 31.0f : A);
    const float P = ((float)(127 - op.tl) / 127.0f * 0.75f + 0.25f) * (y0 - 6.0f);
    const float ya = op.ar != 0 ? y0 - P : y0;
    const float ys = y0 - (1.0f - (float)op.sl / 15.0f) * P;
    const float xd = xa + (float)(31 - op.d1r) / 31.0f * A;
    const float xh = xd + 0.18f * U;
    const float yh = op.d2r == 0 ? ys : juce::jmin (ys + (y0 - ys) * (float)op.d2r / 31.0f, y0);
    const float xr = juce::jmin (xh + (float)(15 - op.rr) / 15.0f * A, U + 6.0f);

    juce::Path curve;
    curve.startNewSubPath (6.0f, y0);
    curve.lineTo (xa, ya);
    curve.lineTo (xd, ys);
    curve.lineTo (xh, yh);
    curve.lineTo (xr, y0);
    auto filled = curve;
    filled.closeSubPath();
    g.setColour (juce::Colour (0x1ae7e9ea));
    g.fillPath (filled);
    g.setColour (labelColour);
    g.strokePath (curve, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (!compact)
    {
        const int mode = juce::jlimit (0, 8, op.ssg);
        g.setFont (juce::Font (10.0f));
        g.setColour (mode == 0 ? dimText : brightText);
        g.drawText ("Repeat: " + SynthEditor::repeatModeName (mode),
                    juce::Rectangle<int> (6, 3, juce::jmax (getWidth() - 12, 0), juce::jmax (getHeight() - 6, 0)),
                    juce::Justification::topRight, false);
    }
}

//==============================================================================
MegaPanel::MoreBox::MoreBox (MegaPanel& panel, int index) : owner (&panel), operatorIndex (index)
{
    struct Row
    {
        const char* label;
        int Mega::Settings::Operator::*field;
        int maximum;
        const char* tooltip;
    };
    static const Row rows[] = {
        {"Velocity", &Mega::Settings::Operator::vel, 10,
         "How much softer this operator plays on a soft note. On one that shapes the tone, soft notes come out "
         "darker."},
        {"Key level", &Mega::Settings::Operator::ksl, 99,
         "Quieter up the keyboard: at 50 the level halves each octave above C3."},
        {"Key speed", &Mega::Settings::Operator::rs, 3,
         "Higher notes run this envelope faster, as on real instruments: 3 is twice as fast every octave."},
    };

    for (const auto& row : rows)
    {
        auto knob = std::make_unique<Knob>();
        knob->label = row.label;
        knob->steps = row.maximum + 1;
        knob->defaultValue = 0.0f;
        knob->setTooltip (juce::String (row.tooltip) + " Drag up or down. Double-click resets it.");
        const auto field = row.field;
        const int maximum = row.maximum;
        auto safe = owner;
        const int op = operatorIndex;
        knob->getValue = [safe, field, maximum, op]
        { return safe != nullptr ? (float)(safe->settings.operators[(size_t)op].*field) / (float)maximum : 0.0f; };
        knob->setValue = [safe, field, maximum, op] (float v)
        {
            if (safe == nullptr)
                return;
            safe->settings.operators[(size_t)op].*field = SynthEditor::roundHalfEven ((double)maximum * v);
            safe->settingsChanged();
        };
        knob->formatValue = [maximum] (float v)
        { return juce::String (SynthEditor::roundHalfEven ((double)maximum * v)); };
        knob->onBeginChange = [safe]
        {
            if (safe != nullptr && safe->onBeginChange)
                safe->onBeginChange();
        };
        knob->onEndChange = [safe]
        {
            if (safe != nullptr && safe->onEndChange)
                safe->onEndChange();
        };
        addAndMakeVisible (*knob);
        knobs.push_back (std::move (knob));
    }

    tremoloButton.setClickingTogglesState (true);
    tremoloButton.setToggleState (panel.settings.operators[(size_t)index].am != 0, juce::dontSendNotification);
    tremoloButton.setTooltip ("Let the LFO's Tremolo move this operator.");
    MegaPanel::styleButton (tremoloButton);
    tremoloButton.onClick = [this]
    {
        if (owner == nullptr)
            return;
        auto& panelRef = *owner;
        if (panelRef.onBeginChange)
            panelRef.onBeginChange();
        panelRef.settings.operators[(size_t)operatorIndex].am = tremoloButton.getToggleState() ? 1 : 0;
        if (panelRef.onChange)
            panelRef.onChange (panelRef.settings);
        if (panelRef.onEndChange)
            panelRef.onEndChange();
    };
    addAndMakeVisible (tremoloButton);
    setSize (208, 110);
}

void MegaPanel::MoreBox::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0c));
}

void MegaPanel::MoreBox::resized()
{
    const int IW = juce::jmax (getWidth() - 16, 0);
    const int IH = juce::jmax (getHeight() - 12, 0);
    const int B = juce::jmin (IH, 24);
    tremoloButton.setBounds (8 + (IW - 90) / 2, IH + 6 + (B - 22) / 2 - B, 90, 22);
    const int count = (int)knobs.size();
    const int knobH = IH - B - juce::jmin (IH - B, 6);
    int x = 8;
    for (auto& knob : knobs)
    {
        const int w = juce::jmin (IW / count, 8 + IW - x);
        knob->setBounds (x, 6, juce::jmax (w, 0), knobH);
        x += w;
    }
}
