#include "../../drums/drum-test-support.h"

#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "ui/theme.h"
#include "window/drums/drum-panels.h"
#include "window/drums/drum-views.h"

using namespace drumtest;

namespace
{
// A bare X server has none of the window manager's atoms yet; they are made before JUCE starts.
struct Atoms
{
    Atoms()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            platform::internWindowManagerAtoms();
    }
};

struct Gui : ::testing::Test
{
    Atoms atoms;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    TundrelTheme theme;
    Gui() { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    ~Gui() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    DrumRack rack;
    DrumRackViews views{rack};
    int records = 0;
    void SetUp() override
    {
        rack.setHear (false);
        rack.onChange = [this] (const DrumRack::Snapshot&) { ++records; };
    }

    juce::MouseEvent event (juce::Component& c, juce::Point<int> at, juce::Point<int> down,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down.toFloat(),
                                 juce::Time::getCurrentTime(), clicks, at != down);
    }
};

// Puts a component alone in a window on the screen, lets it paint, and grabs the screen.
bool screenshot (juce::Component& content, int w, int h, const juce::File& png)
{
    juce::DocumentWindow window ("Drums", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    content.setSize (w, h);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    window.toFront (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    juce::ChildProcess grab;
    bool ok = grab.start (juce::StringArray{"import", "-window", "root", "-crop",
                                            juce::String (w) + "x" + juce::String (h) + "+0+0", png.getFullPathName()});
    if (ok)
    {
        // Keep painting while the grab runs.
        for (int i = 0; i < 100 && grab.isRunning(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ok = grab.waitForProcessToFinish (10000) && grab.getExitCode() == 0 && png.existsAsFile();
    }
    window.clearContentComponent();
    return ok;
}

juce::File screenshotFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("TUNDREL_DRUM_SCREENSHOTS", {});
    return env.isNotEmpty() ? juce::File (env) : rig::shotFolder();
}
} // namespace

TEST_F (Gui, ThePadGridIsFourByFour)
{
    auto& panel = views.getRackPanel();
    panel.setSize (220, 232);
    // usable 212 x 220: pads (208 - 12) / 4 = 49 px, centred
    const int c = (212 - 12) / 4;
    EXPECT_EQ (panel.getPad (0).getBounds(),
               juce::Rectangle<int> ((212 - (4 * c + 12)) / 2, 6 + (220 - (4 * c + 12)) / 2, c, c));
    EXPECT_EQ (panel.getPad (5).getX() - panel.getPad (4).getX(), c + 4);
    EXPECT_EQ (panel.getPad (4).getY() - panel.getPad (0).getY(), c + 4);
    EXPECT_EQ (panel.getPad (15).getRight(), panel.getPad (3).getRight());
}

TEST_F (Gui, PadButtonsPlaySelectAndTakeDrops)
{
    auto& panel = views.getRackPanel();
    panel.setSize (200, 200);
    rack.setPadSample (2, tone (4800), 48000.0, "Snare", {});
    rack.setPadSample (5, tone (4800), 48000.0, "Hat", {});
    auto& button = panel.getPad (2);
    button.mouseDown (event (button, {5, 5}, {5, 5}));
    EXPECT_EQ (rack.getSelectedPad(), 2);
    views.tick();
    EXPECT_EQ (panel.getLitTicks (2), 5);

    struct Case
    {
        const char* text;
        bool wanted;
    } cases[] = {{"clip:abc", true}, {"pad:5", true},  {"pad:2", false}, {"pad:16", false},
                 {"pad:-1", false},  {"pad:x", false}, {"text", false}};
    for (auto& c : cases)
    {
        juce::DragAndDropTarget::SourceDetails d (juce::var (c.text), nullptr, {});
        EXPECT_EQ (button.isInterestedInDragSource (d), c.wanted) << c.text;
    }
    int clipPad = -1;
    juce::String clipId;
    rack.onPadClipDrop = [&] (int pad, const juce::String& id)
    {
        clipPad = pad;
        clipId = id;
    };
    button.itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var ("clip:c-9"), nullptr, {}));
    EXPECT_EQ (clipPad, 2);
    EXPECT_EQ (clipId, "c-9");
    button.itemDropped (juce::DragAndDropTarget::SourceDetails (juce::var ("pad:5"), nullptr, {}));
    EXPECT_EQ (rack.getPadName (2), "Hat");
    EXPECT_EQ (rack.getPadSound (5).sample, nullptr);

    juce::StringArray said;
    rack.onStatus = [&] (const juce::String& s, StatusKind) { said.add (s); };
    EXPECT_FALSE (button.isInterestedInFileDrag ({"/nonexistent/notes.txt"}));
    button.filesDropped ({"/nonexistent/a.wav"}, 0, 0);
    EXPECT_EQ (said.joinIntoString ("|"), "Drop a sound file on a pad.");

    button.menuChosen (2); // Clear
    EXPECT_EQ (rack.getPadSound (2).sample, nullptr);
    rack.setPadMidiNote (2, 61);
    EXPECT_EQ (DrumPadButton::noteName (36), "C2");
    EXPECT_EQ (DrumPadButton::noteName (61), "C#4");
    button.menuChosen (5); // Forget MIDI note
    EXPECT_EQ (rack.getPadMidiNote (2), -1);
}

// What polls at rest: the pad lights from the pad grid's making on (a MIDI hit may come at any
// time; the display tick skips the poll while the grid is hidden), the playhead and the rack's
// housekeeping only while the sequence plays.
TEST_F (Gui, ThePollersRunOnlyWhileWhatTheyShowCanChange)
{
    EXPECT_FALSE (views.isLightsPollRunning());
    views.getRackPanel();
    EXPECT_TRUE (views.isLightsPollRunning());
    views.getSeqPanel();
    EXPECT_FALSE (views.isPlayheadPollRunning());
    EXPECT_FALSE (rack.isHousekeepingRunning());

    rack.setPadSample (0, tone (4800), 48000.0, "Kick", {});
    rack.setStep (0, 0, 0, true, 1);
    juce::AudioBuffer<float> seq (2, 256), pads (2, 256);
    const auto block = [&]
    {
        rack.renderDrumRack (seq, pads, 256, 48000.0, 120.0);
        views.tick();
    };
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_FALSE (views.isPlayheadPollRunning());
    EXPECT_FALSE (rack.isHousekeepingRunning()) << "an edit leaves nothing pending";

    rack.setPlaying (true);
    block();
    EXPECT_TRUE (views.isPlayheadPollRunning());
    EXPECT_TRUE (rack.isHousekeepingRunning());
    rack.setPlaying (false);
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_FALSE (views.isPlayheadPollRunning());
    EXPECT_FALSE (rack.isHousekeepingRunning());
}

TEST_F (Gui, SequencerGeometry)
{
    auto& seq = views.getSeqPanel();
    seq.setSize (900, 300);
    EXPECT_EQ (seq.getHeaderHeight(), 32);
    EXPECT_EQ (seq.getGridArea().getHeight(), 262);
    seq.setVelocityLane (true);
    EXPECT_EQ (seq.getVelocityLaneArea().getHeight(), 70 - 6);
    EXPECT_EQ (seq.getVelocityLaneArea().getY(), 32 + 192 + 6);
    seq.setSize (900, 32 + 156);
    EXPECT_EQ (seq.getVelocityLaneArea().getHeight(), 50 - 6);
    seq.setVelocityLane (false);

    // A narrow panel wraps the left group into more rows; the right group stays on the first.
    seq.setSize (260, 300);
    EXPECT_GE (seq.getHeaderHeight(), 62);
    EXPECT_EQ (seq.getHeaderHeight() % 30, 2);
    EXPECT_EQ (seq.headphones.getY(), 4);

    seq.setSize (28 + 16 * 54 + 8, 300);
    const int h = seq.getHeaderHeight();
    seq.setSize (28 + 16 * 54 + 8, h + 6 + 160);
    auto c = seq.cellAt ({28 + 3 * 54 + 5, h + 2 * 10 + 3});
    EXPECT_TRUE (c.valid);
    EXPECT_EQ (c.pad, 2);
    EXPECT_EQ (c.step, 3);
    EXPECT_FALSE (seq.cellAt ({10, 60}).valid);

    rack.setPatternLength (16);
    seq.setBarsShown (4);
    seq.setFirstBar (4);
    EXPECT_EQ (seq.getPositionLabel().getText(), "5-8 / 16");
    // The view is the panel's; the rack keeps its copy for rack.json.
    EXPECT_EQ (rack.getStoredView().firstBar, 4);
    EXPECT_EQ (rack.getStoredView().barsShown, 4);
    EXPECT_EQ (seq.length.getButtonText(), "16 mm");
    rack.setMeterAndGrid (4, 4, DrumRack::freeGrid, false);
    EXPECT_EQ (seq.grid.getButtonText(), "No Grid");
}

// The sequencer's view is the panel's: a change of it is no change of the rack (no undo step),
// only its copy for rack.json; a rack that reads rack.json hands the panel the view stored there;
// following the playhead moves what is shown, not what is stored.
TEST_F (Gui, TheSequencersViewIsThePanelsAndTravelsInRackJson)
{
    rig::TempFolder folder;
    rack.setDataFolder (folder.get());
    auto& seq = views.getSeqPanel();
    seq.setSize (900, 300);
    rack.setPatternLength (8);
    records = 0;
    seq.setBarsShown (2);
    seq.setFirstBar (6);
    seq.setVelocityLane (true);
    seq.setPencil (false);
    EXPECT_EQ (records, 0) << "a change of view is no change of the rack";
    EXPECT_EQ (rack.getStoredView(), seq.getView());
    EXPECT_EQ (seq.getPositionLabel().getText(), "7-8 / 8");
    rack.setPatternLength (4); // the shown bars stay inside a shorter pattern
    EXPECT_EQ (seq.getView().firstBar, 2);
    EXPECT_EQ (rack.getStoredView().firstBar, 2);

    const auto text = rack.rackJsonText();
    DrumRack other;
    DrumRackViews otherViews{other};
    auto& otherSeq = otherViews.getSeqPanel();
    other.applyRackJson (juce::JSON::parse (text));
    EXPECT_EQ (otherSeq.getView(), seq.getView());
    EXPECT_TRUE (otherSeq.isVelocityLaneShown());
    EXPECT_FALSE (otherSeq.isPencilOn());

    // Playing from bar 3 of 4 with bars 3 and 4 shown: the playhead at bar 1 brings it into sight.
    rack.setPadSample (0, tone (2400), 48000.0, "Kick", {});
    rack.setStep (0, 0, 0, true);
    rack.setPlaying (true);
    juce::AudioBuffer<float> seqOut (2, 512), padsOut (2, 512);
    for (int b = 0; b < 8; ++b)
        rack.renderDrumRack (seqOut, padsOut, 512, 48000.0, 120.0);
    ASSERT_EQ (rack.getShownBar(), 0);
    views.tick();
    EXPECT_EQ (seq.getView().firstBar, 0);
    EXPECT_EQ (rack.getStoredView().firstBar, 2) << "followed, not chosen";
    rack.setPlaying (false);
}

TEST_F (Gui, PencilStrokesAddAndEraseStepByStep)
{
    auto& seq = views.getSeqPanel();
    seq.setSize (28 + 16 * 20 + 8, 300);
    const int h = seq.getHeaderHeight();
    seq.setSize (28 + 16 * 20 + 8, h + 6 + 160);
    ASSERT_TRUE (seq.isPencilOn());
    const juce::Point<int> down (28 + 5, h + 3);
    seq.mouseDown (event (seq, down, down));
    seq.mouseDrag (event (seq, {28 + 45, h + 3}, down));
    seq.mouseDrag (event (seq, {28 + 85, h + 3}, down));
    seq.mouseUp (event (seq, {28 + 85, h + 3}, down));
    EXPECT_TRUE (rack.getStep (0, 0, 0));
    EXPECT_TRUE (rack.getStep (0, 0, 2));
    EXPECT_TRUE (rack.getStep (0, 0, 4));
    EXPECT_EQ (records, 3); // each pencil step is its own change

    // A stroke that starts on a note erases.
    seq.mouseDown (event (seq, down, down));
    seq.mouseDrag (event (seq, {28 + 45, h + 3}, down));
    seq.mouseUp (event (seq, {28 + 45, h + 3}, down));
    EXPECT_FALSE (rack.getStep (0, 0, 0));
    EXPECT_FALSE (rack.getStep (0, 0, 2));
    EXPECT_TRUE (rack.getStep (0, 0, 4));
}

TEST_F (Gui, NotesMoveStretchAndSelectAsOneChangePerGesture)
{
    auto& seq = views.getSeqPanel();
    seq.setSize (28 + 16 * 20 + 8, 300);
    const int h = seq.getHeaderHeight();
    seq.setSize (28 + 16 * 20 + 8, h + 6 + 160); // rows of 10 px, steps of 20 px
    seq.setPencil (false);
    rack.setStep (0, 0, 2, true);
    rack.setStep (0, 0, 4, true);
    records = 0;
    const auto at = [h] (int step, int pad, int dx = 10)
    { return juce::Point<int> (28 + step * 20 + dx, h + pad * 10 + 5); };

    // The body of a note drags it; the selection follows.
    seq.mouseDown (event (seq, at (2, 0), at (2, 0)));
    seq.mouseDrag (event (seq, at (3, 0), at (2, 0)));
    seq.mouseUp (event (seq, at (3, 0), at (2, 0)));
    EXPECT_FALSE (rack.getStep (0, 0, 2));
    EXPECT_TRUE (rack.getStep (0, 0, 3));
    EXPECT_EQ (records, 1);
    EXPECT_TRUE (seq.hasSelection());

    // Its end edge stretches it over the next note, which is removed.
    seq.mouseDown (event (seq, at (3, 0, 18), at (3, 0, 18)));
    seq.mouseDrag (event (seq, at (4, 0, 18), at (3, 0, 18)));
    seq.mouseUp (event (seq, at (4, 0, 18), at (3, 0, 18)));
    EXPECT_TRUE (rack.getStep (0, 0, 3));
    EXPECT_FALSE (rack.getStep (0, 0, 4));
    EXPECT_EQ (rack.copyPattern()->stepLength[0][0][3], 2);
    EXPECT_EQ (records, 2);

    // A click on the only selected note drops the selection.
    seq.setSelection (0, 0, 3, 3);
    seq.mouseDown (event (seq, at (3, 0), at (3, 0)));
    seq.mouseUp (event (seq, at (3, 0), at (3, 0)));
    EXPECT_FALSE (seq.hasSelection());
    EXPECT_EQ (records, 2);

    // A rubber band over two rows selects both notes; dragging one moves both down, never past pad 16.
    rack.setStep (1, 0, 8, true);
    seq.mouseDown (event (seq, at (1, 0, 2), at (1, 0, 2)));
    seq.mouseDrag (event (seq, at (9, 1), at (1, 0, 2)));
    seq.mouseUp (event (seq, at (9, 1), at (1, 0, 2)));
    ASSERT_TRUE (seq.hasSelection());
    records = 0;
    seq.mouseDown (event (seq, at (8, 1), at (8, 1)));
    seq.mouseDrag (event (seq, at (8, 15), at (8, 1)));
    seq.mouseUp (event (seq, at (8, 15), at (8, 1)));
    EXPECT_TRUE (rack.getStep (14, 0, 3));
    EXPECT_TRUE (rack.getStep (15, 0, 8));
    EXPECT_FALSE (rack.getStep (0, 0, 3));
    EXPECT_EQ (records, 1);
    EXPECT_EQ (seq.getLanePad(), 15);

    // A double click on an empty cell adds a step and selects it.
    seq.mouseDown (event (seq, at (12, 5), at (12, 5), juce::ModifierKeys::leftButtonModifier, 2));
    seq.mouseUp (event (seq, at (12, 5), at (12, 5)));
    EXPECT_TRUE (rack.getStep (5, 0, 12));

    // A right click on a note erases it.
    seq.mouseDown (event (seq, at (12, 5), at (12, 5), juce::ModifierKeys::rightButtonModifier));
    seq.mouseUp (event (seq, at (12, 5), at (12, 5)));
    EXPECT_FALSE (rack.getStep (5, 0, 12));

    // A row label selects its pad and drops the step selection.
    seq.setSelection (0, 0, 0, 0);
    seq.mouseDown (event (seq, {10, h + 2 * 10 + 5}, {10, h + 2 * 10 + 5}));
    seq.mouseUp (event (seq, {10, h + 2 * 10 + 5}, {10, h + 2 * 10 + 5}));
    EXPECT_EQ (rack.getSelectedPad(), 2);
    EXPECT_FALSE (seq.hasSelection());
}

TEST_F (Gui, VelocityDragsAndMiddleButtonPanning)
{
    auto& seq = views.getSeqPanel();
    seq.setPencil (false);
    seq.setVelocityLane (true);
    seq.setSize (28 + 16 * 20 + 8, 300);
    rack.setStep (0, 0, 2, true);
    rack.setStep (0, 0, 6, true);
    records = 0;

    // The lane's marker of step 2 sits at 28 + 40 + 3; both selected steps follow the drag.
    seq.setSelection (0, 0, 0, 15);
    const auto lane = seq.getVelocityLaneArea();
    const juce::Point<int> press (28 + 43, lane.getY() + 4);
    seq.mouseDown (event (seq, press, press));
    seq.mouseDrag (event (seq, {press.x, lane.getBottom() - 4}, press));
    seq.mouseUp (event (seq, {press.x, lane.getBottom() - 4}, press));
    const auto pattern = rack.copyPattern();
    EXPECT_EQ (pattern->stepVelocity[0][0][2], 1);
    EXPECT_EQ (pattern->stepVelocity[0][0][6], 1);
    EXPECT_EQ (records, 1);
    EXPECT_EQ (seq.velocityForY (lane.getY() + 4), 127);

    // Dragging right by whole bars brings earlier bars into view; less than a bar carries over.
    rack.setPatternLength (8);
    seq.setBarsShown (2);
    seq.setFirstBar (4); // bars 5 and 6 of 8, 160 px each
    const juce::Point<int> grab (100, seq.getHeaderHeight() + 20);
    const auto middle = juce::ModifierKeys::middleButtonModifier;
    seq.mouseDown (event (seq, grab, grab, middle));
    seq.mouseDrag (event (seq, grab + juce::Point<int> (100, 0), grab, middle));
    EXPECT_EQ (seq.getView().firstBar, 4);
    seq.mouseDrag (event (seq, grab + juce::Point<int> (170, 0), grab, middle));
    EXPECT_EQ (seq.getView().firstBar, 3);
    seq.mouseUp (event (seq, grab + juce::Point<int> (170, 0), grab));
}

TEST_F (Gui, ScreenshotsOfTheRackTheSequencerAndTheEditor)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr ||
        std::system ("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no display or no ImageMagick";
    const char* names[] = {"Kick", "Snare", "Clap", "Hat", "Open hat", "Tom 1", "Tom 2", "Rim"};
    for (int p = 0; p < 8; ++p)
        rack.setPadSample (p, tone (9600), 48000.0, names[p], {});
    rack.setPadMidiNote (0, 36);
    const int kick[] = {0, 4, 8, 12}, snare[] = {4, 12}, hat[] = {0, 2, 4, 6, 8, 10, 12, 14};
    for (int s : kick)
        rack.setStep (0, 0, s, true);
    for (int s : snare)
        rack.setStep (1, 0, s, true, 2);
    for (int s : hat)
        rack.setStep (3, 0, s, true, 0, 40 + 10 * (s % 4));
    rack.setStep (5, 0, 14, true, 2);
    views.getSeqPanel().setVelocityLane (true);
    rack.selectPad (3);
    rack.triggerPad (1, 1.0f);
    views.tick();

    const auto folder = screenshotFolder();
    EXPECT_TRUE (screenshot (views.getRackPanel(), 260, 260, folder.getChildFile ("drum-rack.png")));
    EXPECT_TRUE (screenshot (views.getSeqPanel(), 900, 420, folder.getChildFile ("drum-sequencer.png")));
    rack.selectPad (1);
    auto s = rack.getPadSound (1);
    s.attack = 0.02f;
    s.decay = 0.05f;
    s.sustain = 0.6f;
    s.release = 0.06f;
    s.low = 0.2f;
    rack.setPadSound (1, s);
    EXPECT_TRUE (screenshot (views.getEditPanel(), 480, 320, folder.getChildFile ("drum-editor.png")));
}
