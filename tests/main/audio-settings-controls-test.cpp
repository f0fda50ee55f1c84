#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "main-window-test.h"
#include "platform/x11-atoms.h"
#include "rig/offline-session.h"
#include "rig/pulse-daemon.h"
#include "rig/test-environment.h"
#include "window/audio/audio-settings-window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The panel's combos in their child order: labels 0..4, then driver, output, input, rate, buffer.
juce::ComboBox& box (AudioSettingsPanel& panel, int which)
{
    return *dynamic_cast<juce::ComboBox*> (panel.getChildComponent (5 + which));
}
enum
{
    driverBox,
    outputBox,
    inputBox,
    rateBox,
    bufferBox
};

juce::StringArray itemsOf (juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));
    return items;
}

void pump (int ms = 200)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

class AudioSettingsControlsTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") != nullptr)
            platform::internWindowManagerAtoms();
        MainWindowTest::SetUp();
    }
    MainComponent::AudioSettingsControls& settings() { return main->getAudioSettingsControls(); }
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

    juce::StringArray types;
    for (auto* type : main->getDeviceManager().getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_EQ (itemsOf (box (*panel, driverBox)), types);
    EXPECT_EQ (box (*panel, outputBox).getItemText (0), "System default");
    EXPECT_EQ (box (*panel, inputBox).getText(), main->getAudioControls().getInputBox().getText());

    openFromMenu();
    EXPECT_EQ (settings().getWindow(), window) << "brought to the front, not made again";

    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    pump (50);
    EXPECT_EQ (settings().getWindow(), nullptr);

    openFromMenu();
    ASSERT_NE (settings().getWindow(), nullptr);
    settings().getWindow()->closeButtonPressed();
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

    settings().showAudioSettings();
    auto* panel = settings().getPanel();
    ASSERT_NE (panel, nullptr);
    auto& drivers = box (*panel, driverBox);
    const auto before = main->getDeviceManager().getCurrentAudioDeviceType();
    int other = -1;
    for (int i = 0; i < drivers.getNumItems(); ++i)
        if (drivers.getItemText (i) != before)
            other = i;
    if (other < 0)
        GTEST_SKIP() << "only one device type";
    drivers.setSelectedItemIndex (other, juce::sendNotificationSync);
    EXPECT_EQ (main->getStatusText(), "Stop the recording before changing audio settings.");
    EXPECT_EQ (main->getDeviceManager().getCurrentAudioDeviceType(), before);
    EXPECT_EQ (drivers.getText(), before) << "the panel shows what is in use again";
    menus.armedRecordingRuns = nullptr;
}

namespace
{
// The program's own window on the test PulseAudio daemon, reached through ALSA's default device.
class AudioSettingsOnDevice : public ::testing::Test
{
protected:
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
        main = MainComponent::createWithAudioDevice();
        ASSERT_TRUE (waitForClipList (*main));
        if (main->getDeviceManager().getCurrentAudioDevice() == nullptr)
            GTEST_SKIP() << "no device opened: " << main->getStatusText();
    }

    void TearDown() override
    {
        main.reset();
        setFolderBases (platform::systemFolderBases());
    }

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
    int wanted = 0;
    for (auto size : sizes)
        if (size != device->getCurrentBufferSizeSamples() && size >= 256 && size <= 4096)
            wanted = size;
    if (wanted == 0)
        GTEST_SKIP() << "the device offers one buffer size";
    buffers.setSelectedItemIndex (sizes.indexOf (wanted), juce::sendNotificationSync);

    device = main->getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << main->getStatusText();
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), wanted);
    EXPECT_TRUE (main->getStatusText().contains (", " + juce::String (wanted) + " samples")) << main->getStatusText();
    EXPECT_EQ (box (*panel, bufferBox).getText(), juce::String (wanted) + " samples");
    const auto xml = juce::parseXML (getLibraryFolder().getChildFile ("audio-device.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("audioDeviceBufferSize"), wanted);
}
