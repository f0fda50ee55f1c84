#include "app/test-folders.h"
#include "main/main-component-audio-controls-layout.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "clips/clip-table-text.h"
#include "rig/click-timing.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>

TEST (AudioControlsLayout, TransportRowFollowsTheRowWidth)
{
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
        ASSERT_TRUE (r.shown);
        EXPECT_EQ (r.startField.getWidth(), c.field) << c.width;
        EXPECT_EQ (r.square, juce::Rectangle<int> (8, 7, 32, 32));
        EXPECT_EQ (r.startField.getX(), 46);
        EXPECT_EQ (r.endField.getX(), 52 + c.field);
        EXPECT_EQ (r.buttons[0].getX(), c.buttonsX) << c.width;
        EXPECT_EQ (r.buttons[5].getRight() - r.buttons[0].getX(), 152);
        EXPECT_EQ (r.panShown, c.pan) << c.width;
        EXPECT_EQ (r.widthShown, c.widthBar) << c.width;
        EXPECT_EQ (r.dialShown, c.dial) << c.width;
        const int groupEnd = 8 + 2 * c.field + 44;
        EXPECT_GE (r.buttons[0].getX(), groupEnd + 16);
        EXPECT_EQ (r.pan.getX(), groupEnd + 16);
        EXPECT_EQ (r.width.getX(), groupEnd + 60);
    }

    // With T = 60 a narrow row shares what is left: (564 - 444) / 2 = 60 px fields.
    EXPECT_EQ (transportRowRects ({0, 0, 580, 46}, 60, true).startField.getWidth(), 60);

    const auto wide = transportRowRects ({0, 0, 1200, 46}, 40, true);
    EXPECT_EQ (wide.dial, juce::Rectangle<int> (982, 4, 210, 38));
    EXPECT_FALSE (transportRowRects ({0, 0, 1200, 46}, 40, false).widthShown);
    EXPECT_FALSE (transportRowRects ({}, 40, true).shown);
}

TEST (AudioControlsLayout, IoRowCombosShareTheWiderWidth)
{
    EXPECT_EQ (ioRowRects ({0, 0, 600, 40}, 60, 80).first, juce::Rectangle<int> (0, 0, 90, 32));
    const auto r = ioRowRects ({10, 5, 600, 40}, 150, 230);
    EXPECT_EQ (r.first, juce::Rectangle<int> (10, 5, 230, 32));
    EXPECT_EQ (r.second, juce::Rectangle<int> (246, 5, 230, 32));
    const auto narrow = ioRowRects ({0, 0, 180, 20}, 150, 230);
    EXPECT_LE (narrow.first.getWidth(), 90);
    EXPECT_EQ (narrow.first.getHeight(), 20);
    EXPECT_EQ (ioRowRects ({0, 0, 400, 40}, 150, 330).first.getWidth(), 197);
    EXPECT_FALSE (ioRowRects ({}, 100, 100).shown);
}

namespace
{
void useTempFolders (const rig::TempFolder& root)
{
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
}

// The colour of an icon: its most opaque pixel when drawn at 48 px (0 when it draws nothing).
juce::uint32 iconColour (const juce::Drawable* drawable)
{
    if (drawable == nullptr)
        return 0;
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, {0.0f, 0.0f, 48.0f, 48.0f}, juce::RectanglePlacement::centred, 1.0f);
    }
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

class AudioControlsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTempFolders (root);
        main = std::make_unique<MainComponent>();
        ASSERT_TRUE (waitForClipList (*main));
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::AudioControls& controls() { return main->getAudioControls(); }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (AudioControlsWindow, RowsAreInstalledAndTheTicksStandInTheTempoSection)
{
    auto* transport = main->getModuleComponent (Module::transport);
    auto& play = controls().getTransportButton (MainComponent::AudioControls::playButton);
    ASSERT_NE (play.getParentComponent(), nullptr);
    EXPECT_EQ (play.getName(), "Play");
    EXPECT_EQ (controls().getTransportButton (MainComponent::AudioControls::loopButton).getName(), "Loop");
    if (transport != nullptr)
    {
        EXPECT_EQ (play.getParentComponent(), transport);
    }

    // Laid out in a row of its own, the buttons and the dial follow the row's rectangle.
    auto* row = play.getParentComponent();
    row->setBounds (0, 0, 1200, 46);
    EXPECT_EQ (play.getWidth(), 22);
    EXPECT_TRUE (controls().getOutputDial().isVisible());
    EXPECT_TRUE (controls().getPanBar().isVisible());
    EXPECT_FALSE (controls().getWidthBar().isVisible());
    row->setBounds (0, 0, 0, 0);
    EXPECT_FALSE (play.isVisible());

    // The device boxes share the wider one's width, measured in the font of their height.
    auto& playback = controls().getPlaybackBox();
    auto& io = *playback.getParentComponent();
    io.setBounds (0, 0, 0, 0);
    io.setBounds (0, 0, 700, 32);
    const int need = std::max (comboItemTextWidth (playback), comboItemTextWidth (controls().getInputBox()));
    EXPECT_GT (need, 120) << "\"System default\" in a 32 px box";
    EXPECT_EQ (playback.getWidth(), juce::jmin (347, need));
    EXPECT_EQ (controls().getInputBox().getX(), playback.getRight() + 6);

    auto& tempo = main->getTempoBox();
    auto* panel = tempo.getParentComponent();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (controls().getCountInTick().getParentComponent(), panel);
    panel->setBounds (0, 0, 900, 44);
    const auto countIn = controls().getCountInTick().getBounds();
    const auto whenRecording = controls().getMetronomeWhenRecordingTick().getBounds();
    EXPECT_GT (countIn.getWidth(), 26);
    EXPECT_GE (whenRecording.getX(), countIn.getRight() + 16);
}

TEST_F (AudioControlsWindow, TransportAndRecordAnswerInTheStatusLine)
{
    controls().play();
    EXPECT_EQ (main->getStatusText(), "No clips to preview");
    controls().stopTransport();
    EXPECT_EQ (main->getStatusText(), "Nothing to stop");
    controls().togglePause();
    EXPECT_EQ (main->getStatusText(), "Nothing is playing");

    controls().recordCommand();
    EXPECT_EQ (main->getStatusText(),
               "Play a sound on the page to capture it. Pick an input, then Record, for a microphone or other source.");
    EXPECT_TRUE (main->getClipList().editRecords().empty());
}

TEST_F (AudioControlsWindow, ResampleTakeGrowsAClipAndAnEmptyTakeLeavesNone)
{
    auto& input = controls().getInputBox();
    int resampleIndex = -1;
    for (int i = 0; i < input.getNumItems(); ++i)
        if (input.getItemText (i) == "Resample")
            resampleIndex = i;
    ASSERT_GE (resampleIndex, 0);
    input.setSelectedItemIndex (resampleIndex, juce::sendNotificationSync);
    EXPECT_EQ (main->getStatusText(), "Record will capture what Tundrel is playing.");
    EXPECT_EQ (sessionGetString ("inputDevice"), "Resample");

    using Colours = std::pair<juce::uint32, juce::uint32>;
    auto& record = controls().getTransportButton (MainComponent::AudioControls::recordButton);
    const Colours idle{0xff9197a1, 0xffffffff}, lit{0xffef0101, 0xffff5a5a};
    EXPECT_EQ (buttonColours (record), idle);

    controls().recordCommand();
    EXPECT_EQ (main->getStatusText(), "Recording the output. The metronome is left out. Press Stop to finish.");
    EXPECT_EQ (buttonColours (record), lit);
    EXPECT_EQ (iconColour (record.getDownImage()), 0xffff5a5au);
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    EXPECT_EQ (main->getClipList().editRecords()[0].name, "Resample");
    EXPECT_EQ (main->getClipList().editRecords()[0].state, ClipState::capturing);
    EXPECT_TRUE (main->getClipList().editRecords()[0].id.startsWith ("in-"));
    EXPECT_TRUE (controls().isRecording());

    controls().recordCommand();
    EXPECT_EQ (main->getStatusText(), "Already recording. Press Stop to finish.");
    input.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (main->getStatusText(), "Stop the recording before changing the source.");
    controls().togglePause();
    EXPECT_EQ (main->getStatusText(), "Recording paused.");
    EXPECT_EQ (buttonColours (record), idle);
    controls().togglePause();
    EXPECT_EQ (main->getStatusText(), "Recording.");
    EXPECT_EQ (buttonColours (record), lit);

    // No device ran, so no frame arrived: the row goes again.
    controls().stopTransport();
    EXPECT_EQ (main->getStatusText(), "Nothing was recorded");
    EXPECT_TRUE (main->getClipList().editRecords().empty());
    EXPECT_FALSE (controls().isRecording());
    EXPECT_EQ (buttonColours (record), idle);
}

TEST_F (AudioControlsWindow, TakeRowShowsTheLengthRecordedSoFar)
{
    controls().selectInput ("Resample");
    controls().recordCommand();
    ASSERT_TRUE (controls().isRecording());

    // 1.5 s arrive as the output stage would write them; the 33 ms drain moves them into the row.
    const int rate = 48000, frames = rate * 3 / 2;
    juce::AudioBuffer<float> block (2, frames);
    block.clear();
    block.setSample (0, 100, 0.5f);
    main->getInputTap().write (block.getArrayOfReadPointers(), 2, frames, -1.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    const auto& growing = main->getClipList().editRecords()[0];
    EXPECT_EQ (growing.state, ClipState::capturing);
    EXPECT_NEAR (growing.lengthSeconds, 1.5, 1e-9);
    EXPECT_EQ (formatClipLength (growing), "1.50 s") << "the row reads the frames recorded, not the buffer's room";

    controls().recordCommand(); // Record during a take changes nothing
    EXPECT_EQ (main->getStatusText(), "Already recording. Press Stop to finish.");
    EXPECT_TRUE (controls().isRecording());

    controls().stopTransport();
    ASSERT_EQ (main->getClipList().editRecords().size(), 1u);
    EXPECT_EQ (main->getClipList().editRecords()[0].state, ClipState::ready);
    EXPECT_EQ (formatClipLength (main->getClipList().editRecords()[0]), "1.50 s");
    ASSERT_NE (main->getClipList().editRecords()[0].audio, nullptr);
    EXPECT_EQ (main->getClipList().editRecords()[0].audio->getNumSamples(), frames);
}

TEST_F (AudioControlsWindow, DesktopAudioSwitchFollowsTheInputAndWaitsForTheTake)
{
    auto& input = controls().getInputBox();

    // With the page chosen, the switch makes the desktop the whole take.
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (controls().getChosenInput(), "Desktop Audio");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (input.getSelectedId(), 1000);
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (main->getStatusText(), "Desktop Audio is not added to the input.");
    EXPECT_EQ (controls().getChosenInput(), "");

    // A real input takes the desktop's sound as an addition.
    controls().selectInput ("Mic A");
    controls().setRecordDesktopAudio (true);
    EXPECT_TRUE (controls().isDesktopAudioOn());
    EXPECT_TRUE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (main->getStatusText(), "Desktop Audio will record with Mic A.");
    EXPECT_EQ (input.getText(), "Mic A + Desktop");

    // Resample leaves the desktop out.
    controls().selectInput ("Resample");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    EXPECT_EQ (main->getStatusText(), "Record will capture what Tundrel is playing.");

    // While a take runs neither the switch nor the input changes.
    controls().recordCommand();
    ASSERT_TRUE (controls().isRecording());
    controls().setRecordDesktopAudio (true);
    EXPECT_EQ (main->getStatusText(), "Stop the recording before changing Desktop Audio.");
    EXPECT_FALSE (controls().isDesktopAudioOn());
    EXPECT_FALSE (sessionGetBool ("recordDesktopAudio"));
    controls().selectInput ("Mic A");
    EXPECT_EQ (main->getStatusText(), "Stop the recording before changing the source.");
    EXPECT_EQ (controls().getChosenInput(), "Resample");
    EXPECT_EQ (input.getSelectedId(), 1002);
    controls().stopTransport();
}

TEST_F (AudioControlsWindow, TicksStoreTheirSwitchesAndSayWhatTheyDo)
{
    auto& countIn = controls().getCountInTick();
    countIn.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (controls().isCountInEnabled());
    EXPECT_TRUE (sessionGetBool ("countIn"));
    EXPECT_EQ (main->getStatusText(), "Recording starts after a bar of clicks.");

    auto& whenRecording = controls().getMetronomeWhenRecordingTick();
    whenRecording.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (sessionGetBool ("metronomeWhenRecording"));
    EXPECT_EQ (main->getStatusText(), "The metronome clicks only while recording.");
    whenRecording.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (main->getStatusText(), "The metronome follows its switch.");

    main->setMetronomeOn (true);
    EXPECT_TRUE (main->getOutputStage().getMetronome().isOn());
    main->setTempo (90.0, true);
    EXPECT_DOUBLE_EQ (main->getOutputStage().getTempo(), 90.0);
    main->setMetronomeOn (false);
    EXPECT_FALSE (main->getOutputStage().getMetronome().isOn());
}

TEST_F (AudioControlsWindow, TempoSectionDrivesTheOutputStageMetronome)
{
    auto& knob = main->getMetronomeKnob();
    ASSERT_TRUE (knob.onLevel != nullptr);
    knob.onLevel (0.125f);
    EXPECT_EQ (main->getStatusText(), "Metronome level 12%.");
    EXPECT_FLOAT_EQ (main->getOutputStage().getMetronome().getLevel(), 0.125f);

    main->applyTimeSignature(); // the fields still hold 4 / 4
    EXPECT_EQ (main->getOutputStage().getMetronome().getBeatsPerBar(), 4);

    // The tempo field keeps at most three digits, one point and one decimal.
    auto& field = main->getTempoBox();
    field.setText ("1234.56", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the change message is posted
    EXPECT_EQ (field.getText(), "123.5");
    main->commitTempoText();
    EXPECT_DOUBLE_EQ (main->getOutputStage().getTempo(), 123.5);
}

TEST_F (AudioControlsWindow, DialsPublishGainsAndMuteClicksRestore)
{
    auto& output = controls().getOutputDial();
    controls().setMasterVolume (1.5, false);
    ASSERT_TRUE (output.onMuteClick != nullptr);
    output.onMuteClick();
    EXPECT_DOUBLE_EQ (controls().getMasterVolume(), 0.0);
    EXPECT_FLOAT_EQ (main->getOutputStage().getEngineGain(), 0.0f);
    output.onMuteClick();
    EXPECT_DOUBLE_EQ (controls().getMasterVolume(), 1.5) << "the volume before the mute, not 1.0";
    EXPECT_FLOAT_EQ (main->getOutputStage().getEngineGain(), 1.5f);

    auto& in = controls().getInDial();
    in.setValue (0.0005, true);
    EXPECT_TRUE (in.isMutedLook());
    EXPECT_FALSE (controls().getSourceVolumes().input.muted);
    EXPECT_EQ (main->getInputTap().inputGain.load(), 0.0f);
    in.onMuteClick();
    EXPECT_FALSE (in.isMutedLook());
    EXPECT_GT (in.getValue(), 0.0005);
    EXPECT_NEAR (main->getInputTap().inputGain.load(), (float)in.getValue(), 1e-6f);
    EXPECT_NEAR (sessionGetLevel ("inputVolume", -1.0), in.getValue(), 0.001) << "stored with no button down";

    auto& out = controls().getOutDial();
    out.setValue (0.5, true);
    EXPECT_NEAR (controls().getPreviewGain(), 0.5f, 1e-6f);
    out.onMuteClick();
    EXPECT_EQ (controls().getPreviewGain(), 0.0f);
    EXPECT_TRUE (sessionGetBool ("previewMuted"));
    out.onMuteClick();
    EXPECT_NEAR (controls().getPreviewGain(), 0.5f, 1e-6f);
}

namespace
{
// The program's own window on a private sound server's default device.
class AudioControlsProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTempFolders (root);
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        main = MainComponent::createWithAudioDevice();
        ASSERT_TRUE (waitForClipList (*main));
        ASSERT_NE (main->getDeviceManager().getCurrentAudioDevice(), nullptr) << main->getStatusText();
    }

    void TearDown() override
    {
        main.reset();
        daemon.stop();
        gui.reset();
        setFolderBases (platform::systemFolderBases());
    }

    rig::TempFolder root;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    rig::PulseDaemon daemon;
    std::unique_ptr<MainComponent> main;
};
} // namespace

// The program's own window: its metronome switch plays clicks at the set tempo into the null sink.
// The beat is checked on the frames the metronome rendered and on those the device callback
// handed the device, both on the program's own clock.
TEST_F (AudioControlsProgram, MetronomePlaysAtTheTempoIntoTheNullSink)
{
    {
        auto* device = main->getDeviceManager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr) << main->getStatusText();
        const double rate = device->getCurrentSampleRate();

        rig::LiveOutput live;
        live.attach (main->getEngine().getDeviceOutput());
        rig::RenderedClicks rendered;
        main->setTempo (150.0, true); // a beat every 0.4 s
        rendered.arm();
        main->setMetronomeOn (true);
        EXPECT_EQ (main->getStatusText(), "Metronome at 150.");
        const bool pulled = live.waitForFrames (live.tap().getFramesTapped() + (int)(rate * 2.6));
        main->setMetronomeOn (false);
        rendered.stop();
        EXPECT_DOUBLE_EQ (main->getOutputStage().getSampleRate(), rate) << "the stage renders at the device's rate";
        main->getEngine().removeAudioOutput();
        live.detach();
        main.reset();
        ASSERT_TRUE (live.neverWaited());
        if (!pulled)
            GTEST_SKIP() << "the device was too late to judge: " << live.describe();

        // The metronome's clock: every rendered gap is the beat, to the frame.
        const auto programStarts = rendered.clickStarts (0.02f, (int)rate / 5);
        ASSERT_GE (programStarts.size(), 5u) << rendered.getFramesRendered() << " frames rendered";
        for (auto gap : rig::clickGaps (programStarts, rate))
            EXPECT_NEAR (gap, 0.4, 1.5 / rate);

        // What the device got: the clicks the metronome rendered, each in full.
        const auto clicks = rendered.getRendered();
        const auto match = rig::matchRendered (clicks, 0, clicks.getNumSamples() - (int)rate / 5, live.rendered(),
                                               live.framesCollected());
        EXPECT_GT (match.correlation, 0.999) << match.describe();
        EXPECT_GT (match.worstWindow, 0.999) << match.describe();
    }
}

TEST_F (AudioControlsWindow, CountInWaitsOneBarThenRunsTheRecordAction)
{
    int runs = 0;
    controls().toggleCountIn (1, [&] { ++runs; }); // 4-count off: at once
    EXPECT_EQ (runs, 1);
    EXPECT_FALSE (controls().isCountInWaiting());

    auto& tick = controls().getCountInTick();
    tick.setToggleState (true, juce::dontSendNotification);
    tick.onClick();
    controls().toggleCountIn (2, [&] { ++runs; });
    EXPECT_EQ (main->getStatusText(), "Count-in: one bar, then recording starts.");
    controls().toggleCountIn (2, [&] { ++runs; }); // the same request again cancels
    EXPECT_EQ (main->getStatusText(), "Count-in stopped.");
    EXPECT_FALSE (controls().isCountInWaiting());

    // Drive the metronome as the device would: 4/4 at 120 BPM counts in over 96000 samples.
    auto& stage = main->getOutputStage();
    stage.prepareToPlay (480, 48000.0);
    main->setMetronomeOn (false);
    BeatClock::runningMask().store (0);
    controls().toggleCountIn (3, [&] { ++runs; });
    juce::AudioBuffer<float> block (2, 480);
    juce::StringArray shown;
    int ranAt = -1;
    for (int done = 0; done < 48000 * 3; done += 480)
    {
        juce::AudioSourceChannelInfo info (&block, 0, 480);
        stage.getNextAudioBlock (info);
        controls().pollCountIn();
        if (shown.isEmpty() || shown[shown.size() - 1] != main->getStatusText())
            shown.add (main->getStatusText());
        if (runs == 2 && ranAt < 0)
            ranAt = done + 480;
    }
    EXPECT_EQ (runs, 2);
    EXPECT_NEAR (ranAt, 96000, 2 * 480) << shown.joinIntoString (" | ");
    EXPECT_TRUE (shown.contains ("Count-in: 1...")) << shown.joinIntoString (" | ");
    EXPECT_TRUE (shown.indexOf ("Count-in: 3...") < shown.indexOf ("Count-in: 1...")) << shown.joinIntoString (" | ");
    EXPECT_FALSE (controls().isCountInWaiting());
}

// A microphone take that holds no sound says why: the In level, which starts off, or the input.
TEST_F (AudioControlsProgram, ASilentMicrophoneTakeSaysWhy)
{
    {
        auto& controls = main->getAudioControls();
        auto* type = main->getDeviceManager().getCurrentDeviceTypeObject();
        const auto inputs = type->getDeviceNames (true);
        ASSERT_FALSE (inputs.isEmpty());
        const auto input = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
        controls.selectInput (input);

        // The null sink's monitor is silent: only the reason differs.
        for (const bool inUp : {false, true})
        {
            if (inUp)
                controls.getInDial().setValue (0.8, true);
            controls.recordCommand();
            EXPECT_EQ (main->getStatusText(), "Opening " + input + ". Recording starts as soon as it is open.");
            ASSERT_TRUE (rig::runMessagesUntil ([&] { return controls.getTakes().isRunning(); }, 15000))
                << main->getStatusText();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
            controls.stopTransport();
            const auto& clips = main->getClipList().getRecords();
            ASSERT_FALSE (clips.empty());
            const auto name = clips.front().name;
            EXPECT_EQ (main->getStatusText(),
                       "Ready: " + name + ". " +
                           (inUp ? "It is silent: no sound came from " + input + "."
                                 : juce::String ("It is silent because the In level is off. Drag the In bar up, "
                                                 "then record again.")));
        }
    }
}

// Record with nothing listening to the input: the window answers at once that the input opens,
// is never held while the device opens, and the take's row comes once the input runs.
TEST_F (AudioControlsProgram, RecordAnswersAtOnceWhileTheInputOpens)
{
    auto& controls = main->getAudioControls();
    const auto inputs = main->getEngine().getDeviceSetup().getInputDeviceNames();
    ASSERT_FALSE (inputs.isEmpty());
    const auto* type = main->getDeviceManager().getCurrentDeviceTypeObject();
    const auto input = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    controls.selectInput (input);
    const auto rowsBefore = main->getClipList().size();

    rig::SleeperLateness sleeper;
    rig::LatenessProbe probe (5);
    rig::runMessagesUntil ({}, 200);
    controls.recordCommand();
    EXPECT_EQ (main->getStatusText(), "Opening " + input + ". Recording starts as soon as it is open.");
    EXPECT_TRUE (controls.isRecording()) << "the source and the setup wait for the opening input";
    controls.recordCommand();
    EXPECT_EQ (main->getStatusText(), "Already recording. Press Stop to finish.");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return controls.getTakes().isRunning(); }, 15000))
        << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Recording " + input + ". Press Stop to finish.");
    EXPECT_EQ (main->getClipList().size(), rowsBefore + 1);
    EXPECT_EQ (main->getClipList().getCurrentRow(), 0);
    rig::runMessagesUntil ({}, 300);
    probe.stop();
    sleeper.measuring = false;
    controls.stopTransport();
    EXPECT_FALSE (controls.isRecording());

    if (probe.worstGapMs() > 50.0 && sleeper.worstMs() > 15.0)
        GTEST_SKIP() << "the machine was too busy to judge: the message thread was " << probe.worstGapMs()
                     << " ms late while a plain thread was " << sleeper.worstMs() << " ms late";
    EXPECT_LE (probe.worstGapMs(), 50.0) << "Record held the window while the input opened";
}
