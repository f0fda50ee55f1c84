/*
 * Checks the audio settings window in two parts: its small free functions, then its panel, fed
 * from a plain struct. The panel pulls an AudioSettingsView through readView when refresh() is
 * called and hands each tested choice back through a callback. The second test stands at both
 * ends: it fills the view, refreshes, then works the combo boxes and the Escape key.
 */
#include "window/audio/audio-settings-window.h"

#include <gtest/gtest.h>

TEST (AudioSettingsWindow, NearestRateAndEscape)
{
    EXPECT_EQ (nearestIndex ({44100.0, 48000.0}, 47999.9), 1);
    EXPECT_EQ (nearestIndex ({100.0, 300.0}, 200.0), 0) << "the first of equally near ones";
    EXPECT_EQ (nearestIndex ({}, 48000.0), -1);
    EXPECT_TRUE (isPlainEscape (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (isPlainEscape (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
}

TEST (AudioSettingsWindow, PanelShowsItsViewAndReportsChoices)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioSettingsPanel panel;
    AudioSettingsView view;
    view.types = {"ALSA", "JACK"};
    view.outputs = {"System default", "Card A"};
    view.selectedOutput = 1;
    view.inputs.items = {{1, "Choose an input"}, {1002, "Resample"}};
    view.rates = {44100.0, 48000.0};
    view.selectedRate = 1;
    view.bufferSizes = {256, 512};
    view.selectedBufferSize = 0;
    panel.readView = [&] { return view; };

    double chosenRate = 0;
    // Starts as a word no choice reports, so the empty name sent for the system default differs
    // from no call at all.
    juce::String chosenOutput = "unset";
    int closes = 0;
    panel.onRateChosen = [&] (double r) { chosenRate = r; };
    panel.onOutputChosen = [&] (const juce::String& name) { chosenOutput = name; };
    panel.onCloseRequested = [&] { ++closes; };
    panel.refresh();
    EXPECT_EQ (chosenRate, 0.0) << "filling reports nothing";

    // Found by child index: adding or reordering the panel's children shifts these numbers.
    auto* rateBox = dynamic_cast<juce::ComboBox*> (panel.getChildComponent (8));
    auto* outputBox = dynamic_cast<juce::ComboBox*> (panel.getChildComponent (6));
    ASSERT_NE (rateBox, nullptr);
    ASSERT_NE (outputBox, nullptr);
    EXPECT_EQ (rateBox->getText(), "48000 Hz");
    // Ids count from 1 and selectedRate from 0, so id 1 is rates[0], 44100, a change from the
    // 48000 shown.
    rateBox->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chosenRate, 44100.0);
    outputBox->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chosenOutput, "") << "item 1 is the system default";

    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
}
