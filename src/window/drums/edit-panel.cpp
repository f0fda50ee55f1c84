/*
 * Edits the sound of either the selected pad or a clip, with the same controls for both. The
 * twelve knobs hold the values, even those that are hidden; the envelope graph and the four number
 * fields are other ways to set the envelope knobs. A gesture runs from press through value changes
 * to releaseWith, which closes the change and reports a status. Changes to a clip are stored as
 * one whole SampleEdit, changes to a pad field by field. showTarget loads the controls from the
 * target, and the updating flag keeps that loading from being taken for an edit.
 */
#include "window/drums/edit-panel.h"

#include "ui/clip-drag.h"

#include <cmath>

namespace
{
// Width 1 is the clip as it was, so 1.25 reads "125%" and the top of the range, 2, reads "200%".
juce::String widthText (float v)
{
    return juce::String ((int)std::nearbyint (v * 100.0f)) + "%";
}

// The law turns a knob position of 0..1 into hertz. The low and high cut knobs differ only in the
// law they pass.
juce::String cutText (float (*law) (float), float amount)
{
    return formatCutHertz (law (amount));
}
} // namespace

DrumEditPanel::DrumEditPanel (DrumRack& rackToEdit) : rack (rackToEdit)
{
    header.setFont (juce::Font (13.0f));
    header.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    header.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    header.setJustificationType (juce::Justification::centredLeft);
    header.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (header);

    styleToolButton (reset);
    reset.setTooltip ("Put the envelope, Volume, Transpose, Fine, Pan, Width, and Length back to where they start.");
    reset.onClick = [this] { resetEdit(); };
    addAndMakeVisible (reset);

    styleToolButton (on);
    on.setTooltip ("Turn the clip's edits on or off. Off plays the clip as it was; the settings stay for On. "
                   "Turning a knob turns it back on.");
    // Flips the state only when the host has supplied both the getter and the setter. The reload
    // afterwards takes the button's text and the knobs from the rack, not from what the click was
    // expected to do.
    on.onClick = [this]
    {
        if (rack.isClipEditOn && rack.setClipEditOn)
            rack.setClipEditOn (!rack.isClipEditOn());
        showTarget();
    };
    addChildComponent (on);

    envelope.onDragStart = [this] { press(); };
    // One drag can move several envelope values, so the status names all four instead of going
    // through statusFor, which describes a single knob.
    envelope.onDragEnd = [this]
    {
        releaseWith ("Attack " + formatEditTime (attack.getValue()) + ", decay " + formatEditTime (decay.getValue()) +
                     ", sustain " + formatEditPercent (sustain.getValue()) + ", release " +
                     formatEditTime (release.getValue()) + ".");
    };
    // The graph hands over all four values at once. They are copied into the hidden knobs first,
    // because applyEnvelope and editFromKnobs read the knobs and not the graph.
    envelope.onChange = [this] (float a, float d, float s, float r)
    {
        if (updating)
            return;
        {
            // The guard covers only the copying, so a knob or number that reports its new value
            // here is ignored. It ends with this block, before the values are stored.
            const juce::ScopedValueSetter<bool> guard (updating, true);
            attack.setValue (a, false);
            decay.setValue (d, false);
            sustain.setValue (s, false);
            release.setValue (r, false);
            numberA.setValue (a, false);
            numberD.setValue (d, false);
            numberS.setValue (s, false);
            numberR.setValue (r, false);
        }
        applyEnvelope();
    };
    addAndMakeVisible (envelope);

    struct KnobSpec
    {
        ArcKnob& knob;
        const char* caption;
        float lo, hi, step, def;
        std::function<juce::String (float)> text;
        const char* tooltip;
    };
    const std::function<juce::String (float)> percent = [] (float v) { return formatEditPercent (v); };
    const std::function<juce::String (float)> time = [] (float v) { return formatEditTime (v); };
    // Range, step and default of each knob. The number fields below take their range and default
    // from here, and resetEdit returns to these defaults, so a changed limit needs no second edit.
    // Times are in seconds, Transpose in semitones, Fine in cents.
    KnobSpec specs[] = {
        {volume, "Volume", 0.0f, 1.0f, 0.0f, 1.0f, percent, "Volume for the selected pad or clip. Drag up or down."},
        {attack, "Attack", 0.0f, 2.0f, 0.0f, 0.0f, time,
         "Attack. Fades the beginning of the sample, up to 2 seconds. Double-click clears it."},
        {decay, "Decay", 0.0f, 2.0f, 0.0f, 0.0f, time,
         "Decay. How long the hit takes to fall from full level to the sustain level. Double-click clears it."},
        {sustain, "Sustain", 0.0f, 1.0f, 0.0f, 1.0f, percent,
         "Sustain. The level the sample holds after the decay. On a short sample the decay fits before the "
         "release, so this level is heard. Double-click returns to full."},
        {release, "Release", 0.0f, 2.0f, 0.0f, 0.0f, time,
         "Release. Fades the end of the sample, up to 2 seconds. A short sample can fade across the whole hit. "
         "Double-click clears it."},
        {transpose, "Transpose", -24.0f, 24.0f, 1.0f, 0.0f,
         [] (float v) { return formatEditSemitones ((int)std::nearbyint (v)); },
         "Transpose. Shifts the selected clip, or the selected pad, from -24 to +24 semitones. Double-click "
         "returns to zero."},
        {fine, "Fine", -100.0f, 100.0f, 1.0f, 0.0f, [] (float v) { return formatEditCents (v); },
         "Fine. Detunes the selected clip, or the selected pad, by up to 100 cents (a semitone) either way, on "
         "top of Transpose. Double-click returns to zero."},
        {pan, "Pan", -1.0f, 1.0f, 0.0f, 0.0f, [] (float v) { return formatEditPan (v); },
         "Pan. C is the center. Turn it left or right to move the sample. Double-click returns to the center."},
        {width, "Width", 0.0f, 2.0f, 0.0f, 1.0f, widthText,
         "Width. 0% is mono, 100% is the clip as it was, up to 200% twice as wide. Past 100% a mono sound, or a "
         "clip set to Mono, opens into stereo. Clips only. Double-click returns to 100%."},
        {length, "Length", 0.05f, 1.0f, 0.0f, 1.0f, percent,
         "Length. How much of the sample plays, from the start. 100% is the whole sample. Lower values stop it "
         "early. Double-click restores the whole sample."},
        {lowCut, "Low cut", 0.0f, 1.0f, 0.0f, 0.0f, [] (float v) { return cutText (lowCutHertz, v); },
         "Low cut. Removes the bottom of the sample. Turn it up to thin the bass. Double-click turns it off."},
        {highCut, "High cut", 0.0f, 1.0f, 0.0f, 0.0f, [] (float v) { return cutText (highCutHertz, v); },
         "High cut. Removes the top of the sample. Turn it up to darken the hit. Double-click turns it off."},
    };
    for (auto& spec : specs)
    {
        // A reference to the member itself, so the lambdas that capture it stay valid after the
        // local specs array is gone.
        auto& knob = spec.knob;
        knob.configure (spec.caption, spec.tooltip, spec.lo, spec.hi, spec.step, spec.def);
        knob.valueToText = spec.text;
        knob.onPress = [this] { press(); };
        knob.onValueChange = [this, &knob] (float v) { knobChanged (knob, v); };
        knob.onRelease = [this, &knob] { releaseWith (statusFor (knob, isEditingClip())); };
        // Added hidden; the ones on show are turned on after the loop.
        addChildComponent (knob);
    }
    // Volume is the one knob here with its double-click reset turned off, and its tooltip
    // accordingly mentions none.
    volume.resetOnDoubleClick = false;
    // Attack, Decay, Sustain, Release and the two cuts stay hidden but still carry values: the
    // envelope controls work through the first four, and a clip edit is built from all of them.
    for (auto* shown : {&volume, &transpose, &fine, &pan, &width, &length})
        shown->setVisible (true);

    struct NumberSpec
    {
        EditNumber& number;
        ArcKnob& linked;
        const char* caption;
        const char* tooltip;
    };
    // Each number field is paired with a hidden envelope knob. This has to come after the knob
    // loop, since range, default and text function are read from the configured knobs.
    NumberSpec numbers[] = {
        {numberA, attack, "A", "Attack. Fades the beginning of the sample, up to 2 seconds. Double-click clears it."},
        {numberD, decay, "D",
         "Decay. How long the hit takes to fall from full level to the sustain level. Double-click clears it."},
        {numberS, sustain, "S", "Sustain. The level the sample holds after the decay. Double-click returns to full."},
        {numberR, release, "R", "Release. Fades the end of the sample, up to 2 seconds. Double-click clears it."},
    };
    for (auto& spec : numbers)
    {
        auto& number = spec.number;
        auto& linked = spec.linked;
        number.setCaption (spec.caption);
        number.setTooltip (spec.tooltip);
        number.setRange (linked.getMinimum(), linked.getMaximum(), linked.getDefaultValue());
        number.setValue (linked.getDefaultValue(), false);
        number.valueToText = linked.valueToText;
        number.onPress = [this] { press(); };
        number.onValueChange = [this, &number, &linked] { numberChanged (number, linked); };
        number.onRelease = [this, &linked] { releaseWith (statusFor (linked, isEditingClip())); };
        addAndMakeVisible (number);
    }

    // Last, when the callbacks and ranges are in place, so the panel opens with the current
    // target's values instead of the defaults.
    showTarget();
}

// Without the host's callback the panel edits pads. The answer is asked for on each use and not
// stored, so edits follow the target as it changes.
bool DrumEditPanel::isEditingClip() const
{
    return rack.isEditingClip && rack.isEditingClip();
}

// Opens one change for the whole gesture, so the many values of a drag fall between one begin and
// one end. A clip's change is opened through the host's callback, a pad's by the rack. Each press
// needs its releaseWith.
void DrumEditPanel::press()
{
    if (updating)
        return;
    if (isEditingClip())
    {
        if (rack.onClipEditBegin)
            rack.onClipEditBegin();
    }
    else
    {
        rack.beginChange();
    }
}

// Closes the change that press opened and then reports the status. An empty status closes the
// change without a message.
void DrumEditPanel::releaseWith (const juce::String& status)
{
    if (updating)
        return;
    if (isEditingClip())
    {
        if (rack.onClipEditEnd)
            rack.onClipEditEnd();
    }
    else
    {
        rack.endChange();
    }
    if (rack.onStatus && status.isNotEmpty())
        rack.onStatus (status, StatusKind::news);
}

// Builds the complete edit from the knobs, hidden ones included, so showTarget must have loaded
// them for this clip; a knob left at another target's value would be stored as well. Transpose and
// Fine are rounded to whole steps: 2.6 semitones becomes 3.
DrumRack::SampleEdit DrumEditPanel::editFromKnobs() const
{
    SampleEdit edit;
    edit.volume = volume.getValue();
    edit.attack = attack.getValue();
    edit.decay = decay.getValue();
    edit.sustain = sustain.getValue();
    edit.release = release.getValue();
    edit.transpose = (int)std::nearbyint (transpose.getValue());
    edit.fine = std::nearbyint (fine.getValue());
    edit.length = length.getValue();
    edit.lowCut = lowCut.getValue();
    edit.highCut = highCut.getValue();
    edit.pan = pan.getValue();
    edit.width = width.getValue();
    // Reverse has no knob here. It is carried over from the clip's current edit, since storing the
    // rest would otherwise clear it.
    edit.reverse = rack.getClipEdit ? rack.getClipEdit().reverse : false;
    return edit;
}

void DrumEditPanel::storeClipEdit()
{
    if (rack.setClipEdit)
        rack.setClipEdit (editFromKnobs());
    // Changing a setting can turn the clip's edits back on, so the button is read again after the
    // store.
    refreshOnButton();
}

// A clip takes the whole edit whichever knob moved. For a pad, the knob is recognised by its
// address and only its own field is written.
void DrumEditPanel::knobChanged (ArcKnob& knob, float v)
{
    if (updating)
        return;
    if (isEditingClip())
    {
        storeClipEdit();
        return;
    }
    const int pad = rack.getSelectedPad();
    if (&knob == &volume)
        rack.setPadVolume (pad, v);
    else if (&knob == &attack)
        rack.setPadAttack (pad, v);
    else if (&knob == &decay)
        rack.setPadDecay (pad, v);
    else if (&knob == &sustain)
        rack.setPadSustain (pad, v);
    else if (&knob == &release)
        rack.setPadRelease (pad, v);
    else if (&knob == &transpose)
        rack.setPadPitch (pad, (int)std::nearbyint (v));
    else if (&knob == &fine)
        rack.setPadFine (pad, v);
    else if (&knob == &pan)
        rack.setPadPan (pad, v);
    else if (&knob == &length)
        rack.setPadLength (pad, v);
    else if (&knob == &lowCut)
        rack.setPadLowCut (pad, v);
    else if (&knob == &highCut)
        rack.setPadHighCut (pad, v);
    // Width has no pad field.
}

// A typed or dragged number goes into its hidden knob and the graph is redrawn from the knobs.
// From there it takes the same path to the rack as a drag on the graph.
void DrumEditPanel::numberChanged (EditNumber& number, ArcKnob& linked)
{
    if (updating)
        return;
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        linked.setValue (number.getValue(), false);
        envelope.setValues (attack.getValue(), decay.getValue(), sustain.getValue(), release.getValue());
    }
    applyEnvelope();
}

// Stores the envelope knobs in the target. For a pad, each value is compared with the stored one
// and only those that differ are written, so dragging one handle leaves the other three fields
// alone.
void DrumEditPanel::applyEnvelope()
{
    if (isEditingClip())
    {
        storeClipEdit();
        return;
    }
    const int pad = rack.getSelectedPad();
    if (pad < 0 || pad >= padCount)
        return;
    const auto stored = rack.getPadSound (pad);
    // The tolerance passes over float noise: with 0.2 stored, 0.20003 counts as unchanged and
    // 0.2001 is written.
    const auto differs = [] (float a, float b) { return std::abs (a - b) > 0.00005f; };
    if (differs (attack.getValue(), stored.attack))
        rack.setPadAttack (pad, attack.getValue());
    if (differs (decay.getValue(), stored.decay))
        rack.setPadDecay (pad, decay.getValue());
    if (differs (sustain.getValue(), stored.sustain))
        rack.setPadSustain (pad, sustain.getValue());
    if (differs (release.getValue(), stored.release))
        rack.setPadRelease (pad, release.getValue());
}

// The sentence shown when a knob is let go. Pads are numbered from 1, so index 0 gives a text
// starting "Pad 1 ". An unknown knob gives an empty string, which releaseWith does not report.
juce::String DrumEditPanel::statusFor (const ArcKnob& knob, bool clip) const
{
    const auto v = knob.getValue();
    const auto padPart = "Pad " + juce::String (rack.getSelectedPad() + 1) + " ";
    // A clip's sentences name the setting alone; a pad's name the pad first.
    const auto say = [&] (const juce::String& padForm, const juce::String& clipForm)
    { return (clip ? clipForm : padPart + padForm) + "."; };
    if (&knob == &volume)
        return say ("volume " + formatEditPercent (v), "Volume " + formatEditPercent (v));
    if (&knob == &attack)
        return say ("attack " + formatEditTime (v), "Attack " + formatEditTime (v));
    if (&knob == &decay)
        return say ("decay " + formatEditTime (v), "Decay " + formatEditTime (v));
    if (&knob == &sustain)
        return say ("sustain " + formatEditPercent (v), "Sustain " + formatEditPercent (v));
    if (&knob == &release)
        return say ("release " + formatEditTime (v), "Release " + formatEditTime (v));
    if (&knob == &transpose)
    {
        const auto text = formatEditSemitones ((int)std::nearbyint (v));
        return say ("transpose " + text, "Transpose " + text);
    }
    if (&knob == &fine)
        return say ("fine " + formatEditCents (v), "Fine " + formatEditCents (v));
    if (&knob == &pan)
        return say ("pan " + formatEditPan (v), "Pan " + formatEditPan (v));
    // Width applies to clips alone, so it has no pad form: 1.25 gives "Width 125%."
    if (&knob == &width)
        return "Width " + widthText (v) + ".";
    if (&knob == &length)
        return say ("plays " + formatEditPercent (v) + " of the sample", "Length " + formatEditPercent (v));
    if (&knob == &lowCut)
        return say ("low cut " + cutText (lowCutHertz, v), "Low cut " + cutText (lowCutHertz, v));
    if (&knob == &highCut)
        return say ("high cut " + cutText (highCutHertz, v), "High cut " + cutText (highCutHertz, v));
    return {};
}

// All twelve knobs go back between one press and one release, so the reset is a single change. The
// hidden cuts are included. A clip's reverse setting survives, as editFromKnobs carries it over.
void DrumEditPanel::resetEdit()
{
    press();
    for (auto* knob :
         {&volume, &attack, &decay, &sustain, &release, &transpose, &fine, &length, &lowCut, &highCut, &pan, &width})
        knob->setValue (knob->getDefaultValue(), true);
    {
        // The graph and numbers do not follow the knobs by themselves. They are redrawn under the
        // guard because the values are already stored.
        const juce::ScopedValueSetter<bool> guard (updating, true);
        showEnvelopeFromKnobs();
    }
    releaseWith ("Edit reset.");
}

// The button shows only for a clip whose on state the host can tell. Its text names the present
// state, not what a click would do.
void DrumEditPanel::refreshOnButton()
{
    const bool known = isEditingClip() && rack.isClipEditOn;
    const bool isOn = known && rack.isClipEditOn();
    on.setVisible (known);
    on.setToggleState (known ? isOn : false, juce::dontSendNotification);
    on.setButtonText (!known || isOn ? "On" : "Off");
}

// Both callers set updating first, so whatever the graph or the numbers report back during this is
// ignored.
void DrumEditPanel::showEnvelopeFromKnobs()
{
    envelope.setValues (attack.getValue(), decay.getValue(), sustain.getValue(), release.getValue());
    numberA.setValue (attack.getValue(), false);
    numberD.setValue (decay.getValue(), false);
    numberS.setValue (sustain.getValue(), false);
    numberR.setValue (release.getValue(), false);
}

// Loads header, button and knobs from the current target. The guard holds to the end of the
// method; without it, showing a value could write it back and count as an edit.
void DrumEditPanel::showTarget()
{
    const juce::ScopedValueSetter<bool> guard (updating, true);

    const auto name = rack.getEditTargetName ? rack.getEditTargetName() : juce::String();
    const int pad = rack.getSelectedPad();
    juce::String text;
    // The header goes by the target's name: an empty one means a pad, so index 3 named "Snare"
    // reads "Pad 4  Snare".
    if (name.isEmpty())
    {
        const auto padName = rack.getPadSound (pad).name.trim();
        text = "Pad " + juce::String (pad + 1) + (padName.isNotEmpty() ? "  " + padName : juce::String());
    }
    else
    {
        // The prefix is added only when absent: "Kick" and "Clip > Kick" both read "Clip > Kick".
        text = name.startsWith ("Clip > ") ? name : "Clip > " + name;
    }
    header.setText (text, juce::dontSendNotification);

    // Clip values need the getter as well; without it the knobs show the selected pad and Width is
    // disabled.
    const bool clip = isEditingClip() && rack.getClipEdit;
    width.setEnabled (clip);
    refreshOnButton();

    if (clip)
    {
        const auto e = rack.getClipEdit();
        volume.setValue (e.volume, false);
        attack.setValue (e.attack, false);
        decay.setValue (e.decay, false);
        sustain.setValue (e.sustain, false);
        release.setValue (e.release, false);
        transpose.setValue ((float)e.transpose, false);
        fine.setValue (e.fine, false);
        length.setValue (e.length, false);
        lowCut.setValue (e.lowCut, false);
        highCut.setValue (e.highCut, false);
        pan.setValue (e.pan, false);
        width.setValue (e.width, false);
    }
    else
    {
        const auto s = rack.getPadSound (pad);
        volume.setValue (s.volume, false);
        attack.setValue (s.attack, false);
        decay.setValue (s.decay, false);
        sustain.setValue (s.sustain, false);
        release.setValue (s.release, false);
        // The host's transpose, when supplied, takes precedence over the pad's own pitch.
        transpose.setValue ((float)(rack.getEditTranspose ? rack.getEditTranspose() : s.pitch), false);
        fine.setValue (s.fine, false);
        length.setValue (s.length, false);
        lowCut.setValue (s.low, false);
        highCut.setValue (s.high, false);
        pan.setValue (s.pan, false);
        // A pad stores no width, so the disabled knob rests at 100%.
        width.setValue (1.0f, false);
    }
    showEnvelopeFromKnobs();
}

void DrumEditPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// Header, knobs and numbers take their fixed heights and the envelope gets what is left. At 400 by
// 200 the area is 392 by 188, and 18 + 2 + 56 + 4 + 24 + 4 leaves the graph 80. The jmin calls
// keep a row from taking more than remains, so in a short panel the graph shrinks first, then the
// numbers, then the knobs.
void DrumEditPanel::resized()
{
    auto area = juce::Rectangle<int> (0, 6, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 12, 0));
    auto headerRow = area.removeFromTop (juce::jmin (18, area.getHeight()));
    area.removeFromTop (juce::jmin (2, area.getHeight()));
    auto knobRow = area.removeFromBottom (juce::jmin (56, area.getHeight()));
    area.removeFromBottom (juce::jmin (4, area.getHeight()));
    auto numberRow = area.removeFromBottom (juce::jmin (24, area.getHeight()));
    area.removeFromBottom (juce::jmin (4, area.getHeight()));
    envelope.setBounds (area);

    const int centreY = headerRow.getCentreY();
    reset.setBounds (headerRow.getRight() - 56, centreY - 10, 56, 20);
    // The place of the On button is kept even while it is hidden, so the header does not change
    // width between pad and clip.
    on.setBounds (reset.getX() - 6 - 44, centreY - 10, 44, 20);
    header.setBounds (headerRow.withRight (juce::jmax (headerRow.getX(), on.getX() - 6)));

    EditNumber* numbers[] = {&numberA, &numberD, &numberS, &numberR};
    const int quarter = numberRow.getWidth() / 4;
    for (int i = 0; i < 4; ++i)
    {
        // The last cell takes the remainder of the division: a row of 394 gives 98, 98, 98 and
        // 100.
        auto cell = i < 3 ? numberRow.removeFromLeft (quarter) : numberRow;
        numbers[i]->setBounds (cell.reduced (1, 0));
    }

    ArcKnob* shown[] = {&volume, &transpose, &fine, &pan, &width, &length};
    // The 20 is five gaps of 4 between six knobs: a row of 392 gives knobs of 62, and 6 * 62 + 20
    // fills it exactly. At least 1 pixel remains in a very narrow panel.
    const int knobWidth = juce::jmax (1, (knobRow.getWidth() - 20) / 6);
    for (int i = 0; i < 6; ++i)
        shown[i]->setBounds (knobRow.getX() + i * (knobWidth + 4), knobRow.getY(), knobWidth, knobRow.getHeight());
    // These knobs only hold values, so they get no space and stay out of sight.
    for (auto* hidden : {&attack, &decay, &sustain, &release, &lowCut, &highCut})
    {
        hidden->setVisible (false);
        hidden->setBounds ({});
    }
}

bool DrumEditPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description.toString());
}

// Checks the description again before taking an id from it, then hands the id to the host. The
// panel itself loads nothing here.
void DrumEditPanel::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (!isClipDrag (text))
        return;
    if (rack.onEditPanelClipDrop)
        rack.onEditPanelClipDrop (draggedClipId (text));
}
