/*
 * Drives the note grabber and its panel together: a test feeds the grabber audio or a ready-made
 * result, then reads the panel's texts, buttons and callbacks. Loading audio starts a reading that
 * finishes later through the message loop, so those tests pump the loop before they look.
 * Hand-made results go in through applyResult and show at once, with no reading to wait for.
 */
#include "window/notes/note-grabber-panel.h"

#include "../../notes/finder-test-support.h"

#include <gtest/gtest.h>

namespace
{
// Clicks made with triggerClick are posted as messages, so they have no effect until the loop has
// run.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Waits for the reading under way to deliver.
bool waitIdle (const NoteGrabber& grabber, int ms = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (grabber.isBusy() && juce::Time::getMillisecondCounter() < end)
        pump (20);
    return !grabber.isBusy();
}

NoteGrab::Result keyResult (double tuning)
{
    NoteGrab::Result r;
    NoteGrab::Result::clear (r);
    // The pitches are A C E D B F G A, the seven white keys with A twice. The estimate below makes
    // A minor of them, and 57 % 12 = 9 is the root checked later.
    for (int p : {57, 60, 64, 62, 59, 65, 67, 57})
        r.notes.push_back ({0.0, 0.5, p, 100});
    NoteGrab::estimateKeyAndScale (r);
    r.ok = true;
    r.message = "8 notes found.";
    r.tuningCents = tuning;
    r.durationSeconds = 2.0;
    return r;
}
} // namespace

TEST (NoteGrabberPanel, ReadsALoadedSampleAndReportsIt)
{
    NoteGrabber grabber;
    NoteGrabberPanel panel (grabber);
    panel.setSize (700, 240);
    juce::StringArray statuses;
    int tempoAsked = 0;
    grabber.onStatus = [&] (const juce::String& s, StatusKind) { statuses.add (s); };
    grabber.detectTempo = [&] (const juce::AudioBuffer<float>&, double)
    {
        // 0.0 stands for no tempo found, which the key text then has to report.
        ++tempoAsked;
        return 0.0;
    };
    EXPECT_FALSE (panel.getGrabButton().isEnabled());
    panel.getGrabButton().triggerClick();
    pump (20);
    EXPECT_FALSE (grabber.isBusy());

    grabber.loadAudio (notestest::sine (440.0, 44100.0, 1.0), 44100.0, "tone", 0.0);
    EXPECT_TRUE (grabber.isBusy());
    EXPECT_EQ (panel.getKeyText(), "Listening...");
    ASSERT_TRUE (waitIdle (grabber));
    ASSERT_TRUE (grabber.getResult().ok);
    EXPECT_EQ (statuses[statuses.size() - 1], "Note Grabber: " + grabber.getResult().message);
    EXPECT_TRUE (panel.getKeyText().endsWith ("   |   Tempo: none found, using the app's")) << panel.getKeyText();
    EXPECT_TRUE (panel.getToRollButton().isEnabled());
    EXPECT_EQ (tempoAsked, 1);

    // The mode button cycles Poly, Mono, Chords and back; each turn reads again.
    for (const char* expected : {"Mono", "Chords", "Poly"})
    {
        // There is no wait for idle between turns, so a click may arrive while the previous
        // reading is still running.
        panel.getModeButton().triggerClick();
        pump (10);
        EXPECT_EQ (panel.getModeButton().getButtonText(), expected);
        EXPECT_TRUE (grabber.isBusy());
    }
    ASSERT_TRUE (waitIdle (grabber));
    EXPECT_EQ (grabber.getMode(), NoteGrabber::poly);
}

TEST (NoteGrabberPanel, ResultTextsTuningAndScale)
{
    NoteGrabber grabber;
    NoteGrabberPanel panel (grabber);
    grabber.applyResult (keyResult (4.6));
    EXPECT_TRUE (panel.getKeyText().startsWith ("Key: A minor   |   Scale: A Minor (Aeolian)")) << panel.getKeyText();
    EXPECT_TRUE (panel.getInfoText().contains ("   |   Tuned +5 cents")) << panel.getInfoText();
    EXPECT_TRUE (panel.getInfoText().startsWith ("Notes: A B C D E F G   |   8 notes")) << panel.getInfoText();
    // 4.6 cents shows as +5 and 4.4 shows nothing, so the cut lies between them; -7.2 rounds to -7
    // and keeps its sign.
    grabber.applyResult (keyResult (4.4));
    EXPECT_FALSE (panel.getInfoText().contains ("Tuned"));
    grabber.applyResult (keyResult (-7.2));
    EXPECT_TRUE (panel.getInfoText().contains ("   |   Tuned -7 cents"));

    // These starting values differ from the expected 9, -1 and 0x5ad, so a callback that never ran
    // would fail the checks.
    int root = -1, scale = 0, mask = 0;
    panel.onUseInScale = [&] (int r, int s, int m)
    {
        root = r;
        scale = s;
        mask = m;
    };
    panel.getUseInScaleButton().triggerClick();
    pump (10);
    EXPECT_EQ (root, 9);
    EXPECT_EQ (scale, -1);
    EXPECT_EQ (mask, NoteGrabber::relativeScaleMask (grabber.getResult()));
    // Bits 0, 2, 3, 5, 7, 8 and 10 are set, counted in semitones above the root.
    EXPECT_EQ (mask, 0x5ad); // the natural minor notes from A
}

TEST (NoteGrabberPanel, ChordListStopsAtSixteenNames)
{
    NoteGrabber grabber;
    NoteGrabberPanel panel (grabber);
    auto r = keyResult (0.0);
    // Twenty chords alternate between roots 0 and 7, C and G. The text names sixteen, eight pairs,
    // and ends in dots for the other four.
    for (int i = 0; i < 20; ++i)
        r.chords.push_back ({i * 0.5, 0.5, i % 2 == 0 ? 0 : 7, 0, -1});
    grabber.applyResult (r);
    EXPECT_TRUE (panel.getInfoText().startsWith ("Chords: C G C G C G C G C G C G C G C G ...")) << panel.getInfoText();
}

TEST (NoteGrabberPanel, DropsTakeSoundFilesAndClips)
{
    NoteGrabber grabber;
    NoteGrabberPanel panel (grabber);
    EXPECT_FALSE (panel.isInterestedInFileDrag ({"/tmp/a.txt"}));
    // One sound file among others is enough, and its extension may be in capitals.
    EXPECT_TRUE (panel.isInterestedInFileDrag ({"/tmp/a.txt", "/tmp/b.WAV"}));
    juce::String dropped = "none";
    panel.onClipDropped = [&] (const juce::String& id) { dropped = id; };
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails clip (juce::var ("clip:abc123"), &source, {});
    const juce::DragAndDropTarget::SourceDetails other (juce::var ("pad:1"), &source, {});
    EXPECT_TRUE (panel.isInterestedInDragSource (clip));
    EXPECT_FALSE (panel.isInterestedInDragSource (other));
    // The prefix "clip:" marks the drag as a clip and is cut off before the id is handed on.
    panel.itemDropped (clip);
    EXPECT_EQ (dropped, "abc123");
}
