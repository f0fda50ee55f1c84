#include "desktop-window-test.h"
#include "main/main-component-controls.h"

#include "app/folders.h"
#include "platform/process-runner.h"
#include "rig/test-environment.h"
#include "rig/work-clip.h"

namespace
{
// The program's own window on a display of the test's own, the pointer and the keys sent as a
// user's through the display server (xdotool's XTest events).
class RenameKeysTest : public DesktopWindowTest
{
protected:
    // A window manager on the display, as on a desktop: it moves the display's focus between the
    // window and its menus, which is where the keys went astray.
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") != nullptr && rig::hasProgram ("openbox"))
        {
            windowManager = std::make_unique<platform::ProcessRunner>();
            platform::ProcessRunner::Options options;
            options.arguments = {"openbox", "--sm-disable"};
            options.stdoutMode = platform::ProcessRunner::Output::discard;
            options.stderrMode = platform::ProcessRunner::Output::discard;
            if (!windowManager->start (options))
                windowManager.reset();
            juce::Thread::sleep (500);
        }
        DesktopWindowTest::SetUp();
    }

    void TearDown() override
    {
        DesktopWindowTest::TearDown();
        if (windowManager != nullptr)
            windowManager->terminate (3000);
    }

    std::unique_ptr<platform::ProcessRunner> windowManager;

    static void xdotool (const juce::StringArray& args)
    {
        platform::ProcessRunner::Options options;
        options.arguments = juce::StringArray{"xdotool"};
        options.arguments.addArray (args);
        platform::ProcessRunner::run (options, 10000);
        pump (300);
    }

    static void tap (juce::Component& c, juce::Point<int> local, const char* button)
    {
        const auto screen = c.localPointToGlobal (local);
        xdotool ({"mousemove", juce::String (screen.x), juce::String (screen.y), "click", button});
    }

    juce::String storedName() const
    {
        if (!main->getClipControls().saveClipListNow())
            return "(not stored)";
        const auto list = juce::JSON::parse (getLibraryFolder().getChildFile ("clip-list.json"));
        return list["clips"][0]["name"].toString();
    }
};
} // namespace

// The name typed after Rename reaches the name editor whichever road opened it: the row's menu
// and the menu bar, whose windows hand the keys back to the table as they close, and the key.
TEST_F (RenameKeysTest, TheTypedNameIsStoredFromEveryRoad)
{
    if (!rig::hasProgram ("xdotool") || windowManager == nullptr)
        GTEST_SKIP() << "needs xdotool and openbox";
    main->getClipList().editRecords().push_back (rig::workClip ("c-e5", "e5", 4800));
    main->getClipList().changed (true);
    pump (100);
    auto& table = main->getClipControls().getTable();
    const auto row = table.getCellPosition (1, 0, true).getCentre();
    auto* menuBar = window->getMenuBarComponent();
    ASSERT_NE (menuBar, nullptr);

    const std::pair<const char*, std::function<void()>> roads[] = {
        {"row",
         [&] {
             tap (table, row, "3"), xdotool ({"key", "Down", "Return"});
         }},
        // Edit's menu, beside File's; Redo is greyed after the first rename, so the second item
        // down is Rename.
        {"menubar",
         [&]
         {
             auto& look = menuBar->getLookAndFeel();
             auto& bar = dynamic_cast<juce::MenuBarComponent&> (*menuBar);
             const int x = look.getMenuBarItemWidth (bar, 0, "File") + look.getMenuBarItemWidth (bar, 1, "Edit") / 2;
             tap (*menuBar, {x, menuBar->getHeight() / 2}, "1");
             xdotool ({"key", "Down", "Down", "Return"});
         }},
        {"key",
         [&] {
             tap (table, row, "1"), xdotool ({"key", "ctrl+r"});
         }},
    };
    for (const auto& [road, open] : roads)
    {
        SCOPED_TRACE (road);
        open();
        pump (300);
        xdotool ({"type", "--delay", "20", juce::String ("named ") + road});
        xdotool ({"key", "Return"});
        ASSERT_TRUE (
            waitFor ([&] { return main->getClipList().editRecords()[0].name == juce::String ("named ") + road; }))
            << main->getClipList().editRecords()[0].name << " / " << main->getStatusText();
        EXPECT_EQ (storedName(), juce::String ("named ") + road);
    }
}
