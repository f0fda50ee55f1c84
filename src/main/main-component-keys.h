#pragma once

#include "keys/keyboard-synth.h"
#include "main/main-component.h"

#include <memory>

// The keyboard synth in the window: the keys panel and the piano roll in their module places,
// heard through the output stage, played from MIDI, following the tempo and the roll grid, and
// undone with the clip edits. Message thread.
class MainComponent::KeysControls : private juce::Timer
{
public:
    explicit KeysControls (MainComponent& owner);
    ~KeysControls() override;

    KeyboardSynth& getSynth() noexcept { return synth; }
    ChordMapper& getChordMapper() noexcept { return mapper; }

    // The roll follows the window's meter and roll grid.
    void meterOrGridChanged();
    void bounceRollAudio();
    void bounceRollMidi();

    class KeysArea;
    KeysArea* getKeysArea() const noexcept { return keysArea; }

private:
    void wireSynth();
    void wireMidi();
    void wireHistory();
    void timerCallback() override;

    MainComponent& owner;
    juce::AudioFormatManager formats;
    ChordMapper mapper;
    KeyboardSynth synth;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    KeysArea* keysArea = nullptr; // owned by the module place
    bool metronomeForRecording = false;
    float lastBend = 0.0f, lastWheel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (KeysControls)
};
