// The transport and inputs rows on an engine of the test's own, with no window and no device:
// the layout's rectangles, what the buttons answer, the takes' rows and the dials' gains.
#include "app/folders.h"
#include "app/settings-access.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "clips/clip-table-text.h"
#include "engine/engine.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "ui/module-host.h"
#include "window/audio/audio-controls-layout.h"
#include "window/audio/audio-controls.h"

#include <gtest/gtest.h>

#include <utility>

// Checks two layout functions by passing in row sizes and comparing the rectangles that come back,
// then drives a live AudioControls object through its public calls. The outcome of a command is
// read from where it lands: the status line, the engine's clip list, the button icons, the gains
// in the output stage and input tap, and the stored session settings. The panel tests share a
// fixture that builds the engine first and the controls on top of it. Order matters within a test,
// because choosing an input decides what Record does and a running take locks the input until it
// is stopped. Results that come from a timer or from the device thread show up after the test has
// pumped the message loop itself.
TEST (AudioControlsLayout, TransportRowFollowsTheRowWidth)
{
    // One row width with the results expected for T = 40. The widths sit on both sides of the 560
    // px threshold (544 + 16), so 560 is the narrowest wide row and 540 already takes the narrow
    // form.
    struct Case
    {
        int width;
        int field, buttonsX;
        bool pan, widthBar, dial;
    };
    // T = 40: the wide form needs 2T + 464 = 544 px after the 16 px margins.
    const Case cases[] = {
        {1200, 50, 524, true, true, true},   // centred: 600 - 76
        {700, 50, 274, true, true, true},    // centred: 350 - 76, still left of 700 - 392
        {560, 50, 168, false, false, true},  // held at 392 px before the end, no room for the bars
        {540, 52, 194, false, false, true},  // narrow: (524 - 444) / 2 = 40 gives 52 px fields
        {300, 52, 172, false, false, false}, // the buttons never cover the left group
    };
    for (const auto& c : cases)
    {
        const auto r = transportRowRects ({0, 0, c.width, 46}, 40, true);
        // An assertion rather than an expectation, since the rectangles below mean nothing when
        // the row is not shown.
        ASSERT_TRUE (r.shown);
        EXPECT_EQ (r.startField.getWidth(), c.field) << c.width;
        EXPECT_EQ (r.square, juce::Rectangle<int> (8, 7, 32, 32));
        EXPECT_EQ (r.startField.getX(), 46);
        EXPECT_EQ (r.endField.getX(), 52 + c.field);
        EXPECT_EQ (r.buttons[0].getX(), c.buttonsX) << c.width;
        // Six buttons span 152 px, whatever the row width. Half of that is the 76 subtracted from
        // the middle of the row in the centred cases.
        EXPECT_EQ (r.buttons[5].getRight() - r.buttons[0].getX(), 152);
        EXPECT_EQ (r.panShown, c.pan) << c.width;
        EXPECT_EQ (r.widthShown, c.widthBar) << c.width;
        EXPECT_EQ (r.dialShown, c.dial) << c.width;
        // Right edge of the left group: 8 px margin, 32 px square, 6 px gap, first field, 6 px
        // gap, second field. The fixed parts after the margin add up to 44, so 50 px fields end at
        // 152 and 52 px fields at 156.
        const int groupEnd = 8 + 2 * c.field + 44;
        // The buttons keep at least 16 px from the left group. At width 300 centring would put
        // them at 74, on top of the fields, so they are pushed to 156 + 16 = 172. At 560 they land
        // exactly on the limit, 152 + 16 = 168.
        EXPECT_GE (r.buttons[0].getX(), groupEnd + 16);
        // The pan and width positions are filled in even for rows too narrow to show them. At 560
        // the pan bar would start at 168, the same x as the buttons, so callers have to look at
        // the shown flags before using these rectangles.
        EXPECT_EQ (r.pan.getX(), groupEnd + 16);
        EXPECT_EQ (r.width.getX(), groupEnd + 60);
    }

    // With T = 60 a narrow row shares what is left: (564 - 444) / 2 = 60 px fields.
    EXPECT_EQ (transportRowRects ({0, 0, 580, 46}, 60, true).startField.getWidth(), 60);

    const auto wide = transportRowRects ({0, 0, 1200, 46}, 40, true);
    // The dial keeps the 8 px margin on the right, 982 + 210 = 1192, and 4 px above and below in
    // the 46 px row.
    EXPECT_EQ (wide.dial, juce::Rectangle<int> (982, 4, 210, 38));
    // The last argument can switch the width bar off even where there is plenty of room for it.
    EXPECT_FALSE (transportRowRects ({0, 0, 1200, 46}, 40, false).widthShown);
    EXPECT_FALSE (transportRowRects ({}, 40, true).shown);
}

TEST (AudioControlsLayout, IoRowCombosShareTheWiderWidth)
{
    // Both boxes get the larger of the two wanted widths, but no less than 90 px when the row has
    // room, so 60 and 80 both become 90.
    EXPECT_EQ (ioRowRects ({0, 0, 600, 40}, 60, 80).first, juce::Rectangle<int> (0, 0, 90, 32));
    const auto r = ioRowRects ({10, 5, 600, 40}, 150, 230);
    EXPECT_EQ (r.first, juce::Rectangle<int> (10, 5, 230, 32));
    // The second box starts 6 px after the first: 10 + 230 + 6 = 246.
    EXPECT_EQ (r.second, juce::Rectangle<int> (246, 5, 230, 32));
    const auto narrow = ioRowRects ({0, 0, 180, 20}, 150, 230);
    // The minimum gives way when the row cannot hold two boxes of 90 px: (180 - 6) / 2 = 87. The
    // height likewise drops from 32 to the row's 20.
    EXPECT_LE (narrow.first.getWidth(), 90);
    EXPECT_EQ (narrow.first.getHeight(), 20);
    // Two boxes of 330 px do not fit in 400, so they split what remains after the gap: (400 - 6) /
    // 2 = 197.
    EXPECT_EQ (ioRowRects ({0, 0, 400, 40}, 150, 330).first.getWidth(), 197);
    EXPECT_FALSE (ioRowRects ({}, 100, 100).shown);
}

namespace
{
// The colour of an icon: its most opaque pixel when drawn at 48 px (0 when it draws nothing).
juce::uint32 iconColour (const juce::Drawable* drawable)
{
    if (drawable == nullptr)
        return 0;
    // The image is cleared on creation, so pixels the icon does not touch have alpha 0 and cannot
    // win the search below.
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, {0.0f, 0.0f, 48.0f, 48.0f}, juce::RectanglePlacement::centred, 1.0f);
    }
    // Starts fully transparent, and the strict comparison keeps the first of equally opaque
    // pixels. Antialiased edges have a lower alpha than the solid body of the shape, so they lose
    // to it and the result is the fill colour.
    juce::Colour best;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best.getARGB();
}

// Normal and hover colours of a transport button, as 0xAARRGGBB.
std::pair<juce::uint32, juce::uint32> buttonColours (juce::DrawableButton& button)
{
    return {iconColour (button.getNormalImage()), iconColour (button.getOverImage())};
}

// Keeps the rows the controls install, so that they have a parent as in the window.
struct RowHost final : ModuleHost
{
    // Takes ownership of the panel and ignores the index, so the rows stay alive until the host
    // goes, which is after the controls are reset in TearDown.
    void installModulePanel (int, std::unique_ptr<juce::Component> panel) override
    {
        rows.push_back (std::move (panel));
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }
    juce::Component window;
    std::vector<std::unique_ptr<juce::Component>> rows;
};

// Fixture that gives a test its own folders, engine and controls. The members the controls are
// built from are declared ahead of controlsPtr, so they are constructed before it and destroyed
// after it.
class AudioControlsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders are redirected before the engine and controls exist, so that the library
        // folder created next is looked up under the test's bases.
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        engine = std::make_unique<Engine> (root.get().getChildFile ("audio-device.xml"));
        controlsPtr = std::make_unique<AudioControls> (*engine, settings, status, host, steps, 1.0,
                                                       AudioControls::TempoTicks{countIn, whenRecording, {}},
                                                       AudioControls::Links{});
    }

    void TearDown() override
    {
        // The controls were built on the engine, so they go first. The folder bases are
        // process-wide and are put back last, so that a later test does not inherit this one's.
        controlsPtr.reset();
        engine.reset();
        setFolderBases (platform::systemFolderBases());
    }

    AudioControls& controls() { return *controlsPtr; }

    // Has to be the first member: JUCE components and timers need the message manager, which this
    // creates and which must outlive them.
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    SessionSettings settings;
    StatusRecord status;
    RowHost host;
    LifeSteps steps;
    TickBox countIn{"4-count"}, whenRecording{"Metronome when recording"};
    std::unique_ptr<Engine> engine;
    std::unique_ptr<AudioControls> controlsPtr;
};
} // namespace

TEST_F (AudioControlsPanel, TransportAndRecordAnswerInTheStatusLine)
{
    // Play, stop and pause are tried with an empty list and nothing sounding. They answer with a
    // sentence in the status line instead of staying silent.
    controls().play();
    EXPECT_EQ (status.last, "No clips to preview");
    controls().stopTransport();
    EXPECT_EQ (status.last, "Nothing to stop");
    // The engine's transport stops what plays without a panel of its own here: the piano roll.
    engine->getKeyboardSynth().setRollPlaying (true);
    controls().stopTransport();
    EXPECT_EQ (status.last, "Stopped");
    EXPECT_FALSE (engine->getKeyboardSynth().isRollPlaying());
    controls().togglePause();
    EXPECT_EQ (status.last, "Nothing is playing");

    // No input has been chosen, so Record explains how to capture something and adds no row to the
    // clip list.
    controls().recordCommand();
    EXPECT_EQ (status.last,
               "Play a sound on the page to capture it. Pick an input, then Record, for a microphone or other source.");
    EXPECT_TRUE (engine->getClipList().editRecords().empty());
}

TEST_F (AudioControlsPanel, ResampleTakeGrowsAClipAndAnEmptyTakeLeavesNone)
{
    // The source is picked through the combo box itself, as a user would. The item is found by its
    // text because its index depends on what else the box lists.
    auto& input = controls().getInputBox();
    int resampleIndex = -1;
    for (int i = 0; i < input.getNumItems(); ++i)
        if (input.getItemText (i) == "Resample")
            resampleIndex = i;
    ASSERT_GE (resampleIndex, 0);
    // The synchronous notification runs the change handler before the call returns, so the status
    // line and the stored setting can be checked straight away.
    input.setSelectedItemIndex (resampleIndex, juce::sendNotificationSync);
    EXPECT_EQ (status.last, "Record will capture what Tundrel is playing.");
    EXPECT_EQ (sessionGetString ("inputDevice"), "Resample");

    using Colours = std::pair<juce::uint32, juce::uint32>;
    auto& record = controls().getTransportButton (AudioControls::recordButton);
    // Pairs of normal and hover colour. The lit pair follows capturing, not the existence of a
    // take: a paused take shows the idle pair again.
    const Colours idle{0xff9197a1, 0xffffffff}, lit{0xffef0101, 0xffff5a5a};
    EXPECT_EQ (buttonColours (record), idle);

    controls().recordCommand();
    EXPECT_EQ (status.last, "Recording the output. The metronome is left out. Press Stop to finish.");
    EXPECT_EQ (buttonColours (record), lit);
    EXPECT_EQ (iconColour (record.getDownImage()), 0xffff5a5au);
    // Unlike a microphone, the output needs no opening, so the row is there as soon as
    // recordCommand returns.
    ASSERT_EQ (engine->getClipList().editRecords().size(), 1u);
    EXPECT_EQ (engine->getClipList().editRecords()[0].name, "Resample");
    EXPECT_EQ (engine->getClipList().editRecords()[0].state, ClipState::capturing);
    EXPECT_TRUE (engine->getClipList().editRecords()[0].id.startsWith ("in-"));
    EXPECT_TRUE (controls().isRecording());

    controls().recordCommand();
    EXPECT_EQ (status.last, "Already recording. Press Stop to finish.");
    // The change is refused during the take, and the sentence names the source instead of starting
    // a new choice.
    input.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (status.last, "Stop the recording before changing the source.");
    controls().togglePause();
    EXPECT_EQ (status.last, "Recording paused.");
    EXPECT_EQ (buttonColours (record), idle);
    controls().togglePause();
    EXPECT_EQ (status.last, "Recording.");
    EXPECT_EQ (buttonColours (record), lit);

    // No device ran, so no frame arrived: the row goes again.
    controls().stopTransport();
    EXPECT_EQ (status.last, "Nothing was recorded");
    EXPECT_TRUE (engine->getClipList().editRecords().empty());
    EXPECT_FALSE (controls().isRecording());
    EXPECT_EQ (buttonColours (record), idle);
}

TEST_F (AudioControlsPanel, TakeRowShowsTheLengthRecordedSoFar)
{
    controls().selectInput ("Resample");
    controls().recordCommand();
    ASSERT_TRUE (controls().isRecording());

    // 1.5 s arrive as the output stage would write them; the 33 ms drain moves them into the row.
    const int rate = 48000, frames = rate * 3 / 2;
    juce::AudioBuffer<float> block (2, frames);
    block.clear();
    block.setSample (0, 100, 0.5f);
    // Writes straight into the tap in place of a device callback, so the path from tap to clip row
    // runs without audio hardware.
    engine->getInputTap().write (block.getArrayOfReadPointers(), 2, frames, -1.0f);
    // The drain runs from the message loop, which nothing else pumps here. 200 ms leaves room for
    // about six periods of 33 ms.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    ASSERT_EQ (engine->getClipList().editRecords().size(), 1u);
    // Refers into the list's own records, so it is not used once the take is stopped. The list is
    // read afresh after that.
    const auto& growing = engine->getClipList().editRecords()[0];
    EXPECT_EQ (growing.state, ClipState::capturing);
    EXPECT_NEAR (growing.lengthSeconds, 1.5, 1e-9);
    EXPECT_EQ (formatClipLength (growing), "1.50 s") << "the row reads the frames recorded, not the buffer's room";

    controls().recordCommand(); // Record during a take changes nothing
    EXPECT_EQ (status.last, "Already recording. Press Stop to finish.");
    EXPECT_TRUE (controls().isRecording());

    controls().stopTransport();
    ASSERT_EQ (engine->getClipList().editRecords().size(), 1u);
    EXPECT_EQ (engine->getClipList().editRecords()[0].state, ClipState::ready);
    EXPECT_EQ (formatClipLength (engine->getClipList().editRecords()[0]), "1.50 s");
    ASSERT_NE (engine->getClipList().editRecords()[0].audio, nullptr);
    // The finished clip holds exactly the 72000 frames written, with no spare room left at its
    // end.
    EXPECT_EQ (engine->getClipList().editRecords()[0].audio->getNumSamples(), frames);
}

TEST_F (AudioControlsPanel, DesktopAudioSwitchFollowsTheInputAndWaitsForTheTake)
{
    auto& input = controls().getInputBox();

    // With the page chosen, the switch makes the desktop the whole take.
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (controls().getChosenInput(), "Desktop Audio");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (input.getSelectedId(), 1000);
    // The same request while the desktop is already the whole take goes the other way and returns
    // the choice to the page, which is the empty name.
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (status.last, "Desktop Audio is not added to the input.");
    EXPECT_EQ (controls().getChosenInput(), "");

    // A real input takes the desktop's sound as an addition.
    controls().selectInput ("Mic A");
    controls().setRecordDesktopAudio (true);
    EXPECT_TRUE (controls().isDesktopAudioOn());
    EXPECT_TRUE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (status.last, "Desktop Audio will record with Mic A.");
    EXPECT_EQ (input.getText(), "Mic A + Desktop");

    // Resample leaves the desktop out.
    controls().selectInput ("Resample");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (status.last, "Record will capture what Tundrel is playing.");

    // While a take runs neither the switch nor the input changes.
    controls().recordCommand();
    ASSERT_TRUE (controls().isRecording());
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (status.last, "Stop the recording before changing Desktop Audio.");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    // The refused choice leaves both the chosen name and the box's selected id on Resample, so the
    // two cannot drift apart.
    controls().selectInput ("Mic A");
    EXPECT_EQ (status.last, "Stop the recording before changing the source.");
    EXPECT_EQ (controls().getChosenInput(), "Resample");
    EXPECT_EQ (input.getSelectedId(), 1002);
    // Ends the take so that the fixture is not torn down with one still running.
    controls().stopTransport();
}

TEST_F (AudioControlsPanel, DialsPublishGainsAndMuteClicksRestore)
{
    auto& output = controls().getOutputDial();
    // 1.5 differs from the unity value 1.0, so a mute click that restored a fixed default would be
    // caught.
    controls().setMasterVolume (1.5, false);
    ASSERT_TRUE (output.onMuteClick != nullptr);
    output.onMuteClick();
    EXPECT_DOUBLE_EQ (controls().getMasterVolume(), 0.0);
    EXPECT_FLOAT_EQ (engine->getOutputStage().getEngineGain(), 0.0f);
    output.onMuteClick();
    EXPECT_DOUBLE_EQ (controls().getMasterVolume(), 1.5) << "the volume before the mute, not 1.0";
    EXPECT_FLOAT_EQ (engine->getOutputStage().getEngineGain(), 1.5f);

    auto& in = controls().getInDial();
    // A value this close to zero publishes a gain of exactly 0 and gives the dial its muted look,
    // yet the muted flag stays false. The look therefore follows the value as well as the flag.
    in.setValue (0.0005, true);
    EXPECT_TRUE (in.isMutedLook());
    EXPECT_FALSE (controls().getSourceVolumes().input.muted);
    EXPECT_EQ (engine->getInputTap().inputGain.load(), 0.0f);
    // With no mute to undo, the click has to raise the dial to an audible value, and the gain and
    // the stored level follow it.
    in.onMuteClick();
    EXPECT_FALSE (in.isMutedLook());
    EXPECT_GT (in.getValue(), 0.0005);
    EXPECT_NEAR (engine->getInputTap().inputGain.load(), (float)in.getValue(), 1e-6f);
    // The fallback of -1.0 lies outside the dial's values, so a level that was never stored fails
    // the check.
    EXPECT_NEAR (sessionGetLevel ("inputVolume", -1.0), in.getValue(), 0.001) << "stored with no button down";

    auto& out = controls().getOutDial();
    // Muting here sets a stored flag and publishes 0, and the second click brings back the 0.5 set
    // before it.
    out.setValue (0.5, true);
    EXPECT_NEAR (controls().getPreviewGain(), 0.5f, 1e-6f);
    out.onMuteClick();
    EXPECT_EQ (controls().getPreviewGain(), 0.0f);
    EXPECT_TRUE (sessionGetBool ("previewMuted"));
    out.onMuteClick();
    EXPECT_NEAR (controls().getPreviewGain(), 0.5f, 1e-6f);
}

// Record on a microphone answers at once that it opens, and while it opens Record, Play and the
// source wait; an input that cannot open says so when the device thread answers, and leaves no row.
TEST_F (AudioControlsPanel, AMicrophoneTakeOpensOffTheMessageThreadAndTheRestWaits)
{
    controls().selectInput ("No Such Microphone");
    controls().recordCommand();
    EXPECT_EQ (status.last, "Opening No Such Microphone. Recording starts as soon as it is open.");
    // The take counts as running from the moment it is asked for, which is what makes Record, Play
    // and the source refuse below.
    EXPECT_TRUE (controls().isRecording());
    EXPECT_TRUE (engine->getClipList().isEmpty()) << "the row comes once the input runs";

    controls().recordCommand();
    EXPECT_EQ (status.last, "Already recording. Press Stop to finish.");
    controls().play();
    EXPECT_EQ (status.last, "The input is still opening. Play once the recording runs.");
    controls().selectInput ("Resample");
    EXPECT_EQ (status.last, "Stop the recording before changing the source.");
    EXPECT_EQ (controls().getChosenInput(), "No Such Microphone");

    // There is no such input: the device thread's answer is the recorder's own sentence.
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !controls().isRecording(); }, 15000));
    // The wording belongs to the recorder, so the test asks just that the opening sentence was
    // replaced and that no recording is announced.
    EXPECT_NE (status.last, "Opening No Such Microphone. Recording starts as soon as it is open.");
    EXPECT_FALSE (status.last.startsWith ("Recording")) << status.last;
    EXPECT_TRUE (engine->getClipList().isEmpty());
    EXPECT_FALSE (engine->getInputTap().recording.load());

    // Stop while it opens keeps nothing.
    controls().recordCommand();
    controls().stopTransport();
    EXPECT_EQ (status.last, "Nothing was recorded");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !controls().isRecording(); }, 15000));
    EXPECT_TRUE (engine->getClipList().isEmpty());
}
