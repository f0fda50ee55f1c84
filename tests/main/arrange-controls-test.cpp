/*
 * Drives the arrangement panel of a real main window and checks it through the status line, the
 * model, the stored session text and exported WAV files. Tests make sine clips in the clip list,
 * put them on tracks as regions through the arrangement engine, then press the panel's handlers or
 * call its commands directly. Saves and exports finish in the background, so a test flushes the
 * save or runs messages before it reads a result. Tracks count from 0 in calls and from 1 in
 * sentences and file names.
 */
#include "main/main-component-controls.h"

#include "app/settings-store.h"
#include "main-window-test.h"
#include "rig/message-loop.h"
#include "ui/module-table.h"
#include "window/audio/audio-controls.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class ArrangeControlsTest : public MainWindowTest
{
protected:
    MainComponent::ArrangeControls& arrange() { return main->getArrangeControls(); }
    // Read-only on purpose: tests look at the model here and change it through the engine or the
    // panel, so the code under test does every edit.
    const ArrangeModel& model() { return arrange().getModel(); }
    ArrangementEngine& arrangement() { return arrange().getEngine(); }

    // Returns the id that regions refer to. Each channel gets its own sine step (0.01 and 0.015
    // radians a frame), so left and right differ. One second gives 48000 frames.
    juce::String addClip (const juce::String& name, double seconds, int channels = 2)
    {
        const int frames = (int)std::lround (seconds * 48000.0);
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, 0.3f * (float)std::sin (i * (0.01 + 0.005 * c)));
        return main->bounceToClipList (name, std::move (audio), 48000.0, false);
    }

    void place (const juce::String& clip, int track, double beat)
    {
        // A fatal assertion in a helper leaves only the helper: the test is marked failed but
        // carries on without the region.
        ASSERT_TRUE (arrangement().addRegion ({newArrangeRegionId(), clip, "x", track, beat}));
    }

    // Exports on the disk pool: the sentences are back once none runs.
    void exportTo (int target, const juce::File& folder)
    {
        // The target is a track index, or -1 for the whole mix, or -2 for one file per track that
        // has regions.
        arrange().exportArrangementTo (target, folder);
        ASSERT_TRUE (rig::runMessagesUntil ([this] { return arrange().getExportsRunning() == 0; }, 20000));
    }

    // soxi's answer for one of its switches ("-r", "-b", "-c", "-D").
    static juce::String soxi (const juce::String& option, const juce::File& file)
    {
        juce::ChildProcess p;
        // If soxi can't be started the answer is empty, so a text comparison fails and a length
        // reads as 0.
        if (!p.start (juce::StringArray{"soxi", option, file.getFullPathName()}))
            return {};
        const auto out = p.readAllProcessOutput().trim();
        p.waitForProcessToFinish (10000);
        return out;
    }
};
} // namespace

TEST_F (ArrangeControlsTest, TheViewSitsInItsPlaceAndShowsFromTheMenuCommand)
{
    ASSERT_NE (arrange().getView().getParentComponent(), nullptr);
    EXPECT_FALSE (arrange().isViewShown());
    arrange().toggleView();
    EXPECT_TRUE (arrange().isViewShown());
    EXPECT_TRUE (main->isModuleOpen (Module::arrange));
    EXPECT_TRUE (arrange().getView().getParentComponent()->isVisible());
}

TEST_F (ArrangeControlsTest, ExportsTheMixAndTracksAsFilesThatSoxReads)
{
    // At 120 BPM a beat lasts 0.5 s, which the lengths below rely on: the mono clip at beat 4
    // sounds from 2 s to 3 s, so the ten-second clip alone sets the mix's length.
    main->setTempo (120.0, true);
    const auto ten = addClip ("Ten", 10.0);
    const auto mono = addClip ("Mono", 1.0, 1);
    place (ten, 0, 0.0);
    place (mono, 2, 4.0);
    arrangement().toggleTrackMono (2);
    const auto folder = root.get().getChildFile ("exports");
    ASSERT_TRUE (folder.createDirectory());

    exportTo (-1, folder);
    const auto mix = folder.getChildFile ("Arrange.wav");
    ASSERT_TRUE (mix.existsAsFile()) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Exported the arrangement.");
    EXPECT_EQ (soxi ("-r", mix), "48000");
    EXPECT_EQ (soxi ("-b", mix), "24");
    EXPECT_EQ (soxi ("-c", mix), "2");
    EXPECT_NEAR (soxi ("-D", mix).getDoubleValue(), 10.0, 1e-6);

    exportTo (2, folder);
    EXPECT_EQ (main->getStatusText(), "Exported track 3.");
    EXPECT_EQ (soxi ("-c", folder.getChildFile ("Track 3.wav")), "1");

    // A folder of its own, because the first one already holds a "Track 3.wav" that would spoil
    // the file count.
    const auto every = root.get().getChildFile ("every");
    ASSERT_TRUE (every.createDirectory());
    // Takes away the ten-second clip on the first track, leaving regions on the third track alone;
    // the export of every track then writes a single file.
    arrangement().removeRegion (model().arrangeRegions[0].id);
    exportTo (-2, every);
    EXPECT_EQ (main->getStatusText(), "Exported 1 tracks.");
    EXPECT_EQ (every.findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_TRUE (every.getChildFile ("Track 3.wav").existsAsFile());

    // Looped: only the range, and the message says so.
    arrangement().setLoopRange (4.0, 6.0, true);
    exportTo (-1, folder);
    EXPECT_EQ (main->getStatusText(), "Exported the looped arrangement.");
    // Beats 4 to 6 are two beats of 0.5 s, so 1 s. The file is the one that measured 10 s before,
    // which shows that a repeated export replaces it.
    EXPECT_NEAR (soxi ("-D", mix).getDoubleValue(), 1.0, 1e-6);

    // Nothing to export: a sentence, no chooser.
    while (!model().arrangeRegions.empty())
        arrangement().removeRegion (model().arrangeRegions[0].id);
    arrange().exportArrangement (-1);
    EXPECT_EQ (main->getStatusText(), "The arrangement is empty.");
    arrange().exportArrangement (4);
    EXPECT_EQ (main->getStatusText(), "That track is empty.");
    EXPECT_FALSE (arrange().handleExportCommand (47));
}

TEST_F (ArrangeControlsTest, DropsToolsAndSwitchesAreStoredAtOnce)
{
    const auto clip = addClip ("Loop", 2.0);
    auto& view = arrange().getView();
    arrange().toggleView();
    // A fixed size, since the drop point below is worked out from the height of 340.
    view.setSize (900, 340);

    // Drop at beat 8.2 of the third lane: the region starts on beat 8.
    const float laneHeight = (340.0f - 32.0f - 8.0f - 14.0f) / 8.0f;
    // A lane is (340 - 54) / 8 = 35.75 high, so y = 50 + 2.5 * 35.75 = 139.375, cut to 139: the
    // middle of lane index 2.
    const int y = (int)(32.0f + 4.0f + 14.0f + 2.5f * laneHeight);
    view.dropClip (clip, {(int)view.xOfBeat (8.2), y});
    ASSERT_EQ (model().arrangeRegions.size(), 1u);
    EXPECT_EQ (model().arrangeRegions[0].track, 2);
    EXPECT_EQ (model().arrangeRegions[0].beat, 8.0);
    EXPECT_EQ (main->getStatusText(), "Track 3: Loop.");
    EXPECT_TRUE (arrangement().hasAudio (2));
    arrangement().flushSave(); // what the disk pool stores
    EXPECT_TRUE (sessionGetString ("arrange").contains (model().arrangeRegions[0].id));

    // A full track refuses the drop.
    for (int i = 0; i < 15; ++i)
        place (clip, 2, i);
    // The dropped region and the 15 placed ones make 16, so this would be the seventeenth. One of
    // those placed shares beat 8 with the dropped region, so overlapping regions count separately.
    view.dropClip (clip, {(int)view.xOfBeat (20.0), y});
    EXPECT_EQ (main->getStatusText(), "That track is full.");
    EXPECT_EQ (model().regionCount (2), 16);

    // The tool button switches the tool on and opens it in the editor above the lanes.
    view.toolButtons[2][5].onClick();
    EXPECT_EQ (main->getStatusText(), "Track 3 Drive on.");
    EXPECT_TRUE (model().trackTools[2].drive.driveOn);
    EXPECT_TRUE (view.knobs[0].isVisible());
    EXPECT_EQ (view.knobs[0].getLabel(), "Drive");
    EXPECT_FALSE (view.knobs[3].isVisible());
    // The knob edits the tool whose editor is open, here the third track's Drive, so the click on
    // the tool button has to come first.
    view.knobs[1].onValueChange (0.25f);
    EXPECT_FLOAT_EQ (model().trackTools[2].drive.driveFilter, 0.25f);

    view.muteButtons[2].onClick();
    EXPECT_TRUE (model().trackMute[2]);

    // Read back into a fresh model, so the switches can only be true if they reached the stored
    // text.
    ArrangeModel stored;
    arrangement().flushSave();
    readArrangeText (sessionGetString ("arrange"), stored);
    EXPECT_TRUE (stored.trackMute[2]);
    EXPECT_TRUE (stored.trackTools[2].drive.driveOn);

    // Play starts from the synced copy; a second press stops and rewinds.
    arrange().toggleArrangementPlayback();
    EXPECT_TRUE (arrangement().isPlaying());
    // Moved off the start first; otherwise a position of 0 after the stop wouldn't prove a rewind.
    arrangement().setPosition (3.0);
    arrange().toggleArrangementPlayback();
    EXPECT_FALSE (arrangement().isPlaying());
    EXPECT_EQ (arrangement().getPosition(), 0.0);

    // The main Stop stops a playing arrangement too, and leaves the report to it.
    arrange().toggleArrangementPlayback();
    // Emptied so that the sentence checked below can't be one left from an earlier step.
    main->setStatus ("");
    main->getAudioControls().stopTransport();
    EXPECT_FALSE (arrangement().isPlaying());
    EXPECT_NE (main->getStatusText(), "Nothing to stop");
}

TEST_F (ArrangeControlsTest, AStoredArrangementWithHostileNumbersPlaysWithoutNaN)
{
    const auto clip = addClip ("Hit", 1.0);
    // 1e308 is finite as a double but becomes infinity when narrowed to a float, as does 1e39. The
    // clip id is real, so the region can still sound.
    sessionSetVar ("arrange",
                   "{\"regions\":[{\"id\":\"arr-1\",\"clip\":\"" + clip +
                       "\",\"name\":\"h\",\"track\":-4,\"beat\":-1e308}],"
                       "\"loopFrom\":-1e308,\"loopTo\":1e308,"
                       "\"tools\":[{\"eq\":{\"on\":true,\"points\":[{\"on\":true,\"hz\":1e308,"
                       "\"gain\":1e308,\"q\":-1e308}]},"
                       "\"comp\":{\"on\":true,\"ratio\":-1e308,\"attack\":-5,\"release\":0},"
                       "\"fx\":{\"delay\":{\"on\":true,\"mix\":1e308,\"a\":-1e308,\"more\":\"nan,1e39,-inf\"}}}]}");
    arrangement().loadArrangement();
    ASSERT_EQ (model().arrangeRegions.size(), 1u);
    // The bad region is kept and pulled into range, not dropped: beat -1e308 becomes 0 and track
    // -4 becomes 0.
    EXPECT_EQ (model().arrangeRegions[0].beat, 0.0);
    EXPECT_EQ (model().arrangeRegions[0].track, 0);

    auto& live = arrangement().getPlayer();
    live.setPosition (0.0);
    live.start();
    juce::AudioBuffer<float> block (2, 512);
    bool sound = false;
    // 100 blocks of 512 are 51200 frames, a little over the clip's 48000, so its end is rendered
    // as well.
    for (int b = 0; b < 100; ++b)
    {
        block.clear();
        live.render (block, 0, 512, 48000.0, 120.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
                sound = sound || block.getSample (c, i) != 0.0f;
            }
    }
    // Silence is finite too, so without this check a player that rendered nothing would pass.
    EXPECT_TRUE (sound);
    live.stop();
}

// A picture of the window with regions on several tracks and the Drive editor open, written
// to the folder named by TUNDREL_SHOT_DIR (when set) for a person to look at.
TEST_F (ArrangeControlsTest, PictureOfRegionsAndTheToolEditor)
{
    main->setSize (1600, 1000);
    const auto a = addClip ("Drums 120", 8.0);
    const auto b = addClip ("Bass line", 4.0);
    const auto c = addClip ("Vocal take", 12.0);
    place (a, 0, 0.0);
    place (a, 0, 16.0);
    place (b, 1, 4.0);
    place (c, 3, 8.0);
    place (b, 5, 24.0);
    arrangement().setLoopRange (0.0, 32.0, true);
    arrange().toggleView();
    arrange().clickTrackTool (3, ChainDevice::drive);
    auto& view = arrange().getView();
    EXPECT_TRUE (main->isModuleOpen (Module::arrange));
    EXPECT_GT (view.getHeight(), 200);
    // Drive shows three knobs, indexes 0 to 2; the fourth stays hidden.
    EXPECT_TRUE (view.knobs[2].isVisible());
    EXPECT_FALSE (view.knobs[3].isVisible());

    if (const char* dir = std::getenv ("TUNDREL_SHOT_DIR"))
    {
        const auto image = main->createComponentSnapshot (main->getLocalBounds());
        juce::FileOutputStream out (juce::File (dir).getChildFile ("arrange-window.png"));
        // JUCE opens an existing file for appending. Going to the start and then truncating there
        // empties it; truncating first would keep the old picture in front of the new one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

// Play on an arrangement with no clip on it plays nothing and says so; with a clip it plays.
TEST_F (ArrangeControlsTest, PlayOnAnEmptyArrangementSaysWhatItNeeds)
{
    arrange().toggleArrangementPlayback();
    EXPECT_FALSE (arrangement().isPlaying());
    EXPECT_EQ (main->getStatusText(), "The arrangement is empty. Drop a clip on a track, then play.");

    place (addClip ("Pad", 1.0), 0, 0.0);
    arrange().toggleArrangementPlayback();
    EXPECT_TRUE (arrangement().isPlaying());
    arrange().toggleArrangementPlayback();
    EXPECT_FALSE (arrangement().isPlaying());
}

// Stop with the arrangement playing says so, and no sentence of what played before outlives it:
// the transport row's Stop and the arrangement panel's own are the one Stop.
TEST_F (ArrangeControlsTest, StopOfThePlayingArrangementSaysStopped)
{
    place (addClip ("Pad", 1.0), 0, 0.0);
    // Found by its text among the view's direct children, as a user would see it; a missing button
    // fails the test before the pointer is used.
    juce::TextButton* panelStop = nullptr;
    for (auto* child : arrange().getView().getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "Stop")
            panelStop = button;
    ASSERT_NE (panelStop, nullptr);
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"the transport's Stop", [this] { main->getAudioControls().stopTransport(); }},
        {"the panel's Stop", [panelStop] { panelStop->onClick(); }}};
    for (const auto& [road, stop] : stops)
    {
        SCOPED_TRACE (road);
        arrange().toggleArrangementPlayback();
        // The toggle also stops, so this proves that the previous round left the arrangement
        // stopped and this press started it.
        ASSERT_TRUE (arrangement().isPlaying());
        // Stands in for a sentence from earlier playing, which Stop has to replace.
        main->setStatus ("Track 1: tone.");
        stop();
        EXPECT_FALSE (arrangement().isPlaying());
        EXPECT_EQ (main->getStatusText(), "Stopped");
    }
}
