/*
 * Tests the MIDI tools panel by itself, with its settings going in through setSettings and coming
 * back through onChange. Scales are 12-bit masks counted from the key, so bit 0 is the key itself,
 * and the note buttons follow the same order. Button clicks are posted to the message loop, so a
 * test runs the loop briefly before it looks at the result.
 */
#include "window/notes/midi-tools-panel.h"

#include <gtest/gtest.h>

namespace
{
struct ToolsPanelTest : ::testing::Test
{
    MidiToolsPanel panel;
    std::vector<MidiFxSettings> reported;

    void SetUp() override
    {
        panel.setSize (700, 148);
        panel.onChange = [this] (const MidiFxSettings& s) { reported.push_back (s); };
    }
};
} // namespace

TEST_F (ToolsPanelTest, NoteButtonSwitchesToCustomWithoutThatNote)
{
    MidiFxSettings s;
    s.scale = 0;
    s.key = 2; // D major
    panel.setSettings (s);
    // Settings put in from outside are not reported back, which would otherwise send them round in
    // a circle.
    EXPECT_TRUE (reported.empty());
    // Button 2 is two semitones above D, hence E.
    EXPECT_EQ (panel.getNoteButton (2).getButtonText(), "E");
    EXPECT_TRUE (panel.getNoteButton (2).getToggleState());
    panel.getNoteButton (2).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].scale, 13);
    // Major is 0xab5. Taking out bit 2, worth 4, leaves 0xab1.
    EXPECT_EQ (reported[0].customMask, 0xab1);
    EXPECT_TRUE (reported[0].scaleOn);
    EXPECT_FALSE (panel.getNoteButton (2).getToggleState());
}

TEST_F (ToolsPanelTest, ChordAndOctaveBoxes)
{
    EXPECT_EQ (panel.getOctaveBox().getItemText (0), "Octave -2");
    EXPECT_EQ (panel.getOctaveBox().getItemText (2), "Octave 0");
    EXPECT_EQ (panel.getOctaveBox().getItemText (4), "Octave +2");
    // Item ids start at 1, since 0 means no selection in a JUCE combo box, so id 15 is chord 14.
    // In the octave box id 1 is -2.
    panel.getChordBox().setSelectedId (15, juce::sendNotificationSync); // Power
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_TRUE (reported[0].chordOn);
    EXPECT_EQ (reported[0].chord, 14);
    panel.getOctaveBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (reported.back().octave, -2);
}

TEST_F (ToolsPanelTest, LearnTakesPlayedNotesRelativeToTheKey)
{
    MidiFxSettings s;
    s.key = 7; // G
    panel.setSettings (s);
    panel.learnNote (60); // before Learn: ignored
    panel.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (panel.isLearnOn());
    EXPECT_EQ (reported.back().scale, 13);
    // C is 0 and G is 7, so 0 - 7 + 12 gives bit 5.
    panel.learnNote (60); // C: five semitones above G
    // Above the MIDI range and ignored. Folded into an octave it would have set bit 1.
    panel.learnNote (200);
    panel.learnNote (67);
    // Learned notes are only gathered until this call puts them into the settings.
    panel.takeLearnedNotes();
    EXPECT_EQ (reported.back().customMask, (1 << 5) | 1);
    panel.getLearnButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_FALSE (panel.isLearnOn());
    // With Learn off this D would add bit 7, and the mask must stay as it was.
    panel.learnNote (62);
    panel.takeLearnedNotes();
    EXPECT_EQ (reported.back().customMask, (1 << 5) | 1);
}

TEST_F (ToolsPanelTest, TabsShowTheirControlsAndNarrowWidthsStayNonNegative)
{
    panel.selectTab (2);
    EXPECT_TRUE (panel.getNoteButton (0).isVisible());
    EXPECT_FALSE (panel.getMapButton().isVisible());
    panel.selectTab (4);
    EXPECT_TRUE (panel.getMapButton().isVisible());
    EXPECT_FALSE (panel.getNoteButton (0).isVisible());
    panel.selectTab (2);
    panel.setSize (164, 148);
    EXPECT_EQ (panel.getNoteButton (1).getX() - panel.getNoteButton (0).getX(), 6);
    EXPECT_EQ (panel.getNoteButton (0).getWidth(), 3);
    panel.setSize (40, 10);
    for (int i = 0; i < 12; ++i)
        EXPECT_GE (panel.getNoteButton (i).getWidth(), 0);
}
