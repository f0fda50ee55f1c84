/*
 * Drives the AI control's switch, key, port, window and tools against a fake engine that records
 * what it was asked. The fixture points the settings at a temporary folder, stores a free port and
 * builds the controls; a tool call then goes to that port with the current key, and a test
 * compares the answer with what the engine recorded. Engine, settings and status sink belong to
 * the fixture, so they outlast a rebuild of the controls, which plays a restart of the program.
 */
#include "window/mcp/mcp-controls.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/shared-audio.h"
#include "app/test-folders.h"
#include "mcp/mcp-test-client.h"
#include "mcp/mcp-tool-clip.h"
#include "platform/x11-atoms.h"
#include "rig/message-loop.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <utility>

#include <sys/stat.h>

#include <cstdlib>

using namespace mcptest;

namespace
{
// The program as the tools see it, with a real clip list; what the tools asked of it is kept.
struct RecordingEngine final : McpEngine
{
    bool isClosing() const override { return closing; }
    const ClipList& getClipList() const override { return clips; }
    // The pick is held as an id and looked up as a row at each call, so adding or removing other
    // clips does not shift it to another clip.
    int getPickedClip() const override { return clips.indexOf (picked); }
    void pickClip (const juce::String& id) override { picked = id; }
    bool isPreviewPlaying() const override { return playing; }
    // As the window's preview does, the sound starts a moment after the command is taken.
    bool play() override
    {
        // Only notes that sound is due; isPreviewPlaying stays false until soundArrives. With
        // nothing picked it returns false and leaves the reason in the status text, which the play
        // tool gives as its error.
        starting = picked.isNotEmpty();
        statusText = starting ? "Playing" : "Select a clip to preview";
        return starting;
    }
    // Takes the pending start and clears it in one step; with none pending, playing becomes false.
    void soundArrives() { playing = std::exchange (starting, false); }
    void stop() override
    {
        // Clears a pending start too, so a soundArrives after the stop does not set playing.
        playing = starting = false;
        statusText = "Stopped";
    }
    // Nothing here finishes an export, so this counts all ids asked for so far.
    int runningExports() const override { return exported.size(); }
    void exportClips (const juce::StringArray& ids) override
    {
        exported.addArray (ids);
        statusText = "Exporting " + ids.joinIntoString (" ");
    }
    juce::String getStatusText() const override { return statusText; }
    bool isBrowserHidden() const override { return browserHidden; }
    void setBrowserHidden (bool hidden) override { browserHidden = hidden; }
    bool isModularMode() const override { return modular; }
    void setModularMode (bool on) override { modular = on; }
    // The enum's value is the index, so an Area of value 3 or more would write past the array.
    void setAreaHidden (Area area, bool hidden) override { hiddenAreas[(int)area] = hidden; }
    void openPage (const juce::String& address) override { opened.add (address); }

    ClipList clips;
    juce::String picked;
    bool playing = false, starting = false, closing = false, browserHidden = false, modular = false;
    bool hiddenAreas[3]{};
    juce::StringArray exported, opened;
    juce::String statusText;
};

// Keeps only the newest text and drops its kind; a test that must see a fresh message empties last
// first.
struct StatusRecord final : StatusSink
{
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) override { last = text; }
    juce::String last;
};

// The window the AI control window opens over; no module takes a panel here.
struct PlainHost final : ModuleHost
{
    void installModulePanel (int, std::unique_ptr<juce::Component>) override {}
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }
    juce::Component window;
};

// The AI control on an engine of the test's own, with no window: session.json and the key file
// in a fresh temporary folder.
class McpControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that the port stored below goes into the temporary session.json and not
        // the user's own.
        useTestFolders (root.get());
        port = freePort();
        sessionSetVar ("mcpPort", juce::String (port));
        rebuild();
    }

    void TearDown() override
    {
        // The controls go while the test folders still apply, so that nothing they do on closing
        // reaches the system's folders.
        controls.reset();
        setFolderBases (platform::systemFolderBases());
    }

    // A new start of the program: new controls, then the start's step.
    void rebuild()
    {
        // Without this reset the new controls would be built before the assignment destroyed the
        // old ones, whose server could still hold the port.
        controls.reset();
        controls = std::make_unique<McpControls> (engine, settings, status, host, steps);
        steps.run (StartStep::resumeAiControl);
    }

    // Dereferences controls, so it must not be called between a reset and the next rebuild.
    McpControls& mcp() { return *controls; }
    ToolAnswer call (const juce::String& name, const juce::String& arguments = "{}")
    {
        // The key is read anew for each call, so calls still pass after a key was renewed or
        // replaced. The server must be on.
        return callTool (port, mcp().getMcpKey(), name, arguments);
    }

    // Members are destroyed from the bottom up: the controls go before the engine, settings,
    // status, host and steps they were built with, and JUCE goes last.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    // Keeps the desktop's secret service out of the tests, which expect the marker of the file
    // store, sealed:file.
    rig::ScopedEnvironmentVariable noDesktopBus{"DBUS_SESSION_BUS_ADDRESS", ""};
    rig::TempFolder root;
    int port = 0;
    RecordingEngine engine;
    SessionSettings settings;
    StatusRecord status;
    PlainHost host;
    LifeSteps steps;
    std::unique_ptr<McpControls> controls;
};
} // namespace

TEST_F (McpControlsTest, SwitchingOnSealsANewKeyAndReports)
{
    EXPECT_EQ (mcp().getAiControlStatus(), "Off. Nothing can control Tundrel.");
    mcp().updateAiControl (true);
    EXPECT_EQ (status.last, "AI control is on: AI apps with the key can control Tundrel.");
    EXPECT_TRUE (mcp().isAiControlRunning());
    EXPECT_TRUE (sessionGetBool ("mcpOn"));
    EXPECT_EQ (mcp().getAiControlStatus(), "On, at http://127.0.0.1:" + juce::String (port) + "/mcp");

    const auto key = mcp().getMcpKey();
    EXPECT_EQ (key.length(), 32);
    // The settings hold just a marker that names the store; the key itself lies in the key file.
    EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:file");
    EXPECT_FALSE (getSessionFile().loadFileAsString().contains (key));
    const auto keyFile = mcp().getKeyStore().getKeyFile();
    // The word struct is needed because stat is also the function called below; the empty braces
    // zero the fields.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (keyFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type and keeps the permission bits: 0600 is read and write for the
    // owner, nothing for group and others.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (mcp().makeClientSetupCommand(),
               "claude mcp add --transport http varn http://127.0.0.1:" + juce::String (port) +
                   "/mcp --header \"Authorization: Bearer " + key + "\"");

    // A new key restarts the server: the old one is refused from then on.
    mcp().renewMcpKey();
    EXPECT_NE (mcp().getMcpKey(), key);
    // The same ping is sent with both keys, so the 401 comes from the old key and not from a
    // server that is down.
    EXPECT_EQ (post (port, key, R"({"id":1,"method":"ping"})").status, 401);
    EXPECT_EQ (post (port, mcp().getMcpKey(), R"({"id":1,"method":"ping"})").status, 200);

    mcp().updateAiControl (false);
    EXPECT_EQ (status.last, "AI control is off.");
    EXPECT_FALSE (sessionGetBool ("mcpOn"));
    EXPECT_EQ (mcp().getAiControlStatus(), "Off. Nothing can control Tundrel.");
}

TEST_F (McpControlsTest, StoredKeysAreKeptSealedOrReplaced)
{
    const auto plain = juce::String ("fedcba9876543210fedcba9876543210");
    // The key of 16 characters is kept and the one of 15 is replaced, which pins the shortest
    // accepted length. In each case the plain text in the settings gives way to the marker.
    const std::pair<juce::String, bool> cases[] = {
        {plain, true}, {"0123456789abcdef", true}, {"0123456789abcde", false}};
    for (const auto& [stored, kept] : cases)
    {
        controls.reset();
        sessionSetVar ("mcpKey", stored);
        rebuild();
        EXPECT_EQ (mcp().getMcpKey() == stored, kept) << stored;
        EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:file") << stored;
        // Looks for the key now in use, so a newly made replacement is covered as well as a kept
        // one.
        EXPECT_FALSE (getSessionFile().loadFileAsString().contains (mcp().getMcpKey())) << stored;
    }
}

TEST_F (McpControlsTest, APortHeldElsewhereLeavesTheSettingAlone)
{
    // Takes the fixture's port before the controls try it; start returns an empty text on success.
    McpServer other;
    ASSERT_EQ (other.start (port, "0123456789abcdef0123"), "");
    sessionSetBool ("mcpOn", true);
    mcp().updateAiControl (true);
    const auto reason = "Port " + juce::String (port) + " is in use or blocked. Try another.";
    EXPECT_EQ (status.last, "AI control could not start: " + reason);
    EXPECT_FALSE (mcp().isAiControlRunning());
    EXPECT_EQ (mcp().getAiControlStatus(), "Not on: " + reason);
    // The setting records the wish, not the outcome, so a failed start must leave it on for the
    // next one to try again.
    EXPECT_TRUE (sessionGetBool ("mcpOn"));

    // A second launch meanwhile says so on its status line and leaves the setting for the first.
    status.last = {};
    rebuild();
    // The text was emptied before the rebuild, so this message can only come from the second
    // start.
    EXPECT_EQ (status.last, "AI control could not start: " + reason);
    EXPECT_TRUE (sessionGetBool ("mcpOn"));

    // Frees the port. Nothing stores mcpOn again, so the server running after the rebuild shows
    // that the setting outlived both failures.
    other.stop();
    rebuild();
    EXPECT_TRUE (mcp().isAiControlRunning());
    EXPECT_EQ (status.last, "AI control is on: AI apps with the key can control Tundrel.");
}

// What the tools make of their arguments, and what they ask of the engine for them.
TEST_F (McpControlsTest, TheToolsReadTheirArgumentsAndAskTheEngine)
{
    mcp().updateAiControl (true);
    EXPECT_EQ (call ("get_state").text,
               "Tundrel v1.1.21\nAreas: browser on, modular off\nPlaying: no\nClips: 0\nPicked clip: none");
    EXPECT_EQ (call ("list_clips").text, "The clip list is empty.");

    // The lengths are in samples and are listed at 48000 a second: 4800 reads 0.10 s, 24000 reads
    // 0.50 s and 48000 reads 1.00 s.
    for (const auto& clip : {toneClip ("a", "Pad", 4800), toneClip ("b", "Kick", 24000), toneClip ("c", "Vox", 48000)})
        engine.clips.add (clip);
    EXPECT_EQ (call ("list_clips", R"({"limit":2})").text, "0. Pad (0.10 s)\n1. Kick (0.50 s)\n");
    // A whole number written with a decimal point passes as an integer; 0.5 is refused further
    // down.
    EXPECT_EQ (call ("list_clips", R"({"limit":2.0})").text, "0. Pad (0.10 s)\n1. Kick (0.50 s)\n");

    // Rows with no sound of their own name their state, not a length of nothing.
    {
        ClipRecord failed, downloading;
        failed.id = "fetch-1";
        failed.name = downloading.name = "fetch";
        setClipStateText (failed, "fetch failed");
        downloading.id = "fetch-2";
        downloading.state = ClipState::downloading;
        engine.clips.add (failed);
        engine.clips.add (downloading);
        EXPECT_TRUE (
            call ("list_clips").text.endsWith ("2. Vox (1.00 s)\n3. fetch (fetch failed)\n4. fetch (downloading)\n"))
            << call ("list_clips").text;
        // Back to three rows, so that index 3 in the first refusal is just past the end.
        engine.clips.remove ("fetch-1");
        engine.clips.remove ("fetch-2");
    }

    auto answer = call ("play");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "Select a clip to preview");

    // Arguments of a wrong type, missing or out of range are refused, by the tool's own schema,
    // before the tool acts.
    struct Refusal
    {
        const char *tool, *arguments;
        juce::String text;
    };
    // The first row has a well-formed index and fails only against the list, whose rows are 0 to
    // 2. The others fail on shape, type, range or choice: 5001 is one past the limit, a quoted "1"
    // is not converted to a number, and "Browser" differs from browser by its capital.
    const Refusal refusals[] = {
        {"select_clip", R"({"index":3})", "No clip 3. There are 3."},
        {"select_clip", R"({})", "Missing the argument \"index\"."},
        {"select_clip", R"({"index":-1})", "\"index\" must be 0 or more, not -1."},
        {"select_clip", R"({"index":1e300})", "\"index\" must be a whole number, not 1.0e300."},
        {"select_clip", R"({"index":0.5})", "\"index\" must be a whole number, not 0.5."},
        {"select_clip", R"({"index":"1"})", "\"index\" must be a whole number, not \"1\"."},
        {"select_clip", R"([1])", "The arguments must be a JSON object."},
        {"list_clips", R"({"limit":-5})", "\"limit\" must be from 1 to 5000, not -5."},
        {"list_clips", R"({"limit":5001})", "\"limit\" must be from 1 to 5000, not 5001."},
        {"list_clips", R"({"limit":true})", "\"limit\" must be a whole number, not true."},
        {"set_mode", R"({"mode":"clips","on":"yes"})", "\"on\" must be true or false, not \"yes\"."},
        {"set_mode", R"({"mode":"clips","on":1})", "\"on\" must be true or false, not 1."},
        {"set_mode", R"({"mode":"clips"})", "Missing the argument \"on\"."},
        {"set_mode", R"({"mode":"Browser","on":true})",
         "\"mode\" must be one of browser, modular, clips, devices, export; not \"Browser\"."},
        {"open_page", R"({"url":7})", "\"url\" must be a text, not 7."},
        {"export_clips", R"({"indexes":[0, "1"]})", "\"indexes\" must be a list of whole numbers; \"1\" is none."},
        {"export_clips", R"({"indexes":7})", "\"indexes\" must be a list, not 7."},
    };
    for (const auto& r : refusals)
    {
        answer = call (r.tool, r.arguments);
        EXPECT_TRUE (answer.isError) << r.tool << " " << r.arguments;
        EXPECT_EQ (answer.text, r.text) << r.tool << " " << r.arguments;
    }
    // A refusal that had acted all the same would show here: indexes [0, "1"], for one, could have
    // exported the clip of row 0.
    EXPECT_TRUE (engine.exported.isEmpty());
    EXPECT_FALSE (engine.hiddenAreas[(int)McpEngine::Area::clips]);
    EXPECT_TRUE (engine.picked.isEmpty());
    answer = call ("select_clip", R"({"index":1})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Picked Kick.");
    // The tool takes a row but hands the engine an id: row 1 is Kick, whose id is b.
    EXPECT_EQ (engine.picked, "b");
    EXPECT_TRUE (call ("get_state").text.endsWith ("Playing: no\nClips: 3\nPicked clip: 1 Kick"));

    // Play is judged by whether it was taken, not by the sound that follows.
    answer = call ("play");
    EXPECT_FALSE (answer.isError) << answer.text;
    EXPECT_EQ (answer.text, "Playing");
    EXPECT_TRUE (call ("get_state").text.contains ("Playing: no"));
    engine.soundArrives();
    EXPECT_TRUE (call ("get_state").text.contains ("Playing: yes"));
    answer = call ("stop");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (answer.text, "Stopped");
    answer = call ("stop"); // nothing to stop is no failure either
    EXPECT_FALSE (answer.isError);

    // Each mode reaches its own area; the browser and modular modes read back in the state.
    const std::pair<const char*, juce::String> modes[] = {
        {R"({"mode":"export","on":false})", "export is off."}, {R"({"mode":"clips","on":false})", "clips is off."},
        {R"({"mode":"devices","on":true})", "devices is on."}, {R"({"mode":"browser","on":false})", "browser is off."},
        {R"({"mode":"modular","on":true})", "modular is on."},
    };
    for (const auto& [arguments, text] : modes)
        EXPECT_EQ (call ("set_mode", arguments).text, text) << arguments;
    // The tool speaks of on and the engine of hidden, so the value is turned round: export off
    // makes its hidden flag true.
    EXPECT_TRUE (engine.hiddenAreas[(int)McpEngine::Area::exportRow]);
    EXPECT_TRUE (engine.hiddenAreas[(int)McpEngine::Area::clips]);
    EXPECT_FALSE (engine.hiddenAreas[(int)McpEngine::Area::devices]);
    EXPECT_TRUE (call ("get_state").text.contains ("Areas: browser off, modular on"));

    // These are texts, as the schema asks, and are still refused before the engine is asked to
    // open anything. The script's literal needs the x delimiter because its text contains a
    // bracket followed by a quote, which would end a plain raw string.
    for (const char* url :
         {R"({"url":"   "})", R"({"url":"file:///etc/passwd"})", R"x({"url":"javascript:alert(1)"})x"})
        EXPECT_TRUE (call ("open_page", url).isError) << url;
    EXPECT_TRUE (engine.opened.isEmpty());
    EXPECT_EQ (call ("open_page", R"({"url":"https://example.org/a"})").text, "Opening https://example.org/a.");
    EXPECT_EQ (engine.opened, juce::StringArray ("https://example.org/a"));

    answer = call ("export_clips", R"({"indexes":[-1, 99]})");
    EXPECT_TRUE (answer.isError);
    EXPECT_EQ (answer.text, "None of those indexes is a clip.");
    // Indexes that are no row are dropped and a repeat counts once, in the order given: -1 and 99
    // fall out, 2 gives c, 0 gives a, and the second 2 adds nothing.
    answer = call ("export_clips", R"({"indexes":[-1, 99, 2, 0, 2]})");
    EXPECT_FALSE (answer.isError);
    EXPECT_EQ (engine.exported, juce::StringArray ("c", "a"));
    EXPECT_EQ (answer.text, "Exporting c a");
}

TEST_F (McpControlsTest, ToolsOfClosedControlsTouchNothing)
{
    // With a real clip at row 0 the arguments below are valid, so a tool that acted would leave a
    // trace in the engine.
    engine.clips.add (toneClip ("a", "Pad", 4800));
    auto tools = mcp().registerMcpTools();
    ASSERT_EQ (tools.size(), 8u);
    juce::StringArray names;
    for (const auto& tool : tools)
        names.add (tool.name);
    EXPECT_EQ (names.joinIntoString (" "),
               "get_state list_clips select_clip play stop set_mode open_page export_clips");

    // Runs the tools directly, without the server. The one object suits select_clip, export_clips
    // and set_mode alike, so that bad arguments are not what stops them.
    auto runAll = [&tools]
    {
        for (auto& tool : tools)
        {
            bool isError = false;
            const auto arguments = juce::JSON::parse (R"({"index":0,"indexes":[0],"mode":"clips","on":false})");
            EXPECT_EQ (tool.run (arguments, isError), "Tundrel is closing.") << tool.name;
            EXPECT_TRUE (isError);
        }
    };
    // First once the engine closes, then once the controls are gone.
    engine.closing = true;
    runAll();
    engine.closing = false;
    // The engine is no longer closing, so in the second run only the missing controls can bring
    // the same answer.
    controls.reset();
    runAll();
    EXPECT_TRUE (engine.picked.isEmpty());
    EXPECT_TRUE (engine.exported.isEmpty());
    EXPECT_FALSE (engine.hiddenAreas[(int)McpEngine::Area::clips]);
}

TEST_F (McpControlsTest, TheWindowOpensOnceAndClosingLeavesTheServerOn)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    platform::internWindowManagerAtoms(); // before the display is first opened
    mcp().updateAiControl (true);
    mcp().openAiControlWindow();
    // Borrowed from the controls: it serves until the window is closed and must not be used after
    // that.
    auto* window = mcp().getAiControlWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "AI control (MCP)");
    EXPECT_EQ (window->getPanel().getWidth(), 560);
    EXPECT_EQ (window->getPanel().getHeight(), 300);
    EXPECT_TRUE (window->getPanel().enableToggle.getToggleState());
    EXPECT_EQ (window->getPanel().statusLabel.getText(), mcp().getAiControlStatus());
    mcp().openAiControlWindow();
    EXPECT_EQ (mcp().getAiControlWindow(), window);

    window->closeButtonPressed();
    // The button only posts the close, so the window is still there until the message loop has
    // run.
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return mcp().getAiControlWindow() == nullptr; }, 10000));
    EXPECT_TRUE (mcp().isAiControlRunning());

    // A close the window posted after the controls went finds nobody.
    mcp().openAiControlWindow();
    // The close is queued here, and the controls are gone before the loop can deliver it.
    mcp().getAiControlWindow()->closeButtonPressed();
    controls.reset();
    // With no condition to wait for, this just lets the queued close arrive; the test passes if
    // handling it does no harm.
    rig::runMessagesUntil ({}, 300);
}
