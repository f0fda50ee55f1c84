#include "engine/preview-controls.h"
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-window-test.h"
#include "main/window-mcp-engine.h"
#include "window/mcp/mcp-controls.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "app/test-folders.h"
#include "mcp/mcp-test-client.h"
#include "mcp/mcp-tool-clip.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <iostream>

using namespace mcptest;

namespace
{
// The AI control tools on the whole window: what each asks of the window's parts, as a user
// sees it there.
class WindowMcpEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        useTestFolders (root.get());
        port = freePort();
        sessionSetVar ("mcpPort", juce::String (port));
        platform::internWindowManagerAtoms(); // before the display is first opened
        engine = std::make_unique<Engine>();
        main = std::make_unique<MainComponent> (*engine);
        ASSERT_TRUE (waitForClipList (*main));
    }

    void TearDown() override
    {
        main.reset();
        engine.reset();
        setFolderBases (platform::systemFolderBases());
    }

    MainComponent::McpControls& mcp() { return main->getMcpControls(); }

    void addClips (std::initializer_list<ClipRecord> clips)
    {
        for (const auto& clip : clips)
            main->getClipList().editRecords().push_back (clip);
        main->getClipList().changed (false);
    }

    template <typename Condition> bool pumpUntil (Condition condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    ToolAnswer callTool (const juce::String& name, const juce::String& arguments = "{}")
    {
        return mcptest::callTool (port, mcp().getMcpKey(), name, arguments);
    }

    // count clips on one shared sound, told to the window once; their indexes as "0,1,...".
    juce::String addManyClips (int count)
    {
        const auto tone = toneClip ("t", "Tone", 480);
        auto& records = main->getClipList().editRecords();
        juce::String indexes;
        for (int i = 0; i < count; ++i)
        {
            auto clip = tone;
            clip.id = "c" + juce::String (i);
            clip.name = "Tone " + juce::String (i);
            records.push_back (std::move (clip));
            indexes << (i > 0 ? "," : "") << i;
        }
        main->getClipList().changed (false);
        pumpUntil ([] { return false; }, 200);
        return indexes;
    }

    bool allMarkedForExport() const
    {
        for (const auto& clip : main->getClipList().getRecords())
            if (clip.state != ClipState::saving && clip.state != ClipState::saved)
                return false;
        return true;
    }

    juce::Array<juce::File> savedFiles() const
    {
        return main->getSaveFolder().findChildFiles (juce::File::findFiles, true, "*.wav;*.mp3;*.flac;*.ogg;*.opus");
    }

    rig::ScopedEnvironmentVariable noDesktopBus{"DBUS_SESSION_BUS_ADDRESS", ""};
    rig::TempFolder root;
    int port = 0;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (WindowMcpEngineTest, TheToolsWorkOnTheWindow)
{
    mcp().updateAiControl (true);
    auto answer = callTool ("get_state");
    EXPECT_EQ (answer.text,
               "Tundrel v1.1.21\nAreas: browser on, modular off\nPlaying: no\nClips: 0\nPicked clip: none");
    EXPECT_EQ (callTool ("list_clips").text, "The clip list is empty.");

    addClips ({toneClip ("a", "Pad", 4800), toneClip ("b", "Kick", 24000), toneClip ("c", "Vox", 48000)});
    EXPECT_EQ (callTool ("list_clips", R"({"limit":1})").text, "0. Pad (0.10 s)\n");
    EXPECT_EQ (callTool ("list_clips", R"({"limit":2})").text, "0. Pad (0.10 s)\n1. Kick (0.50 s)\n");

    answer = callTool ("play");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, main->getStatusText());
    EXPECT_EQ (answer.text, "Select a clip to preview");

    answer = callTool ("select_clip", R"({"index":3})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "No clip 3. There are 3.");
    // Arguments missing, of another type or out of range are refused before the tool acts, and
    // a number past an int is not wrapped round onto a clip; the answer shows it as the JSON
    // reader holds it.
    const std::pair<const char*, juce::String> refused[] = {
        {R"({})", "Missing the argument \"index\"."},
        {R"({"index":1e300})", "\"index\" must be a whole number, not 1.0e300."},
        {R"({"index":4294967297})", "\"index\" must be a whole number, not 4294967297."},
        {R"({"index":"-2147483649"})", "\"index\" must be a whole number, not \"-2147483649\"."},
    };
    for (const auto& [arguments, text] : refused)
    {
        answer = callTool ("select_clip", arguments);
        EXPECT_TRUE (answer.isError) << arguments;
        EXPECT_EQ (answer.text, text) << arguments;
    }
    EXPECT_EQ (callTool ("list_clips", R"({"limit":-5})").text, "\"limit\" must be from 1 to 5000, not -5.");
    EXPECT_EQ (main->getClipControls().selectedClipIndex(), -1);
    answer = callTool ("select_clip", R"({"index":1})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Picked Kick.");
    EXPECT_EQ (main->getClipControls().selectedClipIndex(), 1);
    EXPECT_TRUE (callTool ("get_state").text.endsWith ("Clips: 3\nPicked clip: 1 Kick"));

    // The picked clip starts: no error, although its sound is still being made ready.
    answer = callTool ("play");
    EXPECT_FALSE (answer.isError) << answer.text;
    EXPECT_EQ (answer.text, "Playing: Kick");
    EXPECT_EQ (main->getPreviewControls().getPreviewClipId(), "b");
    // The state asked at once says what the answer said.
    EXPECT_TRUE (callTool ("get_state").text.contains ("Playing: yes")) << callTool ("get_state").text;
    // Asked before the window's next turn, while the preview's sound is still being made on the
    // pool, a play just taken counts.
    {
        WindowMcpEngine direct (*main);
        ASSERT_TRUE (direct.play());
        EXPECT_TRUE (direct.isPreviewPlaying());
    }
    answer = callTool ("stop");
    EXPECT_FALSE (answer.isError) << answer.text;
    EXPECT_EQ (answer.text, "Stopped");

    answer = callTool ("set_mode", R"({"mode":"export","on":false})");
    EXPECT_EQ (answer.text, "export is off.");
    EXPECT_TRUE (main->getPaneFlags().exportHidden);
    EXPECT_TRUE (sessionGetBool ("exportHidden"));
    EXPECT_EQ (main->getStatusText(), "Export settings hidden. Right-click the window or use Edit to show it again.");
    answer = callTool ("set_mode", R"({"mode":"export","on":"yes"})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "\"on\" must be true or false, not \"yes\".");
    EXPECT_TRUE (main->getPaneFlags().exportHidden);

    answer = callTool ("open_page", R"({"url":"   "})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "No address.");
    for (const char* url : {R"({"url":"file:///etc/passwd"})", R"x({"url":"javascript:alert(1)"})x"})
    {
        answer = callTool ("open_page", url);
        EXPECT_TRUE (answer.isError) << url;
    }

    answer = callTool ("export_clips", R"({"indexes":[-1, 99]})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "None of those indexes is a clip.");
    answer = callTool ("export_clips", R"({"indexes":[]})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "None of those indexes is a clip.");
    answer = callTool ("export_clips", R"({"indexes":[-1, 99, 0, 0]})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Exporting Pad");
    EXPECT_TRUE (pumpUntil ([&] { return main->getClipControls().runningExports() == 0; }));
    EXPECT_EQ (savedFiles().size(), 1);
}

// A call that the window could not take in time is dropped for good.
TEST_F (WindowMcpEngineTest, ATimedOutExportWritesNothingLater)
{
    addClips ({toneClip ("a", "Pad", 4800)});
    mcp().updateAiControl (true);
    mcp().getServer()->setToolWaitSteps (2);
    ASSERT_TRUE (mcp().isAiControlRunning());

    // This thread is the message thread and does not run the loop meanwhile.
    const auto reply = answerOf (post (
        port, mcp().getMcpKey(),
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"export_clips","arguments":{"indexes":[0]}}})"));
    EXPECT_TRUE (reply.isError);
    EXPECT_EQ (reply.text, "Tundrel did not answer in time.");

    pumpUntil ([] { return false; }, 1500);
    EXPECT_EQ (main->getClipControls().runningExports(), 0);
    EXPECT_EQ (savedFiles().size(), 0);
}

// Twenty thousand clips asked for at once: the answer comes within a second and names them all,
// every clip is marked "saving" soon after, and the window keeps its turns while the files are
// written.
TEST_F (WindowMcpEngineTest, TwentyThousandClipsQueueForExportWithoutHoldingTheWindow)
{
    constexpr int count = 20000;
    const auto indexes = addManyClips (count);
    mcp().updateAiControl (true);
    ASSERT_TRUE (mcp().isAiControlRunning());

    rig::SleeperLateness sleeper;
    rig::LatenessProbe window;
    pumpUntil ([] { return false; }, 60); // the probe's first ticks
    rig::Span answerSpan;
    const auto answer = callTool ("export_clips", R"({"indexes":[)" + indexes + "]}");
    answerSpan.stop();
    EXPECT_FALSE (answer.isError) << answer.text;
    EXPECT_EQ (answer.text, "Exporting 20000 clips");
    EXPECT_GT (main->getClipControls().runningExports(), 0);
    // Every clip is marked in the turns that follow.
    EXPECT_TRUE (pumpUntil ([this] { return allMarkedForExport(); }, 2000));

    // The writes go on meanwhile, a few at a time.
    pumpUntil ([] { return false; }, 1500);
    window.stop();
    sleeper.measuring = false;
    EXPECT_GT (savedFiles().size(), 0);
    EXPECT_LT (main->getClipControls().runningExports(), count);
    std::cout << "answered in " << (int)answerSpan.elapsedMs() << " ms; the window's longest turn "
              << (int)window.worstGapMs() << " ms; " << savedFiles().size() << " files written" << std::endl;

    const auto answered = answerSpan.judge (1000.0, 250.0);
    if (!answered.machineWasLate())
        EXPECT_TRUE (answered.onTime()) << "the answer to an export of 20000 clips: " << answered.figures;
    RIG_EXPECT_ON_TIME (rig::judgeWindow (window, sleeper, 50.0, 25.0),
                        "the window while 20000 clips queue for export");
    if (answered.machineWasLate())
        GTEST_SKIP() << "the machine was too busy to judge the answer: " << answered.figures;
}

// File > Export > Export All of twenty thousand clips, as the menu bar runs it: the status
// counts them at once, every clip is marked soon after, and no turn of the window is long.
TEST_F (WindowMcpEngineTest, ExportAllOfTwentyThousandClipsKeepsTheWindowsTurns)
{
    constexpr int count = 20000;
    addManyClips (count);
    auto& menus = main->getMenuControls();
    int exportAll = 0;
    const auto fileMenu = menus.getMenuForIndex (0, {});
    for (juce::PopupMenu::MenuItemIterator it (fileMenu, true); it.next();)
        if (it.getItem().text == "Export All")
            exportAll = it.getItem().itemID;
    ASSERT_NE (exportAll, 0);

    rig::SleeperLateness sleeper;
    rig::LatenessProbe window;
    pumpUntil ([] { return false; }, 60); // the probe's first ticks
    rig::Span chosen;
    menus.menuItemSelected (exportAll, 0);
    chosen.stop();
    EXPECT_EQ (main->getStatusText(), "Exporting 20000 clips");
    EXPECT_TRUE (pumpUntil ([this] { return allMarkedForExport(); }, 2000));
    pumpUntil ([] { return false; }, 1500); // the writes go on meanwhile
    window.stop();
    sleeper.measuring = false;
    EXPECT_GT (savedFiles().size(), 0);
    std::cout << "Export All held the window " << (int)chosen.elapsedMs() << " ms; its longest turn "
              << (int)window.worstGapMs() << " ms; " << savedFiles().size() << " files written" << std::endl;
    RIG_EXPECT_ON_TIME (rig::judgeWindow (window, sleeper, 50.0, 25.0),
                        "the window while Export All queues 20000 clips");
}
