#pragma once

#include "keys/keyboard-synth.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The keyboard synth's keys panel and piano roll, and what the synth tells them: this is the
// synth's view. It has no poller of its own: each panel polls while it is shown. Message thread.
class KeyboardSynthViews : private KeyboardSynth::View
{
public:
    explicit KeyboardSynthViews (KeyboardSynth& synth);
    ~KeyboardSynthViews() override;

    KeyboardSynth::KeysPanel& getKeysPanel() noexcept { return *keysPanel; }
    KeyboardSynth::RollPanel& getRollPanel() noexcept { return *rollPanel; }

    // The roll toolbar's pencil and listen pictures, and the cursor the pencil draws with.
    void setRollToolIcons (const juce::Image& pencil, const juce::Image& hear);
    void setPencilCursor (const juce::Image& image);

private:
    void soundChanged() override;
    void rollChanged() override;
    void rollPlayingChanged (bool playing) override;
    void storedViewChanged (const RollViewState& stored) override;
    void notesPlaced (const std::vector<RollNote>& placed, bool centre) override;

    KeyboardSynth& synth;
    std::unique_ptr<KeyboardSynth::KeysPanel> keysPanel;
    std::unique_ptr<KeyboardSynth::RollPanel> rollPanel;

    JUCE_DECLARE_NON_COPYABLE (KeyboardSynthViews)
};
