/*
 * Presses, drags and releases the mouse on a piano roll by calling the panel's handlers directly,
 * then reads the notes back from the synth and compares starts and lengths. The fixture sizes the
 * panel so that a step is a whole number of pixels, which lets a test name a step and a row and
 * get a point. It also counts the synth's change callbacks, so a gesture can be held to one undo
 * step. The remaining tests cover the toolbar, the dialog that asks for a preset name and folder,
 * and the play tooltip; where they wait on posted messages they run the message loop for a moment.
 */
#include "../../keys/keys-test-support.h"

#include "window/keys/keys-views.h"
#include "window/keys/preset-save-dialog.h"
#include "window/keys/roll-panel.h"

using namespace keystest;

namespace
{
// Builds an event whose press point travels with it, so each drag and the release must be given
// the same `down` as the press. The last argument tells the panel whether the mouse was dragged,
// and here it is simply whether the two points differ: passing the same point twice makes a plain
// click.
juce::MouseEvent mouse (juce::Component& c, juce::Point<int> at, juce::Point<int> down, int clicks = 1,
                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, down.toFloat(), now, clicks, at != down);
}

// Runs the message loop on the test's own thread. Button clicks made with triggerClick and the end
// of a modal state arrive as messages, so nothing of them shows until the loop has run.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A roll panel with one bar on screen whose note area is `stepPixels` per step, writing its
// files into a scratch folder, counting undo steps.
struct RollFixture
{
    explicit RollFixture (int division, int stepPixels)
    {
        // The folder is set before anything can write, so the files stay in the scratch folder.
        synth.setDataFolder (scratch.folder);
        synth.setMeterAndGrid (4, 4, division, false);
        views.getRollPanel().setBarsShown (1);
        // Hooked up after the meter and the bars are set, so that setup does not count as undo
        // steps.
        synth.onChange = [this] (const KeyboardSynth::Snapshot&) { ++undoSteps; };
        auto& panel = views.getRollPanel();
        // 54 and 18 pixels go to what lies beside the notes. The rest is the note area: 128 steps
        // of 4 pixels make it 512 wide, 16 steps of 40 make it 640.
        panel.setSize (54 + 18 + synth.getStepsPerBar() * stepPixels, 600);
    }

    KeyboardSynth::RollPanel& panel() { return views.getRollPanel(); }

    // The middle of a cell's row at the left edge of a step, plus dx pixels.
    juce::Point<int> pointAt (int step, int row, int dx = 1)
    {
        // Computed from the panel's live geometry on each call, so a point is good only for the
        // view and size at that moment. The default of one pixel keeps the point inside its step
        // rather than on the line between two; a negative dx lands in the step before.
        const auto area = panel().noteArea();
        const float rh = panel().rowHeight ((int)panel().visibleRows().size());
        const float t = (float)area.getWidth() / (float)synth.getStepsPerBar();
        return {area.getX() + (int)std::floor ((float)step * t) + dx, area.getY() + (int)((float)row * rh + rh / 2.0f)};
    }

    int pitchOfRow (int row) { return panel().visibleRows()[(size_t)row]; }

    // Sorted by start, since the tests address the notes of a pitch by index and should not depend
    // on the order in which the synth keeps them.
    std::vector<RollNote> notesOf (int pitch)
    {
        std::vector<RollNote> out;
        for (const auto& n : synth.getRollNotes())
            if (n.pitch == pitch)
                out.push_back (n);
        std::sort (out.begin(), out.end(), [] (const RollNote& a, const RollNote& b) { return a.start < b.start; });
        return out;
    }

    // Members are built in this order and destroyed in reverse: JUCE must be up before the synth
    // and its views exist, the views refer to the synth, and the scratch folder must outlive the
    // synth that writes into it.
    juce::ScopedJuceInitialiser_GUI init;
    TempFolder scratch;
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    int undoSteps = 0;
};
} // namespace

TEST (RollEditing, FreeGridPencilDrawsOneCellThenDragsItsEndAfterFourPixels)
{
    RollFixture f (128, 4); // no grid in 4/4: 128 steps a bar, a cell of 8 steps, 4 px a step
    ASSERT_TRUE (f.synth.isFreeGrid());
    f.panel().setPencil (true);
    auto& panel = f.panel();
    const int pitch = f.pitchOfRow (3);

    // One pixel into step 10, so 41 pixels into the note area. Three pixels more is 44, which is
    // already step 11: only the four-pixel threshold keeps the cell at its 8 steps.
    const auto press = f.pointAt (10, 3);
    panel.mouseDown (mouse (panel, press, press));
    auto notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 10);
    EXPECT_EQ (notes[0].length, 8) << "a click draws one grid cell";

    // 3 px is still the click: the cell stays as drawn (else its end would snap to step 11).
    panel.mouseDrag (mouse (panel, press + juce::Point<int> (3, 0), press));
    EXPECT_EQ (f.notesOf (pitch)[0].length, 8);

    // Past 4 px the end follows the mouse, longer and then shorter, never below one step.
    panel.mouseDrag (mouse (panel, f.pointAt (40, 3), press));
    // The step under the mouse is included: from 10 to 40 is 40 - 10 + 1 = 31 steps. In the same
    // way 20 gives 11 and 127 gives 118, while step 2 lies before the start and leaves the
    // one-step minimum.
    EXPECT_EQ (f.notesOf (pitch)[0].length, 31);
    panel.mouseDrag (mouse (panel, f.pointAt (20, 3), press));
    EXPECT_EQ (f.notesOf (pitch)[0].length, 11);
    panel.mouseDrag (mouse (panel, f.pointAt (2, 3), press));
    EXPECT_EQ (f.notesOf (pitch)[0].length, 1);
    panel.mouseDrag (mouse (panel, f.pointAt (127, 3, 2), press));
    panel.mouseUp (mouse (panel, f.pointAt (127, 3, 2), press));
    notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 10);
    EXPECT_EQ (notes[0].length, 118) << "up to the last step on screen";
    EXPECT_EQ (f.undoSteps, 1) << "drawing and dragging is one undo step";

    // A pencil click on a note in no-grid mode removes it.
    const auto onNote = f.pointAt (50, 3);
    // Step 50 lies well inside the note that now runs from 10 to 127, so the click need not hit
    // its start to remove it.
    panel.mouseDown (mouse (panel, onNote, onNote));
    panel.mouseUp (mouse (panel, onNote, onNote));
    EXPECT_TRUE (f.notesOf (pitch).empty());
}

TEST (RollEditing, FreeGridDrawingOverANoteOfThePitchTrimsItAndShrinkingBackRestoresIt)
{
    RollFixture f (128, 4);
    f.panel().setPencil (true);
    auto& panel = f.panel();
    const int pitch = f.pitchOfRow (5);
    // Takes steps 40 to 47, clear of the 8-step cell that the press at 20 draws first. Only the
    // drag reaches it.
    f.synth.addNote (40, 8, pitch);

    const auto press = f.pointAt (20, 5);
    panel.mouseDown (mouse (panel, press, press));
    // Step 43 is included, so the drawn note ends at 44 and covers the first four steps of the
    // later one.
    panel.mouseDrag (mouse (panel, f.pointAt (43, 5), press));
    auto notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].start + notes[0].length, 44);
    EXPECT_EQ (notes[1].start, 44) << "the later note loses the steps the drawn one covers";

    // This has to stay within one drag, with no release before it: the trimmed steps come back
    // because the overlap is worked out against the notes as they were at the press, not as the
    // last move left them.
    panel.mouseDrag (mouse (panel, f.pointAt (30, 5), press));
    panel.mouseUp (mouse (panel, f.pointAt (30, 5), press));
    notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].start, 20);
    EXPECT_EQ (notes[0].length, 11);
    EXPECT_EQ (notes[1].start, 40);
    EXPECT_EQ (notes[1].length, 8) << "shrinking back in the same drag gives back what was trimmed";
}

TEST (RollEditing, EdgeDragsResizeFromEitherEndAndKeepTheOtherFixed)
{
    RollFixture f (16, 40); // 1/16: 16 steps a bar, 40 px a step, handles of 8 px
    auto& panel = f.panel();
    const int pitch = f.pitchOfRow (2);
    f.synth.addNote (4, 4, pitch);
    f.panel().setSelection ({{4, 4, pitch, 108}});
    // Drops whatever adding the note counted, so the total at the end stands for the two drags
    // alone.
    f.undoSteps = 0;

    // Two pixels inside the note's start, within the 8-pixel handle. The note covers steps 4 to 7,
    // so its fixed end is step 8 and the start can go no further right than 7, though the mouse
    // goes on to step 9.
    const auto startEdge = f.pointAt (4, 2, 2);
    panel.mouseDown (mouse (panel, startEdge, startEdge));
    panel.mouseDrag (mouse (panel, f.pointAt (1, 2, 20), startEdge));
    panel.mouseDrag (mouse (panel, f.pointAt (9, 2, 20), startEdge));
    panel.mouseUp (mouse (panel, f.pointAt (9, 2, 20), startEdge));
    auto notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 7) << "the start stops one step before the fixed end";
    EXPECT_EQ (notes[0].length, 1);
    ASSERT_EQ (f.panel().getSelectedNotes().size(), 1u);
    EXPECT_EQ (f.panel().getSelectedNotes()[0].start, 7) << "the selection follows the resized note";

    // Two pixels before step 8, inside the end handle of a note now only one step, 40 pixels,
    // wide. The start stays at 7 and the end goes to 13, which makes 6 steps.
    const auto endEdge = f.pointAt (8, 2, -2);
    panel.mouseDown (mouse (panel, endEdge, endEdge));
    panel.mouseDrag (mouse (panel, f.pointAt (12, 2, 20), endEdge));
    panel.mouseUp (mouse (panel, f.pointAt (12, 2, 20), endEdge));
    notes = f.notesOf (pitch);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].start, 7);
    EXPECT_EQ (notes[0].length, 6);
    EXPECT_EQ (f.undoSteps, 2) << "one undo step a drag";
}

TEST (RollEditing, TheToolbarShowsIconsAndItsToolIconsSwitchThePencilAndHearing)
{
    RollFixture f (16, 40);
    auto& panel = f.panel();
    // A cast to a reference throws when the button is of another type, so the test fails here
    // instead of going on with a null pointer.
    auto& play = dynamic_cast<IconTextButton&> (panel.getPlayButton());
    EXPECT_NE (play.iconFor (false, false), nullptr);
    EXPECT_NE (play.iconFor (true, false), nullptr) << "a square while playing";
    EXPECT_EQ (play.getWidth(), 28);
    EXPECT_TRUE (play.getButtonText().isEmpty());

    // Blank images are enough: the test looks at where the buttons sit and what they switch, not
    // at what they paint.
    juce::Image pencil (juce::Image::ARGB, 18, 18, true), hear (juce::Image::ARGB, 18, 18, true);
    f.views.setRollToolIcons (pencil, hear);
    auto& pen = panel.getPencilButton();
    auto& listen = panel.getListenButton();
    EXPECT_EQ (pen.getY(), 4);
    EXPECT_EQ (listen.getRight(), juce::jmax (panel.getWidth() - 16, 0) + 8)
        << "the icon group ends at the right limit";
    EXPECT_TRUE (listen.getToggleState());

    // triggerClick only posts the click, so the state is read after the loop has run. The pencil
    // starts off and hearing starts on, so one click on each turns them opposite ways.
    pen.triggerClick();
    pump (50);
    EXPECT_TRUE (f.panel().isPencilOn());
    listen.triggerClick();
    pump (50);
    EXPECT_FALSE (f.panel().getHear());
    EXPECT_FALSE (listen.getToggleState());
}

TEST (PresetSaveDialog, LaysOutWithAndWithoutTheFolderBox)
{
    juce::ScopedJuceInitialiser_GUI init;
    // Three labels with index 7 test the upper clamp. The box's ids count from one, as id 0 means
    // nothing selected in a JUCE combo box, so the last label is id 3.
    PresetSaveDialog with ("My sound", "Save patch", "Name it.", {"Top", "Bass", "Lead"}, 7);
    ASSERT_EQ (with.getHeight(), 206);
    EXPECT_EQ (with.getMessageLabel().getBounds(), juce::Rectangle<int> (16, 44, 348, 22));
    EXPECT_EQ (with.getNameField().getBounds(), juce::Rectangle<int> (16, 74, 348, 28));
    EXPECT_EQ (with.getFolderBox().getBounds(), juce::Rectangle<int> (16, 112, 348, 28));
    EXPECT_EQ (with.getSaveButton().getBounds(), juce::Rectangle<int> (188, 154, 84, 28));
    EXPECT_EQ (with.getCancelButton().getBounds(), juce::Rectangle<int> (280, 154, 84, 28));
    EXPECT_EQ (with.getCloseButton().getBounds(), juce::Rectangle<int> (348, 0, 32, 32));
    EXPECT_EQ (with.getFolderBox().getSelectedId(), 3) << "an index past the labels takes the last";
    EXPECT_EQ (with.getNameField().getText(), "My sound");

    PresetSaveDialog first ("x", "t", "m", {"Top", "Bass", "Lead"}, -1);
    EXPECT_EQ (first.getFolderBox().getSelectedId(), 1);

    // Without folder labels the box goes, and its 28 pixels with the gap of 10 above it go too:
    // the height falls from 206 to 168 and the Save button rises from 154 to 116.
    PresetSaveDialog without ("New folder", "New folder", "Name it.", {}, 0);
    EXPECT_EQ (without.getHeight(), 168);
    EXPECT_FALSE (without.getFolderBox().isVisible());
    EXPECT_EQ (without.getSaveButton().getY(), 116);
    int index = -1;
    without.onSave = [&] (const juce::String&, int i)
    {
        index = i;
        return true;
    };
    // Saving without a folder box still hands a valid index, 0, to the callback. The callback's
    // true is what closes the dialog with result 1.
    without.save();
    EXPECT_EQ (index, 0);
    EXPECT_EQ (without.getResult(), 1);
}

TEST (PresetSaveDialog, SavesOnReturnStaysOpenOnARefusalAndCancelsOnce)
{
    juce::ScopedJuceInitialiser_GUI init;
    juce::Component window;
    window.setSize (800, 600);
    juce::Component panel;
    window.addAndMakeVisible (panel);
    panel.setBounds (100, 100, 400, 300);

    // On the heap because the dialog is deleted when its modal state ends, not by the test. The
    // safe pointer turns null at that moment, while `dialog` itself would dangle.
    auto* dialog = new PresetSaveDialog ("Bass", "Save patch", "Name it.", {"Top", "Lead"}, 1);
    juce::Component::SafePointer<PresetSaveDialog> alive (dialog);
    juce::StringArray asked;
    bool answer = false;
    dialog->onSave = [&] (const juce::String& name, int folder)
    {
        asked.add (name + "@" + juce::String (folder));
        return answer;
    };
    PresetSaveDialog::showOver (panel, dialog);
    EXPECT_EQ (dialog->getParentComponent(), &window) << "inside the window, not a window of its own";
    // Both bounds are relative to the same window, so their centres compare directly.
    EXPECT_EQ (dialog->getBounds().getCentre(), panel.getBounds().getCentre());
    EXPECT_TRUE (dialog->isCurrentlyModal (false));

    // Return in the name field asks exactly as Save does; a refusal keeps everything open.
    dialog->getNameField().setText ("Deep bass", false);
    dialog->getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump (50);
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Deep bass@1");
    EXPECT_TRUE (dialog->isCurrentlyModal (false));
    EXPECT_FALSE (dialog->isClosing());

    // Shift+Escape and Ctrl+Return on the dialog itself do nothing.
    EXPECT_FALSE (
        dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (asked.size(), 1);
    EXPECT_TRUE (dialog->isCurrentlyModal (false));

    // Escape cancels, once: nothing more is asked, and the dialog goes.
    EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (dialog->getResult(), 0);
    // The callback would now accept, so a save that got through after the cancel would show twice:
    // in another entry in `asked` and in a result of 1. The dialog can still be called here, as it
    // is deleted only once messages run.
    answer = true;
    dialog->save();
    EXPECT_EQ (asked.size(), 1);
    EXPECT_EQ (dialog->getResult(), 0);
    pump (100);
    EXPECT_EQ (alive.getComponent(), nullptr) << "deleted once it left its modal state";
}

// The roll plays the Sampler: its play button says what to load while the Sampler has no sample,
// and goes back to the plain text once it has one.
TEST (PianoRoll, ThePlayTooltipSaysToLoadASampleWhileTheSamplerHasNone)
{
    juce::ScopedJuceInitialiser_GUI init;
    KeyboardSynth s;
    KeyboardSynthViews views{s};
    FakeSampler sampler;
    sampler.sample = false;
    s.setSamplePiano (&sampler);
    auto& panel = views.getRollPanel();
    // The flag on the fake is a plain field and tells nobody when it changes, so the panel has to
    // be made to look again: here with all its controls, further down with the tooltip alone.
    panel.syncControls();
    auto& play = dynamic_cast<juce::SettableTooltipClient&> (panel.getPlayButton());
    EXPECT_TRUE (play.getTooltip().contains ("load one on the Sampler")) << play.getTooltip();
    sampler.sample = true;
    panel.refreshPlayTooltip();
    EXPECT_TRUE (play.getTooltip().contains ("The roll plays the Sampler's sample.")) << play.getTooltip();
    EXPECT_FALSE (play.getTooltip().contains ("Synth")) << "it never plays the Synth";
    // The sampler is declared after the synth and is destroyed first, so the synth must let go of
    // its pointer before the test ends.
    s.setSamplePiano (nullptr);
}
