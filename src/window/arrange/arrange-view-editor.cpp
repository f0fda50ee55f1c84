// The track tools' editor under the tracks: its knobs and boxes, laid out and kept to the chosen track.
#include "window/arrange/arrange-view.h"

#include <algorithm>
#include <cmath>

namespace
{
// Rounds to a whole percent, so 0.35 reads "35%"; the knob keeps the finer value.
juce::String percentText (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

// Spreads twelve note lengths over 0..1, one for each eleventh. The knob's reset of 6/11 gives
// index 6, "1/4", and 1.0 gives 11, "1/1". The clamp keeps a value outside 0..1 within the table.
juce::String delayNoteText (float v)
{
    static const char* const names[12] = {"1/16", "1/16T", "1/16.", "1/8", "1/8T", "1/8.",
                                          "1/4",  "1/4T",  "1/4.",  "1/2", "1/2.", "1/1"};
    return names[std::clamp (juce::roundToInt (v * 11.0f), 0, 11)];
}

// Unlike the delay's text, the value here is already the index, 0 to 7, because the knob's range
// is 0..7 in steps of 1.
juce::String arpPatternText (float v)
{
    static const char* const names[8] = {"Up", "Down", "Up Down", "Down Up", "Octave", "Fifths", "Random", "Custom"};
    return names[std::clamp (juce::roundToInt (v), 0, 7)];
}

juce::String arpRateText (float v)
{
    static const char* const names[6] = {"1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T"};
    return names[std::clamp (juce::roundToInt (v), 0, 5)];
}

// A type below 0 reads as "Bell" and one above 5 as "High shelf", so a number outside the table
// still gets a name.
juce::String eqTypeText (int type)
{
    static const char* const names[6] = {"Bell", "Notch", "Low cut", "High cut", "Low shelf", "High shelf"};
    return type < 0 ? juce::String ("Bell") : juce::String (names[std::min (type, 5)]);
}

} // namespace

// Places what buildEditor chose to show. It reads typeShown, shownModes and shownKnobs, so it has
// to run after them; a layout made before the rebuild would use the last tool's counts. With the
// editor closed the controls get empty bounds.
void ArrangeView::layoutEditor()
{
    const int w = getWidth();
    if (!editorOpen())
    {
        typeButton.setBounds ({});
        for (auto& b : modeButtons)
            b.setBounds ({});
        for (auto& k : knobs)
            k.setBounds ({});
        return;
    }
    // The row starts at 158 because paint writes the track and tool name from 8 to 156 on the same
    // height.
    int x = 158;
    if (typeShown)
    {
        const int width = std::max (0, std::min (w - 166, 78));
        typeButton.setBounds (158, 34, width, 22);
        x = 158 + width + 4;
    }
    for (int i = 0; i < 8; ++i)
    {
        auto& b = modeButtons[(size_t)i];
        if (i >= shownModes)
        {
            b.setBounds ({});
            continue;
        }
        // Buttons keep 46 pixels until the row meets the right margin, then shrink to nothing
        // instead of running out of the view. At a width of 600 with the type button shown, x
        // starts at 240; the seventh button still gets 46 and the eighth, at 590, only 2.
        const int width = std::clamp (w - 8 - x, 0, 46);
        b.setBounds (x, 34, width, 22);
        x += width + 4;
    }
    const int n = shownKnobs;
    // The knobs share the width between two 8 pixel margins with 8 pixel gaps: three knobs at a
    // width of 600 get (600 - 16 - 16) / 3 = 189 each. Without knobs the division is skipped,
    // since n would be 0.
    const int width = n > 0 ? std::max (0, (w - 16 - 8 * (n - 1)) / n) : 0;
    for (int k = 0; k < 5; ++k)
        knobs[(size_t)k].setBounds (k < n ? juce::Rectangle<int> (8 + k * (width + 8), 58, width, 80)
                                          : juce::Rectangle<int>());
}

// The editor is rebuilt first, because resized lays it out from the new counts. Opening or closing
// it also moves the lanes, so the whole view is painted again.
void ArrangeView::toolsChanged()
{
    refreshToolEditor();
    resized();
    repaint();
}

// Sets the shared buttons and knobs up for the open tool. The tool must be open, as openTool is
// dereferenced here; refreshToolEditor checks that before calling. While editorUpdating is on, the
// knobs' callbacks do nothing, so a changed range cannot write a value into the track.
void ArrangeView::buildEditor()
{
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    editorUpdating = true;
    typeButton.setVisible (false);
    for (auto& b : modeButtons)
        b.setVisible (false);
    // The same five knobs serve every tool, so the text function and snap of the last tool are
    // cleared before the next tool sets its own.
    for (auto& k : knobs)
    {
        k.setVisible (false);
        k.textFromValue = nullptr;
        k.setSnap (0.0f);
    }
    typeShown = false;
    shownModes = 0;
    shownKnobs = 0;

    auto modes = [this] (std::initializer_list<const char*> names)
    {
        int i = 0;
        for (auto* name : names)
        {
            modeButtons[(size_t)i].setButtonText (name);
            modeButtons[(size_t)i].setVisible (true);
            ++i;
        }
        shownModes = i;
    };
    using TextFn = std::function<juce::String (float)>;
    const TextFn percent = percentText;
    const auto two = [] (const char* unit)
    { return TextFn ([unit] (float v) { return formatTwoDecimals (v) + unit; }); };
    // Takes the next free knob, so the order of the calls below is the parameter number.
    // refreshEditorValues fills its values in this order, and the knob's callback hands the same
    // number to setTrackToolValue; moving one call means changing the other places too. There are
    // five knobs, which dynamics uses up.
    auto knob =
        [this] (const char* caption, float lo, float hi, float step, float reset, TextFn text, float snap = 0.0f)
    {
        auto& k = knobs[(size_t)shownKnobs++];
        k.setLabel (caption);
        k.setRange (lo, hi, step, reset);
        k.setSnap (snap);
        k.textFromValue = std::move (text);
        k.setVisible (true);
    };

    switch (*editor().openTool)
    {
    case ChainDevice::eq:
        typeShown = true;
        typeButton.setVisible (true);
        modes ({"1", "2", "3", "4", "5", "6", "7", "8"});
        // The frequency knob turns over 0..1 and not in hertz; eqHzToNorm gives the position, here
        // that of 1000 Hz for the reset, and the text turns it back into a frequency.
        knob ("Hz", 0.0f, 1.0f, 0.01f, (float)eqHzToNorm (1000.0), [] (float v) { return formatEqFrequency (v); });
        knob ("Gain", -12.0f, 12.0f, 0.1f, 0.0f, two (" dB"), 0.01f);
        knob ("Q", 0.1f, 10.0f, 0.1f, 0.7f, two (""));
        break;
    case ChainDevice::fx:
    {
        modes ({"Revb", "Delay", "Chor"});
        // The chosen slot names the second and third knob: Size and Tone for 0, Time and Repeat
        // for 1, Rate and Depth for 2. A new slot therefore needs a rebuild, not just new values.
        const int slot = std::clamp (editor().chosenFxSlot, 0, 2);
        knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.28f, percent);
        if (slot == 1)
            knob ("Time", 0.0f, 1.0f, 0.01f, 6.0f / 11.0f, delayNoteText);
        else
            knob (slot == 0 ? "Size" : "Rate", 0.0f, 1.0f, 0.01f, 0.55f, percent);
        knob (slot == 0 ? "Tone" : slot == 1 ? "Repeat" : "Depth", 0.0f, 1.0f, 0.01f, 0.35f, percent);
        break;
    }
    case ChainDevice::glitch:
        modes ({"Stut", "Rev", "Crush", "Gate"});
        // glitchKind counts from 1 in the order of the buttons, so 3 is "Crush" and 4 is "Gate".
        // Kind 2, "Rev", shows no knobs, and any other kind, 0 included, gets Size and Dry/Wet.
        if (t.glitch.glitchKind == 3)
        {
            knob ("Bits", 0.0f, 1.0f, 0.01f, 0.2f, percent);
            knob ("Rate", 0.0f, 1.0f, 0.01f, 0.7f, percent);
        }
        else if (t.glitch.glitchKind == 4)
        {
            // The text maps 0..1 to -80..0 dB in a straight line: 0.5 reads -40 dB.
            knob ("Threshold", 0.0f, 1.0f, 0.01f, 0.5f,
                  [] (float v) { return juce::String (juce::roundToInt (v * 80.0f - 80.0f)) + " dB"; });
            // The release text grows by powers: 0 is 5 ms, 0.5 is 5 * 20 = 100 ms and 1 is 2000
            // ms.
            knob ("Release", 0.0f, 1.0f, 0.01f, 0.5f,
                  [] (float v) { return formatMillisecondsText (5.0 * std::pow (400.0, (double)v)); });
        }
        else if (t.glitch.glitchKind != 2)
        {
            knob ("Size", 0.0f, 1.0f, 0.01f, 0.2f, percent);
            knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.7f, percent);
        }
        break;
    case ChainDevice::dynamics:
        knob ("Thresh", -48.0f, 0.0f, 0.1f, -18.0f, two (" dB"), 0.01f);
        knob ("Ratio", 1.0f, 20.0f, 0.1f, 4.0f, two (":1"));
        knob ("Attack", 0.2f, 80.0f, 0.5f, 12.0f, two (" ms"), 0.01f);
        knob ("Release", 10.0f, 500.0f, 1.0f, 140.0f, two (" ms"), 0.01f);
        knob ("Gain", 0.0f, 24.0f, 0.1f, 0.0f, two (" dB"));
        break;
    case ChainDevice::limiter:
        knob ("Thresh", -24.0f, 0.0f, 0.1f, -3.0f, two (" dB"), 0.01f);
        knob ("Release", 10.0f, 500.0f, 1.0f, 80.0f, two (" ms"), 0.01f);
        knob ("Ceiling", -12.0f, 0.0f, 0.1f, -0.3f, two (" dB"), 0.01f);
        break;
    case ChainDevice::drive:
        knob ("Drive", 0.0f, 1.0f, 0.01f, 0.35f, percent);
        knob ("Filter", 0.0f, 1.0f, 0.01f, 0.75f, percent);
        knob ("Dry/Wet", 0.0f, 1.0f, 0.01f, 0.8f, percent);
        break;
    case ChainDevice::arp:
        knob ("Pattern", 0.0f, 7.0f, 1.0f, 0.0f, arpPatternText);
        knob ("Rate", 0.0f, 5.0f, 1.0f, 2.0f, arpRateText);
        knob ("Octaves", 1.0f, 4.0f, 1.0f, 2.0f, [] (float v) { return juce::String (juce::roundToInt (v)); });
        knob ("Gate", 0.15f, 1.0f, 0.01f, 0.7f, percent);
        break;
    default:
        break;
    }
    editorUpdating = false;
}

// Copies the open track's settings into the controls buildEditor has set up. The caller holds
// editorUpdating on, so this does not come back as an edit.
void ArrangeView::refreshEditorValues()
{
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    float values[5] = {};
    switch (*editor().openTool)
    {
    case ChainDevice::eq:
    {
        const auto& b = t.eq.bands[std::clamp (editor().chosenEqBand, 0, 7)];
        values[0] = (float)eqHzToNorm (b.hz);
        values[1] = b.db;
        values[2] = b.q;
        for (int i = 0; i < 8; ++i)
            modeButtons[(size_t)i].setToggleState (t.eq.bands[i].on, juce::dontSendNotification);
        typeButton.setButtonText (eqTypeText (b.type));
        break;
    }
    case ChainDevice::fx:
    {
        // The slots stand in the order of the "Revb", "Delay" and "Chor" buttons, so one index
        // serves both the settings and the buttons.
        const FxSlotSettings* s[3] = {&t.fx.reverb, &t.fx.delay, &t.fx.chorus};
        const auto& slot = *s[std::clamp (editor().chosenFxSlot, 0, 2)];
        values[0] = slot.mix;
        values[1] = slot.a;
        values[2] = slot.b;
        for (int i = 0; i < 3; ++i)
            modeButtons[(size_t)i].setToggleState (s[i]->on, juce::dontSendNotification);
        break;
    }
    case ChainDevice::glitch:
        values[0] = t.glitch.glitchA;
        values[1] = t.glitch.glitchB;
        // At most one button is lit, and none while the glitch is off, even though its kind stays
        // stored.
        for (int i = 0; i < 4; ++i)
            modeButtons[(size_t)i].setToggleState (t.glitch.glitchOn && t.glitch.glitchKind == i + 1,
                                                   juce::dontSendNotification);
        break;
    case ChainDevice::dynamics:
        values[0] = t.comp.compThreshold;
        values[1] = t.comp.compRatio;
        values[2] = t.comp.compAttack;
        values[3] = t.comp.compRelease;
        values[4] = t.comp.compMakeup;
        break;
    case ChainDevice::limiter:
        values[0] = t.limiter.limitThreshold;
        values[1] = t.limiter.limitRelease;
        values[2] = t.limiter.limitCeiling;
        break;
    case ChainDevice::drive:
        values[0] = t.drive.driveAmount;
        values[1] = t.drive.driveFilter;
        values[2] = t.drive.driveMix;
        break;
    case ChainDevice::arp:
        values[0] = (float)t.arp.pattern;
        values[1] = (float)t.arp.rate;
        values[2] = (float)t.arp.octaves;
        values[3] = t.arp.gate;
        break;
    default:
        break;
    }
    // Only shown knobs take a value; for glitch kind 2 the two values read above are dropped. The
    // value is read back after setting, and a knob repaints only when it really moved, since this
    // runs on each tick of the view's timer.
    for (int k = 0; k < shownKnobs; ++k)
    {
        const float before = knobs[(size_t)k].getValue();
        knobs[(size_t)k].setValue (values[k], false);
        if (std::fabs (knobs[(size_t)k].getValue() - before) > 0.00005f)
            knobs[(size_t)k].repaint();
    }
}

// Called by the timer and by toolsChanged, so it must cost little when nothing changed: it
// rebuilds only for a new signature and otherwise just refreshes the values. Once the editor is
// closed, editorBuilt makes the empty layout happen a single time.
void ArrangeView::refreshToolEditor()
{
    if (!editorOpen())
    {
        editorUpdating = true;
        typeButton.setVisible (false);
        for (auto& b : modeButtons)
            b.setVisible (false);
        for (auto& k : knobs)
            k.setVisible (false);
        editorUpdating = false;
        if (editorBuilt)
        {
            editorBuilt = false;
            editorSignature = {};
            layoutEditor();
        }
        return;
    }
    const auto& m = model();
    const auto& t = m.trackTools[(size_t)editor().openToolTrack];
    // Holds the choices that lead to a rebuild. The track is not among them: going to another
    // track with the same choices keeps the knobs and only loads that track's values.
    Signature s{editor().openTool,   editor().chosenEqBand, editor().chosenFxSlot,
                t.glitch.glitchKind, t.arp.pattern,         t.arp.rate};
    if (!editorBuilt || !(s == editorSignature))
    {
        editorSignature = s;
        editorBuilt = true;
        buildEditor();
        resized();
    }
    // buildEditor switched the flag off at its end, so it goes on again before the values are set.
    editorUpdating = true;
    refreshEditorValues();
    editorUpdating = false;
}
