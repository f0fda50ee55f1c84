/*
 * Checks the device panels inside a real MainComponent: which module hosts each panel, how tool
 * targets come back after a restart, whether an EQ set on a bus filters what that bus plays, and
 * how the panels look. The tests reach the window through the fixture's main pointer, and two of
 * them destroy and rebuild it to stand for the next start, so nothing taken from the old window
 * may be used after that. The EQ test judges the stage's output against an offline pass over the
 * same audio instead of fixed numbers.
 */
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "window/devices/device-rig.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "clips/clip-render.h"
#include "fx/eq-unit.h"
#include "rig/live/live-output.h"
#include "rig/test-environment.h"
#include "ui/module-table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using devicerig::noiseClip;

// Runs the jq tool on the file and returns its raw output, so a test reads the JSON on disk and
// not the window's own settings. If the process cannot be started, the result is a text that no
// expected value equals, so the comparison fails with a readable reason.
juce::String jq (const juce::String& filter, const juce::File& file)
{
    juce::ChildProcess run;
    if (!run.start (juce::StringArray{"jq", "-r", filter, file.getFullPathName()}))
        return "(no jq)";
    // jq ends its output with a newline; without the trim an exact comparison would fail.
    return run.readAllProcessOutput().trim();
}

// The device panels where the window is the point: their module places, the stored targets
// at the next start, the drums bus and the pictures of the whole window.
class DeviceControlsWindowTest : public MainWindowTest
{
protected:
    // Looked up through main on each call because some tests replace the window; a reference kept
    // across main.reset() would dangle.
    MainComponent::DeviceControls& devices() { return main->getDeviceControls(); }

    void addClip (ClipRecord clip)
    {
        main->getClipList().editRecords().push_back (std::move (clip));
        main->getClipList().changed (false);
    }

    void cutFromThePanel() { devicerig::cutFromThePanel (devices().getEqPanel()); }
};
} // namespace

TEST_F (DeviceControlsWindowTest, PanelsSitInTheirPlaces)
{
    auto& d = devices();
    EXPECT_EQ (d.getEqPanel().getParentComponent(), main->getModuleComponent (Module::eq));
    EXPECT_EQ (d.getDrivePanel().getParentComponent(), main->getModuleComponent (Module::color));
    // The MIDI tools host the arpeggio pattern and the tuner hosts Auto-Tune, each in its place.
    ASSERT_NE (main->getModuleComponent (Module::midi), nullptr);
    ASSERT_NE (main->getModuleComponent (Module::tuner), nullptr);
    // isParentOf accepts a panel nested at any depth, while the getParentComponent checks demand a
    // direct child of the module's component.
    EXPECT_TRUE (main->getModuleComponent (Module::midi)->isParentOf (&d.getArpPanel()));
    EXPECT_EQ (d.getXyFilterPanel().getParentComponent(), main->getModuleComponent (Module::filter));
    EXPECT_TRUE (main->getModuleComponent (Module::tuner)->isParentOf (&d.getAutoTunePanel()));
    // No clip: the EQ shows the defaults, disabled.
    EXPECT_FALSE (d.getEqPanel().isEditable());
    EXPECT_FALSE (d.getDrivePanel().isPanelEnabled());
}

TEST_F (DeviceControlsWindowTest, TargetsAreStoredAndRestored)
{
    // The two targets cover two conversions: bus:9 is already bus:6 when the file is written,
    // while bus:2 stays 2 in this session and becomes 4 only when the window is built again.
    devices().setToolTarget (ChainDevice::eq, "bus:9");
    devices().setToolTarget (ChainDevice::dynamics, "bus:2");
    flushSessionWrites();
    const auto session = getLibraryFolder().getChildFile ("session.json");
    ASSERT_TRUE (session.existsAsFile());
    EXPECT_EQ (jq (".routeEq", session), "bus:6");
    // The // operator gives an empty string for a missing or null key, which jq would otherwise
    // print as "null".
    EXPECT_EQ (jq (".routeEqClips // \"\"", session), "");
    EXPECT_EQ (devices().getTargets().get (ChainDevice::dynamics).bus, 2);
    EXPECT_EQ (devices().getEqPanel().getChip().text, "Vocoder");

    // At the next start a stored Synth bus is the Sampler bus.
    main.reset();
    // The reset above has to come first: assigning alone would construct the new window while the
    // old one still existed.
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    EXPECT_EQ (devices().getTargets().get (ChainDevice::dynamics).bus, 4);
    EXPECT_EQ (devices().getTargets().get (ChainDevice::eq).bus, 6);
    // No clip was added in this test; the panel is editable because its target is a bus.
    EXPECT_TRUE (devices().getEqPanel().isEditable());
}

TEST_F (DeviceControlsWindowTest, AnEqOnABusChangesWhatTheBusPlaysAsTheOfflineEqDoes)
{
    devices().setToolTarget (ChainDevice::eq, "bus:0");
    cutFromThePanel();
    EXPECT_EQ (main->getStatusText(), "EQ on Drums.");
    EXPECT_TRUE (main->getSettings().getString ("rack0").isNotEmpty());
    const auto eqSettings = devices().getBusRacks().rack (0).eq;
    EXPECT_TRUE (eqSettings.on);
    EXPECT_TRUE (eqSettings.bands[7].on);
    EXPECT_EQ (eqSettings.bands[7].slope, 96);

    // A pad on the drums bus, rendered by the stage with and without the bus EQ.
    auto& rack = main->getDrumControls().getRack();
    auto noise = noiseClip ("pad", 24000, 5);
    rack.setPadSample (0, *noise.audio, 48000.0, "Noise", {});
    rack.refreshPlaybackCopies();
    auto& stage = main->getOutputStage();
    // Plays the same pad hit with the bus EQ on or off. Only a copy of the rack settings is
    // changed and published, so the two runs differ in that one flag.
    const auto render = [&] (bool withEq)
    {
        auto settings = devices().getBusRacks().rack (0);
        settings.eq.on = withEq;
        stage.publishBusDevices (0, settings, true);
        stage.prepareToPlay (512, 48000.0);
        // 40 blocks of 512 make 20480 frames, about 0.43 seconds at 48 kHz; block 3 is copied to
        // frame 1536.
        juce::AudioBuffer<float> out (2, 512 * 40);
        juce::AudioBuffer<float> block (2, 512);
        rack.triggerPad (0, 1.0f);
        for (int b = 0; b < 40; ++b)
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * 512, block, ch, 0, 512);
        }
        rack.stopPad (0);
        for (int b = 0; b < 40; ++b) // the pad dies away before the next render
        {
            block.clear();
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            stage.getNextAudioBlock (info);
        }
        stage.releaseResources();
        return out;
    };
    // Not const, because renderOffline filters this buffer in place and turns it into the
    // reference for the wet render.
    auto dry = render (false);
    const auto wet = render (true);
    // Two silent renders would prove nothing, so the pad must be heard first.
    ASSERT_GT (dry.getMagnitude (0, 0, dry.getNumSamples()), 0.01f);
    EqUnit::renderOffline (dry, 48000.0, eqSettings);
    EXPECT_GT (rig::correlation (dry.getReadPointer (0), wet.getReadPointer (0), dry.getNumSamples()), 0.999);
}

// Pictures of each panel of this window in its place with a clip selected, for a person to
// look at ("device-<module>.png" in rig::shotFolder()).
TEST_F (DeviceControlsWindowTest, PicturesOfEveryPanelWithAClipSelected)
{
    // The MIDI place as tall as the whole Arp panel.
    main->getSettings().setInt ("sectionArp", 330);
    main.reset();
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (waitForClipList (*main));
    auto clip = noiseClip ("s", 48000, 3);
    clip.devices.eq.bands[1].on = true;
    clip.devices.eq.bands[1].db = 6.0f;
    clip.devices.eq.bands[7].on = true;
    clip.devices.drive.driveOn = true;
    addClip (clip);
    main->getClipList().setCurrentRow (0);
    main->setSize (1600, 1000);
    for (int module : {Module::eq, Module::color, Module::midi, Module::filter, Module::tuner})
    {
        main->setDeviceShown (module, true);
        // Lays the window out at once, so the height check and the snapshot see the module at its
        // new size.
        main->resized();
        auto* place = main->getModuleComponent (module);
        ASSERT_NE (place, nullptr);
        EXPECT_TRUE (place->isVisible()) << module;
        EXPECT_GT (place->getHeight(), 60) << module;
        auto* panel = place->getChildComponent (0);
        ASSERT_NE (panel, nullptr);
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds());
        const auto file = rig::shotFile ("device-" + juce::String (module) + ".png");
        // A FileOutputStream continues at the end of an existing file, so the earlier picture has
        // to go before the new one is written.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    EXPECT_TRUE (devices().getEqPanel().getBand (1).on);
    const auto whole = main->createComponentSnapshot (main->getLocalBounds());
    juce::FileOutputStream out (rig::shotFile ("device-window.png"));
    juce::PNGImageFormat().writeImageToStream (whole, out);
}
