#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "window/master/beat-panel.h"
#include "window/master/looper-strip.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct LooperStripTest : ::testing::Test
{
    // Before JUCE looks the window manager's atoms up: a bare X server has none, and a window put
    // on it would then be set up with atom 0, which the server answers with a fatal error.
    struct WindowManagerAtoms
    {
        WindowManagerAtoms() { platform::internWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    LooperEngine engine;
    LooperStrip strip{engine};
    juce::AudioBuffer<float> played{2, 512}, out{2, 512};

    void SetUp() override { strip.setSize (520, 100); }

    // Records one layer of a 256-sample loop at once.
    void recordLayer()
    {
        engine.setWaitForSound (false);
        ASSERT_TRUE (engine.armLayer (256));
        played.clear();
        for (int b = 0; b < 4 && engine.getState() != LooperEngine::playingState; ++b)
            engine.getPlayer().process (played, nullptr, 0, out, 256);
    }

    juce::MouseEvent click (juce::Point<int> at)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, at.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip,
                                 juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false);
    }
};
} // namespace

TEST (LooperStripText, StatusFollowsStateLayersAndBars)
{
    struct Case
    {
        int state, layers;
        bool wait;
        int bars;
        const char* text;
    } cases[] = {
        {LooperEngine::waiting, 3, true, 4, "Layer 4 starts at the top of the loop..."},
        {LooperEngine::waiting, 0, true, 4, "Waiting for the first sound..."},
        {LooperEngine::waiting, 0, false, 4, "Starting..."},
        {LooperEngine::recordingState, 0, true, 4, "Recording layer 1."},
        {LooperEngine::empty, 0, true, 8, "Press Rec and play. 8 bars."},
        {LooperEngine::playingState, 1, true, 4, "1 layer, playing."},
        {LooperEngine::stopped, 2, true, 4, "2 layers, stopped."},
    };
    for (const auto& c : cases)
        EXPECT_EQ (LooperStrip::statusText (c.state, c.layers, c.wait, c.bars), c.text) << c.text;
}

TEST_F (LooperStripTest, ControlsFollowTheEngineAndReportTheirClicks)
{
    strip.setBars (16);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (strip.getBarButton (i).getToggleState(), i == 2);

    strip.refresh();
    EXPECT_FALSE (strip.getPlayButton().isEnabled());
    EXPECT_FALSE (strip.getClearButton().isEnabled());
    EXPECT_EQ (strip.getStatusLabel().getText(), "Press Rec and play. 16 bars.");

    // Clear is on while the first layer waits; Rec is lit; the end of the wait is reported once.
    int ended = 0;
    strip.onRecordingEnded = [&] { ++ended; };
    engine.setWaitForSound (true);
    ASSERT_TRUE (engine.armLayer (256));
    strip.refresh();
    EXPECT_TRUE (strip.getClearButton().isEnabled());
    EXPECT_TRUE (strip.getRecordButton().getToggleState());
    EXPECT_EQ (strip.getStatusLabel().getText(), "Waiting for the first sound...");
    engine.stopRecording();
    strip.refresh();
    strip.refresh();
    EXPECT_EQ (ended, 1);

    recordLayer();
    strip.refresh();
    EXPECT_TRUE (strip.getPlayButton().isEnabled());
    EXPECT_EQ (strip.getPlayButton().getButtonText(), "Stop");
    EXPECT_EQ (strip.getStatusLabel().getText(), "1 layer, playing.");

    // An extra layer waiting over the playing loop keeps "Stop".
    engine.getPlayer().process (played, nullptr, 0, out, 10); // off the top of the loop
    ASSERT_TRUE (engine.armLayer (256));
    strip.refresh();
    EXPECT_EQ (strip.getPlayButton().getButtonText(), "Stop");
    EXPECT_EQ (strip.getStatusLabel().getText(), "Layer 2 starts at the top of the loop...");

    // A click on a kept layer's cell reports it; a click past the layers does nothing.
    std::vector<int> clicked;
    strip.onLayerClick = [&] (int layer) { clicked.push_back (layer); };
    const auto area = strip.getLayerArea();
    ASSERT_FALSE (area.isEmpty());
    const int cell = area.getWidth() / 8;
    strip.mouseUp (click ({area.getX() + cell / 2, area.getCentreY()}));
    strip.mouseUp (click ({area.getX() + cell * 5 + cell / 2, area.getCentreY()}));
    strip.mouseUp (click ({area.getX() + cell / 2, area.getY() - 10}));
    EXPECT_EQ (clicked, std::vector<int> ({0}));

    // The source choice reports only the user's changes.
    std::vector<int> sources;
    strip.onSource = [&] (int s) { sources.push_back (s); };
    strip.showSource (7);
    EXPECT_EQ (strip.getSourceBox().getSelectedId(), 3);
    strip.getSourceBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (sources, std::vector<int> ({1}));
}

// The strip polls only while something it shows can change: while the loop waits, records or
// plays (and then only while shown), and, shown or not, while a take waits or records, so that a
// take that ends with the strip hidden is still told.
TEST_F (LooperStripTest, PollsOnlyWhileSomethingItShowsCanChange)
{
    strip.refresh();
    EXPECT_FALSE (strip.isPolling()) << "an empty looper moves nothing";
    EXPECT_FALSE (strip.isWatchingTake());

    recordLayer();
    strip.refresh();
    EXPECT_TRUE (strip.isPolling()) << "the loop position moves";
    EXPECT_FALSE (strip.isWatchingTake());
    ASSERT_FALSE (engine.playOrStop());
    strip.refresh();
    EXPECT_FALSE (strip.isPolling()) << "stopped layers move nothing";

    // Hidden, with a layer waiting: the end of the wait is still told, and then nothing polls.
    ASSERT_FALSE (strip.isShowing());
    int ended = 0;
    strip.onRecordingEnded = [&] { ++ended; };
    ASSERT_TRUE (engine.armLayer (256));
    strip.refresh();
    EXPECT_TRUE (strip.isWatchingTake());
    engine.stopRecording();
    for (int waited = 0; ended == 0 && waited < 3000; waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (ended, 1);
    EXPECT_FALSE (strip.isWatchingTake());
    EXPECT_EQ (engine.getState(), (int)LooperEngine::playingState) << "the layer played while the take waited";
    EXPECT_TRUE (strip.isPolling()) << "started, and called only once the strip shows";
}

// On screen, a strip whose engine does nothing asks for no paint; a new layer and the moving loop
// position are drawn.
TEST_F (LooperStripTest, AStripAtRestPaintsNothingNew)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    struct CountingStrip : LooperStrip
    {
        using LooperStrip::LooperStrip;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            LooperStrip::paint (g);
        }
        int paints = 0;
    };
    auto pumpUntil = [] (const std::function<bool()>& done)
    {
        for (int waited = 0; !done() && waited < 5000; waited += 20)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return done();
    };
    CountingStrip shown{engine};
    shown.setSize (520, 100);
    shown.addToDesktop (0);
    shown.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return shown.paints > 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // the window settles
    const int settled = shown.paints;
    for (int i = 0; i < 10; ++i)
    {
        shown.refresh();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    EXPECT_EQ (shown.paints, settled) << "nothing changed, nothing is painted";

    recordLayer();
    shown.refresh();
    EXPECT_TRUE (pumpUntil ([&] { return shown.paints > settled; })) << "a new layer is drawn";
    const int withLayer = shown.paints;
    engine.getPlayer().process (played, nullptr, 0, out, 128); // half the loop on
    shown.refresh();
    EXPECT_TRUE (pumpUntil ([&] { return shown.paints > withLayer; })) << "the loop position moved";
    shown.removeFromDesktop();
}

TEST (BeatPanelText, TimeTextAndDropNames)
{
    EXPECT_EQ (BeatPanel::timeText (187.9, 240.0), "3:07 / 4:00");
    EXPECT_EQ (BeatPanel::timeText (-3.0, std::nan ("")), "0:00 / 0:00");
    EXPECT_EQ (BeatPanel::timeText (3661.0, 5.5), "61:01 / 0:05");

    for (const char* yes : {"a.WAV", "/x/y.aif", "b.opus", "c.Mp3"})
        EXPECT_TRUE (BeatPanel::isBeatDropName (yes)) << yes;
    for (const char* no : {"a.txt", "/x.wav/y", "wav", "c.mp4"})
        EXPECT_FALSE (BeatPanel::isBeatDropName (no)) << no;
}

TEST (BeatPanelDrop, AFolderGivesItsFirstAudioFileInNaturalOrder)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    const auto folder = root / "beats";
    folder.createDirectory();
    for (const char* name : {"beat10.wav", "beat2.wav", "notes.txt"})
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    const auto empty = root / "empty";
    empty.createDirectory();
    empty.getChildFile ("read.me").replaceWithText ("x");

    EXPECT_EQ (BeatPanel::firstAudioFile ({folder.getFullPathName()}),
               folder.getChildFile ("beat2.wav").getFullPathName());
    EXPECT_EQ (BeatPanel::firstAudioFile ({empty.getFullPathName(), "/tmp/z.flac"}), "/tmp/z.flac")
        << "an entry that gives nothing passes the turn to the next";
    EXPECT_EQ (BeatPanel::firstAudioFile ({empty.getFullPathName()}), "");

    BeatPanel panel;
    EXPECT_TRUE (panel.isInterestedInFileDrag ({empty.getFullPathName()}));
    EXPECT_FALSE (panel.isInterestedInFileDrag ({"/tmp/a.txt"}));
    juce::String dropped = "unset";
    panel.onFileDropped = [&] (const juce::String& path) { dropped = path; };
    panel.filesDropped ({empty.getFullPathName()}, 0, 0);
    EXPECT_EQ (dropped, "");
}

TEST (BeatPanelLayout, TheStripSitsAlongTheBottomAndTheBoxFollowsTheBeat)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    LooperEngine engine;
    LooperStrip strip{engine};
    BeatPanel panel;
    panel.setLayerStrip (&strip);
    panel.setSize (600, 150);
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 50, 600, 100));
    EXPECT_EQ (panel.getDropBox(), juce::Rectangle<int> (8 + 44 + 8 + 58 + 6 + 52 + 8, 6, 360, 26));

    EXPECT_FALSE (panel.getPlayButton().isEnabled());
    EXPECT_FALSE (panel.getTimeLabel().isVisible());
    EXPECT_EQ (panel.getHintLabel().getText(), "Drop a beat or a clip to loop");
    panel.setBeatLoaded ("Groove", true);
    EXPECT_TRUE (panel.getPlayButton().isEnabled());
    EXPECT_TRUE (panel.getTimeLabel().isVisible());
    EXPECT_EQ (panel.getTimeLabel().getWidth(), 113); // a third of the box's inside
    panel.setPlaying (true);
    EXPECT_EQ (panel.getPlayButton().getButtonText(), "Pause");

    bool loopReported = false;
    panel.onLoop = [&] (bool) { loopReported = true; };
    panel.showLoop (false);
    EXPECT_FALSE (panel.getLoopButton().getToggleState());
    EXPECT_FALSE (loopReported);
    panel.setLayerStrip (nullptr);
}
