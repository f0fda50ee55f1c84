/*
 * Drives the piano roll through its editing calls and compares the notes left behind, together
 * with the undo snapshots handed to onChange. Edits, clipboard, grid changes and grabbed notes run
 * on the message thread alone; recording also renders audio so that the play position moves. One
 * test lets a second thread render while the first one edits, to show that the two do not block
 * each other. Unless a test changes the grid, a bar has 16 steps.
 */
#include "keys-test-support.h"

#include <chrono>

using namespace keystest;

namespace
{
// Collects each snapshot that onChange hands out. It holds the state before the edit, so an undo
// entry can be restored as it is, and the size of undo is the number of undo steps.
struct Synth
{
    // Declared before the synth so that JUCE is running when the synth is constructed and is shut
    // down only after the synth is destroyed.
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth synth;
    std::vector<KeyboardSynth::Snapshot> undo;
    Synth()
    {
        synth.onChange = [this] (const KeyboardSynth::Snapshot& s) { undo.push_back (s); };
    }
};

// Flattens each note to start, length, pitch and velocity, in the roll's stored order. Comparing
// whole lists therefore checks the order as well.
std::vector<std::array<int, 4>> notesOf (KeyboardSynth& s)
{
    std::vector<std::array<int, 4>> out;
    for (const auto& n : s.getRollNotes())
        out.push_back ({n.start, n.length, n.pitch, n.velocity});
    return out;
}
} // namespace

TEST (PianoRoll, AddingClampsToTheRollAndReplacesWhatItCovers)
{
    Synth t;
    auto& s = t.synth;
    s.setRollLength (4); // 64 steps
    s.addNote (63, 8, 60);
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{63, 1, 60, 108}}));
    s.addNote (0, 2, 62);
    s.addNote (4, 2, 62);
    // It takes steps 1 to 4 and only partly overlaps the notes on 0-1 and 4-5, yet both go
    // completely. Together with the note at 63 that leaves two. A drag, tested below, trims its
    // neighbours instead.
    s.addNote (1, 4, 62); // covers both
    EXPECT_EQ (notesOf (s).size(), 2u);
    EXPECT_EQ (notesOf (s).back(), (std::array<int, 4>{1, 4, 62, 108}));

    s.clearRoll();
    // Spreads the notes over 64 steps and pitches 0 to 62 so that none replaces another. Pitch 127
    // stays free, so only the limit can refuse the extra note.
    for (int i = 0; i < KeyboardSynth::maxNotes; ++i)
        s.addNote (i % 64, 1, i / 64);
    s.addNote (10, 1, 127);
    EXPECT_EQ ((int)s.getRollNotes().size(), KeyboardSynth::maxNotes) << "the 4001st note is not added";
}

TEST (PianoRoll, RecordedSpansWrapToTheEndAndErasingCutsOneStep)
{
    Synth t;
    auto& s = t.synth;
    s.setRollLength (4);
    // The end step 3 lies before the start step 60, as when a key is held across the loop point.
    // The note is closed at the end of the roll, 64 - 60 = 4 steps, and nothing is put at the
    // beginning.
    s.recordNoteSpan (60, 3, 50);
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{60, 4, 50, 108}}));

    s.clearRoll();
    s.addNote (10, 4, 70);
    s.setNotesVelocity ({{10, 4, 70, 0}}, 90);
    // Taking step 11 out of a note on steps 10 to 13 leaves 10 alone and 12-13, and both parts
    // keep velocity 90.
    EXPECT_TRUE (s.eraseStepAt (11, 70));
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{10, 1, 70, 90}, {12, 2, 70, 90}}));
    EXPECT_TRUE (s.eraseStepAt (10, 70));
    EXPECT_EQ (notesOf (s).size(), 1u);
    EXPECT_FALSE (s.eraseStepAt (30, 70));
}

TEST (PianoRoll, ADragAcrossANeighbourAndBackBringsItBackWhole)
{
    Synth t;
    auto& s = t.synth;
    s.addNote (0, 2, 60);
    s.addNote (4, 4, 60);
    // Each move is worked out from this copy, not from the roll as the last move left it. At step
    // 5 the dragged note cuts the neighbour on 4-7 into the single steps 4 and 7; back at 0, the
    // neighbour is whole again.
    const auto base = s.getRollNotes();
    int at = 0, len = 0;
    ASSERT_TRUE (s.moveNoteFrom (base, 60, 0, 5, 2, at, len));
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{5, 2, 60, 108}, {4, 1, 60, 108}, {7, 1, 60, 108}}));
    ASSERT_TRUE (s.moveNoteFrom (base, 60, 0, 0, 2, at, len));
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{0, 2, 60, 108}, {4, 4, 60, 108}}));
    EXPECT_FALSE (s.moveNoteFrom (base, 61, 0, 0, 2, at, len));
}

TEST (PianoRoll, TransposeDotsMergeAndTheCurveRoundsAwayFromZero)
{
    Synth t;
    auto& s = t.synth;
    // Dots at nearly the same bar count as one, and the later one wins with both its position and
    // its value.
    s.setTransposeDots ({{1.0, 2}, {1.0000001, 5}, {3.0, 0}});
    const auto dots = s.getTransposeDots();
    ASSERT_EQ (dots.size(), 2u);
    EXPECT_EQ (dots[0].semitones, 5);
    EXPECT_DOUBLE_EQ (dots[0].bar, 1.0000001);

    s.setTransposeDots ({{0.0, 0}, {2.0, 5}});
    // Step 16 is bar 1, halfway between 0 and 5, so the curve gives 2.5. Past the last dot its
    // value holds: step 64 is bar 4 and still gives 5.
    EXPECT_EQ (s.transposeAtStep (16), 3) << "2.5 rounds away from zero";
    EXPECT_EQ (s.transposeAtStep (64), 5);
}

TEST (PianoRoll, GridChangesKeepStepsOrRescaleOnlyForTheFreeGrid)
{
    Synth t;
    auto& s = t.synth;
    s.setMeterAndGrid (4, 4, 16, true);
    s.addNote (2, 1, 60);
    s.setMeterAndGrid (4, 4, 8, true);
    EXPECT_EQ (s.getStepsPerBar(), 8);
    EXPECT_EQ (notesOf (s).front()[0], 2) << "a fixed grid change keeps step numbers";
    s.setMeterAndGrid (4, 4, 16, true);
    t.undo.clear();
    s.setMeterAndGrid (4, 4, 128, true);
    EXPECT_EQ (s.getStepsPerBar(), 128);
    // From 1/16 to 1/128 each step becomes eight, so start 2 and length 1 turn into 16 and 8 and
    // the note keeps its place in time.
    EXPECT_EQ (notesOf (s).front()[0], 16);
    EXPECT_EQ (notesOf (s).front()[1], 8);
    EXPECT_EQ (t.undo.size(), 1u) << "the rescale is one undo step";

    struct Case
    {
        int beats, unit, grid, stepsPerBar;
    };
    // Usually the count is beats * grid / unit: 6 * 16 / 8 = 12. The first two cases leave that
    // rule: 12/4 at 1/32 gives 24, not 96, and 3/4 at 1/1 gives one step per beat, not a fraction.
    for (const auto& c : {Case{12, 4, 32, 24}, Case{3, 4, 1, 3}, Case{6, 8, 16, 12}, Case{4, 4, 16, 16}})
    {
        s.setMeterAndGrid (c.beats, c.unit, c.grid, false);
        EXPECT_EQ (s.getStepsPerBar(), c.stepsPerBar) << c.beats << "/" << c.unit << " 1/" << c.grid;
    }
}

TEST (PianoRoll, ClipboardPastesAtTheShownBarAndDuplicatesAfterTheSelection)
{
    Synth t;
    auto& s = t.synth;
    s.addNote (8, 2, 60);
    s.addNote (12, 2, 62);
    ASSERT_TRUE (s.copyNotes (s.getRollNotes()));
    // Bars count from 0, so bar 2 starts at step 32. The earliest copied note lands there and the
    // other keeps its distance of 4 steps.
    ASSERT_TRUE (s.pasteNotes (2));
    const auto after = notesOf (s);
    EXPECT_EQ (after[2], (std::array<int, 4>{32, 2, 60, 108}));
    EXPECT_EQ (after[3], (std::array<int, 4>{36, 2, 62, 108}));

    s.clearRoll();
    s.addNote (5, 1, 70);
    ASSERT_TRUE (s.duplicateNotes (s.getRollNotes()));
    EXPECT_EQ (notesOf (s).back(), (std::array<int, 4>{6, 1, 70, 108}));

    s.clearRoll();
    // The note fills the last step, so a copy would start past the end; the call refuses and
    // explains why, without shortening or wrapping it.
    s.addNote (s.rollStepCount() - 1, 1, 70);
    juce::String said;
    s.onStatus = [&said] (const juce::String& text, StatusKind) { said = text; };
    EXPECT_FALSE (s.duplicateNotes (s.getRollNotes()));
    EXPECT_EQ (said, "Those notes do not fit after the selection.");
}

TEST (PianoRoll, NestedChangesAreOneUndoStepAndRestoreBringsTheStateBack)
{
    Synth t;
    auto& s = t.synth;
    juce::String said;
    s.onStatus = [&said] (const juce::String& text, StatusKind) { said = text; };
    s.clearRoll();
    EXPECT_EQ (said, "The piano roll is already empty.");
    EXPECT_TRUE (t.undo.empty());

    s.beginChange();
    s.endChange();
    EXPECT_TRUE (t.undo.empty());

    s.beginChange();
    s.addNote (0, 1, 60);
    s.addNote (4, 1, 62);
    s.endChange();
    ASSERT_EQ (t.undo.size(), 1u);
    // The single entry dates from before the first of the two notes, so one undo removes both.
    EXPECT_TRUE (t.undo[0].notes.empty());

    const auto now = s.takeSnapshot();
    s.restoreSnapshot (t.undo[0]);
    EXPECT_TRUE (s.getRollNotes().empty());
    s.restoreSnapshot (now);
    EXPECT_EQ (s.getRollNotes().size(), 2u);
    EXPECT_EQ (t.undo.size(), 1u) << "restoring records nothing";

    auto reordered = now;
    std::swap (reordered.notes[0], reordered.notes[1]);
    // Snapshots with the same notes in another order count as different, while a sample rate off
    // by 0.05 does not.
    EXPECT_FALSE (KeyboardSynth::Snapshot::equals (now, reordered));
    auto rate = now;
    rate.sampleRate += 0.05;
    EXPECT_TRUE (KeyboardSynth::Snapshot::equals (now, rate));
}

TEST (PianoRoll, RecordingTakesKeysAtTheStepAndIsOneUndoStep)
{
    Synth t;
    auto& s = t.synth;
    FakeSampler sampler;
    s.setSamplePiano (&sampler);
    s.setRecording (true); // no hook: starts at once
    ASSERT_TRUE (s.isRecording());
    ASSERT_TRUE (s.isRollPlaying());
    juce::AudioBuffer<float> keys, roll;
    renderInto (s, keys, roll, 6000 * 2 + 10); // into step 2
    s.noteOn (64, 0.9f);
    renderInto (s, keys, roll, 6000 * 2); // into step 4
    s.noteOff (64);
    s.setRecording (false);
    s.setRollPlaying (false);
    // A step is 6000 samples here: the key goes down at sample 12010, in step 2, and up at 24010,
    // in step 4. Both steps count, so the length is 3. The recorded velocity is the usual 108, not
    // one taken from the 0.9.
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{2, 3, 64, 108}}));
    EXPECT_EQ (t.undo.size(), 1u);
    s.setSamplePiano (nullptr);
}

TEST (PianoRoll, MessageThreadEditsWhileTheAudioThreadPlaysNeverDeadlock)
{
    Synth t;
    auto& s = t.synth;
    FakeSampler sampler;
    s.setSamplePiano (&sampler);
    for (int i = 0; i < 64; i += 2)
        s.addNote (i, 3, 50 + i % 20);
    s.setRollPlaying (true);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> keys (2, 64), roll (2, 64);
            while (!stop.load())
            {
                keys.clear();
                roll.clear();
                s.getPlayer().renderKeyboardSynth (keys, roll, 64, 48000.0, 300.0);
                // The flag flips with each block, so the audio thread keeps writing to the roll
                // while the other thread edits it.
                s.getPlayer().recordKeyToRoll (60, (blocks.load() & 1) != 0);
                ++blocks;
            }
        });
    // Progress, not time: the edits go in batches, and after each one the audio thread must
    // render a few more blocks, so the two threads meet throughout on a machine of any speed. A
    // deadlock stops one of them; the wait for the audio thread gives up only after 30 s, which a
    // block (microseconds here) never needs even ten times slower, and the ctest time limit ends
    // a message thread stuck inside an edit.
    constexpr int batches = 100, editsPerBatch = 30;
    for (int batch = 0; batch < batches; ++batch)
    {
        for (int j = 0; j < editsPerBatch; ++j)
        {
            const int i = batch * editsPerBatch + j;
            s.addNote (i % 128, 1 + i % 3, 40 + i % 40);
            s.removeNoteAt (i % 128, 40 + (i + 7) % 40);
            s.noteOn (60 + i % 12, 0.5f);
            s.noteOff (60 + i % 12);
            s.pressRollKey (70, 0.9f);
            s.releaseRollKey (70);
        }
        const long seen = blocks.load();
        const auto waitFrom = std::chrono::steady_clock::now();
        // Two blocks are awaited because the first one counted may have begun before the batch
        // ended; the second must have started after it.
        while (blocks.load() < seen + 2 && std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds (30))
            std::this_thread::yield();
        if (blocks.load() < seen + 2)
        {
            ADD_FAILURE() << "the audio thread rendered no block for 30 s after edit batch " << batch;
            // Leaves the loop rather than the test: the thread still has to be joined, since
            // destroying a joinable std::thread ends the program.
            break;
        }
    }
    stop.store (true);
    // The thread uses the synth and the sampler by reference, so it must be finished before the
    // sampler is detached and destroyed.
    audio.join();
    EXPECT_GE (blocks.load(), 2L * batches);
    s.setRollPlaying (false);
    s.setSamplePiano (nullptr);
}

TEST (PianoRoll, GrabbedNotesLandOnSteps)
{
    Synth t;
    auto& s = t.synth;
    ASSERT_TRUE (s.importGrabbedNotes ({{0.0, 0.125, 50, 90}, {0.5, 0.25, 60, 100}}, 120.0));
    auto notes = notesOf (s);
    ASSERT_EQ (notes.size(), 2u);
    // Times are in seconds. At 120 BPM a 1/16 step is 0.125 s, so a start of 0.5 and a length of
    // 0.25 become step 4 and 2 steps.
    EXPECT_EQ (notes[1], (std::array<int, 4>{4, 2, 60, 100}));

    s.clearRoll();
    ASSERT_TRUE (s.importGrabbedNotes ({{0.0, 0.3, 60, 80}, {0.15, 0.35, 60, 110}}, 120.0));
    // The second note starts halfway through the first, so they merge into one from 0 to 0.5 s,
    // four steps, with velocity 110. In the next case the overlap is just 0.05 s and both notes
    // stay.
    EXPECT_EQ (notesOf (s), (std::vector<std::array<int, 4>>{{0, 4, 60, 110}}));
    s.clearRoll();
    ASSERT_TRUE (s.importGrabbedNotes ({{0.0, 0.3, 60, 80}, {0.25, 0.25, 60, 110}}, 120.0));
    EXPECT_EQ (notesOf (s).size(), 2u);

    // On a 1/8 grid the roll moves to 1/16 first and its notes keep their timing.
    s.clearRoll();
    s.setMeterAndGrid (4, 4, 8, false);
    s.addNote (2, 1, 70);
    juce::String said;
    s.onStatus = [&said] (const juce::String& text, StatusKind)
    {
        // Keeps only the message about the grid, so another status from the same import cannot
        // overwrite it.
        if (text.startsWith ("The piano roll grid"))
            said = text;
    };
    ASSERT_TRUE (s.importGrabbedNotes ({{0.0, 0.125, 50, 90}}, 120.0));
    EXPECT_EQ (s.getRollGrid(), 16);
    // Going from 1/8 to 1/16 doubles the step numbers: start 2, length 1 becomes start 4, length
    // 2.
    EXPECT_EQ (notesOf (s).front(), (std::array<int, 4>{4, 2, 70, 108}));
    EXPECT_EQ (said, "The piano roll grid is now 1/16, so the grabbed notes keep their timing.");
    EXPECT_FALSE (s.importGrabbedNotes ({}, 120.0));
}
