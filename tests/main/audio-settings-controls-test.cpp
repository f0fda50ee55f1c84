/*
 * Drives the audio settings window through its own combos and checks the result on the main
 * component: device type, open device, status text and stored setup. Two fixtures do this: one
 * builds on the shared main window fixture for opening, closing and refused changes, the other
 * opens a real device through a PulseAudio daemon started for the test. Combo changes are sent
 * synchronously, so their handlers have run when the selecting call returns, while window closing
 * and device work get time from the message loop. Tests that lack a tool, a display, a device or a
 * second choice skip instead of failing.
 */
#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "main-window-test.h"
#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/offline-session.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "rig/work-clip.h"
#include "ui/module-table.h"
#include "window/audio/audio-settings-window.h"
#include "window/master/tuner-panel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The panel's combos in their child order: labels 0..4, then driver, output, input, rate, buffer.
juce::ComboBox& box (AudioSettingsPanel& panel, int which)
{
    // The argument is an offset past the labels: driverBox (0) is child 5 and bufferBox (4) is
    // child 9. Adding a child or reordering the panel's children needs the same change here and in
    // the enum below.
    return *dynamic_cast<juce::ComboBox*> (panel.getChildComponent (5 + which));
}
// The values are offsets for box(), so their order has to follow the panel's child order.
enum
{
    driverBox,
    outputBox,
    inputBox,
    rateBox,
    bufferBox
};

// The position in the returned array equals the combo's item index, so an indexOf() result can go
// straight into setSelectedItemIndex().
juce::StringArray itemsOf (juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));
    return items;
}

// Runs the message loop on the calling thread for the given time, so posted calls and timers get
// delivered. It waits the full time even if the awaited change comes early.
void pump (int ms = 200)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class AudioSettingsControlsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        // The atoms are interned before the base class sets up the main window. Without a DISPLAY
        // there is no X server to ask, so the step is left out and the test still runs.
        if (std::getenv ("DISPLAY") != nullptr)
            platform::internWindowManagerAtoms();
        MainWindowTest::SetUp();
    }
    MainComponent::AudioSettingsControls& settings() { return main->getAudioSettingsControls(); }
    // Item 1 of the menu at index 3, the same menu whose "Audio settings" entry the recording test
    // looks up.
    void openFromMenu() { main->getMenuControls().menuItemSelected (1, 3); }
};
} // namespace

TEST_F (AudioSettingsControlsTest, OpensOnceFromOptionsAndClosesWithEscapeOrItsButton)
{
    openFromMenu();
    auto* window = settings().getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Audio settings");
    auto* panel = settings().getPanel();
    ASSERT_NE (panel, nullptr);

    // The driver combo has to list the device types in the device manager's own order, since the
    // arrays are compared element by element.
    juce::StringArray types;
    for (auto* type : main->getDeviceManager().getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_EQ (itemsOf (box (*panel, driverBox)), types);
    EXPECT_EQ (box (*panel, outputBox).getItemText (0), "System default");
    EXPECT_EQ (box (*panel, inputBox).getText(), main->getAudioControls().getInputBox().getText());

    // A second choice from the menu has to keep the same window object, so the pointers are
    // compared.
    openFromMenu();
    EXPECT_EQ (settings().getWindow(), window) << "brought to the front, not made again";

    // Escape with Ctrl held is left unhandled and the window stays. Plain Escape is consumed, and
    // the window is gone once the message loop has run.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    pump (50);
    EXPECT_EQ (settings().getWindow(), nullptr);

    openFromMenu();
    ASSERT_NE (settings().getWindow(), nullptr);
    settings().getWindow()->closeButtonPressed();
    // The window must outlive its own button callback, so right after the call it still exists and
    // only the pump below lets the posted close run.
    EXPECT_NE (settings().getWindow(), nullptr) << "closed by a posted call";
    pump (50);
    EXPECT_EQ (settings().getWindow(), nullptr);

    // A window still open when the main window goes is taken with it.
    openFromMenu();
    main.reset();
}

TEST_F (AudioSettingsControlsTest, AnArmedRecordingDisablesTheItemAndRefusesChanges)
{
    auto& menus = main->getMenuControls();
    // Builds the menu anew on each call, so the answer follows the current recording state. A
    // missing item also gives false, which is why the first check expects true: it proves that the
    // item is there.
    auto enabled = [&]
    {
        const auto options = menus.getMenuForIndex (3, {});
        for (juce::PopupMenu::MenuItemIterator it (options); it.next();)
            if (it.getItem().text == "Audio settings")
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_TRUE (enabled());
    bool armed = true;
    menus.armedRecordingRuns = [&] { return armed; };
    EXPECT_FALSE (enabled());

    // Opens the panel directly, past the disabled menu item, so that the panel's own refusal is
    // tested as well.
    settings().showAudioSettings();
    auto* panel = settings().getPanel();
    ASSERT_NE (panel, nullptr);
    auto& drivers = box (*panel, driverBox);
    const auto before = main->getDeviceManager().getCurrentAudioDeviceType();
    // Picks the last driver that differs from the one in use; -1 means there is none and the test
    // skips.
    int other = -1;
    for (int i = 0; i < drivers.getNumItems(); ++i)
        if (drivers.getItemText (i) != before)
            other = i;
    if (other < 0)
        GTEST_SKIP() << "only one device type";
    // The refusal happens inside this call: the status text, the unchanged type and the combo's
    // return to the old driver are checked with no pump in between.
    drivers.setSelectedItemIndex (other, juce::sendNotificationSync);
    EXPECT_EQ (main->getStatusText(), "Stop the recording before changing audio settings.");
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDeviceType(), before);
    EXPECT_EQ (drivers.getText(), before) << "the panel shows what is in use again";
    // The callback holds a reference to the local variable armed, while the main component lives
    // on until the fixture is torn down. It is cleared here while that variable still exists.
    menus.armedRecordingRuns = nullptr;
}

namespace
{
// The program's own window on the test PulseAudio daemon, reached through ALSA's default device.
class AudioSettingsOnDevice : public ::testing::Test
{
protected:
    // The order matters: folders are redirected before anything reads the library, and the daemon
    // and the extra ALSA entry are in place before the main component opens its device. A skip or
    // failed assertion here bypasses the test body, but TearDown() still runs.
    void SetUp() override
    {
        if (const auto missing = rig::PulseDaemon::missingTools(); missing.isNotEmpty())
            GTEST_SKIP() << "missing " << missing;
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        platform::internWindowManagerAtoms();
        useTestFolders (root.get());
        getLibraryFolder().createDirectory();
        offline = std::make_unique<rig::OfflineSession> (getSessionFile());
        ASSERT_TRUE (daemon.start()) << daemon.getErrorText();
        // ALSA also lists a card that is gone: its device cannot open.
        const juce::File alsaConfig (juce::SystemStats::getEnvironmentVariable ("ALSA_CONFIG_PATH", {}));
        // The description is the text by which the last test finds this entry in the output combo,
        // so both use the unpluggedCard member.
        ASSERT_TRUE (alsaConfig.appendText ("pcm.tundrel_gone {\n    type hw\n    card 29\n    hint {\n"
                                            "        show on\n        description \"" +
                                            unpluggedCard + "\"\n    }\n}\n"));
        main = MainComponent::createWithAudioDevice();
        ASSERT_TRUE (waitForClipList (*main));
        if (main->getDeviceManager().getCurrentAudioDevice() == nullptr)
            GTEST_SKIP() << "no device opened: " << main->getStatusText();
    }

    void TearDown() override
    {
        // The main component goes while the test folders still apply; only then are the system
        // folders put back. After an early skip the pointer is empty and reset() does nothing.
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // Members are destroyed in reverse order, so the daemon stops before JUCE shuts down, and the
    // temporary folder goes after both.
    const juce::String unpluggedCard{"Tundrel unplugged"};
    rig::TempFolder root;
    std::unique_ptr<rig::OfflineSession> offline;
    juce::ScopedJuceInitialiser_GUI gui;
    rig::PulseDaemon daemon;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (AudioSettingsOnDevice, TheBufferAndRateCombosChangeTheOpenDevice)
{
    auto& controls = main->getAudioSettingsControls();
    controls.showAudioSettings();
    auto* panel = controls.getPanel();
    ASSERT_NE (panel, nullptr);
    auto* device = main->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    auto& buffers = box (*panel, bufferBox);
    ASSERT_GT (buffers.getNumItems(), 0);
    EXPECT_EQ (buffers.getText(), juce::String (device->getCurrentBufferSizeSamples()) + " samples");
    EXPECT_EQ (box (*panel, rateBox).getText(),
               juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz");

    // A size other than the one in use, chosen through the panel.
    const auto sizes = device->getAvailableBufferSizes();
    // Takes the last offered size within 256 to 4096 that is not in use. With 128, 256, 512 and
    // 1024 on offer and 512 in use, that is 1024. Zero means no candidate.
    int wanted = 0;
    for (auto size : sizes)
        if (size != device->getCurrentBufferSizeSamples() && size >= 256 && size <= 4096)
            wanted = size;
    if (wanted == 0)
        GTEST_SKIP() << "the device offers one buffer size";
    // Uses the size's index in the device's list as the combo index, which relies on the combo
    // listing the sizes in the same order.
    buffers.setSelectedItemIndex (sizes.indexOf (wanted), juce::sendNotificationSync);

    // Changing the setup may replace the device object, so the pointer is fetched again instead of
    // reusing the earlier one.
    device = main->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << main->getStatusText();
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), wanted);
    EXPECT_TRUE (main->getStatusText().contains (", " + juce::String (wanted) + " samples")) << main->getStatusText();
    EXPECT_EQ (box (*panel, bufferBox).getText(), juce::String (wanted) + " samples");
    // Stored by the disk pool.
    const auto stored = [wanted]
    {
        // Until the file exists and parses, the pointer is null and the condition is false, so the
        // wait below goes on.
        const auto xml = juce::parseXML (getLibraryFolder().getChildFile ("audio-device.xml"));
        return xml != nullptr && xml->getIntAttribute ("audioDeviceBufferSize") == wanted;
    };
    EXPECT_TRUE (rig::runMessagesUntil (stored));
}

namespace
{
// The loudest sample of the first channel from frame `from` on.
float loudestFrom (const juce::AudioBuffer<float>& heard, int from)
{
    // Clamping keeps the range inside the buffer: with 1000 frames and a start of 1500, from
    // becomes 1000, nothing is left and the result is 0. An empty recording gives 0 too, without
    // touching channel 0.
    from = juce::jlimit (0, heard.getNumSamples(), from);
    return heard.getNumSamples() > from ? heard.getMagnitude (0, from, heard.getNumSamples() - from) : 0.0f;
}
} // namespace

// ALSA chosen in the window while a microphone of the sound server is the chosen input and the
// tuner listens to it: ALSA opens the device it names, the window shows that device and its
// latency, Play is heard at the sink's monitor, and back on the sound server the input is still
// the one chosen.
TEST_F (AudioSettingsOnDevice, AlsaChosenWithAnInputChosenPlaysAndKeepsTheInput)
{
    // A virtual microphone, as a user's desktop may have one: a source remapped from a sink's monitor.
    ASSERT_FALSE (daemon.loadNullSink ("tundrel_mic_feed", 1, "Tundrel_mic_feed").isEmpty()) << daemon.getErrorText();
    // PulseAudio offers a sink's output as a source named after the sink with ".monitor" added.
    // Remapping it gives a source with a description of its own, which is what the name search
    // below looks for.
    const auto loaded =
        daemon.pactl ({"load-module", "module-remap-source", "master=tundrel_mic_feed.monitor",
                       "source_name=tundrel_mic", "source_properties=device.description=Test_microphone"});
    ASSERT_EQ (loaded.exitCode, 0) << loaded.errors;
    auto& setup = main->getEngine().getDeviceSetup();
    juce::String mic;
    for (const auto& name : setup.getInputDeviceNames())
        if (name.contains ("Test_microphone"))
            mic = name;
    ASSERT_TRUE (mic.isNotEmpty()) << setup.getInputDeviceNames().joinIntoString (", ");
    const auto serverType = main->getDeviceManager().getCurrentAudioDeviceType();
    main->getAudioControls().selectInput (mic);
    // The window only borrows the main component, which the fixture owns.
    juce::DocumentWindow window ("Tundrel", juce::Colours::black, 0);
    window.setContentNonOwned (main.get(), false);
    window.centreWithSize (1600, 1000);
    window.setVisible (true);
    main->setDeviceShown (Module::tuner, true);
    pump (300);
    // Selecting the microphone as the tuner's source makes the session need an input, and the
    // assertion below confirms this before the driver is switched.
    main->getMasterControls().getTunerPanel().getSourceBox().setSelectedId (10, juce::sendNotificationSync); // Mic
    pump (300);
    ASSERT_TRUE (main->getDeviceEditControls().needsMicInput()) << "the tuner listens";

    auto& controls = main->getAudioSettingsControls();
    controls.showAudioSettings();
    auto* panel = controls.getPanel();
    ASSERT_NE (panel, nullptr);
    auto& drivers = box (*panel, driverBox);
    // indexOf() gives -1 if this JUCE build or system has no ALSA type.
    const auto alsa = itemsOf (drivers).indexOf ("ALSA");
    if (alsa < 0)
        GTEST_SKIP() << "no ALSA type";
    drivers.setSelectedItemIndex (alsa, juce::sendNotificationSync);
    pump (500);

    auto* device = main->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << main->getStatusText();
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDeviceType(), "ALSA");
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (box (*panel, outputBox).getText(), device->getName()) << "the window names the device open";
    EXPECT_NE (describeLatency (setup), "No device open");

    // Play, heard at the monitor.
    auto clip = rig::workClip ("alsa-tone", "alsa tone", 48000 * 3);
    main->getClipList().editRecords().push_back (clip);
    main->getClipList().changed (false);
    // Recording starts before playback and stops before the preview does, so the captured frames
    // cover the playing clip.
    rig::MonitorRecorder monitor (daemon);
    ASSERT_TRUE (monitor.start()) << monitor.getErrorText();
    ASSERT_TRUE (main->getPreviewControls().startPreview ("alsa-tone", 0.0));
    EXPECT_EQ (main->getStatusText(), "Playing: alsa tone");
    pump (1500);
    const auto heard = monitor.stop();
    main->getPreviewControls().stopPreview();
    std::printf ("ALSA %s: loudest %.3f at the monitor in %d frames\n", device->getName().toRawUTF8(),
                 loudestFrom (heard, 0), heard.getNumSamples());
    // A silent or empty recording measures 0, so passing 0.1 shows that sound really arrived at
    // the sink.
    EXPECT_GT (loudestFrom (heard, 0), 0.1f)
        << "ALSA's play reached the sink (" << heard.getNumSamples() << " frames recorded)";

    // An output that cannot open says so, and Play is then not "Playing".
    auto& outputs = box (*panel, outputBox);
    const auto gone = itemsOf (outputs).indexOf (unpluggedCard);
    ASSERT_GE (gone, 0) << itemsOf (outputs).joinIntoString (", ");
    outputs.setSelectedItemIndex (gone, juce::sendNotificationSync);
    pump (300);
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDevice(), nullptr);
    const auto refused = main->getStatusText();
    EXPECT_TRUE (refused.startsWith ("Could not open " + unpluggedCard)) << refused;
    // JUCE reports id 0 when a combo has no selected item.
    EXPECT_EQ (outputs.getSelectedId(), 0) << "no output reads as the one in use";
    EXPECT_EQ (describeLatency (setup), "No device open");
    // With no device open, the preview has to return false and replace the status text with the
    // reason.
    EXPECT_FALSE (main->getPreviewControls().startPreview ("alsa-tone", 0.0));
    EXPECT_EQ (main->getStatusText(), noOutputOpen);
    // Choosing a working output has to recover from the failed one: a device opens again and the
    // same clip plays.
    outputs.setSelectedItemIndex (0, juce::sendNotificationSync); // "System default"
    pump (300);
    ASSERT_NE (main->getDeviceManager().getCurrentAudioDevice(), nullptr) << main->getStatusText();
    EXPECT_TRUE (main->getPreviewControls().startPreview ("alsa-tone", 0.0));
    EXPECT_EQ (main->getStatusText(), "Playing: alsa tone");
    main->getPreviewControls().stopPreview();

    // Back on the sound server, the microphone is still the input.
    drivers.setSelectedItemIndex (itemsOf (drivers).indexOf (serverType), juce::sendNotificationSync);
    pump (500);
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDeviceType(), serverType);
    EXPECT_EQ (main->getAudioControls().getChosenInput(), mic);
    EXPECT_EQ (box (*panel, inputBox).getText(), mic);
    controls.closeAudioSettings();
    // Detaches the borrowed main component before the local window is destroyed.
    window.clearContentComponent();
}
