#pragma once

#include "keys/keyboard-synth.h"
#include "ui/display-tick.h"

#include <memory>

// The keyboard synth's keys panel and piano roll, and the poller that keeps them and the synth's
// housekeeping going on the display tick: every 50 ms, a 60th of a second while the roll plays.
// Message thread.
class KeyboardSynthViews : private KeyboardSynth::View, private DisplayTimer
{
public:
    explicit KeyboardSynthViews (KeyboardSynth& synth);
    ~KeyboardSynthViews() override;

    KeyboardSynth::KeysPanel& getKeysPanel() noexcept { return *keysPanel; }
    KeyboardSynth::RollPanel& getRollPanel() noexcept { return *rollPanel; }

    // The roll toolbar's pencil and listen pictures, and the cursor the pencil draws with.
    void setRollToolIcons (const juce::Image& pencil, const juce::Image& hear);
    void setPencilCursor (const juce::Image& image);

    // One poll, callable directly by tests.
    void tick() { timerCallback(); }

private:
    void refreshPatchList() override;
    void syncRoll() override;
    void refreshSounding (bool active) override;
    void repaintRoll() override;
    void rollPlayingChanged (bool playing) override;
    void timerCallback() override { synth.tick(); }

    KeyboardSynth& synth;
    std::unique_ptr<KeyboardSynth::KeysPanel> keysPanel;
    std::unique_ptr<KeyboardSynth::RollPanel> rollPanel;

    JUCE_DECLARE_NON_COPYABLE (KeyboardSynthViews)
};
