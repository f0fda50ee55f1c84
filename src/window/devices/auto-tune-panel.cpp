/*
 * Shows and edits one AutoTuneSettings value and draws a meter of the heard note against the
 * target note. A user's change is written into settings and passes through edited, which refreshes
 * the controls and hands the whole value to onChange. setSettings loads a value from outside
 * without calling onChange, and the updating flag keeps control callbacks quiet while the code
 * itself fills the controls. A timer polls the note and status getters and repaints the meter only
 * when a note has moved.
 */
#include "window/devices/auto-tune-panel.h"

#include "ui/accent-colours.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
int roundHalfEven (double v)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return (int)std::nearbyint (v);
}
const char* const keyNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const builtInScales[13] = {"Major (Ionian)", "Dorian",           "Phrygian",         "Lydian",
                                       "Mixolydian",     "Minor (Aeolian)",  "Locrian",          "Harmonic Minor",
                                       "Melodic Minor",  "Major Pentatonic", "Minor Pentatonic", "Blues",
                                       "Chromatic"};

} // namespace

juce::String AutoTunePanel::speedText (float v)
{
    // The knob's 0..1 maps linearly to time: 0.1 reads 32 ms and 1.0 reads 302 ms. The lowest
    // 0.005 reads as Robot.
    return v <= 0.005f ? juce::String ("Robot") : juce::String (roundHalfEven (300.0 * v + 2.0)) + " ms";
}

juce::String AutoTunePanel::percentText (float v)
{
    return juce::String (roundHalfEven (100.0 * v)) + "%";
}

juce::String AutoTunePanel::pitchText (float v)
{
    // The sign is chosen after rounding, so 0.4 reads "0" and not "+0".
    const int n = roundHalfEven (v);
    return (n > 0 ? "+" : "") + juce::String (n);
}

juce::String AutoTunePanel::inputText (float v)
{
    return (v >= 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String AutoTunePanel::noteName (float note)
{
    if (note < 0.0f)
        return "-";
    // Rounds to the nearest MIDI note, with note 60 as C4: 59.6 becomes 60, 60 % 12 picks "C" and
    // 60 / 12 - 1 gives 4.
    const int n = roundHalfEven (note);
    return juce::String (keyNames[n % 12]) + juce::String (n / 12 - 1);
}

float AutoTunePanel::meterCents (float detected, float target, int pitch)
{
    // The pitch knob's shift is taken off the target first, so the dot shows how far the singer is
    // from the note and not the transposition. Detected 60.2, target 62 and pitch 2 give 20 cents.
    return juce::jlimit (-50.0f, 50.0f, (detected - (target - (float)pitch)) * 100.0f);
}

AutoTunePanel::AutoTunePanel()
{
    runOnlyWhileShowing (*this);
    setOpaque (true);
    applyToolButtonColours (onButton, true);
    onButton.setTooltip ("Turn Auto-Tune on. It opens the microphone you picked as the input and plays the tuned "
                         "voice. Use headphones. Record prints the tuned voice.");
    onButton.onClick = [this]
    {
        settings.on = onButton.getToggleState();
        edited();
    };
    applyToolButtonColours (midiScale, true);
    midiScale.setTooltip ("Tune to the key and scale set in MIDI > Scale, including a custom one.");
    midiScale.onClick = [this]
    {
        settings.useMidiScale = midiScale.getToggleState();
        edited();
    };
    // Combo box ids start at 1 because JUCE keeps 0 for "nothing selected". Key 0..11 is therefore
    // id 1..12, and the handlers subtract 1 again; the scales work the same way.
    for (int i = 0; i < 12; ++i)
        keyBox.addItem (keyNames[i], i + 1);
    keyBox.setTooltip ("The key to tune to.");
    keyBox.onChange = [this]
    {
        if (updating)
            return;
        settings.key = keyBox.getSelectedId() - 1;
        edited();
    };
    fillScales();
    scaleBox.setTooltip ("The scale. Chromatic tunes to every note. A scale only allows its own notes, for the "
                         "classic hard tune.");
    scaleBox.onChange = [this]
    {
        if (updating)
            return;
        settings.scale = scaleBox.getSelectedId() - 1;
        edited();
    };
    applyToolComboBoxLook (keyBox);
    applyToolComboBoxLook (scaleBox);
    applyToolLabelStyle (status, 12.0f, false);
    for (auto* c : std::initializer_list<juce::Component*>{&onButton, &keyBox, &scaleBox, &midiScale, &status})
        addAndMakeVisible (*c);

    const AutoTuneSettings d;
    setUpPanelKnob (knobs[0], "Speed", "Retune speed. Left is the instant robot snap, right is slow and natural.", 0.0f,
                    1.0f, 0.1f, 0.0f, speedText);
    setUpPanelKnob (knobs[1], "Amount", "How much of the tuned voice you hear against the dry voice.", 0.0f, 1.0f, 1.0f,
                    0.0f, percentText);
    setUpPanelKnob (knobs[2], "Humanize", "Lets long held notes keep some of their own movement.", 0.0f, 1.0f, 0.2f,
                    0.0f, percentText);
    setUpPanelKnob (knobs[3], "Pitch", "Moves the tuned voice up or down in semitones.", -12.0f, 12.0f, 0.0f, 1.0f,
                    pitchText);
    setUpPanelKnob (knobs[4], "Input", "Mic level going in, in dB.", -12.0f, 24.0f, 0.0f, 0.0f, inputText);
    for (auto& knob : knobs)
    {
        // One handler serves all five knobs and reads them all. The guard matters because
        // updateControls sets them one after another: a callback halfway through would copy the
        // old values of the later knobs back into settings.
        knob.onChange = [this] (float)
        {
            if (updating)
                return;
            settings.speed = knobs[0].getValue();
            settings.amount = knobs[1].getValue();
            settings.humanize = knobs[2].getValue();
            settings.pitch = roundHalfEven (knobs[3].getValue());
            settings.inputDb = knobs[4].getValue();
            edited();
        };
        addAndMakeVisible (knob);
    }
    // Brings the controls to the default settings, whatever the knobs were set up with.
    updateControls();
}

AutoTunePanel::~AutoTunePanel()
{
    // Ends the polling before the members that timerCallback uses are destroyed.
    stopTimer();
}

void AutoTunePanel::fillScales()
{
    // The setter puts the flag back to its earlier value on leaving. Clearing the box also drops
    // its selection, so a caller has to run updateControls afterwards.
    const juce::ScopedValueSetter<bool> u (updating, true);
    scaleBox.clear (juce::dontSendNotification);
    for (int i = 0; i <= 12; ++i)
        scaleBox.addItem (scaleName ? scaleName (i) : juce::String (builtInScales[i]), i + 1);
}

void AutoTunePanel::setSettings (const AutoTuneSettings& s)
{
    settings = s;
    // The constructor fills the box before an owner can assign scaleName, so the provider's names
    // first appear here. They are read again on each call, which also picks up renamed scales.
    if (scaleName)
        fillScales();
    updateControls();
}

void AutoTunePanel::updateControls()
{
    const juce::ScopedValueSetter<bool> u (updating, true);
    onButton.setToggleState (settings.on, juce::dontSendNotification);
    onButton.setButtonText (settings.on ? "On" : "Off");
    // Only the shown selection is limited; settings keeps the value it was given. A scale index of
    // 20 shows as the last entry, id 13.
    keyBox.setSelectedId (juce::jlimit (0, 11, settings.key) + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (juce::jmin (settings.scale + 1, 13), juce::dontSendNotification);
    midiScale.setToggleState (settings.useMidiScale, juce::dontSendNotification);
    // With the MIDI scale in use, the panel's own key and scale cannot be edited, but they stay
    // visible and stored.
    keyBox.setEnabled (!settings.useMidiScale);
    scaleBox.setEnabled (!settings.useMidiScale);
    const float values[5] = {settings.speed, settings.amount, settings.humanize, (float)settings.pitch,
                             settings.inputDb};
    for (int i = 0; i < 5; ++i)
        knobs[i].setValue (values[i], false);
}

void AutoTunePanel::edited()
{
    if (updating)
        return;
    // Refreshed before the owner is told, so the On/Off text and the enabled state of the boxes
    // already match the new settings.
    updateControls();
    if (onChange)
        onChange (settings);
}

void AutoTunePanel::visibilityChanged()
{
    if (isVisible())
        startTimer (41);
    else
        stopTimer();
}

void AutoTunePanel::timerCallback()
{
    // A getter that is not set counts as -1, no note, which is also what the meter starts with.
    const float detected = getDetectedNote ? getDetectedNote() : -1.0f;
    const float target = getTargetNote ? getTargetNote() : -1.0f;
    const auto text = getStatusText ? getStatusText() : juce::String();
    if (status.getText() != text)
        status.setText (text, juce::dontSendNotification);
    // The comparison is with the notes last drawn, not last polled, so a slow drift adds up until
    // it passes 0.01 semitone, one cent, and is painted.
    if (std::abs (detected - shownDetected) > 0.01f || std::abs (target - shownTarget) > 0.01f)
    {
        shownDetected = detected;
        shownTarget = target;
        repaint (meter);
    }
}

void AutoTunePanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (meter.getWidth() <= 0 || meter.getHeight() <= 0)
        return;
    const auto box = meter.toFloat();
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (0xff22282a));
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);

    const int x = meter.getX(), y = meter.getY(), w = meter.getWidth(), h = meter.getHeight();
    auto inner = juce::Rectangle<int> (x + 10, y + 6, juce::jmax (0, w - 20), juce::jmax (0, h - 12));
    // Each row takes at most the height that is left, so in a low meter the lower text shrinks
    // away instead of running out of the box.
    auto captions = inner.removeFromTop (juce::jmin (inner.getHeight(), 14));
    g.setFont (juce::Font (11.0f));
    g.setColour (juce::Colour (0xff9197a1));
    g.drawText ("Heard", captions.removeFromLeft (captions.getWidth() / 2), juce::Justification::centredLeft, false);
    g.drawText ("Tuned to", captions, juce::Justification::centredLeft, false);
    auto notes = inner.removeFromTop (juce::jmin (inner.getHeight(), 30));
    g.setFont (juce::Font (24.0f));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.drawText (noteName (shownDetected), notes.removeFromLeft (notes.getWidth() / 2), juce::Justification::centredLeft,
                false);
    // The target note is in the accent colour only while the tuner is on.
    g.setColour (settings.on ? Accents::get (3) : juce::Colour (0xff6e7681));
    g.drawText (noteName (shownTarget), notes, juce::Justification::centredLeft, false);

    const int b = juce::jmin (h, 18);
    const juce::Rectangle<float> track ((float)x + 12.0f, (float)(y + h - b), (float)(w - 24),
                                        (float)juce::jmax (b - 6, 0));
    g.setColour (juce::Colour (0xff22282a));
    g.fillRoundedRectangle (track, 3.0f);
    const float mid = (float)x + 12.0f + (float)(w - 24) / 2.0f;
    g.setColour (juce::Colour (0xff6e7681));
    g.fillRect (juce::Rectangle<float> (mid, track.getY() - 2.0f, 1.0f, track.getHeight() + 4.0f));
    // The dot needs both notes; with either missing the track stays empty.
    if (shownDetected >= 0.0f && shownTarget >= 0.0f)
    {
        const float cents = meterCents (shownDetected, shownTarget, settings.pitch);
        // Half the track stands for 50 cents. For a meter 210 wide that half is 93 pixels, so 20
        // cents sharp puts the dot 37.2 pixels right of the middle.
        const float cx = mid + cents * ((float)(w - 24) / 2.0f) / 50.0f;
        // Closer than 10 cents to the note, on either side, is green; further off is yellow.
        g.setColour (juce::Colour (std::abs (cents) < 10.0f ? 0xff3ddc6a : 0xffe6c14a));
        g.fillEllipse (cx - 5.0f, track.getCentreY() - 5.0f, 10.0f, 10.0f);
    }
}

void AutoTunePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Every control below takes at most the width still left in this row, so a narrow panel
    // squeezes the later ones towards zero, the status text first.
    auto row = juce::Rectangle<int> (8, 4, juce::jmax (0, w - 16), juce::jmax (0, juce::jmin (h - 8, 26)));
    onButton.setBounds (row.removeFromLeft (juce::jmin (48, row.getWidth())));
    row.removeFromLeft (juce::jmin (8, row.getWidth()));
    keyBox.setBounds (row.removeFromLeft (juce::jmin (64, row.getWidth())));
    row.removeFromLeft (juce::jmin (6, row.getWidth()));
    scaleBox.setBounds (row.removeFromLeft (juce::jmin (150, row.getWidth())));
    row.removeFromLeft (juce::jmin (6, row.getWidth()));
    // Wide enough for the caption in this font plus 24 pixels, and at least 110.
    const int mw = juce::jmax (juce::Font (15.0f).getStringWidth (midiScale.getButtonText()) + 24, 110);
    midiScale.setBounds (row.removeFromLeft (juce::jmin (mw, row.getWidth())));
    row.removeFromLeft (juce::jmin (10, row.getWidth()));
    status.setBounds (row);

    auto second = juce::Rectangle<int> (8, row.getBottom(), juce::jmax (0, w - 16), 0);
    // The gap under the top row shrinks when the panel has no height for it, and the second row
    // then takes what remains, less 4 pixels.
    second.setY (second.getY() + juce::jmin (6, juce::jmax (0, h - second.getY())));
    second.setHeight (juce::jmax (0, h - second.getY() - 4));
    // A third of the width, but no more than 210, so on a wide panel the knobs gain the extra
    // room. At w = 616 the meter gets 200 and, after the gap of 10, each knob 78.
    meter = second.removeFromLeft (juce::jmin (w - 16, (w - 16) / 3, 210));
    second.removeFromLeft (juce::jmin (10, second.getWidth()));
    const int kw = second.getWidth() / 5;
    for (auto& knob : knobs)
        knob.setBounds (second.removeFromLeft (kw));
}
