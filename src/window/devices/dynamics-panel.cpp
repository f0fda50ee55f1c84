/*
 * Runs a three-page dynamics device in which the visible page and the on states are separate
 * things. The compressor and limiter keep their state in panels attached from outside, while the
 * gate's state and knobs live here. Clicks go through clickDevicePage or togglePower, which change
 * those states and then call refreshButtons to derive the button lights from them. Gate edits
 * leave as begin, changed and end callbacks, and values loaded through setGateValues are kept
 * silent by the loading flag. A timer feeds two falling meters that are drawn on the gate page.
 */
#include "window/devices/dynamics-panel.h"

#include "devices/device-texts.h"
#include "ui/widget-style.h"
#include "window/devices/target-chooser.h"

#include <cmath>

DynamicsPanel::DynamicsPanel()
{
    runOnlyWhileShowing (*this);
    power.setTooltip (
        "Turn Dynamics on or off. Off turns Comp, Limit, and Gate off; On brings back the ones that were on.");
    compButton.setTooltip (
        "Compressor. Click to show it and turn it on. Click again while it is showing to turn it off.");
    limitButton.setTooltip (
        "Limiter. Click to show it and turn it on. Click again while it is showing to turn it off.");
    gateButton.setTooltip (
        "Rhythmic gate. Click to show it and turn it on. Click again while it is showing to turn it off.");
    for (auto* b : {&power, &compButton, &limitButton, &gateButton})
    {
        applyToolButtonColours (*b, false);
        addAndMakeVisible (*b);
    }
    power.onClick = [this] { togglePower(); };
    compButton.onClick = [this] { clickComp(); };
    limitButton.onClick = [this] { clickLimit(); };
    gateButton.onClick = [this] { clickGate(); };

    chooser.setTooltip (ClipChip::targetTooltip);
    forwardChipChoices (chooser, onClipDropped, onTargetChosen);
    addAndMakeVisible (chooser);

    struct Spec
    {
        CompKnob* knob;
        const char* caption;
        const char* tip;
        float doubleClick;
        juce::String (*text) (float);
    };
    // The gate knobs all work on a 0 to 1 scale, and the text functions turn that position into
    // the units shown. The double-click value is therefore a position too, such as 0.5 for the
    // threshold.
    const Spec specs[] = {
        {&threshold, "Threshold",
         "Sound under this level is shut off. Drag up or down. Double-click returns to -40 dB.", 0.5f,
         gateThresholdText},
        {&attack, "Attack",
         "How fast the gate opens when the sound goes over the threshold. Double-click returns to 0.8 ms.", 0.3f,
         gateAttackText},
        {&release, "Release",
         "How slowly the gate closes after the sound drops under the threshold. Double-click returns to 100 ms.", 0.5f,
         gateReleaseText},
    };
    for (const auto& s : specs)
    {
        s.knob->setLabel (s.caption);
        s.knob->setTooltip (s.tip);
        s.knob->setRange (0.0f, 1.0f, 0.005f, s.doubleClick);
        s.knob->textFromValue = s.text;
        s.knob->onDragStart = [this]
        {
            // Callbacks are looked up when the knob moves, so the owner may assign them after
            // construction. The loading check keeps a programmatic load from being reported as a
            // user edit.
            if (!loading && onGateBeginEdit)
                onGateBeginEdit();
        };
        s.knob->onValueChange = [this] (float)
        {
            if (!loading && onGateChanged)
                onGateChanged();
        };
        s.knob->onDragEnd = [this]
        {
            if (!loading && onGateEndEdit)
                onGateEndEdit();
        };
        // Added hidden, because the panel starts on page 0 and showPage reveals these knobs only
        // on page 2.
        addChildComponent (*s.knob);
    }
    threshold.setValue (0.5f, false);
    attack.setValue (0.3f, false);
    release.setValue (0.5f, false);
    refreshButtons();
}

// Keeps plain pointers without taking ownership, so attached panels must outlive their use here.
// Either may be null, and the other methods check for that.
void DynamicsPanel::attachParts (CompPanel* comp, LimitPanel* limit)
{
    compPart = comp;
    limitPart = limit;
    if (compPart != nullptr)
        addAndMakeVisible (*compPart);
    if (limitPart != nullptr)
        addAndMakeVisible (*limitPart);
    // Adding the parts made both visible, so the current page is applied again to leave only the
    // right one showing.
    showPage (page);
}

// Out-of-range pages are clamped, so 5 shows the gate. Only visibility changes here; no device is
// switched on or off.
void DynamicsPanel::showPage (int newPage)
{
    page = juce::jlimit (0, 2, newPage);
    if (compPart != nullptr)
        compPart->setVisible (page == 0);
    if (limitPart != nullptr)
        limitPart->setVisible (page == 1);
    for (auto* k : {&threshold, &attack, &release})
        k->setVisible (page == 2);
    refreshButtons();
    resized();
    repaint();
}

void DynamicsPanel::setLit (juce::TextButton& button, bool lit)
{
    // Sent without notification, since this only mirrors state that has already changed.
    button.setToggleState (lit, juce::dontSendNotification);
}

// Reads the state afresh instead of tracking it, so it must be called after a part is switched
// from elsewhere. Power counts as on when at least one of the three devices is on.
void DynamicsPanel::refreshButtons()
{
    const bool c = compPart != nullptr && compPart->isOn();
    const bool l = limitPart != nullptr && limitPart->isOn();
    setLit (compButton, c);
    setLit (limitButton, l);
    setLit (gateButton, gateOn);
    const bool any = c || l || gateOn;
    setLit (power, any);
    power.setButtonText (any ? "On" : "Off");
}

// The new state is stored before the callbacks run, so onGateChanged can read it through isGateOn.
// The button lights are left to the caller, as clickDevicePage and togglePower do with
// refreshButtons.
void DynamicsPanel::setGateOn (bool on)
{
    if (!gateEnabled || gateOn == on)
        return;
    gateOn = on;
    if (loading)
        return;
    if (onGateBeginEdit)
        onGateBeginEdit();
    if (onGateChanged)
        onGateChanged();
    if (onGateEndEdit)
        onGateEndEdit();
}

// Loads a whole gate state without reporting an edit. Knob positions are clamped to 0 to 1, and a
// disabled gate is always stored as off.
void DynamicsPanel::setGateValues (float thresholdValue, float attackValue, float releaseValue, bool enabled, bool on)
{
    loading = true;
    threshold.setValue (juce::jlimit (0.0f, 1.0f, thresholdValue), false);
    attack.setValue (juce::jlimit (0.0f, 1.0f, attackValue), false);
    release.setValue (juce::jlimit (0.0f, 1.0f, releaseValue), false);
    // Written directly because setGateOn refuses changes while the gate is disabled, and a load
    // must be able to replace that state.
    gateOn = enabled && on;
    gateEnabled = enabled;
    for (auto* k : {&threshold, &attack, &release})
        k->setEnabled (enabled);
    loading = false;
    refreshButtons();
    repaint();
}

void DynamicsPanel::clickDevicePage (int devicePage, bool deviceOn, const std::function<void (bool)>& turnOn)
{
    // Only a second click on a visible, running device turns it off. With the compressor page open
    // and the limiter already on, the first click on Limit just shows its page and the next one
    // switches it off.
    if (page == devicePage && deviceOn)
        turnOn (false);
    else
    {
        showPage (devicePage);
        if (!deviceOn)
            turnOn (true);
    }
    refreshButtons();
}

void DynamicsPanel::clickComp()
{
    // With no panel attached there is nothing to switch, so the button only changes the page.
    if (compPart == nullptr)
        showPage (0);
    else
        clickDevicePage (0, compPart->isOn(), [this] (bool on) { compPart->setOn (on); });
}

void DynamicsPanel::clickLimit()
{
    if (limitPart == nullptr)
        showPage (1);
    else
        clickDevicePage (1, limitPart->isOn(), [this] (bool on) { limitPart->setOn (on); });
}

void DynamicsPanel::clickGate()
{
    clickDevicePage (2, gateOn, [this] (bool on) { setGateOn (on); });
}

// Switching off records which devices were on, and switching on restores that set. With Comp and
// Gate on, one press stops both and the next brings back both, leaving Limit off.
void DynamicsPanel::togglePower()
{
    const bool c = compPart != nullptr && compPart->isOn();
    const bool l = limitPart != nullptr && limitPart->isOn();
    if (c || l || gateOn)
    {
        // The set is recorded before anything is switched off, from values read at the top.
        rememberComp = c;
        rememberLimit = l;
        rememberGate = gateOn;
        if (c)
            compPart->setOn (false);
        if (l)
            limitPart->setOn (false);
        if (gateOn)
            setGateOn (false);
    }
    else
    {
        // With nothing remembered yet, the visible page decides: pressing power on page 1 turns on
        // the limiter alone.
        if (!rememberComp && !rememberLimit && !rememberGate)
        {
            rememberComp = page == 0;
            rememberLimit = page == 1;
            rememberGate = page == 2;
        }
        if (rememberComp && compPart != nullptr)
            compPart->setOn (true);
        if (rememberLimit && limitPart != nullptr)
            limitPart->setOn (true);
        if (rememberGate)
            setGateOn (true);
    }
    refreshButtons();
}

void DynamicsPanel::timerCallback()
{
    const float level = getGateInputLevel ? getGateInputLevel() : 0.0f;
    // Very small levels map to -80 dB, which avoids the logarithm of zero. The meter spans -48 to
    // 0 dB, so a level of 0.1 is -20 dB and fills 28/48, about 0.58.
    const float db = level > 1e-8f ? 20.0f * std::log10 (level) : -80.0f;
    const float inFraction = juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f);
    float gr = getGateReduction ? getGateReduction() : 0.0f;
    // The comparison is false for a NaN as well, so such a reading becomes 0.
    gr = gr > 0.0f ? juce::jmin (gr, 1.0f) : 0.0f;
    // Rises at once but falls to 72% per tick, so short peaks stay readable. Snapping below 0.004
    // to zero lets a fall from 1 end after 17 ticks, and the repaints end with it.
    auto follow = [] (float shown, float next)
    {
        const float v = juce::jmax (shown * 0.72f, next);
        return v < 0.004f ? 0.0f : v;
    };
    const float shownIn = inLevel, shownGr = grLevel;
    inLevel = follow (inLevel, inFraction);
    grLevel = follow (grLevel, gr);
    // The levels keep following on the other pages, so the meters are current when the gate page
    // opens, but only that page needs the repaint.
    if (page == 2 && (inLevel != shownIn || grLevel != shownGr))
        repaint();
}

// Uses isShowing, which also depends on the parents. That is why parentHierarchyChanged leads here
// too, and why the timer stops when the panel is taken off screen.
void DynamicsPanel::visibilityChanged()
{
    if (isShowing())
        startTimer (66);
    else
        stopTimer();
}

void DynamicsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (page != 2)
        return;
    auto meter = [&g] (juce::Rectangle<int> r, float level, const char* caption)
    {
        g.setColour (juce::Colour (0xff16181a));
        g.fillRect (r);
        g.setColour (juce::Colour (0xff6e7681));
        g.drawRect (r, 1);
        // The bar grows from the bottom inside the 1 px frame: a 60 px meter at level 0.5 gets a
        // bar of 29 px.
        const int bar = juce::roundToInt ((float)(r.getHeight() - 2) * level);
        if (bar >= 1)
        {
            g.setColour (juce::Colour (0xff3ddc6a));
            g.fillRect (r.getX() + 1, r.getBottom() - 1 - bar, r.getWidth() - 2, bar);
        }
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (11.0f));
        g.drawText (caption, juce::Rectangle<int> (r.getX() - 2, r.getBottom() + 1, r.getWidth() + 4, 12),
                    juce::Justification::centred, false);
    };
    meter (inMeter, inLevel, "In");
    meter (grMeter, grLevel, "GR");
}

void DynamicsPanel::resized()
{
    auto inner = getLocalBounds().reduced (8, 4);
    auto top = inner.removeFromTop (juce::jmin (inner.getHeight(), 26));
    const int chooserWidth = juce::jlimit (0, 188, inner.getWidth() - 210);
    chooser.setBounds (top.removeFromRight (chooserWidth));
    top.removeFromRight (juce::jmin (6, top.getWidth()));
    // Clamping to what is left of the row makes late buttons shrink to nothing in a narrow panel
    // instead of overlapping the chooser, which took its space first.
    auto take = [&top] (int w) { return top.removeFromLeft (juce::jmin (w, top.getWidth())); };
    power.setBounds (take (48));
    take (12);
    compButton.setBounds (take (64));
    take (6);
    limitButton.setBounds (take (64));
    take (6);
    gateButton.setBounds (take (58));

    // Both parts get the same area, since only one of them is visible at a time.
    if (compPart != nullptr)
        compPart->setBounds (inner);
    if (limitPart != nullptr)
        limitPart->setBounds (inner);

    auto gate = inner.withTrimmedTop (juce::jmin (2, inner.getHeight()));
    auto meters = gate.removeFromRight (juce::jmin (42, gate.getWidth()));
    // Takes off two 12 px gaps between the knobs and another 12 px before the meters. A width of
    // 336 gives knobs of 100 px at offsets 0, 112 and 224, ending at 324.
    const int knobWidth = juce::jmax (0, (gate.getWidth() - 12 - 24) / 3);
    const int knobHeight = juce::jmax (0, gate.getHeight() - 4);
    int i = 0;
    for (auto* k : {&threshold, &attack, &release})
        k->setBounds (gate.getX() + i++ * (knobWidth + 12), gate.getY(), knobWidth, knobHeight);
    // Leaves 14 px under the meters for their captions, which paint draws below the frames.
    const int meterHeight = juce::jmax (0, knobHeight - 14);
    inMeter = {meters.getX(), meters.getY(), 16, meterHeight};
    grMeter = {meters.getX() + 26, meters.getY(), 16, meterHeight};
}
