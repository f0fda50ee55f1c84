#include "desktop-window-test.h"
#include "main/main-component-controls.h"

#include "rig/menu-items.h"
#include "window/clips/export-row.h"

// The status line's hover hints in the program's window, with the pointer moved on the display as
// a user moves it: a hint goes when the pointer leaves its control, however it leaves.
namespace
{
using rig::findMenuItem;

class HoverHintTest : public DesktopWindowTest
{
protected:
    void SetUp() override
    {
        DesktopWindowTest::SetUp();
        if (IsSkipped())
            return;
        main->setTooltipsOn (true);
        pump (100);
    }

    juce::String shown() const { return main->getStatusLabelText(); }

    // A spot of the clip table's empty area, where no control has a hint.
    juce::Point<float> quietSpot()
    {
        auto& table = main->getClipControls().getTable();
        return at (table, {table.getWidth() * 0.5f, table.getHeight() - 10.0f});
    }
};
} // namespace

// Choosing "Direct" in the take-mode box and moving on: the box's hint gives way to the status
// text, and later results show.
TEST_F (HoverHintTest, AHintGoesWhenThePointerLeavesThroughAPopupMenu)
{
    auto& box = main->getClipControls().getExportRow().takeMode;
    const juce::String hint ("Web samples a sound while it plays. Direct downloads the address instead.");
    ASSERT_TRUE (box.isShowing());
    main->setStatus ("Before.");
    mouse (centreOf (box), {});
    ASSERT_TRUE (waitFor ([&] { return shown() == hint; })) << shown();

    // The pointer leaves the box while its menu is open, which holds back the box's exit.
    // On a busy display without a window manager a menu can close again as it opens: it is
    // opened once more then.
    // The same holds for the pointer's move away from it.
    // A menu that closed as the item was pressed chose nothing: it is opened and pressed again.
    const auto away = quietSpot();
    bool chosen = false;
    for (int press = 0; press < 3 && !chosen; ++press)
    {
        juce::AccessibilityHandler* item = nullptr;
        for (int attempt = 0; attempt < 3 && item == nullptr; ++attempt)
        {
            if (findMenuItem ("Direct") == nullptr)
            {
                click (box);
                waitFor ([] { return findMenuItem ("Direct") != nullptr; });
            }
            mouse (away, {});
            item = findMenuItem ("Direct");
        }
        ASSERT_NE (item, nullptr) << "the menu did not stay open";
        item->getActions().invoke (juce::AccessibilityActionType::press);
        chosen = waitFor ([&] { return box.getSelectedId() == 2 && findMenuItem ("Direct") == nullptr; });
    }
    ASSERT_TRUE (chosen) << "chosen: " << box.getSelectedId()
                         << (findMenuItem ("Direct") != nullptr ? ", the menu still open" : ", the menu closed");
    mouse (away + juce::Point<float> (3.0f, 0.0f), {});
    EXPECT_TRUE (waitFor ([&] { return shown() != hint; })) << shown();
    main->setStatus ("Later result.");
    EXPECT_TRUE (waitFor ([&] { return shown() == "Later result."; })) << shown();
}

// The pointer leaves a hinted control into the page, whose window is not the program's: nothing
// tells the control, yet its hint goes.
TEST_F (HoverHintTest, AHintGoesWhenThePointerLeavesWithoutAnExit)
{
    auto& box = main->getClipControls().getExportRow().takeMode;
    const juce::String hint ("Web samples a sound while it plays. Direct downloads the address instead.");
    main->setStatus ("Before.");
    mouse (centreOf (box), {});
    ASSERT_TRUE (waitFor ([&] { return shown() == hint; })) << shown();

    // Only the display's pointer moves, as it does over a window of another program.
    juce::Desktop::setMousePosition (window->localPointToGlobal (quietSpot()).roundToInt());
    EXPECT_TRUE (waitFor ([&] { return shown() == "Before."; })) << shown();
}

// Each control the user rests on shows the hint it is given, read from the window as the pointer
// moves over it; Download shows in the Direct take mode only, with its hint.
TEST_F (HoverHintTest, TheControlsShowTheirHints)
{
    auto& row = main->getClipControls().getExportRow();
    row.takeMode.setSelectedId (2, juce::sendNotificationSync);
    resizeWindow (width, height);
    auto& transport = main->getAudioControls();
    const auto byText = [this] (const char* text) { return findButton (*main, text); };
    const struct
    {
        const char* name;
        juce::Component* control;
        const char* hint; // the whole hint, or its start for the long ones
    } cases[] = {
        {"Rewind", &transport.getTransportButton (MainComponent::AudioControls::rewindButton),
         "Rewind. The selected clip plays again from the beginning."},
        {"Loop", &transport.getTransportButton (MainComponent::AudioControls::loopButton),
         "Loop: the picked clip, or the video in Video mode, plays over and over."},
        {"Download", row.downloadButton.get(),
         "Download this page. Audio goes into the list. Video is saved in the chosen format, and its sound goes "
         "into the list."},
        {"Mixer", byText ("Mixer"), "Mixer. Out, In, browser, drums,"},
        {"EQ", byText ("EQ"), "EQ for the selected clip."},
        {"FX", byText ("FX"), "Reverb, delay, and chorus for the selected clip."},
        {"Filter", byText ("Filter"), "Filter. Drag the dot on the grid"},
        {"Tempo", byText ("Tempo"), "Tempo for the sequencer, the piano roll, and the metronome. Opens"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE (c.control, nullptr) << c.name;
        ASSERT_TRUE (c.control->isShowing()) << c.name;
        mouse (quietSpot(), {});
        mouse (centreOf (*c.control), {});
        EXPECT_TRUE (waitFor ([&] { return shown().startsWith (c.hint); })) << c.name << ": " << shown();
    }
}
