/*
 * Drives the tuner and spectrum panels directly with made-up readings and checks the text, numbers
 * and controls they then show. Each test builds its panel on the fixture, gives it a size and
 * feeds it values by hand, with no audio involved. The tuner steps depend on their order, because
 * every reading adds to or clears what the panel has counted so far.
 */
#include "platform/x11-atoms.h"
#include "window/master/spectrum-panel.h"
#include "window/master/tuner-panel.h"

#include <gtest/gtest.h>

namespace
{
struct AnalysisPanels : ::testing::Test
{
    AnalysisPanels()
    {
        // Atoms live in the X server, so a run without a display skips them. The member below is
        // already constructed when this body runs.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            platform::internWindowManagerAtoms();
    }
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};
} // namespace

TEST_F (AnalysisPanels, TunerHoldsItsNoteAgainstJitter)
{
    TunerPanel tuner;
    tuner.setSize (500, 140);
    tuner.showReading ("A4", "Am", 69.04);
    EXPECT_EQ (tuner.getNoteName(), "A4");
    EXPECT_NEAR (tuner.getCents(), 4.0, 0.01);
    EXPECT_EQ (tuner.getKeyText(), "Key  Am");

    // A semitone away takes four readings in a row; alternating never switches.
    for (int i = 0; i < 10; ++i)
        tuner.showReading ("x", {}, i % 2 == 0 ? 70.0 : 69.0);
    // The last turn gave 69.0 again, so the three readings of 70.0 that follow start a new count.
    EXPECT_EQ (tuner.getShownNote(), 69);
    for (int i = 0; i < 3; ++i)
        tuner.showReading ("x", {}, 70.0);
    EXPECT_EQ (tuner.getShownNote(), 69);
    // 70.0 against the held 69 would be 100 cents; the panel limits it to 50.
    EXPECT_DOUBLE_EQ (tuner.getCents(), 50.0) << "a note held back reads at most +50";
    tuner.showReading ("x", {}, 70.0);
    EXPECT_EQ (tuner.getShownNote(), 70);

    // An octave takes six.
    for (int i = 0; i < 5; ++i)
        tuner.showReading ("x", {}, 82.0);
    EXPECT_EQ (tuner.getShownNote(), 70);
    tuner.showReading ("x", {}, 82.0);
    EXPECT_EQ (tuner.getShownNote(), 82);

    // Eight empty readings fall back to A4.
    for (int i = 0; i < 7; ++i)
        tuner.showReading ({}, {}, -1.0);
    EXPECT_TRUE (tuner.hasReading());
    tuner.showReading ({}, {}, -1.0);
    EXPECT_FALSE (tuner.hasReading());
    EXPECT_EQ (tuner.getNoteName(), "A4");
    EXPECT_EQ (tuner.getKeyText(), "Key  -");

    // The menus: the concert A items and the sources without "Synth".
    EXPECT_EQ (tuner.getConcertBox().getNumItems(), 9);
    EXPECT_EQ (tuner.getSourceBox().getItemText (1), "Clip");
    // The third item has id 4, so an id cannot be worked out from an item's position.
    EXPECT_EQ (tuner.getSourceBox().getItemId (2), 4);
}

TEST_F (AnalysisPanels, SpectrumStrongestBandAndConcertA)
{
    SpectrumPanel spectrum;
    spectrum.setSize (500, 160);
    spectrum.setMode (1);
    std::vector<float> values (168, -90.0f);
    const int band = 75; // 446 Hz
    values[band] = -12.0f;
    spectrum.setLiveSpectrum (values, values);
    // The 168 bands split 20 Hz to 20 kHz evenly on a log scale, and the half picks a band's
    // middle: 20 * 1000^(75.5 / 168) is about 445.9 Hz.
    const double f = 20.0 * std::pow (1000.0, (band + 0.5) / 168.0);
    EXPECT_NEAR (spectrum.strongestFrequency(), f, 1e-6);
    EXPECT_TRUE (spectrum.headerText().startsWith ("A4"));
    spectrum.setConcertA (399);
    const auto at440 = spectrum.headerText();
    // 445.9 Hz lies about 23 cents above an A of 440 but 55 cents above one of 432, where A#4 is
    // the nearer note.
    spectrum.setConcertA (432);
    EXPECT_NE (spectrum.headerText(), at440) << "another A names the same peak otherwise";

    values[band] = -70.0f;
    spectrum.setLiveSpectrum (values, values);
    EXPECT_EQ (spectrum.strongestFrequency(), 0.0) << "-70 dB and below marks nothing";

    spectrum.setMode (0);
    EXPECT_FALSE (spectrum.getSourceBox().isVisible());
    spectrum.setClipSpectrum ({}, 20.0, 20000.0, 440.0, true);
    EXPECT_EQ (spectrum.strongestFrequency(), 0.0) << "empty values are no reading";
    spectrum.setSize (100, 40); // lays out without negative sizes
    EXPECT_GE (spectrum.getSourceBox().getWidth(), 0);
}
