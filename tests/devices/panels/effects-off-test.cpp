/*
 * Runs the main window's All effects off command and checks that it clears the on switches of the
 * bus racks, a clip's arp, the master chain and the chord tool while leaving their values alone. A
 * helper gives a rack known values, saves it and publishes it; each test then issues the command
 * and reads the live racks back. The first test also loads the saved text into a separate
 * BusRacks, so live state and stored state are checked apart. Button clicks arrive as posted
 * messages, so the message loop has to be pumped before their effect can be read.
 */
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "main/module-table.h"

#include "app/settings-store.h"
#include "devices/bus-racks.h"
#include "master/chain-panel.h"
#include "notes/midi-tools-panel.h"

#include <gtest/gtest.h>

namespace
{
class EffectsOffTest : public MainWindowTest
{
protected:
    // Blocks for about ms milliseconds while the message loop delivers posted clicks and other
    // queued work.
    void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    MainComponent::DeviceControls& devices() { return main->getDeviceControls(); }

    // Every device of a bus on, with values that differ from their defaults.
    void switchBusOn (int bus)
    {
        // A reference, so the assignments below change the rack itself and not a copy.
        auto& d = devices().getBusRacks().rack (bus);
        // The EQ switch and its band are set apart, because the command has to clear the first and
        // leave the second.
        d.eq.on = d.eq.bands[2].on = true;
        d.eq.bands[2].db = 6.5f;
        d.fx.on = d.fx.reverb.on = d.fx.delay.on = d.fx.harmonizer.on = true;
        d.fx.reverb.mix = 0.61f;
        d.drive.driveOn = d.drive.color.tapeOn = d.drive.color.crushOn = true;
        d.drive.driveAmount = 0.8f;
        d.glitch.glitchKind = 1;
        d.glitch.glitchOn = true;
        d.comp.compOn = d.deEss.deEssOn = d.limiter.limitOn = true;
        d.comp.compRatio = 7.0f;
        d.arp.on = true;
        d.arp.pattern = 3;
        // Saving while everything is on means the stored text can only read as off later if the
        // command saves again.
        devices().saveRackSettings (bus);
        devices().publishRack (bus, true);
    }

    // Leaves out the EQ bands on purpose: a band that is still on counts as a kept setting, not as
    // a running device.
    static bool anyOn (const DeviceSettings& d)
    {
        return d.eq.on || d.fx.on || d.fx.reverb.on || d.fx.delay.on || d.fx.chorus.on || d.fx.harmonizer.on ||
               d.drive.driveOn || d.drive.color.ampOn || d.drive.color.tapeOn || d.drive.color.exciterOn ||
               d.drive.color.crushOn || d.glitch.glitchOn || d.comp.compOn || d.deEss.deEssOn || d.limiter.limitOn ||
               d.arp.on;
    }

    // The numbers repeat those in switchBusOn, so the two must change together. It fits only a bus
    // that went through that helper.
    static void expectKept (const DeviceSettings& d, int bus)
    {
        SCOPED_TRACE (bus);
        EXPECT_TRUE (d.eq.bands[2].on) << "the band stays set, so EQ On brings it back";
        EXPECT_FLOAT_EQ (d.eq.bands[2].db, 6.5f);
        EXPECT_FLOAT_EQ (d.fx.reverb.mix, 0.61f);
        EXPECT_FLOAT_EQ (d.drive.driveAmount, 0.8f);
        EXPECT_FLOAT_EQ (d.comp.compRatio, 7.0f);
        EXPECT_EQ (d.arp.pattern, 3);
        EXPECT_EQ (d.glitch.glitchKind, 1);
    }
};
} // namespace

TEST_F (EffectsOffTest, EverythingGoesOffKeepsItsSettingsAndStaysOff)
{
    // Three buses are filled; the others keep what the window gave them and are still checked
    // below.
    for (int bus : {0, 3, 5})
        switchBusOn (bus);
    ClipArpSettings clipArp;
    clipArp.on = clipArp.onClip = true;
    clipArp.pattern = 5;
    // A clip's arp is kept under the clip's id, apart from the rack's own arp, so the command has
    // to reach both.
    devices().getBusRacks().setClipArp ("clip-a", clipArp);
    devices().saveClipArps();

    // The panels show bus 0, so their on buttons are lit by what it holds.
    for (int kind = 0; kind < toolKindCount; ++kind)
        devices().setToolTarget (kind, "bus:0");
    pump (50);
    auto& edits = main->getDeviceEditControls();
    // These guards matter: if the panels were not lit now, the checks that they are off at the end
    // would prove nothing.
    ASSERT_TRUE (devices().getDrivePanel().isDriveOn());
    ASSERT_TRUE (edits.getGlitchPanel().isOn());

    auto& chain = main->getMasterControls().getChainPanel();
    ASSERT_TRUE (chain.pushLimiter (2.0f));
    ASSERT_TRUE (chain.getSettings().on);
    // Taken after the limiter was pushed, so the count includes its block.
    const int blocks = chain.getSettings().slotCount;

    auto& tools = main->getNoteControls().getToolsPanel();
    // triggerClick only posts the click, so chordOn can't be read until the loop has run.
    tools.getChordOnButton().triggerClick();
    pump (50);
    ASSERT_TRUE (tools.getSettings().chordOn);

    main->getMenuControls().menuItemSelected (9, 1); // Edit > All effects off
    // Read before pumping, so the status has to be set by the time the menu call returns.
    EXPECT_EQ (main->getStatusText(),
               "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
    pump (300); // the posted clicks arrive after the panels were reloaded from their targets

    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        EXPECT_FALSE (anyOn (devices().getBusRacks().rack (bus))) << bus;
    for (int bus : {0, 3, 5})
        expectKept (devices().getBusRacks().rack (bus), bus);
    const auto* arp = devices().getBusRacks().findClipArp ("clip-a");
    // The entry must still exist, switched off but not removed; the lines below dereference it.
    ASSERT_NE (arp, nullptr);
    EXPECT_FALSE (arp->on);
    EXPECT_EQ (arp->pattern, 5);

    EXPECT_FALSE (chain.getSettings().on);
    // The master chain is switched off as a whole, with its blocks left in place.
    EXPECT_EQ (chain.getSettings().slotCount, blocks);
    EXPECT_FALSE (tools.getSettings().chordOn);

    // A click that arrives after the reload must not switch a bus device back on.
    EXPECT_FALSE (devices().getDrivePanel().isDriveOn());
    EXPECT_FALSE (edits.getGlitchPanel().isOn());
    EXPECT_FALSE (devices().getArpPanel().getOnButton().getToggleState());

    // What is stored reads back off, with the values kept.
    BusRacks stored;
    // This second BusRacks shares nothing with the window's; what it holds comes from the session
    // text through the reader passed in.
    stored.load ([] (const juce::String& key) { return sessionGetString (key); }, {});
    for (int bus : {0, 3, 5})
    {
        // The rack text's reader takes the EQ as on while a band is on; its own switch is stored off.
        EXPECT_TRUE (sessionGetString ("rack" + juce::String (bus)).startsWith ("v1;eq=0;"));
        // A copy, so clearing its EQ switch leaves the stored rack untouched for expectKept.
        auto d = stored.rack (bus);
        d.eq.on = false;
        EXPECT_FALSE (anyOn (d)) << bus;
        expectKept (stored.rack (bus), bus);
    }
    ASSERT_NE (stored.findClipArp ("clip-a"), nullptr);
    EXPECT_FALSE (stored.findClipArp ("clip-a")->on);
}

TEST_F (EffectsOffTest, TheMenusAndTheHotkeyReachIt)
{
    const juce::String done{"All effects off: every device, mixer channel, and Arp. Each keeps its settings for On."};
    auto& menus = main->getMenuControls();
    // 0 is the context menu, 1 the hotkey's handler and 2 the menu bar. Nothing is pumped, so each
    // must finish its work before it returns.
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE (way);
        // The pass before left bus 2 off, and the status still holds its message; both are reset
        // so that no pass succeeds on old state.
        switchBusOn (2);
        main->setStatus ("Ready");
        if (way == 0)
            menus.contextMenuChosen (MainComponent::MenuControls::effectsOffContextItem, {});
        else if (way == 1)
            main->getWorkFileControls().keys.allEffectsOff();
        else
            menus.menuItemSelected (9, 1);
        EXPECT_EQ (main->getStatusText(), done);
        EXPECT_FALSE (anyOn (devices().getBusRacks().rack (2)));
    }
}
