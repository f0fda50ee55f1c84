/*
 * Owns the two panels and passes what the synth reports on to them: a changed sound goes to the
 * keys panel, and everything about the roll goes to the roll panel.
 */
#include "window/keys/keys-views.h"

#include "window/keys/keys-panel.h"
#include "window/keys/roll-panel.h"

KeyboardSynthViews::KeyboardSynthViews (KeyboardSynth& synthToShow)
    : synth (synthToShow), keysPanel (std::make_unique<KeyboardSynth::KeysPanel> (synth)),
      rollPanel (std::make_unique<KeyboardSynth::RollPanel> (synth))
{
    // Registered last, since the callbacks use both panels without a null check.
    synth.setView (this);
}

KeyboardSynthViews::~KeyboardSynthViews()
{
    // Unregistered first, so the synth cannot call into a panel being destroyed.
    synth.setView (nullptr);
    rollPanel.reset();
    keysPanel.reset();
}

void KeyboardSynthViews::setRollToolIcons (const juce::Image& pencil, const juce::Image& hear)
{
    rollPanel->setToolIcons (pencil, hear);
}

void KeyboardSynthViews::setPencilCursor (const juce::Image& image)
{
    rollPanel->setPencilCursor (image);
}

void KeyboardSynthViews::soundChanged()
{
    keysPanel->rebuildPatchList();
}

void KeyboardSynthViews::rollChanged()
{
    rollPanel->syncControls();
    rollPanel->repaint();
}

void KeyboardSynthViews::rollPlayingChanged (bool playing)
{
    rollPanel->rollPlayingChanged (playing);
}

void KeyboardSynthViews::storedViewChanged (const RollViewState& stored)
{
    rollPanel->takeStoredView (stored);
}

void KeyboardSynthViews::notesPlaced (const std::vector<RollNote>& placed, bool centre)
{
    rollPanel->notesPlaced (placed, centre);
}
