#include "window/drums/drum-controls.h"

#include "app/folders.h"
#include "app/test-folders.h"
#include "clips/clip-bounce.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "rig/memory-settings.h"
#include "rig/message-loop.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "window/drums/drum-panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// The window's module places as the rack fills them.
struct PlaceHost final : ModuleHost
{
    void installModulePanel (int module, std::unique_ptr<juce::Component> panel) override
    {
        places[module] = std::move (panel);
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }

    bool holds (int module, juce::Component& panel) const
    {
        const auto place = places.find (module);
        return place != places.end() && panel.getParentComponent() == place->second.get();
    }

    std::map<int, std::unique_ptr<juce::Component>> places;
    juce::Component window;
};

// The drum rack's controls on an engine of their own, with no window and no device; a bounce
// goes to the engine's clip list as the window puts it there.
class DrumControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestFolders (root.get());
        ASSERT_TRUE (saveFolder.createDirectory());
        DrumControls::Links links;
        links.showEditPanel = [this] { ++editPanelShown; };
        links.selectClip = [this] (const juce::String& id, bool, bool act)
        {
            if (act)
                clips().selectId (id);
        };
        links.bounce = [this] (ClipRecord&& clip, bool report)
        {
            nameBouncedClip (clips().getRecords(), clip);
            const auto id = clip.id;
            const auto shownName = clip.name;
            clips().add (std::move (clip));
            if (report)
                clips().selectId (id);
            clips().changed (true);
            if (report)
                statusRecord.setStatus ("Bounced " + shownName + " to the clip list.");
            return id;
        };
        links.saveFolder = [this] { return saveFolder; };
        controls = std::make_unique<DrumControls> (engine.getDrumRack(), engine.getMidiRouting(), clips(), preview,
                                                   engine.getTempoModel(), settings, statusRecord, host, seams,
                                                   DrumControls::StartValues{0.5f, 0.25f}, std::move (links));
    }

    void TearDown() override
    {
        controls.reset();
        setFolderBases (platform::systemFolderBases());
    }

    ClipList& clips() { return engine.getClipList(); }
    DrumRack& rack() { return controls->getRack(); }
    const juce::String& status() const { return statusRecord.last; }

    // Pad 0 holds a short click; pad 1 has steps and no sample.
    void makeSequence()
    {
        juce::AudioBuffer<float> click (1, 2400);
        click.clear();
        for (int i = 0; i < 240; ++i)
            click.setSample (0, i, 0.8f * (1.0f - (float)i / 240.0f));
        rack().setPadSample (0, click, 48000.0, "Kick", {});
        rack().setStep (0, 0, 0, true);
        rack().setStep (0, 0, 8, true);
    }

    // A bounce renders on the engine's pools and comes back to the message thread.
    void bounce (int choice)
    {
        rack().onBounce (choice);
        ASSERT_TRUE (rig::runMessagesUntil ([this] { return rack().isIdle(); }, 60000));
    }

    const ClipRecord* lastClip() const
    {
        const auto& records = engine.getClipList().getRecords();
        return records.empty() ? nullptr : &records.back();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    juce::File saveFolder = root.get().getChildFile ("exports");
    Engine engine{root / "audio-device.xml"};
    StatusRecord statusRecord;
    MemorySettings settings;
    LifeSteps steps;
    PreviewControls preview{engine.getClipList(), engine.getPreviewPlayer(), engine.getDeviceManager(), statusRecord,
                            steps};
    PlaceHost host;
    StripInstrumentSeams seams;
    int editPanelShown = 0;
    std::unique_ptr<DrumControls> controls;
};
} // namespace

TEST_F (DrumControlsTest, PanelsSitInTheirPlacesAndTheStageHearsMidiPads)
{
    EXPECT_TRUE (host.holds (Module::drums, controls->getViews().getRackPanel()));
    EXPECT_TRUE (host.holds (Module::seq, controls->getViews().getSeqPanel()));
    EXPECT_TRUE (host.holds (Module::edit, controls->getViews().getEditPanel()));
    EXPECT_FLOAT_EQ (rack().getDrumVolume(), 0.5f);
    // The strip reads the pads through its seams.
    ASSERT_TRUE (seams.readPad != nullptr);

    makeSequence();
    StripPadView view;
    EXPECT_TRUE (seams.readPad (0, view));
    EXPECT_EQ (view.name, "Kick");
    EXPECT_FALSE (seams.readPad (1, view));

    auto& stage = engine.getOutputStage();
    stage.prepareToPlay (512, 48000.0);
    rack().refreshPlaybackCopies();

    juce::AudioBuffer<float> block (2, 512);
    const auto render = [&]
    {
        block.clear();
        juce::AudioSourceChannelInfo info (&block, 0, 512);
        stage.getNextAudioBlock (info);
        return block.getMagnitude (0, 512);
    };
    // What sounded dies away (steps set while the hear switch is on sound once), then note 36,
    // the first pad with the drum map on, plays: the peaks of the block before and after.
    const auto padFromMidi = [&]
    {
        for (int i = 0; i < 40; ++i)
            render();
        const float before = render();
        routeMidiInput (engine.getMidiRouting(), juce::MidiMessage::noteOn (10, 36, 1.0f));
        return std::make_pair (before, render());
    };
    auto played = padFromMidi();
    EXPECT_EQ (played.first, 0.0f);
    EXPECT_GT (played.second, 0.05f);

    // Once the controls go the strip no longer reaches the rack; the MIDI input still plays it.
    controls.reset();
    EXPECT_TRUE (seams.readPad == nullptr);
    played = padFromMidi();
    EXPECT_EQ (played.first, 0.0f);
    EXPECT_GT (played.second, 0.05f);
    stage.releaseResources();
}

TEST_F (DrumControlsTest, BouncesBecomeClipsAndMidiFilesWithTheirNames)
{
    bounce (1);
    EXPECT_EQ (status(), "The sequence is empty.");
    bounce (3);
    EXPECT_EQ (status(), "The sequence is empty.");

    makeSequence();
    rack().setStep (1, 0, 4, true);
    bounce (1);
    ASSERT_NE (lastClip(), nullptr);
    EXPECT_TRUE (lastClip()->id.startsWith ("bounce-"));
    EXPECT_EQ (lastClip()->name, "Sequence");
    EXPECT_EQ (lastClip()->sampleRate, 48000.0);
    EXPECT_EQ (lastClip()->audio->getNumSamples(), 96000); // one bar at 120 BPM
    EXPECT_EQ (clips().getCurrentId(), lastClip()->id);
    EXPECT_EQ (status(), "Bounced Sequence to the clip list.");

    bounce (1);
    EXPECT_EQ (lastClip()->name, "Sequence 2");

    // Pads to clips: the first bounced pad becomes the current clip, and the sentence counts.
    bounce (2);
    EXPECT_EQ (lastClip()->name, "Kick");
    EXPECT_EQ (clips().getCurrentId(), lastClip()->id);
    EXPECT_EQ (status(), "Bounced 1 pads. 1 pad has steps and no sample.");

    bounce (3);
    EXPECT_EQ (status(), "Bounced MIDI to " + saveFolder.getChildFile ("Sequence.mid").getFullPathName() + ".");
    // Two at once: the second takes the next name while the first is still being written.
    rack().onBounce (3);
    rack().onBounce (3);
    ASSERT_TRUE (rig::runMessagesUntil ([this] { return rack().isIdle(); }, 60000));
    EXPECT_GT (saveFolder.getChildFile ("Sequence 2.mid").getSize(), 0);
    EXPECT_GT (saveFolder.getChildFile ("Sequence 3.mid").getSize(), 0);
}

TEST_F (DrumControlsTest, ARackChangeIsOneUndoStep)
{
    auto& history = clips().getHistory();
    const auto before = history.undoCount();
    rack().beginChange();
    rack().setStep (3, 0, 2, true);
    rack().endChange();
    ASSERT_EQ (history.undoCount(), before + 1);
    EXPECT_TRUE (rack().getStep (3, 0, 2));

    const auto step = clips().undoStep();
    EXPECT_TRUE (step.applied);
    EXPECT_FALSE (rack().getStep (3, 0, 2));
}

TEST_F (DrumControlsTest, TheEditPanelEditsTheSelectedClipUntilAPadIsEdited)
{
    juce::AudioBuffer<float> loop (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loop.getNumSamples(); ++i)
            loop.setSample (c, i, 0.3f * std::sin ((float)i * 0.03f));
    rack().setPadSample (2, loop, 48000.0, "Kick", {});
    ClipRecord clip;
    ASSERT_TRUE (makeBouncedClip (clips().getRecords(), "Loop", std::move (loop), 48000.0, clip));
    const auto id = clip.id;
    clips().add (std::move (clip));
    clips().selectId (id);
    rack().selectPad (2);

    auto& edit = controls->getViews().getEditPanel();
    EXPECT_EQ (edit.getHeaderText(), "Clip > Loop");
    EXPECT_TRUE (edit.width.isEnabled());

    // One gesture on the clip: one undo record, the clip's form of the sentence.
    auto& history = clips().getHistory();
    const auto before = history.undoCount();
    edit.transpose.onPress();
    edit.transpose.setValue (2.0f, true);
    edit.transpose.setValue (3.0f, true);
    edit.transpose.onRelease();
    EXPECT_EQ (clips().find (id)->pitch, 3);
    EXPECT_EQ (history.undoCount(), before + 1);
    EXPECT_EQ (status(), "Transpose +3 st.");
    EXPECT_EQ (rack().getPadSound (2).pitch, 0);

    const auto step = clips().undoStep();
    EXPECT_TRUE (step.applied);
    clips().changed (true);
    EXPECT_EQ (clips().find (id)->pitch, 0);
    EXPECT_FLOAT_EQ (edit.transpose.getValue(), 0.0f);

    // The pad menu's Edit shows the panel and hands it to the pad while the clip stays selected.
    rack().onEditPad (2);
    EXPECT_EQ (editPanelShown, 1);
    EXPECT_EQ (edit.getHeaderText(), "Pad 3  Kick");
    EXPECT_FALSE (edit.on.isVisible());
    edit.transpose.onPress();
    edit.transpose.setValue (-5.0f, true);
    edit.transpose.onRelease();
    EXPECT_EQ (rack().getPadSound (2).pitch, -5);
    EXPECT_EQ (clips().find (id)->pitch, 0);
    EXPECT_EQ (status(), "Pad 3 transpose -5 st.");

    // Choosing a clip again gives it back to the clip.
    clips().setCurrentRow (-1);
    clips().selectId (id);
    EXPECT_EQ (edit.getHeaderText(), "Clip > Loop");

    // Edit off and on through the panel's button.
    edit.on.onClick();
    EXPECT_TRUE (clips().find (id)->editOff);
    EXPECT_EQ (edit.on.getButtonText(), "Off");
}
