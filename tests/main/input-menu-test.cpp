/*
 * Checks that the input box of the main window and the one in the audio settings panel build their
 * menu from the box's items and turn a pick into the chosen input. The tests fill a menu through
 * menuBuilder and read it back without opening it. They then hand handleMenuResult the id that a
 * closed menu would report, and run the message loop before reading what the pick did.
 */
#include "main/main-window-test.h"
#include "window/audio/audio-controls.h"
#include "window/audio/audio-settings-controls.h"

#include "ui/small-widgets.h"
#include "window/audio/audio-settings-window.h"

namespace
{
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

// Copies the items in menu order, so that a test can compare them by index. The iterator stays on
// the top level and does not enter submenus.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return entries;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

using InputMenuTest = MainWindowTest;

TEST_F (InputMenuTest, TheMenuListsTheBoxItemsWithoutTheDesktopMark)
{
    auto& box = main->getAudioControls().getInputBox();
    ASSERT_TRUE (box.menuBuilder) << "the main window's input box opens the input menu";

    // Items of the test's own replace those found at start-up, so the expected list does not
    // depend on the machine's devices.
    box.clear (juce::dontSendNotification);
    box.addItem ("Desktop audio", 1);
    box.addItem ("Mic A + Desktop", 2);
    box.addItem ("Line B", 3);
    box.addItem ("Desktop Audio", 1000);
    box.addItem ("Resample", 1002);
    box.setSelectedId (2, juce::dontSendNotification);

    juce::PopupMenu menu;
    box.menuBuilder (menu);
    const auto entries = entriesOf (menu);
    // Id 1 gets a fixed text whatever the box calls it, and "Mic A + Desktop" loses its ending,
    // while "Desktop Audio" under id 1000 keeps its whole name.
    const std::vector<std::pair<int, juce::String>> expected{
        {1, "Choose an input"}, {2, "Mic A"}, {3, "Line B"}, {1000, "Desktop Audio"}, {1002, "Resample"}};
    ASSERT_EQ (entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].first) << i;
        EXPECT_EQ (entries[i].text, expected[i].second) << i;
        EXPECT_TRUE (entries[i].enabled) << i;
        EXPECT_EQ (entries[i].ticked, entries[i].id == 2) << "only the current choice is ticked: " << i;
    }
    EXPECT_EQ (box.getText(), "Mic A + Desktop") << "filling the menu changes nothing in the box";

    // An id below 1 also reads "Choose an input".
    juce::PopupMenu one;
    box.clear (juce::dontSendNotification);
    box.addItem ("Web page", 1);
    main->fillInputMenu (box, one);
    ASSERT_EQ (entriesOf (one).size(), 1u);
    EXPECT_EQ (entriesOf (one)[0].text, "Choose an input");
    // A cleared box has the selected id 0, which matches no item, so even a lone entry stays
    // unticked.
    EXPECT_FALSE (entriesOf (one)[0].ticked) << "nothing is selected";
}

TEST_F (InputMenuTest, PickingAnItemChoosesThatInput)
{
    pump (300); // the boxes are filled again once start-up has opened the device
    auto& audio = main->getAudioControls();
    auto& box = audio.getInputBox();
    audio.refreshInputChoices();
    ASSERT_GE (box.indexOfItemId (1002), 0);
    ASSERT_TRUE (box.onPick);
    EXPECT_FALSE (box.onPick (1002)) << "the box itself selects what the menu offers";

    box.handleMenuResult (1002);
    pump (200);
    EXPECT_EQ (audio.getChosenInput(), "Resample");
    EXPECT_EQ (main->getStatusText(), "Record will capture what Tundrel is playing.");
    EXPECT_EQ (box.getSelectedId(), 1002);

    box.handleMenuResult (0); // dismissed
    pump (100);
    EXPECT_EQ (audio.getChosenInput(), "Resample");

    box.handleMenuResult (1);
    pump (200);
    EXPECT_EQ (audio.getChosenInput(), "") << "the first item is the page";
}

TEST_F (InputMenuTest, TheAudioSettingsPanelTakesAnInputBoxWithTheSameMenu)
{
    auto& settings = main->getAudioSettingsControls();
    settings.showAudioSettings();
    ASSERT_NE (settings.getPanel(), nullptr);
    auto& panel = *settings.getPanel();
    auto* box = &panel.getInputBox();
    ASSERT_TRUE (box->menuBuilder != nullptr) << "the settings window's input box has the input menu";

    AudioSettingsView view;
    view.inputs.items = {{1, "Choose an input"}, {2, "Mic A + Desktop"}, {1002, "Resample"}};
    view.inputs.selectedId = 2;
    // The panel's callbacks are replaced before the refresh: the box is then filled from this
    // view, and a pick ends up in the local string.
    panel.readView = [&] { return view; };
    // An empty string is a real choice, the first item's, so the start value has to be something
    // else to show that the callback ran.
    juce::String chosen = "unset";
    panel.onInputChosen = [&] (const juce::String& input) { chosen = input; };
    panel.refresh();

    juce::PopupMenu menu;
    box->menuBuilder (menu);
    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].text, "Mic A");
    // The tick follows the view's selectedId of 2, which is the second entry.
    EXPECT_TRUE (entries[1].ticked);

    box->handleMenuResult (1002);
    pump (200);
    EXPECT_EQ (chosen, "Resample");
}
