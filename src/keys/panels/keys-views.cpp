/*
 * Owns the synth's two panels and links them to the model: it registers as the synth's view,
 * passes refresh calls to the panel concerned and ticks the synth from its own timer.
 */
#include "keys/panels/keys-views.h"

#include "keys/panels/keys-panel.h"
#include "keys/panels/roll-panel.h"

KeyboardSynthViews::KeyboardSynthViews (KeyboardSynth& synthToShow)
    : synth (synthToShow), keysPanel (std::make_unique<KeyboardSynth::KeysPanel> (synth)),
      rollPanel (std::make_unique<KeyboardSynth::RollPanel> (synth))
{
    synth.setView (this);
    startTimer (50);
}

KeyboardSynthViews::~KeyboardSynthViews()
{
    // The timer and the synth's view pointer go first, so neither can reach a panel already
    // destroyed.
    stopTimer();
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

void KeyboardSynthViews::refreshPatchList()
{
    keysPanel->rebuildPatchList();
}

void KeyboardSynthViews::syncRoll()
{
    rollPanel->syncControls();
}

void KeyboardSynthViews::refreshSounding (bool active)
{
    keysPanel->refreshKeyboard();
    if (active || rollPanel->anyKeyLit)
        rollPanel->repaint();
    rollPanel->refreshPlayTooltip(); // a sample loaded on the Sampler changes it
}

void KeyboardSynthViews::repaintRoll()
{
    rollPanel->repaint();
}

void KeyboardSynthViews::rollPlayingChanged (bool playing)
{
    // Integer division gives 16 ms while playing and 50 ms, the constructor's pace, once stopped.
    startTimer (playing ? 1000 / 60 : 1000 / 20);
}
