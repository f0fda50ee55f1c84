#include "window/devices/device-rig.h"
#include "window/devices/effects-off-controls.h"
#include "window/devices/effects-off-fixtures.h"

#include <gtest/gtest.h>

using namespace effectsoff;

namespace
{
// "All effects off" over the device panels on an engine of their own, the master chain and the
// MIDI tools' on buttons standing in as the links reach them.
class EffectsOffTest : public ::testing::Test
{
protected:
    EffectsOffTest()
    {
        for (auto* button : {&chordOn, &scaleOn})
            button->setClickingTogglesState (true);
    }

    void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    DeviceControls& devices() { return *rig.devices; }

    devicerig::DeviceRig rig;
    int chainTurnedOff = 0;
    juce::ToggleButton chordOn, scaleOn;
    EffectsOffControls effectsOff{*rig.devices, *rig.edits, rig.status,
                                  EffectsOffControls::Links{[this] { ++chainTurnedOff; },
                                                            [this] {
                                                                return std::vector<juce::Button*>{&chordOn, &scaleOn};
                                                            }}};
};
} // namespace

TEST_F (EffectsOffTest, EverythingGoesOffKeepsItsSettingsAndStaysOff)
{
    for (int bus : {0, 3, 5})
        switchBusOn (devices(), bus);
    ClipArpSettings clipArp;
    clipArp.on = clipArp.onClip = true;
    clipArp.pattern = 5;
    devices().getBusRacks().setClipArp ("clip-a", clipArp);
    devices().saveClipArps();

    // The panels show bus 0, so their on buttons are lit by what it holds.
    for (const auto panel : panelDevices)
        devices().setToolTarget (panel, "bus:0");
    pump (50);
    auto& edits = *rig.edits;
    ASSERT_TRUE (devices().getDrivePanel().isDriveOn());
    ASSERT_TRUE (edits.getGlitchPanel().isOn());
    chordOn.setToggleState (true, juce::dontSendNotification);

    effectsOff.allEffectsOff();
    EXPECT_EQ (rig.statusText(),
               "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On.");
    EXPECT_EQ (chainTurnedOff, 1);
    pump (300); // the posted clicks arrive after the panels were reloaded from their targets

    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        EXPECT_FALSE (anyOn (devices().getBusRacks().rack (bus))) << bus;
    for (int bus : {0, 3, 5})
        expectKept (devices().getBusRacks().rack (bus), bus);
    const auto* arp = devices().getBusRacks().findClipArp ("clip-a");
    ASSERT_NE (arp, nullptr);
    EXPECT_FALSE (arp->on);
    EXPECT_EQ (arp->pattern, 5);
    EXPECT_FALSE (chordOn.getToggleState());
    EXPECT_FALSE (scaleOn.getToggleState()) << "a button that was off is left off";

    // A click that arrives after the reload must not switch a bus device back on.
    EXPECT_FALSE (devices().getDrivePanel().isDriveOn());
    EXPECT_FALSE (edits.getGlitchPanel().isOn());
    EXPECT_FALSE (devices().getArpPanel().getOnButton().getToggleState());

    // What is stored reads back off, with the values kept.
    BusRacks stored;
    stored.load ([this] (const juce::String& key) { return rig.settings.getString (key); }, {});
    for (int bus : {0, 3, 5})
    {
        // The rack text's reader takes the EQ as on while a band is on; its own switch is stored off.
        EXPECT_TRUE (rig.settings.getString ("rack" + juce::String (bus)).startsWith ("v1;eq=0;"));
        auto d = stored.rack (bus);
        d.eq.on = false;
        EXPECT_FALSE (anyOn (d)) << bus;
        expectKept (stored.rack (bus), bus);
    }
    ASSERT_NE (stored.findClipArp ("clip-a"), nullptr);
    EXPECT_FALSE (stored.findClipArp ("clip-a")->on);
}
