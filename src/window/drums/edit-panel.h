#pragma once

#include "drums/drum-rack.h"
#include "window/drums/instrument-widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The sound editor of the selected pad, or of the selected clip when the window's clip-edit
// hooks say so: the envelope with its four numbers, six knobs, Reset and, for a clip, On.
// A pad gesture is one drum rack change; a clip gesture is one clip edit of the window.
class DrumEditPanel : public juce::Component, public juce::DragAndDropTarget
{
public:
    using SampleEdit = DrumRack::SampleEdit;
    static constexpr int padCount = DrumRack::padCount;

    explicit DrumEditPanel (DrumRack& rack);

    // Points the panel at the current target and loads its values without notifications.
    void showTarget();
    // Every value back to where it starts, as one gesture.
    void resetEdit();

    bool isEditingClip() const;
    juce::String getHeaderText() const { return header.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    juce::Label header;
    juce::TextButton reset{"Reset"}, on{"On"};
    EditEnvelope envelope;
    EditNumber numberA, numberD, numberS, numberR;
    ArcKnob volume, attack, decay, sustain, release, transpose, fine, pan, width, length, lowCut, highCut;

private:
    void press();
    void releaseWith (const juce::String& status);
    void knobChanged (ArcKnob& knob, float value);
    void numberChanged (EditNumber& number, ArcKnob& linked);
    void applyEnvelope();
    SampleEdit editFromKnobs() const;
    void storeClipEdit();
    void refreshOnButton();
    void showEnvelopeFromKnobs();
    juce::String statusFor (const ArcKnob& knob, bool clip) const;

    DrumRack& rack;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE (DrumEditPanel)
};
