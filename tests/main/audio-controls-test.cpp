#include "app/test-folders.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "main/window-mcp-engine.h"
#include "window/audio/audio-controls-layout.h"
#include "window/master/mixer-panel.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "audio/recording-takes.h"
#include "clips/clip-table-text.h"
#include "engine/preview-controls.h"
#include "rig/click-timing.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/offline-session.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>
#include <utility>

namespace
{
void useTempFolders (const rig::TempFolder& root)
{
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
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
        offline = std::make_unique<rig::OfflineSession> (getSessionFile());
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
    std::unique_ptr<rig::OfflineSession> offline;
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
            EXPECT_EQ (main->getStatusText(), "Recording " + input + ". Press Stop to finish.");
            ASSERT_TRUE (controls.getTakes().isRunning()) << "the chosen input's stream runs already";
            juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
            controls.stopTransport();
            // The take ends once the sound server has handed over what was captured before Stop.
            ASSERT_TRUE (rig::runMessagesUntil ([&] { return !controls.isRecording(); }, 5000));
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

// A Desktop Audio take with the Desktop level off (as at the first start) says why it is silent,
// by the same rule as a microphone take.
TEST_F (AudioControlsProgram, ASilentDesktopTakeSaysTheDesktopLevelKeptItOut)
{
    auto& controls = main->getAudioControls();
    controls.selectInput (TakeSources::desktop);
    main->getMasterControls().setMixerLevel (MixerPanel::desktop, 0.0, true);
    controls.recordCommand();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return controls.getTakes().isRunning(); }, 20000))
        << main->getStatusText();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    controls.stopTransport();
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return !controls.isRecording(); }, 5000));
    const auto& clips = main->getClipList().getRecords();
    ASSERT_FALSE (clips.empty());
    EXPECT_EQ (main->getStatusText(), "Ready: " + clips.front().name +
                                          ". It is silent because the Desktop level is off. Drag the Desktop fader "
                                          "in the Mixer up, then record again.");
}

// The chosen input's record stream opens when it is chosen, beside the window: Record then
// starts the take at once, the take's row comes with it, and the window is never held.
TEST_F (AudioControlsProgram, RecordStartsAtOnceFromTheChosenInput)
{
    auto& controls = main->getAudioControls();
    const auto inputs = main->getEngine().getDeviceSetup().getInputDeviceNames();
    ASSERT_FALSE (inputs.isEmpty());
    const auto* type = main->getDeviceManager().getCurrentDeviceTypeObject();
    const auto input = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
    const auto rowsBefore = main->getClipList().size();

    rig::SleeperLateness sleeper;
    rig::LatenessProbe probe (5);
    controls.selectInput (input);
    EXPECT_TRUE (main->getEngine().getInputStream().isOpen()) << "choosing the input opens its stream";
    rig::runMessagesUntil ({}, 200);
    controls.recordCommand();
    EXPECT_EQ (main->getStatusText(), "Recording " + input + ". Press Stop to finish.");
    EXPECT_TRUE (controls.getTakes().isRunning());
    controls.recordCommand();
    EXPECT_EQ (main->getStatusText(), "Already recording. Press Stop to finish.");
    EXPECT_EQ (main->getClipList().size(), rowsBefore + 1);
    EXPECT_EQ (main->getClipList().getCurrentRow(), 0);
    rig::runMessagesUntil ({}, 300);
    controls.stopTransport();
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return !controls.isRecording(); }, 5000));
    EXPECT_TRUE (main->getEngine().getInputStream().isOpen()) << "the stream stays while the input is chosen";
    probe.stop();
    sleeper.measuring = false;
    RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, sleeper, 50.0), "the window while the input opened and recorded");
}

// The sound server goes away and comes back: the status line says each in one sentence, the
// window goes on meanwhile, and the program's stream is on the server again.
TEST_F (AudioControlsProgram, TheServerGoingAwayIsSaidAndThePlayingComesBackWithIt)
{
    ASSERT_EQ (main->getDeviceManager().getCurrentAudioDeviceType(), "PulseAudio");
    const auto ownStream = [&] {
        return daemon.pactl ({"list", "sink-inputs"}).output.contains ("application.name = \"Tundrel\"");
    };
    ASSERT_TRUE (rig::runMessagesUntil (ownStream, 3000));

    // The window is judged while the program meets each change, not while the test stops and
    // starts the daemon on the same thread.
    const auto onTime = [&] (const juce::String& sentence, int timeoutMs, const char* what)
    {
        rig::SleeperLateness sleeper;
        rig::LatenessProbe probe (5);
        EXPECT_TRUE (rig::runMessagesUntil ([&] { return main->getStatusText() == sentence; }, timeoutMs))
            << main->getStatusText();
        probe.stop();
        sleeper.measuring = false;
        RIG_EXPECT_ON_TIME (rig::judgeWindow (probe, sleeper, 50.0), what);
    };
    // What an AI client's get_state reads as "Playing": a looping clip, heard only while the
    // server is there.
    ClipRecord tone;
    tone.id = "served";
    tone.name = "Served";
    tone.state = ClipState::ready;
    tone.sampleRate = 48000.0;
    tone.channels = 2;
    tone.loop = true;
    tone.audio = makeSharedBuffer (2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
            tone.audio->setSample (c, i, 0.2f * (float)std::sin (i * 0.0576));
    tone.lengthSeconds = 1.0;
    main->getClipList().editRecords().push_back (tone);
    main->getClipList().changed (false);
    ASSERT_TRUE (main->getPreviewControls().startPreview ("served", 0.0));
    WindowMcpEngine mcp (*main);
    const auto playingLine = [&] { return juce::String ("Playing: ") + (mcp.isPreviewPlaying() ? "yes" : "no"); };
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return playingLine() == "Playing: yes"; }, 5000));

    daemon.stop();
    onTime ("The sound server went away; Tundrel keeps running and plays again once it is back.", 3000,
            "the window as the server went away");
    EXPECT_NE (main->getDeviceManager().getCurrentAudioDevice(), nullptr) << "the device stays open";
    EXPECT_EQ (playingLine(), "Playing: no") << "nothing is heard while the server is gone";
    ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
    onTime ("The sound server is back, and Tundrel plays through it again.", 5000, "the window as it came back");
    EXPECT_TRUE (rig::runMessagesUntil (ownStream, 3000)) << "the stream is on the server again";
    EXPECT_EQ (playingLine(), "Playing: yes");
    main->getPreviewControls().stopPreview();
}

// The transport's Loop switches the loop of the clip the strip shows, on and off again, and the
// clip list keeps what it was left at; the button is lit exactly while the shown clip loops.
TEST_F (AudioControlsWindow, LoopSwitchesTheShownClipOnAndOff)
{
    auto& loop = controls().getTransportButton (MainComponent::AudioControls::loopButton);
    controls().toggleLoop();
    EXPECT_EQ (main->getStatusText(), "Pick a clip to loop it.");
    EXPECT_FALSE (loop.getToggleState());

    for (const char* id : {"c-a", "c-b"})
    {
        ClipRecord clip;
        clip.id = id;
        clip.name = id;
        clip.audio = makeSharedBuffer (2, 24000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 24000; ++i)
                clip.audio->setSample (c, i, 0.3f * (float)std::sin (0.05 * i));
        clip.sampleRate = 48000.0;
        clip.channels = 2;
        clip.lengthSeconds = 0.5;
        clip.cropEnd = 24000;
        clip.state = ClipState::ready;
        main->getClipList().editRecords().push_back (clip);
    }
    main->getClipList().changed (false);
    auto& table = main->getClipControls().getTable();
    const auto shown = [this] { return *main->getClipList().find (main->getClipList().getCurrentId()); };
    auto& preview = main->getPreviewControls();

    for (const bool playFirst : {false, true})
    {
        table.selectRow (playFirst ? 1 : 0);
        if (playFirst)
            controls().play();
        loop.onClick();
        EXPECT_TRUE (shown().loop) << playFirst;
        EXPECT_TRUE (loop.getToggleState()) << playFirst;
        EXPECT_EQ (main->getStatusText(), "Looping the cropped section.");
        loop.onClick();
        EXPECT_FALSE (shown().loop) << playFirst;
        EXPECT_FALSE (loop.getToggleState()) << playFirst;
        EXPECT_EQ (main->getStatusText(), "The cropped section plays once.");
        EXPECT_FALSE (preview.getPlayer().isLooping()) << playFirst;

        // Play after the loop went off plays the clip once.
        controls().play();
        EXPECT_EQ (main->getStatusText(), "Playing: " + shown().name);
        EXPECT_FALSE (preview.getPlayer().isLooping()) << playFirst;
        controls().stopTransport();
    }

    // The button follows the shown clip: lit on a looping clip, dark on the other.
    table.selectRow (0);
    loop.onClick();
    table.selectRow (1);
    EXPECT_FALSE (loop.getToggleState());
    table.selectRow (0);
    EXPECT_TRUE (loop.getToggleState());

    ASSERT_TRUE (main->getClipControls().saveClipListNow());
    const auto stored = juce::JSON::parse (getLibraryFolder().getChildFile ("clip-list.json"));
    std::map<juce::String, bool> loops;
    for (const auto& clip : *stored["clips"].getArray())
        loops[clip["id"].toString()] = (bool)clip["loop"];
    EXPECT_TRUE (loops["c-a"]);
    EXPECT_FALSE (loops["c-b"]);
}
