/*
 * Connects the tempo panel's widgets to the tempo model, the output stage's metronome and the
 * stored settings. The set-up has to run first, because it fills the widget pointers that the
 * other methods use. A typed, dragged or tapped value goes to the model, and the fields are then
 * rewritten from what the model holds, so the screen shows the value in force and not the one
 * asked for. The model answers with a status text; for the tempo and the grids an empty one means
 * there is nothing to show.
 */
#include "main/main-component-parts.h"
#include "ui/tool-column-layout.h"
#include "window/audio/audio-controls.h"
#include "window/drums/drum-controls.h"

#include "app/settings-store.h"
#include "ui/arc-knob.h"
#include "ui/theme.h"
#include "window/app/main-helpers.h"

#include <cmath>

namespace
{
// Leading integer of a field's trimmed text; 0 when there is none.
int leadingInteger (const juce::TextEditor& field)
{
    // Parsing stops at the first character that is no digit, so "7/8" gives 7. The range is not
    // checked here.
    return field.getText().trim().getIntValue();
}
} // namespace

void MainComponent::setUpTempoSection()
{
    // The output stage follows the tempo and the meter (the engine's own targets); its metronome
    // clicks them.
    tempoModel.load ([] (int unit) { return snapMeterUnit (unit); });
    // The model has to be loaded before this, since beats and unit are read from it here and again
    // for the fields below.
    outputStage.getMetronome().setTimeSignature (tempoModel.getBeats(), tempoModel.getUnit());

    // The "Tempo" button shows and hides the section; a field typed in gives its focus
    // away before the section goes.
    if (auto* button = deviceButtons[(size_t)Module::tempo].get())
    {
        styleTextButton (*button);
        button->getProperties().set ("darkEdge", true);
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        button->setClickingTogglesState (true);
        button->onClick = [this, button]
        {
            // JUCE flips the toggle before it calls onClick, so this is the new state: true means
            // the section is about to show.
            const bool shown = button->getToggleState();
            // Losing the focus also triggers the field's onFocusLost, which commits a half-typed
            // value. The pointers are read at the click and not when the handler is made, so it
            // can be set up before they are filled.
            if (!shown)
                for (auto* field : {(juce::TextEditor*)tempoBox, beatsField, unitField})
                    if (field != nullptr && field->hasKeyboardFocus (true))
                        field->giveAwayKeyboardFocus();
            setDeviceShown (Module::tempo, shown);
        };
        hintOnHover (*button, "Tempo for the sequencer, the piano roll, and the metronome. Opens the speed, tap, click "
                              "level, and time signature.");
    }

    // The cast is unchecked: the tempo slot must already hold a panel, and it must be a
    // TempoPanel. The pointers taken below lead into that panel and are valid only as long as it
    // lives.
    auto& panel = static_cast<TempoPanel&> (*modulePanels[Module::tempo]);
    tempoBox = panel.tempoBox.get();
    tapButton = panel.tapButton.get();
    metronomeKnob = panel.metronome.get();
    beatsField = &panel.beats;
    unitField = &panel.unit;

    tempoBox->setJustification (juce::Justification::centred);
    tempoBox->setFont (juce::Font (13.0f));
    tempoBox->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    tempoBox->setColour (juce::TextEditor::textColourId, juce::Colour (0xffe7e9ea));
    tempoBox->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff6e7681));
    tempoBox->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9197a1));
    tempoBox->tempo = tempoModel.getTempo();
    // Passing false sends no text-change message, so filling the field from code does not run the
    // filter set below.
    tempoBox->setText (formatTempo (tempoModel.getTempo()), false);
    tempoBox->onTempo = [this] (double tempo, bool commit) { setTempo (tempo, commit); };
    tempoBox->onTextChange = [this] { filterDecimalFieldText (*tempoBox); };
    tempoBox->onReturnKey = [this] { commitTempoText(); };
    // Return followed by leaving the field commits twice; the second pass reads the text that the
    // first one wrote back.
    tempoBox->onFocusLost = [this] { commitTempoText(); };
    hintOnHover (*tempoBox, "Tempo for the sequencer, the piano roll, and the metronome, from 20 to 300. Drag up or "
                            "down, or type a number. One decimal, such as 88.5, is fine.");

    beatsField->setText (juce::String (tempoModel.getBeats()), false);
    unitField->setText (juce::String (tempoModel.getUnit()), false);
    for (auto* field : {beatsField, unitField})
    {
        field->onReturnKey = [this] { applyTimeSignature(); };
        field->onFocusLost = [this] { applyTimeSignature(); };
    }
    hintOnHover (*beatsField, "Beats in a bar, from 1 to 12.");
    hintOnHover (*unitField, "The beat is a half, quarter, eighth, or sixteenth note: 2, 4, 8, or 16.");

    tapButton->onTap = [this] (bool rightClick)
    {
        if (rightClick)
        {
            stopTapTempo();
            return;
        }
        // The first left press turns tapping on and then goes on to tapTempo, so it is handed to
        // the tapper as a tap too.
        if (!tapMode)
        {
            tapMode = true;
            tapper.stop();
            tapButton->setToggleState (true, juce::dontSendNotification);
        }
        tapTempo();
    };
    hintOnHover (*tapButton, "Tap a steady tempo. The hotkey works while the label is bright. Right-click to turn "
                             "tap off.");

    metronomeKnob->setLevel ((float)settings.getNumberInRange ("metronomeLevel", 0.46, 0.0, 1.0));
    metronomeKnob->setOn (settings.getBool ("metronomeOn"));
    // The model and the output stage take their values from the knob, so the knob has to be set
    // from the settings first.
    tempoModel.setMetronomeOn (metronomeKnob->isOn());
    outputStage.setMetronomeLevel (metronomeKnob->getLevel());
    outputStage.setMetronome (tempoModel.getTempo(), metronomeKnob->isOn());
    metronomeKnob->onToggle = [this] (bool on) { setMetronomeOn (on); };
    // During a drag the knob, the sound and the status follow each step, but the setting is
    // written only in onGestureEnd. A level of 1.2 is cut to 1.0 before it is used.
    metronomeKnob->onLevel = [this] (float level)
    {
        const auto clamped = juce::jlimit (0.0f, 1.0f, level);
        metronomeKnob->setLevel (clamped);
        outputStage.setMetronomeLevel (clamped);
        setStatus (metronomeLevelText (clamped));
    };
    metronomeKnob->onGestureEnd = [this]
    { settings.setDouble ("metronomeLevel", juce::jlimit (0.0, 1.0, (double)metronomeKnob->getLevel())); };
    hintOnHover (*metronomeKnob, "Metronome level. Drag up or down. Click to turn the click on or off. Double-click "
                                 "returns to the usual level.");
}

// The model decides which tempo it takes; the box is filled from the model afterwards, not from
// the argument. The commit flag is handed on unchanged.
void MainComponent::setTempo (double tempo, bool commit)
{
    const auto text = tempoModel.setTempo (tempo, commit);
    tempoBox->tempo = tempoModel.getTempo();
    tempoBox->setText (formatTempo (tempoModel.getTempo()), false);
    if (text.isNotEmpty())
        setStatus (text);
}

// Gives the model the raw text and replaces the field with the formatted result. tapTempo uses it
// too, after writing its own tempo into the field.
void MainComponent::commitTempoText()
{
    const auto text = tempoModel.commitTempoText (tempoBox->getText());
    tempoBox->tempo = tempoModel.getTempo();
    tempoBox->setText (formatTempo (tempoModel.getTempo()), false);
    if (text.isNotEmpty())
        setStatus (text);
}

void MainComponent::applyTimeSignature()
{
    // The unit is snapped before the model sees it, while the beats go in as typed, so an empty
    // beats field arrives as 0.
    const auto text =
        tempoModel.applyTimeSignature (leadingInteger (*beatsField), snapMeterUnit (leadingInteger (*unitField)));
    beatsField->setText (juce::String (tempoModel.getBeats()), false);
    unitField->setText (juce::String (tempoModel.getUnit()), false);
    // The drum controls may not exist yet. When they do, they are told whether or not the model
    // took the signature.
    if (drumControls != nullptr)
        drumControls->meterOrGridChanged();
    // The model answers with the signature it took, or why it took none.
    const bool taken = text == juce::String (tempoModel.getBeats()) + "/" + juce::String (tempoModel.getUnit());
    // If the model holds 3 and 4, the answer "3/4" is shown as news; any other text is shown as a
    // failure.
    setStatus (text, taken ? StatusKind::news : StatusKind::failure);
}

void MainComponent::setSequencerGrid (int grid)
{
    const auto text = tempoModel.setSequencerGrid (grid);
    if (drumControls != nullptr)
        drumControls->meterOrGridChanged();
    // Success is judged by the grid the model holds afterwards: asking for 16 while it stays at 8
    // makes the text a failure.
    if (text.isNotEmpty())
        setStatus (text, tempoModel.getSequencerGrid() == grid ? StatusKind::news : StatusKind::failure);
}

void MainComponent::setRollGrid (int grid)
{
    const auto text = tempoModel.setRollGrid (grid);
    if (text.isNotEmpty())
        setStatus (text, tempoModel.getRollGrid() == grid ? StatusKind::news : StatusKind::failure);
}

void MainComponent::tapTempo()
{
    // This counter is independent of the wall clock, so setting the system time does not distort
    // the gap between taps.
    const auto result = tapper.tap (juce::Time::getMillisecondCounterHiRes());
    if (!result.counted)
        return;
    if (result.hasTempo)
    {
        // A tapped tempo goes through the field and its commit, the same path as a typed one. The
        // tapper's own status is set last and replaces the one from the commit.
        tempoBox->setText (formatTempo (result.tempo), false);
        commitTempoText();
    }
    setStatus (result.status);
}

void MainComponent::stopTapTempo()
{
    // The keys' tapLit action reads this flag, so clearing it ends the lit state for the hotkey as
    // well as for the button.
    tapMode = false;
    tapper.stop();
    tapButton->setToggleState (false, juce::dontSendNotification);
    setStatus ("Tap tempo off.");
}

// Sets the state in the model, the output stage, the knob and the settings together; switching
// only one of them would let them disagree.
void MainComponent::setMetronomeOn (bool on)
{
    tempoModel.setMetronomeOn (on);
    outputStage.setMetronome (tempoModel.getTempo(), on);
    metronomeKnob->setOn (on);
    settings.setBool ("metronomeOn", on);
    setStatus (on ? "Metronome at " + formatTempo (tempoModel.getTempo()) + "." : juce::String ("Metronome off."));
}
