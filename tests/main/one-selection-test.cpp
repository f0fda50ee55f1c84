// The clip table's highlight, the waveform strip, Play and AI control's get_state speak of one
// and the same clip, whatever brought a new clip into the list.

#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "rig/message-loop.h"

#include "ui/name-editor.h"
#include "window/page/page-controls-test-support.h"

#include "rig/loopback-http-server.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    return rig::runMessagesUntil (condition, timeoutMs);
}

ClipRecord toneClip (const juce::String& id, const juce::String& name, double hz)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 24000; ++i)
            clip.audio->setSample (c, i,
                                   0.3f * (float)std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = 0.5;
    clip.cropEnd = 24000;
    clip.state = ClipState::ready;
    return clip;
}

class OneSelectionTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (main == nullptr)
            return;
        main->getOutputStage().prepareToPlay (512, 48000.0);
        for (const auto& clip : {toneClip ("c-a", "Alpha", 330.0), toneClip ("c-b", "Beta", 440.0)})
            main->getClipList().editRecords().push_back (clip);
        main->getClipList().changed (false);
        // The user clicks the first row.
        table().selectRow (0);
    }

    juce::TableListBox& table() { return main->getClipControls().getTable(); }

    juce::String mcpState()
    {
        for (auto& tool : main->getMcpControls().registerMcpTools())
            if (tool.name == "get_state")
            {
                bool isError = false;
                return tool.run ({}, isError);
            }
        return {};
    }

    // What the table highlights, what the strip shows, what Play plays and what get_state names.
    void expectOneSelection (const juce::String& id)
    {
        auto& list = main->getClipList();
        const int row = list.indexOf (id);
        ASSERT_GE (row, 0);
        EXPECT_EQ (list.getCurrentId(), id) << "the list's current clip";
        EXPECT_EQ (table().getNumSelectedRows(), 1);
        EXPECT_TRUE (table().isRowSelected (row)) << "the highlighted row";
        EXPECT_EQ (list.idAt (main->getClipControls().selectedClipIndex()), id);
        EXPECT_EQ (main->getStripControls().getShownKind(), id) << "the clip in the waveform strip";
        EXPECT_TRUE (mcpState().contains ("Picked clip: " + juce::String (row) + " " + list.find (id)->name))
            << mcpState();
        main->getAudioControls().play();
        EXPECT_EQ (main->getPreviewControls().getPreviewClipId(), id) << "the clip Play plays";
        main->getAudioControls().stopTransport();
    }
};
} // namespace

TEST_F (OneSelectionTest, ABouncedClipIsSelectedShownAndPlayed)
{
    juce::AudioBuffer<float> buffer (2, 48000);
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.2f * (float)std::sin (i * 0.07));
    const auto id = main->bounceToClipList ("Bounce", std::move (buffer), 48000.0, true);
    ASSERT_TRUE (id.isNotEmpty());
    expectOneSelection (id);
}

TEST_F (OneSelectionTest, ALooperToClipIsSelectedShownAndPlayed)
{
    auto& looper = main->getLooperControls();
    auto& engine = looper.getEngine();
    main->setTempo (240.0, true);
    looper.chooseWait (false);
    looper.looperRecord();
    juce::AudioBuffer<float> played (2, 512), out (2, 512);
    long long t = 0;
    for (int b = 0; b < 3000 && engine.getLayerCount() == 0; ++b)
    {
        for (int i = 0; i < 512; ++i, ++t)
            for (int c = 0; c < 2; ++c)
                played.setSample (c, i, 0.3f * (float)std::sin (0.05 * (double)t));
        out.clear();
        engine.getPlayer().process (played, nullptr, 0, out, 512);
    }
    ASSERT_EQ (engine.getLayerCount(), 1);
    const int before = main->getClipList().size();
    looper.looperToClip(); // the layers are summed on the analysis pool
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return main->getClipList().size() == before + 1; }, 20000));
    expectOneSelection (main->getClipList().idAt (before));
}

// The fetch row takes the selection from the row that was selected at its start, and the
// fetched clip keeps it; a capture's row likewise.
TEST_F (OneSelectionTest, AFetchedOrCapturedClipIsSelectedShownAndPlayed)
{
    if (!rig::hasProgram ("yt-dlp") || !rig::hasProgram ("ffmpeg"))
        GTEST_SKIP() << "yt-dlp and ffmpeg are needed";
    rig::TempFolder site;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (site / "tone.wav"), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto tone = toneClip ("x", "x", 550.0);
        writer->writeFromAudioSampleBuffer (*tone.audio, 0, tone.audio->getNumSamples());
    }
    rig::LoopbackHttpServer server (site.get());
    ASSERT_TRUE (server.start()) << server.getErrorText();
    main->getFetchControls().startLinkFetch (server.getBaseUrl() + "/tone.wav", {});
    auto& list = main->getClipList();
    ASSERT_EQ (list.size(), 3);
    const auto rowId = list.idAt (0);
    EXPECT_EQ (list.getCurrentId(), rowId);
    EXPECT_TRUE (table().isRowSelected (0));
    EXPECT_EQ (table().getNumSelectedRows(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return list.find (rowId)->state != ClipState::downloading; }))
        << main->getStatusText();
    ASSERT_EQ (list.find (rowId)->state, ClipState::ready) << main->getStatusText();
    expectOneSelection (rowId);

    // A page capture's row goes in on top as the current row (as the capture rows put it),
    // begun while the user has the last row selected: the highlight moves to it.
    table().selectRow (2);
    ClipRecord capturing;
    capturing.id = "c-page";
    capturing.name = "Page sound";
    capturing.state = ClipState::capturing;
    list.insert (0, capturing);
    list.setCurrentRow (0);
    EXPECT_EQ (list.getCurrentId(), "c-page");
    EXPECT_TRUE (table().isRowSelected (0));
    EXPECT_EQ (table().getNumSelectedRows(), 1);
}

// A copy made from the selected clip (Bounce to clip from the strip's menu, Duplicate) is the
// highlighted row, and with it the one shown and played, not the clip it was made from.
TEST_F (OneSelectionTest, ACopyOfTheSelectedClipIsSelectedShownAndPlayed)
{
    auto& list = main->getClipList();
    const struct
    {
        const char* road;
        std::function<void (const juce::String& id)> copy;
    } roads[] = {
        {"Bounce to clip", [this] (const juce::String& id) { main->getMenuControls().bounceClipToNewClip (id); }},
        {"Duplicate", [this] (const juce::String& id) { main->getClipControls().duplicateClips ({id}); }},
    };
    for (const auto& road : roads)
    {
        table().selectRow (list.indexOf ("c-a"));
        // The crop that makes the bounce worth doing; a playing preview of the source.
        list.update (
            "c-a", [] (ClipRecord& c) { c.cropStart = 4800; }, ClipList::Change::shown);
        main->getAudioControls().play();
        const int before = list.size();
        road.copy ("c-a");
        ASSERT_TRUE (pumpUntil ([this] { return main->getEngine().getCropJobs().getRunning() == 0; })) << road.road;
        ASSERT_EQ (list.size(), before + 1) << road.road;
        const auto copyId = list.idAt (list.indexOf ("c-a") + 1);
        EXPECT_NE (copyId, "c-a") << road.road;
        SCOPED_TRACE (road.road);
        expectOneSelection (copyId);
    }
}

// Clips arriving in any order (two captures in a row, the first at row 0 when the second comes,
// an import, a bounce, a move): after each the highlight, the strip, Play and get_state name the
// same clip, and Ctrl+R after the second capture renames that one, not the one before it.
TEST_F (OneSelectionTest, ClipsArrivingInAnyOrderKeepOneSelection)
{
    auto& list = main->getClipList();
    const auto capture = [this, &list] (const juce::String& id, const juce::String& name, double hz)
    {
        pagetest::sendCapture (main->getPageControls(), id, name, pagetest::sineBytes (0.5, hz), true,
                               pagetest::foreignTop);
        ASSERT_TRUE (pumpUntil ([&] { return list.find (id) != nullptr && list.find (id)->state == ClipState::ready; }))
            << main->getStatusText();
        // The rows' completions (tags, readings) arrive in later turns of the window.
        rig::runMessagesUntil ([] { return false; }, 200);
    };

    {
        SCOPED_TRACE ("the first capture, row 0 highlighted before it");
        capture ("c-one", "First take", 550.0);
        ASSERT_EQ (list.indexOf ("c-one"), 0);
        expectOneSelection ("c-one");
    }
    {
        SCOPED_TRACE ("the second capture in a row, the first at row 0");
        capture ("c-two", "Second take", 660.0);
        ASSERT_EQ (list.indexOf ("c-one"), 1);
        expectOneSelection ("c-two");
    }

    ASSERT_TRUE (main->handleWindowKey (juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0)));
    auto& controls = main->getClipControls();
    EXPECT_EQ (controls.getTablePanel().getEditingId(), "c-two") << "Ctrl+R opens the name of the highlighted clip";
    auto* editor = dynamic_cast<NameEditor*> (controls.getTablePanel().getRenameEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Second take");
    editor->setText ("Renamed take", true);
    editor->commit();
    ASSERT_TRUE (pumpUntil ([&] { return list.find ("c-two")->name == "Renamed take"; }, 20000));
    EXPECT_EQ (list.find ("c-one")->name, "First take");
    expectOneSelection ("c-two");

    rig::TempFolder folder;
    const auto wavFile = folder / "Imported tone.wav";
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (wavFile), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto tone = toneClip ("x", "x", 770.0);
        writer->writeFromAudioSampleBuffer (*tone.audio, 0, tone.audio->getNumSamples());
    }
    const int beforeImport = list.size();
    controls.importFiles ({wavFile.getFullPathName()});
    ASSERT_TRUE (pumpUntil ([&] { return controls.runningImports() == 0 && list.size() == beforeImport + 1; }))
        << main->getStatusText();
    const auto importedId = list.idAt (beforeImport);
    {
        SCOPED_TRACE ("an import at the end");
        expectOneSelection (importedId);
    }
    {
        SCOPED_TRACE ("a capture after the import");
        capture ("c-three", "Third take", 880.0);
        expectOneSelection ("c-three");
    }
    {
        SCOPED_TRACE ("a move of another clip to the top");
        controls.moveClipsTo ({"c-one"}, 0);
        ASSERT_EQ (list.indexOf ("c-one"), 0);
        expectOneSelection ("c-one");
    }
    {
        SCOPED_TRACE ("a bounce after the move");
        juce::AudioBuffer<float> buffer (2, 48000);
        for (int i = 0; i < 48000; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.2f * (float)std::sin (i * 0.07));
        const auto bounced = main->bounceToClipList ("Bounce", std::move (buffer), 48000.0, true);
        ASSERT_TRUE (bounced.isNotEmpty());
        expectOneSelection (bounced);
    }
    {
        SCOPED_TRACE ("a capture after the bounce, the moved clip at row 0");
        capture ("c-four", "Fourth take", 990.0);
        expectOneSelection ("c-four");
    }
}
