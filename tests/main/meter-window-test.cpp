/*
 * Follows the level meter through its places in the window: under the list, upright on the right,
 * hidden, and hidden still after a restart. The clicks are made by calling the meter's own
 * callbacks, and each change is checked in the layout, the status text and the stored session.
 */
#include "main/main-component-controls.h"
#include "main/main-window-test.h"

#include "app/settings-store.h"
#include "window/audio/level-meter.h"

#include <gtest/gtest.h>

namespace
{
// The output level meter in its place in the window, and the window's next start.
class MeterWindowTest : public MainWindowTest
{
protected:
    // Runs the message loop for the whole time given, so that posted layout work is done before
    // the checks.
    void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

TEST_F (MeterWindowTest, TheMeterHidesMovesAndComesBack)
{
    main->setSize (1500, 950);
    pump (50);
    auto& meters = main->getMeterControls();
    auto& meter = meters.getMeter();
    auto* list = meters.getListPanel();
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (list->isVisible());
    EXPECT_TRUE (meter.isVisible());
    EXPECT_EQ (meter.getParentComponent(), list->getParentComponent());
    EXPECT_GT (meter.getWidth(), meter.getHeight());

    meter.onRightClick();
    EXPECT_EQ (main->getStatusText(), "Level meter on the right, under the wave.");
    EXPECT_TRUE (sessionGetBool ("meterVertical"));
    EXPECT_GT (meter.getHeight(), meter.getWidth());
    EXPECT_TRUE (list->getBounds().contains (meter.getBounds()));

    // A marker text: a call that changes nothing must leave it standing. The same is done before
    // the second hideMeter below.
    main->setStatus ("Ready");
    meters.setMeterVertical (true);
    EXPECT_EQ (main->getStatusText(), "Ready") << "no change, no sentence";
    meter.onRightClick();
    EXPECT_EQ (main->getStatusText(), "Level meter under the list.");
    EXPECT_FALSE (sessionGetBool ("meterVertical"));

    meter.onDoubleClick();
    EXPECT_EQ (main->getStatusText(), "Level meter hidden. Double-click or right-click the status line to show it.");
    EXPECT_FALSE (meter.isVisible());
    EXPECT_TRUE (sessionGetBool ("meterHidden"));
    main->setStatus ("Ready");
    meters.hideMeter();
    EXPECT_EQ (main->getStatusText(), "Ready");

    // The next start keeps it hidden; the status line brings it back.
    main.reset();
    // The old component is destroyed first, so the new one can know of the hidden meter only
    // through the stored session.
    main = std::make_unique<MainComponent> (*engine);
    ASSERT_TRUE (waitForClipList (*main));
    main->setSize (1500, 950);
    pump (50);
    EXPECT_TRUE (main->getMeterControls().isMeterHidden());
    EXPECT_FALSE (main->getMeterControls().getMeter().isVisible());
    main->getMeterControls().showMeter();
    EXPECT_TRUE (main->getMeterControls().getMeter().isVisible());
    EXPECT_FALSE (sessionGetBool ("meterHidden"));
}
