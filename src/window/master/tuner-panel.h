#pragma once

#include "ui/display-tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The tuner: the heard note in large letters, its neighbours on a strip, a cents needle and
// the key; it can host the Auto-Tune panel in the same place. Message thread.
class TunerPanel : public juce::Component, private DisplayTimer
{
public:
    TunerPanel();

    std::function<void (bool)> onSwitch;
    std::function<void()> onSourceChanged;
    std::function<void (int)> onConcertAChanged;
    // The Tuner or Auto-Tune tab was clicked.
    std::function<void()> onViewChanged;

    void setOn (bool on);
    bool isOn() const noexcept { return onButton.getToggleState(); }
    void showAutoTune (juce::Component* panel, bool show);
    bool isShowingAutoTune() const noexcept { return showingAutoTune; }
    void showReading (const juce::String& name, const juce::String& key, double midi);
    void resetReading();
    // Selects the concert A without telling anyone.
    void setConcertA (int hz);

    juce::ComboBox& getConcertBox() noexcept { return concertBox; }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    const juce::String& getNoteName() const noexcept { return noteName; }
    int getShownNote() const noexcept { return shownNote; }
    double getCents() const noexcept { return cents; }
    bool hasReading() const noexcept { return reading; }
    juce::String getKeyText() const { return keyLabel.getText(); }
    // One needle step (the timer's work).
    void stepNeedle();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { stepNeedle(); }
    void startNeedle();

    juce::ComboBox concertBox, sourceBox;
    juce::TextButton tunerTab{"Tuner"}, autoTuneTab{"Auto-Tune"}, onButton{"On"};
    juce::Component* autoTune = nullptr;
    bool showingAutoTune = false;
    juce::Label caption{{}, "A"}, keyLabel{{}, "Key  -"};
    juce::String noteName{"A4"};
    int shownNote = 69;
    double needle = 0.0, cents = 0.0;
    bool reading = false;
    int missCount = 0, candidate = -1, candidateCount = 0;

    JUCE_DECLARE_NON_COPYABLE (TunerPanel)
};
