/*
 * Draws and runs the vocoder controls: horizontal bars that each hold a value from 0 to 1, and a
 * panel that joins five of them to the power, carrier and input buttons. A press or drag on a bar
 * goes through setValue with notify on, then the bar's onChange, then the panel's onChange, after
 * which a listener can read everything with getValues. State coming in through showState and
 * showBars sets the bars with notify off and holds updating, so it is not reported back. The input
 * is -1 when the vocoder is off, and lastInput keeps the one that power restores.
 */
#include "window/devices/vocoder-panel.h"

#include "ui/widget-style.h"

// ---- Bar ----

VocoderBar::VocoderBar()
{
    // paint picks the outline colour from isMouseOver, so the bar must repaint when the pointer
    // enters or leaves.
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// The new value is stored before onChange runs, so a listener that calls getValue sees it.
// Clamping comes before the comparison: dragging on past the right end keeps giving 1.0 and
// reports only once.
void VocoderBar::setValue (double v, bool notify)
{
    v = juce::jlimit (0.0, 1.0, v);
    if (std::abs (v - value) < 1e-5)
        return;
    value = v;
    repaint();
    if (notify && onChange)
        onChange();
}

void VocoderBar::setLabel (const juce::String& text)
{
    label = text;
    repaint();
}

juce::String VocoderBar::getValueText() const
{
    return formatter ? formatter (value) : juce::String (value, 2);
}

// Inverts the fill drawn in paint, leaving out the 1 pixel border on each side. At a width of 202
// the usable width is 200, so x = 101 gives 0.5. The minimum of 1 avoids dividing by zero before
// the bar has a size.
double VocoderBar::valueAt (float x) const
{
    const int usable = juce::jmax (1, getWidth() - 2);
    return juce::jlimit (0.0, 1.0, (double)(x - 1.0f) / usable);
}

void VocoderBar::mouseDown (const juce::MouseEvent& e)
{
    if (e.getNumberOfClicks() > 1)
    {
        // The flag lasts until the release, so a small movement during the double-click cannot
        // pull the value off the default again.
        doubleClickHandled = true;
        setValue (defaultValue, true);
        return;
    }
    doubleClickHandled = false;
    setValue (valueAt (e.position.x), true);
}

void VocoderBar::mouseDrag (const juce::MouseEvent& e)
{
    if (!doubleClickHandled)
        setValue (valueAt (e.position.x), true);
}

// A double-click already restored the default on the press, so its release clears the click memory
// instead of counting as another click.
void VocoderBar::mouseUp (const juce::MouseEvent& e)
{
    if (doubleClickHandled || e.getNumberOfClicks() > 1)
    {
        doubleClickHandled = false;
        clicks.forget();
        return;
    }
    const auto now = clock ? clock() : juce::Time::getMillisecondCounter();
    // The press has already moved the value to the pointer, so when this release completes a pair
    // the default replaces that value.
    if (clicks.release (e.getOffsetFromDragStart(), now))
        setValue (defaultValue, true);
}

void VocoderBar::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    juce::Path outline;
    outline.addRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillPath (outline);
    const float usable = (float)juce::jmax (1, getWidth() - 2);
    // Values up to 0.001 draw no fill; anything above gets at least 2 pixels so it can be seen. At
    // a width of 202, 0.005 would be 1 pixel and is widened to 2.
    if (value > 0.001)
    {
        g.saveState();
        // The clip gives the square fill the bar's rounded corners. It is undone before the
        // outline is stroked, or the outer half of that line would be cut off.
        g.reduceClipRegion (outline);
        g.setColour (juce::Colour (0xff3a4046));
        g.fillRect (box.withWidth (juce::jmax (2.0f, (float)value * usable)));
        g.restoreState();
    }
    g.setColour (juce::Colour (isMouseOver (true) ? 0xff9197a1 : 0xff6e7681));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    auto text = box.toNearestInt().withTrimmedLeft (8).withTrimmedTop (2).withTrimmedRight (8).withTrimmedBottom (2);
    g.setFont (juce::Font (12.0f));
    // The label takes its own width plus 6 pixels, but at most half of the space, and
    // removeFromLeft leaves the rest for the value. With 160 pixels a long label stops at 80 and
    // is shortened with an ellipsis.
    const int labelWidth =
        juce::jmin (text.getWidth() / 2, (int)std::ceil (g.getCurrentFont().getStringWidthFloat (label)) + 6);
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText (label, text.removeFromLeft (labelWidth), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (getValueText(), text, juce::Justification::centredRight, true);
}

// ---- Panel ----

VocoderPanel::VocoderPanel()
{
    struct B
    {
        juce::TextButton* button;
        const char* tip;
    };
    const B buttons[] = {
        {&power, "Turn the vocoder on or off. Off, the Sampler plays as it is. On brings back the input it had."},
        {&sampler,
         "The Sampler keys are the carrier. Play or hold notes for the pitch. The dry Sampler is replaced by "
         "the vocoder while it is on. A bright, sustained sample speaks clearest; Sustain and Fill help the rest."},
        {&mic, "The microphone speaks through the carrier. Record prints it. Use headphones."},
        {&seq, "The drum sequencer speaks through the carrier. Mix blends that with the dry sequence."},
        {&roll, "The piano roll speaks through the carrier. Mix blends that with the dry roll."},
    };
    for (const auto& b : buttons)
    {
        applyToolButtonColours (*b.button, false);
        b.button->setTooltip (b.tip);
        addAndMakeVisible (*b.button);
    }
    power.onClick = [this] { clickPower(); };
    sampler.onClick = [this] { clickSampler(); };
    // The numbers 1, 4 and 3 are the input values that showState accepts and refreshButtons
    // compares against, so they must change together.
    mic.onClick = [this] { clickInput (1); };
    seq.onClick = [this] { clickInput (4); };
    roll.onClick = [this] { clickInput (3); };

    for (auto* l : {&carrierTitle, &inputTitle})
    {
        l->setFont (juce::Font (12.0f));
        l->setColour (juce::Label::textColourId, juce::Colour (0xff9197a1));
        l->setJustificationType (juce::Justification::centredLeft);
        l->setBorderSize ({});
        addAndMakeVisible (*l);
    }
    carrierTitle.setText ("Carrier", juce::dontSendNotification);
    inputTitle.setText ("Input", juce::dontSendNotification);

    struct Bar
    {
        VocoderBar* bar;
        const char* label;
        double def;
        juce::String (*text) (double);
        const char* tip;
    };
    const Bar bars[] = {
        {&mixBar, "Dry/Wet", 0.8, vocoderPercentText,
         "How much of the vocoded sound you hear. Seq and Piano Roll keep the rest of the dry input. Mic uses this as "
         "the level. Double-click returns to 80%."},
        {&sharpBar, "Sharp", 0.35, vocoderSharpText,
         "How narrow the vocoder bands are. Wider is easier to understand. Narrower is thinner. Double-click returns "
         "to the usual width."},
        {&sustainBar, "Sustain", 0.8, vocoderPercentText,
         "Holds the voice steady while a key sounds, so a fading piano or pluck keeps speaking until you let go. 0 "
         "follows the sample's own fade. Double-click returns to 80%."},
        {&fillBar, "Fill", 0.25, vocoderPercentText,
         "Adds harmonics and air to the carrier, so a soft pad, a sine, or a dull sample still has highs for the "
         "words. Double-click returns to 25%."},
        {&formantBar, "Formant", 0.5, vocoderFormantText,
         "Moves the voice's shape up or down without changing the notes. Right sounds smaller and brighter, left "
         "bigger and deeper. Double-click returns to the middle."},
    };
    for (const auto& b : bars)
    {
        b.bar->setLabel (b.label);
        b.bar->setDefaultValue (b.def);
        // Setting the default does not move the bar, so the value is set as well. Notify is off
        // because this is a starting position and not an edit.
        b.bar->setValue (b.def, false);
        b.bar->formatter = b.text;
        b.bar->setTooltip (b.tip);
        b.bar->onChange = [this]
        {
            if (!updating && onChange)
                onChange();
        };
        addAndMakeVisible (*b.bar);
    }
    refreshButtons();
}

// The order here fixes the index of each bar. An index out of range is clamped, so -1 gives
// Dry/Wet and 7 gives Formant.
VocoderBar& VocoderPanel::getBar (int i) noexcept
{
    VocoderBar* bars[] = {&mixBar, &sharpBar, &sustainBar, &fillBar, &formantBar};
    return *bars[juce::jlimit (0, 4, i)];
}

// An input other than 1, 3 or 4 means off and leaves lastInput alone. After showing 4 and then -1,
// a click on power therefore returns to 4.
void VocoderPanel::showState (int newInput, float mix, float sharp)
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    if (newInput == 1 || newInput == 3 || newInput == 4)
    {
        input = newInput;
        lastInput = newInput;
    }
    else
        input = -1;
    carrier = 1;
    mixBar.setValue (mix, false);
    sharpBar.setValue (sharp, false);
    refreshButtons();
    repaint();
}

// Changes only what power will restore; the current input and the buttons stay as they are, and
// other numbers are ignored.
void VocoderPanel::setLastInput (int newInput)
{
    if (newInput == 1 || newInput == 3 || newInput == 4)
        lastInput = newInput;
}

void VocoderPanel::showBars (float sustain, float fill, float formant)
{
    const juce::ScopedValueSetter<bool> guard (updating, true);
    sustainBar.setValue (sustain, false);
    fillBar.setValue (fill, false);
    // The formant comes in as -1 to 1 with 0 in the middle, while the bar runs from 0 to 1: -1
    // becomes 0, 0 becomes 0.5 and 1 becomes 1.
    formantBar.setValue (formant * 0.5 + 0.5, false);
}

VocoderPanelValues VocoderPanel::getValues() const
{
    VocoderPanelValues v;
    v.input = input;
    v.carrier = carrier;
    v.mix = (float)mixBar.getValue();
    v.sharp = (float)sharpBar.getValue();
    v.sustain = (float)sustainBar.getValue();
    v.fill = (float)fillBar.getValue();
    // This is the bar's position from 0 to 1, not the -1 to 1 value that showBars takes.
    v.formantBar = (float)formantBar.getValue();
    return v;
}

// Derives the lit buttons from input alone, without notifications, so showing state never counts
// as a click. Sampler stays lit even when the vocoder is off.
void VocoderPanel::refreshButtons()
{
    sampler.setToggleState (true, juce::dontSendNotification);
    mic.setToggleState (input == 1, juce::dontSendNotification);
    roll.setToggleState (input == 3, juce::dontSendNotification);
    seq.setToggleState (input == 4, juce::dontSendNotification);
    power.setToggleState (input >= 0, juce::dontSendNotification);
    power.setButtonText (input >= 0 ? "On" : "Off");
}

void VocoderPanel::changed()
{
    refreshButtons();
    if (onChange)
        onChange();
}

// Toggles between -1 and the remembered input. With input 3, the first click stores 3 and sets -1,
// and the next brings back 3.
void VocoderPanel::clickPower()
{
    if (updating)
        return;
    const bool wasOff = input < 0;
    if (input >= 0)
        lastInput = input;
    input = wasOff ? lastInput : -1;
    changed();
}

void VocoderPanel::clickSampler()
{
    if (updating)
        return;
    carrier = 1;
    changed();
}

// Clicking the lit input turns the vocoder off, and clicking another switches straight to it.
// Either way the clicked input is remembered, so power brings it back.
void VocoderPanel::clickInput (int which)
{
    if (updating)
        return;
    lastInput = which;
    input = input == which ? -1 : which;
    changed();
}

void VocoderPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void VocoderPanel::resized()
{
    auto inner = getLocalBounds().withTrimmedLeft (8).withTrimmedRight (8).withTrimmedTop (6).withTrimmedBottom (6);
    auto cut = [] (juce::Rectangle<int>& row, int w) { return row.removeFromLeft (juce::jmin (w, row.getWidth())); };
    auto row1 = inner.removeFromTop (juce::jmin (26, inner.getHeight()));
    power.setBounds (cut (row1, 48));
    cut (row1, 12);
    carrierTitle.setBounds (cut (row1, 52));
    sampler.setBounds (cut (row1, 72));
    inner.removeFromTop (juce::jmin (6, inner.getHeight()));
    auto row2 = inner.removeFromTop (juce::jmin (26, inner.getHeight()));
    // Matches the 48 pixel power button and the 12 pixel gap above, so the Input title lines up
    // under Carrier.
    cut (row2, 60);
    inputTitle.setBounds (cut (row2, 52));
    mic.setBounds (cut (row2, 44));
    cut (row2, 6);
    seq.setBounds (cut (row2, 44));
    cut (row2, 6);
    roll.setBounds (cut (row2, 84));
    inner.removeFromTop (juce::jmin (8, inner.getHeight()));

    const int w = inner.getWidth();
    // From 384 pixels up, three columns share the width less two 12 pixel gaps: 384 gives 120
    // each, and from 564 they stay at 180. Below 384 the columns keep a fixed 180.
    const int column = w < 384 ? 180 : juce::jmin ((w - 24) / 3, 180);
    auto place = [&] (VocoderBar& bar, int col, int row)
    {
        // Rows are 28 pixels apart, 22 for the bar and 6 for the gap. The intersection crops a bar
        // at the panel's edge, and one wholly outside gets empty bounds.
        bar.setBounds (juce::Rectangle<int> (inner.getX() + col * (column + 12), inner.getY() + row * 28, column, 22)
                           .getIntersection (inner));
    };
    if (w >= 384)
    {
        place (mixBar, 0, 0);
        place (sharpBar, 0, 1);
        place (sustainBar, 1, 0);
        place (fillBar, 1, 1);
        place (formantBar, 2, 0);
    }
    else if (w >= 372)
    {
        place (mixBar, 0, 0);
        place (sharpBar, 0, 1);
        place (sustainBar, 1, 0);
        place (fillBar, 1, 1);
        place (formantBar, 0, 2);
    }
    else
    {
        int r = 0;
        for (auto* b : {&mixBar, &sharpBar, &sustainBar, &fillBar, &formantBar})
            place (*b, 0, r++);
    }
}
