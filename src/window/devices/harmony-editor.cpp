/*
 * Shows four harmony voices as circles on a plot and keeps that plot, a set of switches and four
 * knobs on the same settings. The matrix edits a copy of its own and reports through onPress,
 * onChange and onCommit. On a change the editor takes that copy over, except for the fields the
 * plot does not own, and updateControls writes the result back to the controls and the matrix
 * before onChange tells the owner. The updating flag keeps those writes from being taken for new
 * edits.
 */
#include "window/devices/harmony-editor.h"

#include "ui/accent-colours.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
int roundHalfEven (double v)
{
    // Under the default rounding mode a half goes to the even neighbour: 12.5 gives 12 and 13.5
    // gives 14.
    return (int)std::nearbyint (v);
}
} // namespace

// --- matrix

HarmonyMatrix::HarmonyMatrix()
{
    setTooltip ("Drag a circle: across places it left or right, up and down sets the harmony interval. Scroll over a "
                "circle to change its level. Right-click turns it on or off.");
}

juce::Colour HarmonyMatrix::voiceColour (int voice)
{
    static const juce::uint32 others[3] = {0xff4aa3ff, 0xff3ddc6a, 0xffe6c14a};
    // Voice 0 takes an accent colour and voices 1 to 3 index the table at voice - 1; the clamp
    // keeps a larger index inside it.
    return voice == 0 ? Accents::get (3) : juce::Colour (others[juce::jlimit (1, 3, voice) - 1]);
}

float HarmonyMatrix::plotWidth() const
{
    // Leaves 36 pixels on the left for the interval labels and 8 on the right, so a width of 244
    // gives a plot 200 wide. The floor at 0 covers a component that has no size yet.
    return juce::jmax ((float)getWidth() - 16.0f + 8.0f - 36.0f, 0.0f);
}
float HarmonyMatrix::plotHeight() const
{
    // Leaves 8 pixels above and 18 below, where L and R are drawn. A height of 266 gives 240, or
    // 10 pixels per interval step.
    return juce::jmax ((float)getHeight() - 16.0f - 10.0f, 0.0f);
}

juce::Point<float> HarmonyMatrix::voiceCentre (int voice) const
{
    const auto& v = settings.voices[juce::jlimit (0, 3, voice)];
    const float P = plotWidth(), Q = plotHeight();
    // Pan -1, 0 and 1 fall on the left edge, the middle and the right edge of the plot; interval
    // 12 is at the top and -12 at the bottom. With Q = 240, interval 7 lands at 240 * 5 / 24 + 8 =
    // 58. mouseDrag inverts this formula, so the two must change together.
    return {P / 2.0f + 36.0f + P * v.pan / 2.0f, Q * (12.0f - v.interval) / 24.0f + 8.0f};
}

int HarmonyMatrix::hitTest (juce::Point<float> point) const
{
    int hit = -1;
    float best = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float d = voiceCentre (i).getDistanceFrom (point);
        // The reach is 2 pixels more than the radius paint uses. Voices that are off can be hit
        // too, which is how a press turns them on.
        if (d > 11.0f * settings.voices[i].level + 9.0f)
            continue;
        // The strict comparison lets the lower voice win when two centres are equally near.
        if (hit < 0 || d < best)
        {
            hit = i;
            best = d;
        }
    }
    return hit;
}

void HarmonyMatrix::mouseDown (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.position);
    if (hit < 0)
        return;
    // A press that misses returns before this, so it opens no edit. onPress runs ahead of any
    // change to the voice, so the owner's edit is open when the first onChange arrives.
    selected = hit;
    if (onPress)
        onPress();
    auto& voice = settings.voices[hit];
    if (e.mods.isPopupMenu())
    {
        voice.on = !voice.on;
        // A right-click is a whole gesture in itself. Dropping the selection here keeps the drag
        // and the mouse-up that follow from moving the voice or committing a second time.
        selected = -1;
        repaint();
        if (onChange)
            onChange();
        if (onCommit)
            onCommit();
        return;
    }
    // Pressing a voice that is off turns it on at once; the commit waits for mouseUp.
    if (!voice.on)
    {
        voice.on = true;
        if (onChange)
            onChange();
    }
    repaint();
}

void HarmonyMatrix::mouseDrag (const juce::MouseEvent& e)
{
    if (selected < 0)
        return;
    const float P = plotWidth(), Q = plotHeight();
    auto& voice = settings.voices[selected];
    // Inverse of the x in voiceCentre: with P = 200 the middle is at 136, so x = 186 gives pan
    // 0.5. The lower limit on the divisor avoids dividing by zero in a plot without width.
    voice.pan = juce::jlimit (-1.0f, 1.0f, (e.position.x - (P / 2.0f + 36.0f)) / juce::jmax (P / 2.0f, 0.0001f));
    // Inverse of the y in voiceCentre, snapped to whole steps: with Q = 240, y = 58 gives 12 - 50
    // / 240 * 24 = 7. Positions outside the plot stop at -12 or 12.
    voice.interval =
        (float)juce::jlimit (-12, 12, roundHalfEven (12.0 - (e.position.y - 8.0f) / juce::jmax (Q, 1.0f) * 24.0));
    repaint();
    if (onChange)
        onChange();
}

void HarmonyMatrix::mouseUp (const juce::MouseEvent&)
{
    // Commits only when a press took hold of a voice, which keeps onPress and onCommit in pairs.
    if (selected >= 0 && onCommit)
        onCommit();
    selected = -1;
    repaint();
}

void HarmonyMatrix::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int hit = hitTest (e.position);
    if (hit < 0)
        return;
    if (onPress)
        onPress();
    auto& voice = settings.voices[hit];
    // Each wheel event is a complete edit with its own press, change and commit. A deltaY of 0.2
    // adds 0.05 to the level, and the floor of 0.05 keeps a voice from being scrolled down to
    // silence. The voice's on state is left alone.
    voice.level = juce::jlimit (0.05f, 1.0f, voice.level + 0.25f * wheel.deltaY);
    repaint();
    if (onChange)
        onChange();
    if (onCommit)
        onCommit();
}

void HarmonyMatrix::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 6.0f);
    const float P = plotWidth(), Q = plotHeight();
    g.setFont (juce::Font (10.0f));
    for (int i = -12; i <= 12; ++i)
    {
        // Same mapping as voiceCentre, so a voice's centre sits on the line of its interval.
        const float y = Q * (12.0f - (float)i) / 24.0f + 8.0f;
        if (P > 0.0f)
        {
            // The lines at -12, 0 and 12 are the brightest and the odd intervals the faintest.
            g.setColour (juce::Colour (i % 12 == 0 ? 0xff3a4046 : (std::abs (i) % 2 == 1 ? 0xff111315 : 0xff16181a)));
            g.fillRect (juce::Rectangle<float> (36.0f, y, P, 1.0f));
        }
        if (i % 3 == 0)
        {
            g.setColour (juce::Colour (0xff6e7681));
            g.drawText ((i > 0 ? "+" : "") + juce::String (i), juce::Rectangle<float> (2.0f, y - 6.0f, 32.0f, 12.0f),
                        juce::Justification::centredRight, false);
        }
    }
    if (Q > 0.0f)
    {
        g.setColour (juce::Colour (0xff22282a));
        g.fillRect (juce::Rectangle<float> (P / 2.0f + 36.0f, 8.0f, 1.0f, Q));
    }
    g.setColour (juce::Colour (0xff6e7681));
    g.drawText ("L", juce::Rectangle<float> (36.0f, Q + 9.0f, 12.0f, 12.0f), juce::Justification::centredLeft, false);
    g.drawText ("R", juce::Rectangle<float> (36.0f + P - 12.0f, Q + 9.0f, 12.0f, 12.0f),
                juce::Justification::centredRight, false);

    g.setFont (juce::Font (11.0f));
    for (int i = 0; i < 4; ++i)
    {
        const auto& voice = settings.voices[i];
        auto c = voiceColour (i);
        float outlineAlpha = 1.0f;
        if (!voice.on)
        {
            c = c.withSaturation (0.15f);
            outlineAlpha = 128.0f / 255.0f;
        }
        const auto centre = voiceCentre (i);
        // The radius grows with the level, from 7.55 at 0.05 to 18 at 1. hitTest builds its reach
        // on the same 11 per unit of level.
        const float r = 11.0f * voice.level + 7.0f;
        const juce::Rectangle<float> circle (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
        g.setColour (c.withAlpha (voice.on ? 0.25f : 0.1f));
        g.fillEllipse (circle);
        g.setColour (c.withAlpha (outlineAlpha));
        g.drawEllipse (circle, i == selected ? 2.2f : 1.4f);
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (centre.x - 8.0f, centre.y - 7.0f, 16.0f, 14.0f),
                    juce::Justification::centred, false);
    }
}

// --- editor

juce::String HarmonyEditor::toneText (float v)
{
    if (v >= 0.995f)
        return "Open";
    // The scale is exponential: 0 reads 1.5 kHz and 0.5 reads 5.5 kHz. Values from 0.995 up read
    // "Open" instead.
    return juce::String (1.5 * std::pow (13.3, (double)v), 1) + " kHz";
}

juce::String HarmonyEditor::detuneText (float v)
{
    return juce::String (roundHalfEven (25.0 * v)) + " ct";
}
juce::String HarmonyEditor::glideText (float v)
{
    // Runs from 5 ms at 0 to 305 ms at 1; the knob's double-click value of 0.083 gives 29.9, shown
    // as 30 ms.
    return juce::String (roundHalfEven (300.0 * v + 5.0)) + " ms";
}

HarmonyEditor::HarmonyEditor()
{
    applyToolButtonColours (onButton, true);
    onButton.setTooltip ("Turn the Harmonizer on or off.");
    onButton.onClick = [this] { buttonEdit ([this] { settings.on = onButton.getToggleState(); }); };
    applyToolButtonColours (inKey, true);
    inKey.setTooltip ("Follow MIDI > Scale. The rows become steps of that scale, so every harmony stays in key.");
    inKey.onClick = [this] { buttonEdit ([this] { settings.inKey = inKey.getToggleState(); }); };
    addAndMakeVisible (onButton);
    addAndMakeVisible (inKey);
    for (int i = 0; i < 4; ++i)
    {
        auto& b = voiceButtons[i];
        b.setButtonText (juce::String (i + 1));
        applyToolButtonColours (b, true);
        b.setColour (juce::TextButton::textColourOnId, HarmonyMatrix::voiceColour (i));
        b.setTooltip ("Turn harmony voice " + juce::String (i + 1) +
                      " on or off. Right-click its circle does the same.");
        b.onClick = [this, i] { buttonEdit ([this, i] { settings.voices[i].on = voiceButtons[i].getToggleState(); }); };
        addAndMakeVisible (b);
    }
    setUpPanelKnob (knobs[0], "Dry/Wet", "How loud the harmony voices are next to the original.", 0.0f, 1.0f, 0.6f,
                    0.0f, [] (float v) { return juce::String (roundHalfEven (100.0 * v)) + "%"; });
    setUpPanelKnob (knobs[1], "Tone",
                    "Softens the harmony voices with a low-pass, which also smooths their grain. 100% "
                    "leaves them open.",
                    0.0f, 1.0f, 1.0f, 0.0f, toneText);
    setUpPanelKnob (knobs[2], "Detune",
                    "Spreads the voices a few cents apart, for a fuller, more natural blend. 0 keeps "
                    "them exact.",
                    0.0f, 1.0f, 0.0f, 0.0f, detuneText);
    setUpPanelKnob (knobs[3], "Glide",
                    "How long a voice takes to slide to a new interval, as the note or the key "
                    "changes.",
                    0.0f, 1.0f, 0.083f, 0.0f, glideText);
    for (int i = 0; i < 4; ++i)
    {
        auto& knob = knobs[i];
        knob.onPress = [this]
        {
            if (onBeginEdit)
                onBeginEdit();
        };
        knob.onChange = [this, i] (float v)
        {
            // updateControls sets the knobs itself, and a callback from that must not count as a
            // user's edit.
            if (updating)
                return;
            // This order must match the knob order in the constructor and in updateControls, or a
            // knob would write another knob's field.
            float* fields[4] = {&settings.mix, &settings.tone, &settings.detune, &settings.glide};
            *fields[i] = v;
            updateControls();
            if (onChange)
                onChange();
        };
        knob.onRelease = [this]
        {
            if (onEndEdit)
                onEndEdit();
        };
        addAndMakeVisible (knob);
    }
    matrix.onPress = [this]
    {
        if (onBeginEdit)
            onBeginEdit();
    };
    matrix.onCommit = [this]
    {
        if (onEndEdit)
            onEndEdit();
    };
    matrix.onChange = [this]
    {
        // The dry/wet mix and the key flag stay the editor's own; everything else comes from the
        // matrix, whose tone, detune and glide are current because updateControls copied them
        // there.
        const auto mix = settings.mix;
        const auto key = settings.inKey;
        settings = matrix.settings;
        // Any edit on the plot switches the harmonizer on, even a right-click that turns a voice
        // off. The knobs leave the switch as it is.
        settings.on = true;
        settings.mix = mix;
        settings.inKey = key;
        updateControls();
        if (onChange)
            onChange();
    };
    addAndMakeVisible (matrix);
    updateControls();
}

void HarmonyEditor::buttonEdit (std::function<void()> apply)
{
    // Runs a click as one bracketed edit: begin, apply, refresh, change, end. The controls are
    // refreshed before onChange, so a listener finds them already in step with the settings.
    if (updating)
        return;
    if (onBeginEdit)
        onBeginEdit();
    apply();
    updateControls();
    if (onChange)
        onChange();
    if (onEndEdit)
        onEndEdit();
}

void HarmonyEditor::setSettings (const HarmonizerSettings& s, bool enabled)
{
    // Loads settings from outside without calling onBeginEdit, onChange or onEndEdit. The matrix
    // keeps its selected voice, so a drag under way goes on from the new values.
    settings = s;
    setEnabled (enabled);
    updateControls();
}

void HarmonyEditor::updateControls()
{
    // Restores the earlier value on leaving, so a nested call does not lift the guard too soon.
    const juce::ScopedValueSetter<bool> u (updating, true);
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    inKey.setToggleState (settings.inKey, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        voiceButtons[i].setToggleState (settings.voices[i].on, juce::dontSendNotification);
    knobs[0].setValue (settings.mix, false);
    knobs[1].setValue (settings.tone, false);
    knobs[2].setValue (settings.detune, false);
    knobs[3].setValue (settings.glide, false);
    matrix.settings = settings;
    matrix.repaint();
}

void HarmonyEditor::resized()
{
    auto area = getLocalBounds();
    const int L = juce::jmin (area.getWidth(), 120);
    auto column = area.removeFromLeft (L);
    auto top = column.removeFromTop (juce::jmin (26, column.getHeight()));
    onButton.setBounds (top.removeFromLeft (juce::jmin (44, top.getWidth())));
    top.removeFromLeft (juce::jmin (6, top.getWidth()));
    inKey.setBounds (top);
    column.removeFromTop (juce::jmin (6, column.getHeight()));
    auto voices = column.removeFromTop (juce::jmin (24, column.getHeight()));
    for (int n = 0; n < 4; ++n)
        voiceButtons[n].setBounds (n * L / 4, voices.getY(), juce::jmax (0, L / 4 - 3), voices.getHeight());
    // Multiplying before dividing spreads the rounding: L = 120 starts the buttons at 0, 30, 60
    // and 90, each 27 wide with a gap of 3.
    column.removeFromTop (juce::jmin (4, column.getHeight()));
    const int cellH = column.getHeight() / 2;
    // Fills a two by two block, where i % 2 picks the column and i / 2 the row: Dry/Wet and Tone
    // above, Detune and Glide below.
    for (int i = 0; i < 4; ++i)
        knobs[i].setBounds ((i % 2) * (L / 2), column.getY() + (i / 2) * cellH, L / 2, cellH);
    area.removeFromLeft (juce::jmin (8, area.getWidth()));
    matrix.setBounds (area);
}
