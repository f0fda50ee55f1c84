/*
 * Draws and edits eight EQ bands, with the values held in bands and the widgets acting as a view
 * of the selected one. Edits from buttons and boxes call onEditStart, change a band and finish in
 * commonEnding, which syncs, repaints and reports. Knobs work the other way round: outside a load,
 * syncControls copies their values into the selected band. Code that changes hz, db or q, or
 * selects another band, must therefore call syncKnobsToBand before syncControls, or old knob
 * values overwrite the band. The loading flag marks changes made by the program, which the
 * handlers do not report.
 */
#include "window/devices/eq-panel.h"

#include "analysis/frequency-text.h"
#include "devices/eq-response.h"
#include "ui/accent-colours.h"
#include "ui/knob-hand.h"
#include "ui/widget-style.h"
#include "window/devices/target-chooser.h"

#include <cmath>

namespace
{
// The graph runs from 20 Hz to 20 kHz, a ratio of 1000, so ln (hz / 20) divided by this gives 0 to
// 1 across the view. For 1 kHz that is 3.912 / 6.908 = 0.566.
constexpr float logRange = 6.907755279f; // ln (1000)
const juce::Colour bright (0xffe7e9ea), dim (0xff9197a1), faint (0xff6e7681);

void styleCutLabel (juce::Label& label, bool caption)
{
    label.setFont (juce::Font (14.5f));
    label.setColour (juce::Label::textColourId, caption ? dim : bright);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setJustificationType (caption ? juce::Justification::centredRight : juce::Justification::centredLeft);
    label.setInterceptsMouseClicks (false, false);
}

float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

// Equal knob travel gives equal frequency ratios: 0 is 20 Hz, 0.5 is 20 * sqrt (1000), about 632
// Hz, and 1 is 20 kHz. syncControls uses the same formula to store the value, so text and sound
// agree only while both match.
juce::String EqPanel::freqText (float v)
{
    return formatFrequency (20.0 * std::pow (1000.0, (double)clamp01 (v)));
}

// Gain is linear in dB around the middle of the knob: 0.5 gives 0 dB and 0.75 gives (1.5 - 1) * 12
// = 6 dB.
juce::String EqPanel::gainText (float v)
{
    return juce::String ((2.0f * v - 1.0f) * 12.0f, 1) + " dB";
}

// Q is logarithmic from 0.3 to 8, so the middle of the knob is the geometric mean, sqrt (0.3 * 8)
// = 1.55.
juce::String EqPanel::qText (float v)
{
    return juce::String (0.3 * std::pow (8.0 / 0.3, (double)clamp01 (v)), 2);
}

EqPanel::EqPanel()
{
    for (auto& band : bands)
        band = EqBand{};
    setOpaque (true);
    // Held true until the constructor ends: meanwhile syncControls leaves the band values alone
    // and the handlers set up below report nothing.
    loading = true;

    lowCaption.setText ("Low", juce::dontSendNotification);
    highCaption.setText ("High", juce::dontSendNotification);
    styleCutLabel (lowCaption, true);
    styleCutLabel (highCaption, true);
    styleCutLabel (lowValue, false);
    styleCutLabel (highValue, false);
    for (auto* label : {&lowCaption, &lowValue, &highCaption, &highValue})
        addChildComponent (*label);
    for (auto* slider : {&lowCut, &highCut})
    {
        slider->setRange (0.0, 1.0);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->onDragStart = [this]
        {
            if (!loading && onEditStart)
                onEditStart();
        };
        slider->onDragEnd = [this]
        {
            if (!loading && onEditEnd)
                onEditEnd();
        };
        slider->onValueChange = [this, slider]
        {
            if (loading)
                return;
            // A value change that arrives without the mouse button held opens and closes its own
            // edit here. One made by a drag relies on onDragStart and onDragEnd instead.
            const bool wrap = !slider->isMouseButtonDown();
            if (wrap && onEditStart)
                onEditStart();
            syncControls();
            repaint();
            if (onChange)
                onChange();
            if (wrap && onEditEnd)
                onEditEnd();
        };
        addChildComponent (*slider);
    }

    curveBox.addItem ("Gentle", 1);
    curveBox.addItem ("Smooth", 2);
    curveBox.addItem ("Steep", 3);
    curveBox.setSelectedId (2, juce::dontSendNotification);
    addChildComponent (curveBox);

    applyToolButtonColours (cutOn, false);
    cutOn.setClickingTogglesState (true);
    cutOn.setToggleState (true, juce::dontSendNotification);
    // The button toggles itself before onClick runs, so getToggleState already gives the new
    // state.
    cutOn.onClick = [this]
    {
        cutOn.setButtonText (cutOn.getToggleState() ? "On" : "Off");
        if (loading)
            return;
        if (onEditStart)
            onEditStart();
        commonEnding();
    };
    addChildComponent (cutOn);

    setDefaultBands();

    for (int i = 0; i < 8; ++i)
    {
        auto& b = bandButtons[i];
        b.setButtonText (juce::String (i + 1));
        applyToolButtonColours (b, false);
        b.setTooltip ("Turn this filter on or off. With every number off, EQ is off. A dot shows only while it is on.");
        // These buttons do not toggle themselves. selectBand decides what a click means, and
        // syncControls then lights each button from its band's on flag.
        b.onClick = [this, i] { selectBand (i); };
        addAndMakeVisible (b);
    }

    applyToolButtonColours (allBands, false);
    allBands.setTooltip ("Turn EQ on or off. Off turns every number off; On brings back the ones that were on.");
    allBands.onClick = [this] { toggleEq(); };
    addAndMakeVisible (allBands);

    // A ComboBox keeps id 0 for no selection, so each id is the band type plus one. Notch is id 2
    // and type 1, the type whose gain bandPoint and mouseDrag leave out. Reordering the names
    // would change what stored types mean.
    int id = 1;
    for (auto* name : {"Bell", "Notch", "Low cut", "High cut", "Low shelf", "High shelf"})
        shapeBox.addItem (name, id++);
    shapeBox.setTooltip ("Filter shape for the selected point.");
    shapeBox.onChange = [this]
    {
        const int chosen = shapeBox.getSelectedId();
        if (loading || chosen < 1)
            return;
        if (onEditStart)
            onEditStart();
        bands[selectedBand].type = juce::jmin (chosen - 1, 5);
        commonEnding();
    };
    addAndMakeVisible (shapeBox);

    slopeBox.addItem ("12 dB", 1);
    slopeBox.addItem ("24 dB", 2);
    slopeBox.addItem ("96 dB", 3);
    slopeBox.setTooltip ("How steep a low cut or high cut is. 96 dB per octave is a steep drop. It does not raise the "
                         "level.");
    slopeBox.onChange = [this]
    {
        if (loading)
            return;
        if (onEditStart)
            onEditStart();
        const int chosen = slopeBox.getSelectedId();
        bands[selectedBand].slope = chosen == 3 ? 96 : (chosen == 2 ? 24 : 12);
        commonEnding();
    };
    addAndMakeVisible (slopeBox);
    for (auto* box : {&shapeBox, &slopeBox, &curveBox})
    {
        box->setMouseClickGrabsKeyboardFocus (false);
        box->setWantsKeyboardFocus (false);
    }

    // The double-click values are knob positions, not units: 0.566 is about 1 kHz, 0.5 is 0 dB and
    // 0.26 is a Q of about 0.70.
    setUpKnob (freqKnob, "Freq", "Frequency of the selected filter, from 20 Hz to 20 kHz. Drag up or down.", 0.566f,
               freqText);
    setUpKnob (gainKnob, "Gain",
               "Gain of the selected filter, from -12 dB to +12 dB. A notch has no gain. On a low cut or high cut this "
               "is the level of the sound you keep. Drag up or down. Double-click returns to 0.",
               0.5f, gainText);
    setUpKnob (qKnob, "Q",
               "Width of a bell. On a low cut or high cut it sharpens the corner and does not raise the level. Drag up "
               "or down.",
               0.26f, qText);

    syncKnobsToBand();

    curveBox.onChange = [this]
    {
        if (loading)
            return;
        if (onEditStart)
            onEditStart();
        commonEnding();
    };
    // Both positions mean off: lowCutHz returns 0 at the bottom of its slider, and highCutHz
    // returns 0 at the top of its own.
    lowCut.setValue (0.0, juce::dontSendNotification);
    highCut.setValue (1.0, juce::dontSendNotification);
    chip.setTooltip (ClipChip::targetTooltip);
    forwardChipChoices (chip, onClipDropped, onTargetChosen);
    addAndMakeVisible (chip);

    syncControls();
    loading = false;
}

// Gives a knob its 0 to 1 range and ties it to the edit callbacks. Press and release bracket the
// whole gesture, so the many changes of one drag fall inside a single edit.
void EqPanel::setUpKnob (PanelKnob& knob, const juce::String& caption, const juce::String& tooltip, float doubleClick,
                         std::function<juce::String (float)> text)
{
    setUpPanelKnob (knob, caption, tooltip, 0.0f, 1.0f, doubleClick, 0.0f, std::move (text));
    knob.onPress = [this]
    {
        if (!loading && onEditStart)
            onEditStart();
    };
    knob.onChange = [this] (float)
    {
        if (loading)
            return;
        // This is the step that copies the knob values into the selected band, so it must come
        // before onChange, whose listener may call getSettings.
        syncControls();
        repaint();
        if (onChange)
            onChange();
    };
    knob.onRelease = [this]
    {
        if (!loading && onEditEnd)
            onEditEnd();
    };
    addAndMakeVisible (knob);
}

void EqPanel::setDefaultBands()
{
    EqSettings defaults;
    defaults.setDefaultBands();
    for (int i = 0; i < 8; ++i)
        bands[i] = defaults.bands[i];
}

// Shared end of the one-click edits. The caller must already have called onEditStart and changed
// its band. onChange goes out after the sync and before onEditEnd, so listeners see settled values
// while the edit is still open.
void EqPanel::commonEnding()
{
    syncControls();
    repaint();
    if (onChange)
        onChange();
    if (onEditEnd)
        onEditEnd();
}

EqSettings EqPanel::getSettings() const
{
    EqSettings settings;
    for (int i = 0; i < 8; ++i)
        settings.bands[i] = bands[i];
    // The on flag is derived from the bands rather than stored, so turning off the last lit band
    // turns the EQ off. setSettings likewise takes only the bands and does not read the incoming
    // flag.
    settings.on = anyBandOn();
    return settings;
}

bool EqPanel::anyBandOn() const
{
    for (const auto& band : bands)
        if (band.on)
            return true;
    return false;
}

void EqPanel::setSettings (const EqSettings& settings, bool isEditable)
{
    // The setter puts back the former value instead of plain false, so the nested setters in
    // syncKnobsToBand and syncControls do not end this load early.
    const juce::ScopedValueSetter<bool> load (loading, true);
    for (int i = 0; i < 8; ++i)
        bands[i] = settings.bands[i];
    // The knobs show a band that is lit: the one shown before when it still is (an undo, a
    // reload), else the first band that is on, else band 1.
    if (!bands[selectedBand].on)
    {
        selectedBand = 0;
        for (int i = 0; i < 8; ++i)
            if (bands[i].on)
            {
                selectedBand = i;
                break;
            }
    }
    for (auto* c : std::initializer_list<juce::Component*>{&freqKnob, &gainKnob, &qKnob, &shapeBox, &slopeBox})
        c->setEnabled (isEditable);
    for (auto& b : bandButtons)
        b.setEnabled (isEditable);
    editable = isEditable;
    syncKnobsToBand();
    syncControls();
    repaint();
}

// Loads the cut values without reporting. The low slider is off up to 0.04, and the rest covers 20
// to 500 Hz logarithmically: 100 Hz gives ln 5 / ln 25 = 0.5, so 0.04 + 0.48 = 0.52. The high
// slider covers 1 to 14 kHz between 0 and 0.9, and a value under 1000 Hz, such as 0, puts it at 1,
// which is off.
void EqPanel::setCutControls (float lowHz, float highHz, int rolloff, bool isEditable, bool on)
{
    const juce::ScopedValueSetter<bool> load (loading, true);
    const double low =
        lowHz < 20.0f ? 0.0 : 0.04 + 0.96 * juce::jlimit (0.0, 1.0, std::log (lowHz / 20.0) / std::log (25.0));
    const double high =
        highHz < 1000.0f ? 1.0 : 0.9 * juce::jlimit (0.0, 1.0, std::log (highHz / 1000.0) / std::log (14.0));
    lowCut.setValue (low, juce::dontSendNotification);
    highCut.setValue (high, juce::dontSendNotification);
    // The rolloff runs from 0 to 2 and the box ids from 1 to 3; a value outside the range takes
    // the nearest choice.
    curveBox.setSelectedId (juce::jlimit (1, 3, rolloff + 1), juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*>{&lowCut, &highCut, &curveBox, &cutOn})
        c->setEnabled (isEditable);
    // The switch shows off whenever the panel is not editable, so isCutOn then returns false
    // whatever was passed in.
    cutOn.setToggleState (isEditable && on, juce::dontSendNotification);
    cutOn.setButtonText (cutOn.getToggleState() ? "On" : "Off");
    editable = isEditable;
    syncControls();
    repaint();
}

// Inverse of the low slider mapping in setCutControls: 0.52 gives 20 * 25^0.5 = 100 Hz. A result
// of 0 means no low cut.
float EqPanel::lowCutHz() const
{
    const double p = lowCut.getValue();
    if (p <= 0.04)
        return 0.0f;
    return (float)(20.0 * std::pow (25.0, (p - 0.04) / 0.96));
}

float EqPanel::highCutHz() const
{
    const double p = highCut.getValue();
    if (p >= 0.92)
        return 0.0f;
    return (float)(1000.0 * std::pow (14.0, juce::jlimit (0.0, 1.0, p / 0.9)));
}

// With nothing selected in the box the answer is 1, the Smooth curve, which is also the choice set
// in the constructor.
int EqPanel::rolloffChoice() const
{
    const int id = curveBox.getSelectedId();
    return id < 1 ? 1 : juce::jlimit (0, 2, id - 1);
}

// A click on another band's number selects it and makes sure it is on; only a click on the band
// already selected flips its state. Turning off an unselected band therefore takes two clicks, the
// first of which just brings its values to the knobs.
void EqPanel::selectBand (int band)
{
    if (!juce::isPositiveAndBelow (band, 8) || loading)
        return;
    if (onEditStart)
        onEditStart();
    if (band == selectedBand)
        bands[band].on = !bands[band].on;
    else
    {
        selectedBand = band;
        bands[band].on = true;
    }
    // The knobs must take the new band's values before commonEnding, whose syncControls would
    // otherwise write the previous band's knob values into this one.
    syncKnobsToBand();
    commonEnding();
}

// Switches all bands off while remembering which were on, or brings that pattern back. With bands
// 1 and 4 lit, one call saves the pair and clears them, and the next lights the same two.
void EqPanel::toggleEq()
{
    if (!editable || loading)
        return;
    if (onEditStart)
        onEditStart();
    if (anyBandOn())
    {
        for (int i = 0; i < 8; ++i)
        {
            savedBandsOn[i] = bands[i].on;
            bands[i].on = false;
        }
    }
    else
    {
        // An empty pattern would leave the EQ off after a click on On, so with nothing saved the
        // selected band is lit instead.
        bool anySaved = false;
        for (bool saved : savedBandsOn)
            anySaved = anySaved || saved;
        if (anySaved)
            for (int i = 0; i < 8; ++i)
                bands[i].on = savedBandsOn[i];
        else
            bands[selectedBand].on = true;
    }
    syncKnobsToBand();
    commonEnding();
}

void EqPanel::syncKnobsToBand()
{
    const auto& band = bands[selectedBand];
    // The limits keep the logarithms within the knob range and clear of zero or negative input.
    // They change only what is shown at first, but the next syncControls outside a load stores it:
    // a q of 12 shows as 8, and a later edit writes 8.
    const double f = juce::jlimit (20.0, 20000.0, (double)band.hz);
    const double q = juce::jlimit (0.3, 8.0, (double)band.q);
    const juce::ScopedValueSetter<bool> load (loading, true);
    freqKnob.setValue (clamp01 ((float)(std::log (f / 20.0) / std::log (1000.0))), false);
    gainKnob.setValue (clamp01 ((band.db / 12.0f + 1.0f) / 2.0f), false);
    qKnob.setValue (clamp01 ((float)(std::log (q / 0.3) / std::log (8.0 / 0.3))), false);
}

// Works in two directions: knobs to band for the three continuous values, then bands to boxes and
// buttons for the rest. During a load the first half is skipped, since the band is then the
// source.
void EqPanel::syncControls()
{
    const float low = lowCutHz(), high = highCutHz();
    lowValue.setText (low >= 20.0f ? formatFrequency (low) : juce::String ("Off"), juce::dontSendNotification);
    highValue.setText (high >= 1000.0f ? formatFrequency (high) : juce::String ("Off"), juce::dontSendNotification);

    auto& band = bands[selectedBand];
    if (!loading)
    {
        band.hz = (float)(20.0 * std::pow (1000.0, (double)clamp01 (freqKnob.getValue())));
        band.db = (2.0f * clamp01 (gainKnob.getValue()) - 1.0f) * 12.0f;
        band.q = (float)(0.3 * std::pow (8.0 / 0.3, (double)clamp01 (qKnob.getValue())));
    }

    // This scope opens only after the knob values are read, because a loading flag set earlier
    // would skip that step. From here on it keeps the box handlers from reporting.
    const juce::ScopedValueSetter<bool> load (loading, true);
    shapeBox.setSelectedId (juce::jlimit (0, 5, band.type) + 1, juce::dontSendNotification);
    // Slopes are matched by range, so a value between the choices, such as 48, shows as 24 dB
    // while the band itself keeps 48.
    slopeBox.setSelectedId (band.slope < 24 ? 1 : (band.slope < 96 ? 2 : 3), juce::dontSendNotification);
    slopeBox.setEnabled (editable); // a bell, notch or shelf keeps its slope for a cut
    for (int i = 0; i < 8; ++i)
        bandButtons[i].setToggleState (bands[i].on, juce::dontSendNotification);
    allBands.setEnabled (editable);
    const bool any = anyBandOn();
    allBands.setToggleState (any, juce::dontSendNotification);
    const juce::String text = any ? "On" : "Off";
    if (allBands.getButtonText() != text)
        allBands.setButtonText (text);
}

// Only the curve area is repainted, with a small margin for line edges, so frequent spectrum
// updates do not redraw the knobs and buttons.
void EqPanel::setSpectrum (std::vector<float> levels, bool live)
{
    spectrum = std::move (levels);
    spectrumLive = live;
    repaint (curveView().expanded (2.0f).getSmallestIntegerContainer());
}

// The graph starts 6 pixels down and leaves 158 below it. resized fills the lowest 136 with
// controls, and the frequency labels sit in the gap between, so these heights must change
// together.
juce::Rectangle<float> EqPanel::curveView() const
{
    return {8.0f, 6.0f, (float)juce::jmax (getWidth() - 16, 0), (float)juce::jmax (getHeight() - 164, 0)};
}

juce::Point<float> EqPanel::bandPoint (int band) const
{
    const auto view = curveView();
    const auto& b = bands[juce::jlimit (0, 7, band)];
    const float f = juce::jlimit (20.0f, 20000.0f, b.hz);
    const float x = 8.0f + view.getWidth() * std::log (f / 20.0f) / logRange;
    const float g = b.type == 1 ? 0.0f : b.db;
    const float c = clamp01 ((g / 12.0f + 1.0f) / 2.0f);
    const float h = view.getHeight();
    return {x, 6.0f + h - juce::jmax (h, 1.0f) * c};
}

// Finds the nearest lit band within 12 pixels, which is wider than the drawn dots. On an exact tie
// the higher number wins, because the comparison accepts an equal distance.
int EqPanel::hitTestBand (juce::Point<float> point) const
{
    int best = -1;
    float bestDistance = 12.0f;
    for (int i = 0; i < 8; ++i)
    {
        if (!bands[i].on)
            continue;
        const float d = bandPoint (i).getDistanceFrom (point);
        if (d <= bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Inverse of the x part of bandPoint. The clamp holds a drag past either edge at 20 Hz or 20 kHz.
// The width must not be zero, which the mouse handlers ensure with their 8 pixel minimum.
float EqPanel::xToHz (float x) const
{
    const float t = clamp01 ((x - 8.0f) / curveView().getWidth());
    return std::exp (std::log (20.0f) + t * (std::log (20000.0f) - std::log (20.0f)));
}

// Inverse of the y part of bandPoint: with a height of 200, y = 56 gives 150 / 200 = 0.75 and so
// +6 dB. Callers must rule out a zero height first.
float EqPanel::yToGain (float y) const
{
    const float h = curveView().getHeight();
    return (2.0f * clamp01 ((h + 6.0f - y) / h) - 1.0f) * 12.0f;
}

void EqPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto view = curveView();
    if (!editable || loading || view.getWidth() < 8.0f || view.getHeight() < 8.0f)
        return;
    const int band = hitTestBand (e.position);
    if (band < 0)
        return;
    // The edit opened here stays open through the drag until mouseUp closes it, so a press that
    // hits no dot has to return before this point.
    if (onEditStart)
        onEditStart();
    selectedBand = band;
    dragBand = band;
    setMouseCursor (KnobHand::closedHand());
    syncKnobsToBand();
    syncControls();
    repaint();
    if (onChange)
        onChange();
}

void EqPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto view = curveView();
    if (dragBand < 0 || !editable || loading || view.getWidth() < 8.0f || view.getHeight() < 8.0f)
        return;
    auto& band = bands[dragBand];
    band.hz = xToHz (e.position.x);
    // A notch moves only sideways; its stored gain is kept for when the shape changes.
    if (band.type != 1)
        band.db = yToGain (e.position.y);
    // The order matters: the knobs take the dragged values first, and syncControls then reads them
    // back. The other way round, the old knob values would undo the drag.
    syncKnobsToBand();
    syncControls();
    repaint();
    if (onChange)
        onChange();
}

void EqPanel::mouseUp (const juce::MouseEvent&)
{
    // Only a press that hit a dot opened an edit, so any other release must not report an end.
    if (dragBand < 0)
        return;
    dragBand = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (onEditEnd)
        onEditEnd();
}

void EqPanel::mouseMove (const juce::MouseEvent& e)
{
    if (dragBand >= 0)
        setMouseCursor (KnobHand::closedHand());
    else if (editable && hitTestBand (e.position) >= 0)
        setMouseCursor (KnobHand::openHand());
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void EqPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto view = curveView();
    const float w = view.getWidth(), h = view.getHeight();
    if (w < 8.0f || h < 8.0f)
        return;

    const int n = eqCurvePointCount (w);
    std::vector<float> levels ((size_t)n);
    const auto settings = getSettings();
    eqResponseCurve (settings, 48000.0, levels.data(), n);
    // Same scale as bandPoint but without its clamp, so a curve beyond 12 dB either way gives a y
    // outside the view.
    const auto gainToY = [&] (float db) { return 6.0f + h - h * (db / 12.0f + 1.0f) / 2.0f; };

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (view.getSmallestIntegerContainer());
        const int m = (int)spectrum.size();
        if (m >= 2)
        {
            juce::Path fill;
            fill.startNewSubPath (8.0f, h + 6.0f);
            for (int i = 0; i < n; ++i)
            {
                // Spectrum values count as the centres of m equal slots, hence the half step back.
                // With m = 100, the middle of the view gives 50 - 0.5 = 49.5, halfway between
                // entries 49 and 50. The limits hold the first and last value out to the edges.
                const float p = juce::jlimit (0.0f, (float)(m - 1), (float)i / (float)(n - 1) * (float)m - 0.5f);
                const int i0 = (int)std::floor (p);
                const int i1 = juce::jmin (i0 + 1, m - 1);
                float s = spectrum[(size_t)i0] + (spectrum[(size_t)i1] - spectrum[(size_t)i0]) * (p - (float)i0);
                const float e = levels[(size_t)i];
                // A boost is added in dB only when the spectrum is not live. Cuts shrink the
                // height for both kinds: -6 dB halves it, and -12 dB or less flattens it.
                if (!spectrumLive && e > 0.0f)
                    s += e;
                // Levels are read as dB, with -84 at the bottom of the view and 0 at the top, so
                // -42 fills half the height.
                float o = clamp01 ((s + 84.0f) / 84.0f);
                if (e < 0.0f)
                    o *= clamp01 (e / 12.0f + 1.0f);
                fill.lineTo (8.0f + w * (float)i / (float)(n - 1), h + 6.0f - h * o);
            }
            fill.lineTo (w + 8.0f, h + 6.0f);
            fill.closeSubPath();
            const auto accent = Accents::get (2);
            g.setColour (spectrumLive ? accent.withAlpha (0.45f) : juce::Colour (0xff17191c));
            g.fillPath (fill);
            g.setColour (spectrumLive ? accent : juce::Colour (0xff2c3136));
            g.strokePath (fill, juce::PathStrokeType (1.0f));
        }
    }

    g.setFont (juce::Font (11.0f));
    for (auto [hz, label] : {std::pair<float, const char*>{100.0f, "100"}, {1000.0f, "1k"}, {10000.0f, "10k"}})
    {
        const float x = 8.0f + w * std::log (hz / 20.0f) / logRange;
        g.setColour (juce::Colour (0xff2a2e32));
        g.fillRect (juce::Rectangle<float> (x, 6.0f, 1.0f, h));
        g.setColour (faint);
        g.drawText (label, juce::Rectangle<float> ((float)juce::roundToInt (x) - 16.0f, 6.0f + h + 1.0f, 32.0f, 12.0f),
                    juce::Justification::centred, false);
    }
    for (auto [db, colour] :
         {std::pair<float, juce::uint32>{6.0f, 0xff1b1e21}, {-6.0f, 0xff1b1e21}, {0.0f, 0xff2a2e32}})
    {
        g.setColour (juce::Colour (colour));
        g.fillRect (juce::Rectangle<float> (8.0f, gainToY (db), w, 1.0f));
    }
    g.setColour (juce::Colour (0xff2a2e32));
    g.fillRect (juce::Rectangle<float> (8.0f, h + 5.0f, w, 1.0f));
    g.setColour (faint);
    g.setFont (juce::Font (10.0f));
    g.drawText ("+12", juce::Rectangle<float> (10.0f, 6.0f, 28.0f, 12.0f), juce::Justification::topLeft, false);
    g.drawText ("-12", juce::Rectangle<float> (10.0f, h + 6.0f - 13.0f, 28.0f, 12.0f), juce::Justification::bottomLeft,
                false);

    const bool any = anyBandOn();
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (view.getSmallestIntegerContainer());
        juce::Path curve;
        for (int i = 0; i < n; ++i)
        {
            const float x = 8.0f + w * (float)i / (float)(n - 1);
            // Values off the scale are held 4 pixels outside the view, where the clip region hides
            // them, so no false flat line runs along the edge.
            const float y = juce::jlimit (2.0f, h + 10.0f, gainToY (levels[(size_t)i]));
            if (i == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        g.setColour (any ? bright : juce::Colour (0xff545d63));
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (juce::Font (10.0f));
    // The first pass draws the unselected dots and the second the selected one, so it stays on top
    // where dots overlap.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 8; ++i)
        {
            const bool selected = i == selectedBand;
            if (!bands[i].on || selected != (pass == 1))
                continue;
            const auto p = bandPoint (i);
            const float r = selected ? 8.0f : 6.5f;
            const juce::Rectangle<float> disc (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
            g.setColour (bright);
            g.fillEllipse (disc);
            g.drawEllipse (disc, selected ? 1.5f : 1.0f);
            g.setColour (juce::Colour (0xff0c0c0c));
            g.drawText (juce::String (i + 1), disc, juce::Justification::centred, false);
        }
}

// Rows are cut from the bottom up, and each takes at most what is left, so sizes never go
// negative. In a short panel the band buttons run out of room first and the knobs last.
void EqPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    auto area = juce::Rectangle<int> (8, 4, juce::jmax (0, W - 16), juce::jmax (0, H - 8));

    auto knobs = area.removeFromBottom (juce::jmin (72, area.getHeight()));
    // The 32 pixels are two side margins and two gaps of 8. A width of 332 gives three knobs of
    // 100 at x = 8, 116 and 224.
    const int kw = juce::jmax (0, (W - 32) / 3);
    freqKnob.setBounds (8, knobs.getY(), kw, knobs.getHeight());
    gainKnob.setBounds (8 + kw + 8, knobs.getY(), kw, knobs.getHeight());
    qKnob.setBounds (8 + 2 * kw + 16, knobs.getY(), kw, knobs.getHeight());
    area.removeFromBottom (juce::jmin (4, area.getHeight()));

    auto list = area.removeFromBottom (juce::jmin (26, area.getHeight())).reduced (0, 1);
    shapeBox.setBounds (list.removeFromLeft (juce::jmin (132, list.getWidth())));
    list.removeFromLeft (juce::jmin (8, list.getWidth()));
    slopeBox.setBounds (list.removeFromLeft (juce::jmin (104, list.getWidth())));
    if (list.getWidth() > 8)
        list.removeFromLeft (8);
    chip.setBounds (list.removeFromLeft (juce::jmin (188, list.getWidth())));
    area.removeFromBottom (juce::jmin (4, area.getHeight()));

    auto row = area.removeFromBottom (juce::jmin (26, area.getHeight()));
    allBands.setBounds (row.removeFromLeft (juce::jmin (44, row.getWidth())));
    row.removeFromLeft (juce::jmin (10, row.getWidth()));
    for (auto& b : bandButtons)
    {
        auto slot = row.removeFromLeft (juce::jmin (28, row.getWidth()));
        b.setBounds (slot.getWidth() < 28 ? slot.withSizeKeepingCentre (slot.getWidth(), slot.getHeight()) : slot);
        row.removeFromLeft (juce::jmin (4, row.getWidth()));
    }

    for (auto* c : std::initializer_list<juce::Component*>{&lowCaption, &lowValue, &highCaption, &highValue, &lowCut,
                                                           &highCut, &curveBox, &cutOn})
        c->setVisible (false);
    cutOn.setBounds ({});
}
