/*
 * Takes three ways to the same command, the context menu, the key handler and the main menu, and
 * expects one result from them. Before each way it switches on a bus rack, the master chain's
 * limiter and the chord tool, then checks the status sentence and that all three are off.
 */
#include "main/main-component-controls.h"
#include "main/main-window-test.h"
#include "window/devices/effects-off-fixtures.h"

#include "window/master/chain-panel.h"
#include "window/notes/midi-tools-panel.h"

#include <gtest/gtest.h>

using namespace effectsoff;

namespace
{
class EffectsOffWindowTest : public MainWindowTest
{
protected:
    void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

// Each way to it reaches the window's own master chain and MIDI tools too.
TEST_F (EffectsOffWindowTest, TheMenusAndTheHotkeyReachIt)
{
    const juce::String done{"All effects off: every device, mixer channel, and Arp. Each keeps its settings for On."};
    auto& menus = main->getMenuControls();
    auto& chain = main->getMasterControls().getChainPanel();
    auto& tools = main->getNoteControls().getToolsPanel();
    // The setup is repeated in each round because the round before left everything off. The status
    // goes back to Ready so that an earlier round's sentence cannot pass the check.
    for (int way = 0; way < 3; ++way)
    {
        SCOPED_TRACE (way);
        switchBusOn (main->getDeviceControls(), 2);
        ASSERT_TRUE (chain.pushLimiter (2.0f));
        ASSERT_TRUE (chain.getSettings().on);
        if (!tools.getSettings().chordOn)
            tools.getChordOnButton().triggerClick();
        pump (50);
        ASSERT_TRUE (tools.getSettings().chordOn);
        main->setStatus ("Ready");
        if (way == 0)
            menus.contextMenuChosen (MainComponent::MenuControls::effectsOffContextItem, {});
        else if (way == 1)
            main->getWorkFileControls().keys.allEffectsOff();
        else
            menus.menuItemSelected (9, 1);
        EXPECT_EQ (main->getStatusText(), done);
        EXPECT_FALSE (anyOn (main->getDeviceControls().getBusRacks().rack (2)));
        EXPECT_FALSE (chain.getSettings().on);
        // The chord flag is read only after the message loop has run.
        pump (300);
        EXPECT_FALSE (tools.getSettings().chordOn);
    }
}
