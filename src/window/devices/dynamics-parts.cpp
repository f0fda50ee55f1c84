/*
 * Implements the compressor and limiter pages on a common base that handles the on state, edit
 * reporting and the gain-reduction meter. User edits travel from a knob or setOn to the begin,
 * changed and end callbacks, while setValues loads state silently under the loading flag. On each
 * timer tick the base reads the reduction and hands it to the virtual meterTick, which the limiter
 * overrides to update its text readout as well. Each page's resized places its knobs and sets the
 * meter area that the base class paints.
 */
#include "window/devices/dynamics-parts.h"

#include "devices/device-texts.h"

namespace
{
// Expects a level from 0 to 1, which followMeter guarantees for its callers. The area is empty
// until the first layout, and nothing is drawn then.
void paintMeter (juce::Graphics& g, juce::Rectangle<int> area, float level)
{
    if (area.isEmpty())
        return;
    g.setColour (juce::Colour (0xff16181a));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff6e7681));
    g.drawRect (area, 1);
    const int bar = juce::roundToInt ((float)(area.getHeight() - 2) * level);
    if (bar >= 1)
    {
        g.setColour (juce::Colour (0xff3ddc6a));
        g.fillRect (area.getX() + 1, area.getBottom() - 1 - bar, area.getWidth() - 2, bar);
    }
}

void setUpKnob (CompKnob& knob, const juce::String& caption, const juce::String& tip, float lo, float hi,
                float interval, float doubleClick, float snap, std::function<juce::String (float)> text)
{
    knob.setLabel (caption);
    knob.setTooltip (tip);
    knob.setRange (lo, hi, interval, doubleClick);
    knob.setSnap (snap);
    knob.textFromValue = std::move (text);
}
} // namespace

// A disabled part refuses the switch. The state is stored before the callbacks, so a listener to
// onChanged already sees the new value in isOn, and all three calls together form one complete
// edit.
void DynamicsPart::setOn (bool shouldBeOn)
{
    if (!partEnabled || on == shouldBeOn)
        return;
    on = shouldBeOn;
    if (loading)
        return;
    if (onBeginEdit)
        onBeginEdit();
    if (onChanged)
        onChanged();
    if (onEndEdit)
        onEndEdit();
}

// Shows the knob and forwards its drag events. The handlers capture this, so the knob must not
// outlive the part; here the knobs are members of the pages.
void DynamicsPart::wireKnob (CompKnob& knob)
{
    addAndMakeVisible (knob);
    knob.onDragStart = [this]
    {
        if (!loading && onBeginEdit)
            onBeginEdit();
    };
    knob.onValueChange = [this] (float)
    {
        if (!loading && onChanged)
            onChanged();
    };
    knob.onDragEnd = [this]
    {
        if (!loading && onEndEdit)
            onEndEdit();
    };
}

// Leaves the on state alone. A caller that disables the part must also clear it, as both setValues
// methods do, because setOn does nothing once the part is disabled.
void DynamicsPart::setPartEnabled (bool enabled, std::initializer_list<CompKnob*> knobs)
{
    partEnabled = enabled;
    for (auto* knob : knobs)
        knob->setEnabled (enabled);
}

// Jumps up at once and falls to 82% per call: from 1.0 with no input it shows 0.82, then about
// 0.67. Returns whether a repaint is worthwhile.
bool DynamicsPart::followMeter (float fraction)
{
    float next = juce::jmax (meterLevel * 0.82f, juce::jlimit (0.0f, 1.0f, fraction));
    // Ends the fall at exactly zero, so an idle meter stops asking for repaints.
    if (next < 0.004f)
        next = 0.0f;
    // The stored level stays as it was when the step is too small, so slow drifts add up until
    // they pass 0.0005. A fall cannot stall here, because 18% of the smallest kept level, 0.004,
    // is still 0.00072.
    if (std::abs (next - meterLevel) <= 0.0005f)
        return false;
    meterLevel = next;
    return true;
}

void DynamicsPart::timerCallback()
{
    const float reduction = getGainReduction ? getGainReduction() : 0.0f;
    // Virtual call, so the limiter's readout is refreshed by the same timer as the meter.
    meterTick (reduction);
}

void DynamicsPart::meterTick (float reduction)
{
    // Written as a negated test so that a NaN also becomes 0, as a negative value does.
    if (!(reduction > 0.0f))
        reduction = 0.0f;
    // A reduction of 24 dB fills the meter, so 6 dB gives a quarter.
    if (followMeter (reduction / 24.0f))
        repaint();
}

// The timer runs only while the part is really on screen. Switching pages in the Dynamics panel
// hides the part and so stops its meter.
void DynamicsPart::visibilityChanged()
{
    if (isShowing())
        startTimer (66);
    else
        stopTimer();
}

void DynamicsPart::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    paintMeter (g, meterArea, meterLevel);
}

// ---- Limit page ----

LimitPanel::LimitPanel()
{
    readout.setFont (juce::Font (14.5f));
    readout.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    readout.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    readout.setJustificationType (juce::Justification::centredRight);
    // Lets clicks pass through the text to whatever lies beneath it.
    readout.setInterceptsMouseClicks (false, false);
    readout.setText ("GR -0.00 dB", juce::dontSendNotification);
    addAndMakeVisible (readout);

    setUpKnob (gain, "Gain",
               "Pushes the sound into the limiter, so it gets louder while the peaks stay at the threshold. Drag up or "
               "down. Double-click returns to 0 dB.",
               0.0f, 24.0f, 0.1f, 0.0f, 0.1f, [] (float v) { return "+" + juce::String (v, 1) + " dB"; });
    setUpKnob (thresh, "Thresh",
               "Level where the limiter holds the peak. It looks ahead, so peaks are caught cleanly. Drag up or down. "
               "Double-click returns to -3 dB.",
               -24.0f, 0.0f, 0.1f, -3.0f, 0.01f, [] (float v) { return formatHundredths (v) + " dB"; });
    setUpKnob (release, "Release",
               "How fast the limiter lets go, in milliseconds. Drag up or down. Double-click returns to 80.", 10.0f,
               500.0f, 1.0f, 80.0f, 0.01f, [] (float v) { return formatHundredths (v) + " ms"; });
    setUpKnob (ceiling, "Ceiling", "Nothing gets louder than this. Drag up or down. Double-click returns to -0.30 dB.",
               -12.0f, 0.0f, 0.1f, -0.3f, 0.01f, [] (float v) { return formatHundredths (v) + " dB"; });
    thresh.setValue (-3.0f, false);
    release.setValue (80.0f, false);
    ceiling.setValue (-0.3f, false);
    for (auto* knob : knobs())
        wireKnob (*knob);
}

// Loads a stored state without reporting an edit. The on state is set directly, since setOn would
// refuse a part that is still disabled from an earlier load.
void LimitPanel::setValues (float threshold, float releaseMs, float ceilingDb, float gainDb, bool enabled,
                            bool shouldBeOn)
{
    loading = true;
    gain.setValue (juce::jlimit (0.0f, 24.0f, gainDb), false);
    thresh.setValue (threshold, false);
    release.setValue (releaseMs, false);
    ceiling.setValue (ceilingDb, false);
    on = enabled && shouldBeOn;
    setPartEnabled (enabled, {&gain, &thresh, &release, &ceiling});
    loading = false;
    repaint();
}

// Updates the exact figure on each call, while the meter falls slowly. For 3.456 dB the text reads
// "GR -3.46 dB" and the meter aims at 0.144.
void LimitPanel::setGainReduction (float db)
{
    if (!(db > 0.0f))
        db = 0.0f;
    readout.setText ("GR -" + juce::String (db, 2) + " dB", juce::dontSendNotification);
    // Only the meter strip is invalidated, which spares redrawing the whole page on each tick.
    if (followMeter (db / 24.0f))
        repaint (meterArea);
}

void LimitPanel::meterTick (float reduction)
{
    setGainReduction (reduction);
}

void LimitPanel::resized()
{
    const int w = juce::jmax (0, getWidth() - 16);
    const int h = getHeight();
    // The meter sits at the right edge inside an 8 px margin: in a 400 px page it spans x = 378 to
    // 392.
    meterArea = juce::Rectangle<int> (8 + juce::jmax (0, w - 14), 12, juce::jmin (14, w), juce::jmax (0, h - 24));
    const int knobArea = juce::jmax (0, w - 14 - 8);
    // Measured from a wide sample text instead of the current one, so the label keeps its size as
    // the figure changes.
    const int readoutWidth =
        juce::jmin (knobArea, (int)std::ceil (readout.getFont().getStringWidthFloat ("GR -24.00 dB")) + 14);
    readout.setBounds (8 + knobArea - readoutWidth, 6, readoutWidth, 16);
    // The 36 px are three gaps of 12 between four knobs. A 400 px page has a knob area of 362,
    // which gives knobs 81 px wide, the last ending at x = 368.
    const int knobWidth = juce::jmax (0, (knobArea - 36) / 4);
    // Knobs start at y = 26, under the readout that ends at 22, and leave 6 px below.
    const int knobHeight = juce::jmax (0, h - 26 - 6);
    int i = 0;
    for (auto* knob : knobs())
        knob->setBounds (8 + i++ * (knobWidth + 12), 26, knobWidth, knobHeight);
}

// ---- Comp page ----

CompPanel::CompPanel()
{
    setUpKnob (thresh, "Thresh", "Level where compression starts. Drag up or down. Double-click returns to -18 dB.",
               -48.0f, 0.0f, 0.1f, -18.0f, 0.01f, [] (float v) { return formatHundredths (v) + " dB"; });
    setUpKnob (ratio, "Ratio", "How hard it compresses, from 1:1 to 20:1. Drag up or down. Double-click returns to 4.",
               1.0f, 20.0f, 0.1f, 4.0f, 0.0f, [] (float v) { return juce::String (v, 2) + ":1"; });
    setUpKnob (attack, "Attack",
               "How fast the compressor grabs, in milliseconds. Drag up or down. Double-click returns to 12.", 0.2f,
               80.0f, 0.5f, 12.0f, 0.01f, [] (float v) { return formatHundredths (v) + " ms"; });
    setUpKnob (release, "Release",
               "How fast it lets go, in milliseconds. Drag up or down. Double-click returns to 140.", 10.0f, 500.0f,
               1.0f, 140.0f, 0.01f, [] (float v) { return formatHundredths (v) + " ms"; });
    setUpKnob (makeup, "Gain", "Makeup gain, in dB. Drag up or down. Double-click returns to 0.", 0.0f, 24.0f, 0.1f,
               0.0f, 0.0f, [] (float v) { return "+" + juce::String (v, 2) + " dB"; });
    thresh.setValue (-18.0f, false);
    ratio.setValue (4.0f, false);
    attack.setValue (12.0f, false);
    release.setValue (140.0f, false);
    // The knobs() order also sets the left-to-right layout in resized and the index used by
    // getKnob.
    for (auto* knob : knobs())
        wireKnob (*knob);
}

// Brings each value into its knob's range before showing it, so a ratio of 0 becomes 1. As on the
// Limit page, a disabled part is stored as off and nothing is reported.
void CompPanel::setValues (float threshold, float ratioValue, float attackMs, float releaseMs, float makeupDb,
                           bool enabled, bool shouldBeOn)
{
    loading = true;
    thresh.setValue (juce::jlimit (-48.0f, 0.0f, threshold), false);
    ratio.setValue (juce::jlimit (1.0f, 20.0f, ratioValue), false);
    attack.setValue (juce::jlimit (0.2f, 80.0f, attackMs), false);
    release.setValue (juce::jlimit (10.0f, 500.0f, releaseMs), false);
    makeup.setValue (juce::jlimit (0.0f, 24.0f, makeupDb), false);
    on = enabled && shouldBeOn;
    setPartEnabled (enabled, {&thresh, &ratio, &attack, &release, &makeup});
    loading = false;
    repaint();
}

void CompPanel::resized()
{
    const int w = juce::jmax (0, getWidth() - 16);
    const int h = getHeight();
    meterArea = juce::Rectangle<int> (8 + juce::jmax (0, w - 14), 12, juce::jmin (14, w), juce::jmax (0, h - 24));
    const int area = juce::jmax (0, w - 14 - 8);
    // The 32 px are four gaps of 8 between five knobs: a 400 px page gives 66 px each, starting at
    // x = 8, 82 and so on.
    const int knobWidth = juce::jmax (0, (area - 32) / 5);
    int i = 0;
    // This page has no readout above the knobs, so they begin at y = 6 and use almost the full
    // height.
    for (auto* knob : knobs())
        knob->setBounds (8 + i++ * (knobWidth + 8), 6, knobWidth, juce::jmax (0, h - 12));
}
