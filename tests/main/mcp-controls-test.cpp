/*
 * Starts a MainComponent whose MCP server listens on a port of the test's own, then drives it both
 * ways: through its controls, and as an AI app would, with HTTP posts carrying the key. A tool
 * call leaves on a second thread while the message thread runs the loop, and its JSON reply is
 * unpacked into text, error flag and status. The tests then compare that answer with the window's
 * state, the session settings and the saved files. Settings live in a temporary folder that
 * outlasts the window, so a test can drop the window, build another and see what was stored.
 */
#include "main/main-component-clips.h"
#include "main/main-component-mcp.h"
#include "main/main-component-parts.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "app/test-folders.h"
#include "mcp/mcp-test-client.h"
#include "platform/x11-atoms.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <future>

using namespace mcptest;

namespace
{
// Makes a ready stereo clip at 48 kHz, so the frame count sets the length a tool reports: 4800
// frames read as 0.10 s and 24000 as 0.50 s.
ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = frames / 48000.0;
    clip.state = ClipState::ready;
    return clip;
}

// What a tool call came back with; status is the HTTP status, kept apart from isError because a
// tool can fail inside a reply that HTTP counts as a success.
struct ToolAnswer
{
    juce::String text;
    bool isError = false;
    int status = 0;
};

ToolAnswer answerOf (const Reply& reply)
{
    const auto result = juce::JSON::parse (reply.body).getProperty ("result", {});
    const auto content = result.getProperty ("content", {});
    // A refused or malformed reply has no single content entry. It becomes an error holding the
    // raw reply, so a failed text comparison prints what the server really sent.
    if (!content.isArray() || content.size() != 1)
        return {"(no tool result: " + juce::String (reply.raw) + ")", true, reply.status};
    return {content[0].getProperty ("text", {}).toString(), (bool)result.getProperty ("isError", false), reply.status};
}

class McpControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // After a skip here the test body does not run but TearDown still does, with both pointers
        // null, where reset does nothing.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display (run under xvfb-run)";
        // The folders come first: the port stored below must land in the temporary session file,
        // and it must be there before the window is built.
        useTestFolders (root.get());
        port = freePort();
        sessionSetVar ("mcpPort", juce::String (port));
        platform::internWindowManagerAtoms(); // before the display is first opened
        engine = std::make_unique<Engine>();
        main = std::make_unique<MainComponent> (*engine);
    }

    void TearDown() override
    {
        // The window was built on the engine, so it goes first. The folder bases are put back
        // last, so that whatever closing the window stores still goes to the temporary folder.
        main.reset();
        engine.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // Looked up afresh on each call, since several tests replace main; a reference kept across
    // main.reset() would dangle.
    MainComponent::McpControls& mcp() { return main->getMcpControls(); }

    void addClips (std::initializer_list<ClipRecord> clips)
    {
        for (const auto& clip : clips)
            main->getClipList().editRecords().push_back (clip);
        main->getClipList().changed (false);
    }

    // Tests the condition before running the loop, so one that already holds costs nothing.
    // Otherwise the loop runs in 10 ms slices until the condition holds or the time is up, which
    // returns false.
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

    // One tool call over HTTP while this (the message) thread runs the loop.
    ToolAnswer callTool (const juce::String& name, const juce::String& arguments = "{}")
    {
        // Both strings are pasted in unescaped, so arguments must itself be JSON text: {"limit":0}
        // ends the body as "arguments":{"limit":0}}}.
        const auto body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name +
                          R"(","arguments":)" + arguments + "}}";
        // Read here, on the message thread, and copied into the task, so the posting thread does
        // not touch the window.
        const auto key = mcp().getMcpKey();
        // Posting from this thread would block the loop that the tool needs to do its work, and
        // the call would end in the server's timeout answer.
        auto reply = std::async (std::launch::async, [this, key, body] { return post (port, key, body); });
        pumpUntil ([&] { return reply.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 30000);
        return answerOf (reply.get());
    }

    juce::Array<juce::File> savedFiles() const
    {
        return main->getSaveFolder().findChildFiles (juce::File::findFiles, true, "*.wav;*.mp3;*.flac;*.ogg;*.opus");
    }

    // Declared first, so it is in place before SetUp builds the engine and window, and is
    // destroyed after the other members. The tests below expect the key to be sealed in a file.
    rig::ScopedEnvironmentVariable noDesktopBus{"DBUS_SESSION_BUS_ADDRESS", ""};
    rig::TempFolder root;
    int port = 0;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (McpControlsTest, SwitchingOnSealsANewKeyAndReports)
{
    EXPECT_EQ (mcp().getAiControlStatus(), "Off. Nothing can control Tundrel.");
    mcp().updateAiControl (true);
    EXPECT_EQ (main->getStatusText(), "AI control is on: AI apps with the key can control Tundrel.");
    EXPECT_TRUE (mcp().isAiControlRunning());
    EXPECT_TRUE (sessionGetBool ("mcpOn"));
    EXPECT_EQ (mcp().getAiControlStatus(), "On, at http://127.0.0.1:" + juce::String (port) + "/mcp");

    const auto key = mcp().getMcpKey();
    EXPECT_EQ (key.length(), 32);
    EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:file");
    // Searches the whole session file, so the plain key is caught under whatever setting it might
    // appear.
    EXPECT_FALSE (getSessionFile().loadFileAsString().contains (key));
    const auto keyFile = mcp().getKeyStore().getKeyFile();
    struct stat info
    {
    };
    ASSERT_EQ (::stat (keyFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by its owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (mcp().makeClientSetupCommand(),
               "claude mcp add --transport http varn http://127.0.0.1:" + juce::String (port) +
                   "/mcp --header \"Authorization: Bearer " + key + "\"");

    // A new key restarts the server: the old one is refused from then on.
    mcp().renewMcpKey();
    EXPECT_NE (mcp().getMcpKey(), key);
    EXPECT_EQ (post (port, key, R"({"id":1,"method":"ping"})").status, 401);
    EXPECT_EQ (post (port, mcp().getMcpKey(), R"({"id":1,"method":"ping"})").status, 200);

    mcp().updateAiControl (false);
    EXPECT_EQ (main->getStatusText(), "AI control is off.");
    EXPECT_FALSE (sessionGetBool ("mcpOn"));
    EXPECT_EQ (mcp().getAiControlStatus(), "Off. Nothing can control Tundrel.");
}

TEST_F (McpControlsTest, StoredKeysAreKeptSealedOrReplaced)
{
    const auto plain = juce::String ("fedcba9876543210fedcba9876543210");
    // Lengths 32, 16 and 15: a key of 16 characters is still kept, and one character fewer gets it
    // replaced.
    const std::pair<juce::String, bool> cases[] = {
        {plain, true}, {"0123456789abcdef", true}, {"0123456789abcde", false}};
    for (const auto& [stored, kept] : cases)
    {
        // The old window goes before the key is stored, so nothing it writes while closing can
        // replace the value under test.
        main.reset();
        sessionSetVar ("mcpKey", stored);
        main = std::make_unique<MainComponent> (*engine);
        EXPECT_EQ (mcp().getMcpKey() == stored, kept) << stored;
        EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:file") << stored;
        EXPECT_FALSE (getSessionFile().loadFileAsString().contains (mcp().getMcpKey())) << stored;
    }
}

TEST_F (McpControlsTest, APortHeldElsewhereLeavesTheSettingAlone)
{
    McpServer other;
    ASSERT_EQ (other.start (port, "0123456789abcdef0123"), "");
    // Stored as on beforehand, so the check after the failed start shows that the failure did not
    // switch it off.
    sessionSetBool ("mcpOn", true);
    mcp().updateAiControl (true);
    const auto reason = "Port " + juce::String (port) + " is in use or blocked. Try another.";
    EXPECT_EQ (main->getStatusText(), "AI control could not start: " + reason);
    EXPECT_FALSE (mcp().isAiControlRunning());
    EXPECT_EQ (mcp().getAiControlStatus(), "Not on: " + reason);
    EXPECT_TRUE (sessionGetBool ("mcpOn"));

    // A second launch meanwhile says so on its status line and leaves the setting for the first.
    main.reset();
    // No updateAiControl call here: with the setting on, the window tries to start the server as
    // it is built, and the failure is already on its status line.
    main = std::make_unique<MainComponent> (*engine);
    EXPECT_EQ (main->getStatusText(), "AI control could not start: " + reason);
    EXPECT_TRUE (sessionGetBool ("mcpOn"));

    other.stop();
    main.reset();
    // With the port free again, the setting that survived both failures is enough to start the
    // server.
    main = std::make_unique<MainComponent> (*engine);
    EXPECT_TRUE (mcp().isAiControlRunning());
    EXPECT_EQ (main->getStatusText(), "AI control is on: AI apps with the key can control Tundrel.");
}

TEST_F (McpControlsTest, TheToolsWorkOnTheWindow)
{
    mcp().updateAiControl (true);
    auto answer = callTool ("get_state");
    EXPECT_EQ (answer.text,
               "Tundrel v1.1.21\nAreas: browser on, modular off\nPlaying: no\nClips: 0\nPicked clip: none");
    EXPECT_EQ (callTool ("list_clips").text, "The clip list is empty.");

    addClips ({toneClip ("a", "Pad", 4800), toneClip ("b", "Kick", 24000), toneClip ("c", "Vox", 48000)});
    // A limit below 1 counts as 1, so 0 still lists the first clip; the -1e300 further down does
    // the same.
    EXPECT_EQ (callTool ("list_clips", R"({"limit":0})").text, "0. Pad (0.10 s)\n");
    EXPECT_EQ (callTool ("list_clips", R"({"limit":2})").text, "0. Pad (0.10 s)\n1. Kick (0.50 s)\n");

    answer = callTool ("play");
    EXPECT_TRUE (answer.isError);
    // The tool passes on the window's own status line as its error, so the caller reads what the
    // user sees.
    EXPECT_EQ (answer.text, main->getStatusText());
    EXPECT_EQ (answer.text, "Select a clip to preview");

    answer = callTool ("select_clip", R"({"index":3})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "No clip 3. There are 3.");
    // A missing index is taken as -1, which names no clip.
    EXPECT_EQ (callTool ("select_clip").text, "No clip -1. There are 3.");
    // Numbers past an int name no clip, and are not wrapped round onto one; the answer shows
    // the number as the JSON reader holds it.
    const std::pair<const char*, juce::String> farOff[] = {
        {R"({"index":1e300})", "No clip 1.0e300. There are 3."},
        {R"({"index":-1e300})", "No clip -1.0e300. There are 3."},
        {R"({"index":4294967297})", "No clip 4294967297. There are 3."},
        {R"({"index":"4294967297"})", "No clip 4294967297. There are 3."},
        {R"({"index":"-2147483649"})", "No clip -2147483649. There are 3."},
    };
    // 4294967297 is 2^32 + 1 and would be 1, Kick, if cut to 32 bits; -2147483649 is one below the
    // smallest int. Numbers sent as strings follow the same rule.
    for (const auto& [arguments, text] : farOff)
    {
        answer = callTool ("select_clip", arguments);
        EXPECT_TRUE (answer.isError) << arguments;
        EXPECT_EQ (answer.text, text) << arguments;
    }
    EXPECT_EQ (callTool ("list_clips", R"({"limit":1e300})").text.length(),
               callTool ("list_clips", R"({"limit":3})").text.length());
    EXPECT_EQ (callTool ("list_clips", R"({"limit":-1e300})").text, "0. Pad (0.10 s)\n");
    // Still nothing selected: none of the refused calls above moved the selection.
    EXPECT_EQ (main->getClipControls().selectedClipIndex(), -1);
    answer = callTool ("select_clip", R"({"index":1})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Picked Kick.");
    EXPECT_EQ (main->getClipControls().selectedClipIndex(), 1);
    EXPECT_TRUE (callTool ("get_state").text.endsWith ("Clips: 3\nPicked clip: 1 Kick"));

    answer = callTool ("set_mode", R"({"mode":"export","on":false})");
    EXPECT_EQ (answer.text, "export is off.");
    // The flag and the setting say hidden, so they are the reverse of the tool's "on": export off
    // stores true.
    EXPECT_TRUE (main->getPaneFlags().exportHidden);
    EXPECT_TRUE (sessionGetBool ("exportHidden"));
    EXPECT_EQ (main->getStatusText(), "Export settings hidden. Right-click the window or use Edit to show it again.");
    // Mode names must match exactly; get_state writes this one as "browser".
    answer = callTool ("set_mode", R"({"mode":"Browser","on":true})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "No mode named Browser.");

    for (const char* url : {R"({"url":"   "})", R"({})"})
    {
        answer = callTool ("open_page", url);
        EXPECT_TRUE (answer.isError);
        EXPECT_EQ (answer.text, "No address.");
    }
    for (const char* url : {R"({"url":"file:///etc/passwd"})", R"x({"url":"javascript:alert(1)"})x"})
    {
        answer = callTool ("open_page", url);
        EXPECT_TRUE (answer.isError) << url;
    }

    // 4294967296 and its negative are 2^32 either way and would both become 0, the first clip, if
    // cut to 32 bits.
    answer = callTool ("export_clips", R"({"indexes":[4294967296, 1e10, -4294967296]})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "None of those indexes is a clip.");
    answer = callTool ("export_clips", R"({"indexes":[]})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "None of those indexes is a clip.");
    // Indexes outside the list are dropped and a repeated one counts once, so only Pad is exported
    // and one file is written.
    answer = callTool ("export_clips", R"({"indexes":[-1, 99, 0, 0]})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Exporting Pad");
    // The answer comes when the export starts, not when it ends, so the files are counted only
    // after no export is running.
    EXPECT_TRUE (pumpUntil ([&] { return main->getClipControls().runningExports() == 0; }));
    EXPECT_EQ (savedFiles().size(), 1);
}

// A call that the window could not take in time is dropped for good.
TEST_F (McpControlsTest, ATimedOutExportWritesNothingLater)
{
    addClips ({toneClip ("a", "Pad", 4800)});
    mcp().updateAiControl (true);
    // Set once the server is running, and kept small so that the wait for the blocked window ends
    // soon.
    mcp().getServer()->setToolWaitSteps (2);
    ASSERT_TRUE (mcp().isAiControlRunning());

    // This thread is the message thread and does not run the loop meanwhile.
    const auto reply = answerOf (post (
        port, mcp().getMcpKey(),
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"export_clips","arguments":{"indexes":[0]}}})"));
    EXPECT_TRUE (reply.isError);
    EXPECT_EQ (reply.text, "Tundrel did not answer in time.");

    // The condition never holds, so this simply runs the loop for 1.5 s; an export still queued
    // from the dropped call would start here.
    pumpUntil ([] { return false; }, 1500);
    EXPECT_EQ (main->getClipControls().runningExports(), 0);
    EXPECT_EQ (savedFiles().size(), 0);
}

TEST_F (McpControlsTest, ToolsOfAClosedWindowTouchNothing)
{
    // These tool objects are held by the test, so they can be run after the window is gone, with
    // no server involved.
    auto tools = mcp().registerMcpTools();
    ASSERT_EQ (tools.size(), 8u);
    juce::StringArray names;
    for (const auto& tool : tools)
        names.add (tool.name);
    EXPECT_EQ (names.joinIntoString (" "),
               "get_state list_clips select_clip play stop set_mode open_page export_clips");

    main.reset();
    for (auto& tool : tools)
    {
        // Starts false, so a true afterwards was set by the tool. An empty argument object is
        // enough, because the closed window is noticed before arguments matter: select_clip would
        // otherwise answer "No clip -1."
        bool isError = false;
        EXPECT_EQ (tool.run (juce::var (new juce::DynamicObject()), isError), "Tundrel is closing.");
        EXPECT_TRUE (isError);
    }
}

TEST_F (McpControlsTest, TheWindowOpensOnceAndClosingLeavesTheServerOn)
{
    mcp().updateAiControl (true);
    mcp().openAiControlWindow();
    auto* window = mcp().getAiControlWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "AI control (MCP)");
    EXPECT_EQ (window->getPanel().getWidth(), 560);
    EXPECT_EQ (window->getPanel().getHeight(), 300);
    EXPECT_TRUE (window->getPanel().enableToggle.getToggleState());
    EXPECT_EQ (window->getPanel().statusLabel.getText(), mcp().getAiControlStatus());
    mcp().openAiControlWindow();
    // The same pointer shows that a second opening reuses the window already there.
    EXPECT_EQ (mcp().getAiControlWindow(), window);

    window->closeButtonPressed();
    // The window may go only once the loop runs, so the test waits for the getter to return null.
    // The window pointer must not be used after this.
    EXPECT_TRUE (pumpUntil ([&] { return mcp().getAiControlWindow() == nullptr; }));
    EXPECT_TRUE (mcp().isAiControlRunning());
}
