/*
 * Shows loudness readings with a short history and lets the user push the Chain's Limiter toward a
 * target. pollMeter() copies the meter's values into plain members, and readoutTexts() and paint()
 * work from those copies. Resets go the other way, as a request flag stored in the meter, which
 * may be null. A value of -120 stands for no reading, and integrated loudness of -70 or less
 * counts as nothing measured. The 100 ms timer runs only while the meter is on and the panel is
 * showing.
 */
#include "window/master/lufs-panel.h"

#include "app/settings-store.h"
#include "master/chain-knobs.h"
#include "ui/accent-colours.h"
#include "ui/row-placer.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
void styleButton (juce::TextButton& b)
{
    applyToolButtonTextColours (b);
}

juce::String signedOneDecimal (float v)
{
    // The number brings its own minus, so only the plus is added: 2.34 gives "+2.3", -0.5 gives
    // "-0.5" and zero stays "0.0".
    return (v > 0.0f ? "+" : "") + juce::String (v, 1);
}
} // namespace

LufsPanel::LufsPanel()
{
    runOnlyWhileShowing (*this);
    // The setting stores "off", the reverse of meterOn, so it is inverted both when written and
    // when read.
    storeOff = [] (bool off) { sessionSetBool ("lufsOff", off); };
    styleButton (onButton);
    onButton.setClickingTogglesState (true);
    onButton.setTooltip ("Turn the loudness meter on or off. Off, it stops reading; the Chain still plays.");
    onButton.onClick = [this] { setMeterOn (onButton.getToggleState()); };
    styleButton (matchButton);
    matchButton.setTooltip ("Push the Chain's Limiter so the mix measured so far reaches the target. Play the loudest "
                            "part first.");
    matchButton.onClick = [this] { match(); };
    styleButton (resetButton);
    resetButton.setTooltip ("Start the loudness, the peak, and the graph over.");
    resetButton.onClick = [this] { resetReadings(); };

    // Each id is the target without its minus sign, and onChange turns 14 back into -14. A new
    // entry therefore needs a whole, non-zero target.
    targetBox.addItem ("-14 LUFS  Streaming", 14);
    targetBox.addItem ("-16 LUFS  Podcast", 16);
    targetBox.addItem ("-9 LUFS  Club", 9);
    targetBox.addItem ("-11 LUFS  Loud", 11);
    targetBox.addItem ("-23 LUFS  Broadcast", 23);
    targetBox.setSelectedId (14, juce::dontSendNotification);
    targetBox.setTooltip (
        "The loudness to aim for. The line on the graph marks it; Match pushes the Chain's Limiter to "
        "reach it.");
    targetBox.onChange = [this]
    {
        // Id 0 means no listed choice, as setTarget() leaves it for a target that isn't in the
        // box. The target in use then stays.
        if (targetBox.getSelectedId() == 0)
            return;
        target = -(float)targetBox.getSelectedId();
        repaint();
        if (onTargetChanged)
            onTargetChanged (target);
    };
    for (auto* c : std::initializer_list<juce::Component*>{&onButton, &targetBox, &matchButton, &resetButton})
        addAndMakeVisible (c);
    // Entering the stored state writes nothing back.
    const auto store = std::move (storeOff);
    setMeterOn (!sessionGetBool ("lufsOff"));
    storeOff = store;
}

// Doesn't call onTargetChanged, unlike a choice in the box, so the owner can enter a target
// without getting it back.
void LufsPanel::setTarget (float lufs)
{
    target = lufs;
    targetBox.setSelectedId (juce::roundToInt (-lufs), juce::dontSendNotification);
    // A target that isn't listed, such as -18, leaves the box empty, while the graph's line and
    // match() still use -18. One such as -14.4 shows as the -14 entry but keeps its exact value.
    if (targetBox.getSelectedId() != juce::roundToInt (-lufs))
        targetBox.setSelectedId (0, juce::dontSendNotification);
    repaint();
}

void LufsPanel::setMeterOn (bool on)
{
    meterOn = on;
    if (storeOff)
        storeOff (!on);
    onButton.setToggleState (on, juce::dontSendNotification);
    onButton.setButtonText (on ? "On" : "Off");
    matchButton.setEnabled (on);
    resetButton.setEnabled (on);
    // Turning on asks the meter to start over, so earlier sound doesn't count in the new reading.
    // Turning off sets the readings to -120, which gives dashes in the readout and keeps match()
    // from acting.
    if (on)
    {
        if (meter != nullptr)
            meter->resetRequested.store (1);
    }
    else
        momentary = shortTerm = integrated = peakReading = -120.0f;
    // Must follow the change of meterOn, which decides whether the timer runs.
    updateTimer();
    history.clear();
    repaint();
}

void LufsPanel::updateTimer()
{
    if (meterOn && isShowing())
        startTimer (100);
    else
        stopTimer();
}

void LufsPanel::visibilityChanged()
{
    updateTimer();
}

void LufsPanel::pollMeter()
{
    if (meter == nullptr)
        return;
    momentary = meter->momentary.load();
    shortTerm = meter->shortTerm.load();
    integrated = meter->integratedLoudness();
    // Takes the peak and clears it in one step, so a peak written between a separate read and
    // clear can't be lost. The highest value since the last reset is kept in peakReading.
    const float p = meter->peak.exchange (0.0f);
    // Zero has no logarithm, so silence leaves the peak as it was. A sample peak of 0.5 gives
    // about -6 dB.
    if (p > 0.0f)
        peakReading = juce::jmax (peakReading, juce::jmax (20.0f * std::log10 (p), -120.0f));
    history.push_back (shortTerm);
    // At one value per 100 ms, 600 values are the last minute.
    if (history.size() > 600)
        history.erase (history.begin(), history.begin() + (std::ptrdiff_t) (history.size() - 600));
    repaint();
}

void LufsPanel::match()
{
    if (integrated <= -70.0f || !onMatch)
        return;
    // The difference in dB still to gain: a target of -14 with -18.5 measured passes +4.5. A mix
    // louder than the target passes a negative value.
    onMatch (target - integrated);
    // Loudness measured before the push would otherwise stay in the integrated value and mislead
    // the next match.
    if (meter != nullptr)
        meter->resetRequested.store (1);
    history.clear();
}

void LufsPanel::resetReadings()
{
    if (meter != nullptr)
        meter->resetRequested.store (1);
    // Cleared here as well as in the meter, because pollMeter() only ever raises peakReading.
    // Short-term and momentary are left for the next poll to replace.
    integrated = peakReading = -120.0f;
    history.clear();
    repaint();
}

// The order must match the labels in paint(). The distance to the target has the opposite sign of
// what match() passes on: -16.2 measured against -14 reads "-2.2 LU", too quiet by that much.
juce::StringArray LufsPanel::readoutTexts() const
{
    const bool none = integrated <= -70.0f;
    return {formatLevelOrDash (integrated), none ? juce::String ("-") : signedOneDecimal (integrated - target) + " LU",
            formatLevelOrDash (shortTerm), formatLevelOrDash (momentary),
            peakReading <= -120.0f ? juce::String ("-") : signedOneDecimal (peakReading) + " dB"};
}

void LufsPanel::resized()
{
    // At 600 by 200, W is 584 and H is 188. The buttons take 26, both areas start at y = 40 and
    // are 154 high, the readout is 220 wide and the graph gets the remaining 354 from x = 238.
    const int W = juce::jmax (0, getWidth() - 16), H = juce::jmax (0, getHeight() - 12);
    const int right = 8 + W, row = juce::jmin (H, 26);
    RowPlacer buttons{8, right, 6, row};
    buttons.placeWithin (onButton, 48, 8);
    buttons.placeWithin (targetBox, 180, 8);
    buttons.placeWithin (matchButton, 60, 6);
    buttons.placeWithin (resetButton, 60, 0);
    const int gap = juce::jmin (8, H - row);
    const int y = 6 + row + juce::jmax (0, gap);
    const int h = juce::jmax (0, 6 + H - y);
    const int rw = juce::jmin (W / 2, 220);
    readoutArea = {8, y, rw, h};
    const int gx = 8 + rw + juce::jmax (0, juce::jmin (10, W - rw));
    graphArea = {gx, y, juce::jmax (0, right - gx), h};
}

void LufsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    const auto texts = readoutTexts();
    const char* labels[] = {"Integrated", "To target", "Short-term", "Momentary", "Peak"};
    const int heights[] = {30, 18, 18, 18, 18};
    auto area = readoutArea;
    for (int i = 0; i < 5; ++i)
    {
        // The five rows need 102 pixels. In a lower panel the last ones are cut down, to nothing
        // if need be.
        auto r = area.removeFromTop (juce::jmin (heights[i], area.getHeight()));
        auto label = r.removeFromLeft (juce::jmin (76, r.getWidth()));
        g.setFont (11.0f);
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText (labels[i], label, juce::Justification::centredLeft, true);
        g.setFont (i == 0 ? 24.0f : 14.0f);
        g.setColour (juce::Colour (0xffe7e9ea));
        g.drawText (texts[i], r, juce::Justification::centredLeft, true);
    }

    if (graphArea.getWidth() <= 0 || graphArea.getHeight() <= 0)
        return;
    const auto gr = graphArea.toFloat();
    g.setColour (juce::Colour (0xff0d0f10));
    g.fillRect (graphArea);
    // Maps -40 to 0 LUFS onto the graph from bottom to top, so -14 lies at 26/40, or 65 percent,
    // of the height. Values outside are held at the edge, which puts -120 on the bottom line.
    auto yOf = [&] (float lufs)
    { return gr.getBottom() - gr.getHeight() * juce::jlimit (0.0f, 1.0f, (lufs + 40.0f) / 40.0f); };
    g.setColour (juce::Colour (0xff22282a));
    for (float l : {-40.0f, -30.0f, -20.0f, -10.0f, 0.0f})
        g.fillRect (gr.getX(), std::round (yOf (l)), gr.getWidth(), 1.0f);
    g.setColour (juce::Colour (0xcce8913a));
    g.fillRect (gr.getX(), yOf (target), gr.getWidth(), 1.0f);
    if (history.size() >= 2)
    {
        juce::Path line;
        const size_t n = history.size();
        for (size_t i = 0; i < n; ++i)
        {
            // The newest value sits at the right edge and older ones step left. 600 values have
            // 599 steps between them, so only a full history reaches the left edge; with 101
            // values the line covers about a sixth of the width.
            const float x = gr.getRight() - (float)(n - 1 - i) * gr.getWidth() / 599.0f;
            if (i == 0)
                line.startNewSubPath (x, yOf (history[i]));
            else
                line.lineTo (x, yOf (history[i]));
        }
        g.setColour (Accents::get (2));
        g.strokePath (line, juce::PathStrokeType (1.4f));
    }
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (graphArea, 1);
    // The history was emptied when the meter went off, so this text lies over just the grid and
    // the target line.
    if (!meterOn)
    {
        g.setFont (13.0f);
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText ("Off", graphArea, juce::Justification::centred, false);
    }
}
