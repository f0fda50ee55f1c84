/*
 * Tests the vocoder in two layers. The panel tests click inputs and move bars, then check the
 * shown texts and how often a change is reported. The settings test needs no panel: it applies
 * panel values to a state, writes that state as keys and checks which keys and flags result.
 */
#include "device-test-helpers.h"
#include "window/devices/vocoder-panel.h"

#include <gtest/gtest.h>

#include <map>

TEST (VocoderPanel, InputButtonsAndPower)
{
    VocoderPanel panel;
    int changes = 0;
    panel.onChange = [&] { ++changes; };
    panel.showState (-1, 0.8f, 0.35f);
    EXPECT_EQ (changes, 0);
    panel.clickPower(); // brings back the microphone at first
    EXPECT_EQ (panel.getInput(), 1);
    EXPECT_EQ (panel.getPowerButton().getButtonText(), "On");
    panel.clickInput (4);
    EXPECT_EQ (panel.getInput(), 4);
    EXPECT_TRUE (panel.getInputButton (4).getToggleState());
    EXPECT_FALSE (panel.getInputButton (1).getToggleState());
    panel.clickInput (4); // the lit input switches off
    EXPECT_EQ (panel.getInput(), -1);
    panel.clickPower();
    EXPECT_EQ (panel.getInput(), 4);
    // Four clicks, four reports; showState sent none.
    EXPECT_EQ (changes, 4);
}

TEST (VocoderPanel, BarsClickDragAndDefaults)
{
    VocoderPanel panel;
    panel.setSize (600, 120);
    int changes = 0;
    panel.onChange = [&] { ++changes; };
    auto& mix = panel.getBar (0);
    juce::uint32 now = 5000;
    // The bar takes its time from this clock, so the test sets the gap between clicks without
    // waiting.
    mix.clock = [&] { return now; };
    ASSERT_GT (mix.getWidth(), 10);
    // The bar's range is inset by one pixel at each side, so a quarter of the width less 2,
    // counted from x 1, is 0.25.
    devtest::drag (mix, {1.0f, 10.0f}, {1.0f + (float)(mix.getWidth() - 2) * 0.25f, 10.0f});
    EXPECT_NEAR (mix.getValue(), 0.25, 1e-3);
    EXPECT_EQ (mix.getValueText(), "25%");
    devtest::click (mix, {5.0f, 10.0f});
    now += 300;
    devtest::click (mix, {5.0f, 10.0f}); // two quick clicks: the default
    EXPECT_NEAR (mix.getValue(), 0.8, 1e-9);

    auto& formant = panel.getBar (4);
    EXPECT_EQ (formant.getValueText(), "0");
    // The middle of the bar is 0 and the text is the distance from it times 200: 0.625 gives +25
    // and 0.3 gives -40.
    formant.setValue (0.625, true);
    EXPECT_EQ (formant.getValueText(), "+25");
    formant.setValue (0.3, true);
    EXPECT_EQ (formant.getValueText(), "-40");
    formant.mouseDown (devtest::mouse (formant, {3, 3}, {3, 3}, 2));
    EXPECT_EQ (formant.getValueText(), "0");

    // MIDI: the same value twice reports once.
    const int before = changes;
    panel.getBar (1).setMidiValue (0.6f);
    panel.getBar (1).setMidiValue (0.6f);
    EXPECT_EQ (changes, before + 1);
    EXPECT_EQ (panel.getBar (1).getValueText(), "8.2");
}

TEST (VocoderSettings, ApplyAndKeys)
{
    VocoderState state;
    VocoderPanelValues panel;
    panel.input = 1;
    auto change = applyVocoderPanel (state, panel);
    EXPECT_TRUE (change.changed);
    EXPECT_TRUE (change.nowListeningToMic);

    std::map<juce::String, juce::var> written;
    auto write = [&] (const juce::String& key, const juce::var& v) { written[key] = v; };
    // With no earlier state to compare with, all eight keys are written.
    writeVocoderKeys (state, nullptr, write);
    EXPECT_EQ (written.size(), 8u);
    EXPECT_EQ (written["vocoderRoute"].toString(), "mic");
    EXPECT_EQ (written["vocoderCarrier"].toString(), "sampler");

    // Moving one bar writes only its key, and is no change of structure.
    const auto before = state;
    panel.formantBar = 0.75f;
    change = applyVocoderPanel (state, panel);
    EXPECT_FALSE (change.changed);
    written.clear();
    writeVocoderKeys (state, &before, write);
    ASSERT_EQ (written.size(), 1u);
    EXPECT_DOUBLE_EQ ((double)written["vocoderFormant"], 0.75); // formant 0.5 stored as 0.75
    EXPECT_FLOAT_EQ (state.formant, 0.5f);

    // Off keeps the last input.
    panel.input = -1;
    change = applyVocoderPanel (state, panel);
    EXPECT_TRUE (change.changed);
    EXPECT_TRUE (change.wasListeningToMic);
    // The panel's -1 only switches the vocoder off. The state keeps input 1, so switching on can
    // return to it.
    EXPECT_EQ (state.input, 1);
    EXPECT_EQ (vocoderStatus (state), "Vocoder off.");
    state.on = true;
    state.input = 4;
    EXPECT_EQ (vocoderStatus (state), "The sequencer speaks through the Sampler. Play Sampler keys for the pitch.");
}
