#include "audio/input-choice.h"

#include <gtest/gtest.h>

TEST (InputChoice, ComboItemsAndSelection)
{
    const juce::StringArray devices{"Mic A", "Line B"};
    auto page = InputChoice::buildItems (devices, "", true);
    ASSERT_EQ (page.items.size(), 6u);
    EXPECT_EQ (page.items[0].text, "Desktop audio");
    EXPECT_EQ (page.selectedId, 1);
    EXPECT_EQ (page.items[3].id, InputChoice::desktopId);
    EXPECT_EQ (page.items[4].id, InputChoice::browserId);
    EXPECT_EQ (page.items[5].id, InputChoice::resampleId);

    auto mic = InputChoice::buildItems (devices, "Line B", true);
    EXPECT_EQ (mic.items[0].text, "Choose an input");
    EXPECT_EQ (mic.items[2].text, "Line B + Desktop");
    EXPECT_EQ (mic.selectedId, 3);
    const auto popup = InputChoice::popupItems (mic.items);
    EXPECT_EQ (popup[2].text, "Line B") << "the popup never shows + Desktop";

    auto gone = InputChoice::buildItems (devices, "USB Mic", false);
    EXPECT_EQ (gone.items[3].text, "USB Mic") << "an unplugged choice is kept after the list";
    EXPECT_EQ (gone.selectedId, 4);
    EXPECT_EQ (InputChoice::buildItems (devices, "Resample", false).selectedId, InputChoice::resampleId);
}

TEST (InputChoice, NamesStatusesAndTheDesktopSwitch)
{
    EXPECT_EQ (InputChoice::normalise ("Mic A + Desktop"), "Mic A");
    EXPECT_EQ (InputChoice::normalise ("Web page"), "");
    EXPECT_FALSE (InputChoice::isRealInput ("Speakers LOOPBACK"));
    EXPECT_TRUE (InputChoice::isRealInput ("Mic A"));
    EXPECT_EQ (InputChoice::statusFor ("Mic A", true), "Record will capture Mic A and Desktop Audio.");
    EXPECT_EQ (InputChoice::statusFor ("Desktop Audio", true), "Record will capture Desktop Audio.");
    EXPECT_EQ (InputChoice::statusFor ("Resample", false), "Record will capture what Tundrel is playing.");

    auto onWithPage = InputChoice::setDesktopSwitch (true, "", false);
    EXPECT_FALSE (onWithPage.switchOn);
    EXPECT_EQ (onWithPage.newInput, "Desktop Audio");
    auto resample = InputChoice::setDesktopSwitch (true, "Resample", false);
    EXPECT_FALSE (resample.switchOn);
    EXPECT_EQ (resample.status, "Resample records Tundrel. Desktop audio is not added.");
    auto mic = InputChoice::setDesktopSwitch (true, "Mic A", false);
    EXPECT_TRUE (mic.switchOn);
    EXPECT_EQ (mic.status, "Desktop Audio will record with Mic A.");
    EXPECT_TRUE (InputChoice::setDesktopSwitch (false, "x loopback", true).switchOn)
        << "a loopback input keeps the switch";
}
