#pragma once

#include "drums/drum-rack.h"
#include "main/main-component.h"

#include <memory>

// The drum rack in the window: the pad grid, the step sequencer and the pad editor in
// their module places, the rack heard through the output stage, played from MIDI, shown
// in the waveform strip and undone with the clip edits. Message thread.
class MainComponent::DrumControls : private ClipList::Listener
{
public:
    explicit DrumControls (MainComponent& owner);
    ~DrumControls();

    DrumRack& getRack() noexcept { return rack; }

    // The sequencer follows the window's meter and grid.
    void meterOrGridChanged();

    // The pad the edit panel works on even while a clip is selected; -1 for none.
    int getPadFocus() const noexcept { return padFocus; }

private:
    void wireRack();
    void wireStrip();
    void wireMidi();
    void wireHistory();
    void wireEditPanel();
    void clipListChanged (bool saveList) override;
    // The selected clip while the edit panel works on it, else null.
    ClipRecord* editedClip();
    void syncEditViews();
    void bounce (int choice);
    void bounceSequenceAudio();
    void bouncePadsToClips();
    void bounceSequenceMidi();
    void showPad (int pad);

    MainComponent& owner;
    juce::AudioFormatManager formats;
    DrumRack rack;
    int padFocus = -1;
    juce::String lastSelectedId;

    JUCE_DECLARE_NON_COPYABLE (DrumControls)
};
