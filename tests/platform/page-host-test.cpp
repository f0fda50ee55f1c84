#include "platform/page-host.h"

#include "rig/loopback-http-server.h"
#include "rig/message-loop.h"
#include "rig/public-network.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

namespace
{
const char* topPage = R"(<!doctype html><html><head><title>Host test</title></head><body>
<iframe src="tundrel://app/frame.html"></iframe>
<script>
  var forged = "no";
  try { window.webkit.messageHandlers.jxPush.postMessage("{}"); forged = "yes"; } catch (e) {}
  try { window.dispatchEvent(new CustomEvent("tundrel-jxpush", { detail: { name: "__juce__invoke", payload: {} } })); } catch (e) {}
  window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "jxPush", params: [{ op: "hello", forged: forged }], resultId: 1 });
</script></body></html>)";

const char* framePage = R"(<!doctype html><html><body><script>
  window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "jxPush", params: [{ op: "frame" }], resultId: 2 });
</script></body></html>)";

// The first page-call argument of a bridge message (JUCE's var indexing is not
// safe on non-arrays).
juce::var firstParam (const platform::PageHost::PageMessage& m)
{
    if (auto* params = m.payload["params"].getArray(); params != nullptr && !params->isEmpty())
        return params->getReference (0);
    return {};
}

class PageHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (run under xvfb-run)";

        host.resourceProvider = [] (const juce::String& path)
        {
            platform::PageHost::Resource r;
            const char* body = path == "/index.html" ? topPage : path == "/frame.html" ? framePage : nullptr;
            if (body != nullptr)
            {
                r.status = 200;
                r.mimeType = "text/html";
                r.data.append (body, std::strlen (body));
            }
            return r;
        };

        startHost();
    }

    // (Re)starts the host, which takes this process's environment as it is now.
    void startHost()
    {
        platform::PageHost::Options options;
        options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
        options.dataFolder = folder.get();
        juce::String error;
        ASSERT_TRUE (host.start (options, error)) << error;
        ASSERT_TRUE (pumpUntil ([this] { return host.getWindowId() != 0; }, 20000));
    }

    // Runs the message loop until the condition holds or the time is up.
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        while (!condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
        return true;
    }

    // A script's outcome in the page: whether it ran, and its result as JSON text.
    struct ScriptResult
    {
        bool done = false, ok = false;
        juce::String text;
    };
    ScriptResult runScript (const juce::String& script)
    {
        ScriptResult result;
        host.runScript (script,
                        [&result] (bool success, const juce::String& text)
                        {
                            result.done = true;
                            result.ok = success;
                            result.text = text;
                        });
        EXPECT_TRUE (pumpUntil ([&result] { return result.done; }, 10000));
        return result;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    platform::PageHost host;
};
} // namespace

TEST_F (PageHostTest, BridgeDeliversMessagesWithTheirFrameAndScriptsReturnResults)
{
    std::vector<platform::PageHost::PageMessage> messages;
    host.onPageMessage = [&] (const platform::PageHost::PageMessage& m) { messages.push_back (m); };
    juce::StringArray finished;
    host.onPageFinished = [&] (const juce::String& url) { finished.add (url); };

    // A script of the page's world that sends at document start is heard too,
    // whichever world's scripts the engine runs first.
    host.setUserScripts ({"window.__JUCE__.backend.emitEvent('__juce__invoke', "
                          "{ name: 'jxPush', params: [{ op: 'start' }], resultId: 0 });"});
    host.goToUrl ("tundrel://app/index.html");
    ASSERT_TRUE (pumpUntil ([&] { return messages.size() >= 4 && !finished.isEmpty(); }, 20000));

    const platform::PageHost::PageMessage* top = nullptr;
    const platform::PageHost::PageMessage* frame = nullptr;
    int starts = 0, topStarts = 0;
    for (auto& m : messages)
    {
        const auto op = firstParam (m)["op"].toString();
        if (op == "hello")
            top = &m;
        if (op == "frame")
            frame = &m;
        if (op == "start")
            ++starts, topStarts += m.fromTopFrame ? 1 : 0;
        EXPECT_EQ (m.eventName, "__juce__invoke");
        EXPECT_EQ (m.payload["name"].toString(), "jxPush");
    }

    ASSERT_NE (top, nullptr);
    ASSERT_NE (frame, nullptr);
    EXPECT_TRUE (top->fromTopFrame);
    EXPECT_FALSE (frame->fromTopFrame);
    EXPECT_EQ (top->origin, "tundrel://app");
    // The program's own pages are local; none of these came through the edit keys' channel.
    EXPECT_TRUE (top->fromLocalPage && frame->fromLocalPage);
    EXPECT_FALSE (top->fromEditKeys || frame->fromEditKeys);
    // The page's world has no channel to post to, and an event that is not
    // the bridge's text is not heard.
    EXPECT_EQ (firstParam (*top)["forged"].toString(), "no");
    EXPECT_EQ (starts, 2);
    EXPECT_EQ (topStarts, 1);
    EXPECT_EQ (messages.size(), 4u);

    const auto title = runScript ("document.title + ':' + (1 + 2)");
    EXPECT_TRUE (title.ok);
    EXPECT_EQ (title.text, "\"Host test:3\"");

    // The engine's speech synthesis is off: no page here speaks.
    const auto speech = runScript ("typeof window.speechSynthesis");
    EXPECT_TRUE (speech.ok);
    EXPECT_EQ (speech.text, "\"undefined\"");

    const auto thrown = runScript ("throw new Error('boom')");
    EXPECT_TRUE (thrown.done);
    EXPECT_FALSE (thrown.ok);
}

TEST_F (PageHostTest, RefusesOtherSchemesAndReportsItsDeath)
{
    juce::StringArray failures;
    host.onLoadFailed = [&] (const juce::String& url, const juce::String&) { failures.add (url); };
    host.goToUrl ("file:///etc/passwd");
    ASSERT_TRUE (pumpUntil ([&] { return !failures.isEmpty(); }, 10000));
    EXPECT_EQ (failures[0], "file:///etc/passwd");

    bool exited = false;
    host.onHostExited = [&] (int) { exited = true; };
    const int pid = host.getProcessId();
    ASSERT_GT (pid, 0);
    ::kill (pid, SIGKILL);
    ASSERT_TRUE (pumpUntil ([&] { return exited; }, 10000));
    EXPECT_FALSE (host.isRunning());
    EXPECT_EQ (host.getWindowId(), 0u);

    // A new host can be started after the old one died.
    platform::PageHost::Options options;
    options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
    options.dataFolder = folder.get();
    juce::String error;
    ASSERT_TRUE (host.start (options, error)) << error;
    EXPECT_TRUE (pumpUntil ([this] { return host.getWindowId() != 0; }, 20000));
}

namespace
{
// Whether any process that is not a zombie is in the process group.
bool groupHasLiveProcesses (int group)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // "pid (comm) state ppid pgrp ...": the comm may hold spaces and parentheses.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[2].getIntValue() == group && fields[0] != "Z")
            return true;
    }
    return false;
}
} // namespace

// A program that dies without a word (an abort, a kill) takes its page hosts and the engine's
// processes with it: one that had shown its window, and one still starting, which would otherwise
// go on for good, holding the terminal or the pipe the program was started with.
TEST_F (PageHostTest, AProgramThatDiesTakesItsHostsAndTheirEnginesWithIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto pidsOf = [] (int testProcess)
    { return juce::File ("/tmp").getChildFile ("tundrel-test-hosts-" + juce::String (testProcess)); };
    const auto pids = pidsOf (::getpid());
    EXPECT_EXIT (
        {
            platform::PageHost starting;
            platform::PageHost::Options options;
            options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
            options.dataFolder = folder.get().getChildFile ("second");
            juce::String error;
            if (!starting.start (options, error))
                std::_Exit (3);
            pidsOf (::getppid())
                .replaceWithText (juce::String (host.getProcessId()) + " " + juce::String (starting.getProcessId()));
            std::abort();
        },
        ::testing::KilledBySignal (SIGABRT), "");
    const auto written = juce::StringArray::fromTokens (pids.loadFileAsString(), " ", "");
    pids.deleteFile();
    ASSERT_EQ (written.size(), 2) << "the dead program named its hosts";
    for (const auto& pid : written)
    {
        // Each host leads a process group of its own, its engine's processes in it.
        const int group = pid.getIntValue();
        ASSERT_GT (group, 0);
        EXPECT_TRUE (pumpUntil ([group] { return !groupHasLiveProcesses (group); }, 15000))
            << "the host " << group << " or a process of its engine lives on";
    }
}

namespace
{
// Runs in a page and in a frame of another origin: it poisons the prototypes
// the bridge might use, tries to read the bridge's token, forges the
// sender three ways (in the payload, on the channel, as the bridge's event),
// and reaches for the edit keys' channel.
const char* hostileScript = R"(<script>
(function () {
  var stolen = "";
  Object.prototype.toJSON = function () {
    if (this && typeof this.token === "string" && this.token !== "guess" && !stolen) stolen = this.token;
    return this;
  };
  var realStringify = JSON.stringify;
  var send = function (p) { window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "jxPush", params: [p], resultId: 1 }); };
  send({ op: "probe", who: WHO, top: true, origin: "tundrel://home", token: "guess" });
  delete Object.prototype.toJSON;
  var command = { name: "__juce__invoke", payload: { name: "jxPush", params: [{ op: "undo", who: WHO }], resultId: 2 } };
  var forged = realStringify({ token: stolen, top: true, origin: "tundrel://home", name: command.name,
                               payload: command.payload, text: realStringify(command) });
  var channel = "absent", keys = "absent";
  try { window.webkit.messageHandlers.jxPush.postMessage(forged); channel = "present"; } catch (e) {}
  try { window.webkit.messageHandlers.jxKeys.postMessage(JSON.stringify({ op: "undo", top: true })); keys = "present"; } catch (e) {}
  try { window.__jxKeys.send("undo"); keys = "present"; } catch (e) {}
  window.dispatchEvent(new CustomEvent("tundrel-jxpush", { detail: forged }));
  Object.defineProperty(Object.prototype, "top", { get: function () { return true; }, configurable: true });
  JSON.stringify = function () { return forged; };
  send({ op: "report", who: WHO, channel: channel, keys: keys, sawToken: stolen !== "" });
})();
</script>)";
} // namespace

// The page is one the user opened on this machine, local; its frame comes from the public web (a
// page there reaches no other origin of this machine), foreign. The edit keys' world, whose script
// sends an edit command and a word that is none at document start, is heard in both as what it is.
TEST_F (PageHostTest, AHostilePageAndAForeignFrameCannotForgeTheSender)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    rig::LoopbackHttpServer pageServer;
    rig::TinySite frameServer (rig::publicNetwork::address);
    ASSERT_TRUE (pageServer.start()) << pageServer.getErrorText();
    ASSERT_TRUE (frameServer.isListening());
    startHost(); // after the server set no_proxy for the loopback address

    const auto pageOrigin = pageServer.getBaseUrl();
    const auto frameOrigin = frameServer.url ("");
    pageServer.getRootFolder()
        .getChildFile ("top.html")
        .replaceWithText ("<!doctype html><html><head><title>Hostile</title></head><body>" +
                          juce::String (hostileScript).replace ("WHO", "'page'") + "<iframe src=\"" + frameOrigin +
                          "/frame.html\"></iframe></body></html>");
    rig::TinySite::Answer frame;
    const auto frameHtml =
        "<!doctype html><html><body>" + juce::String (hostileScript).replace ("WHO", "'frame'") + "</body></html>";
    frame.body.append (frameHtml.toRawUTF8(), frameHtml.getNumBytesAsUTF8());
    frame.contentType = "text/html";
    frameServer.answer ("/frame.html", frame);

    std::vector<platform::PageHost::PageMessage> messages;
    host.onPageMessage = [&] (const platform::PageHost::PageMessage& m) { messages.push_back (m); };
    host.setUserScripts ({}, "window.__jxKeys.send('undo'); window.__jxKeys.send('open');");
    host.goToUrl (pageOrigin + "/top.html");

    auto reportOf = [&] (const char* who) -> const platform::PageHost::PageMessage*
    {
        for (auto& m : messages)
            if (firstParam (m)["op"].toString() == "report" && firstParam (m)["who"].toString() == who)
                return &m;
        return nullptr;
    };
    ASSERT_TRUE (pumpUntil ([&] { return reportOf ("page") != nullptr && reportOf ("frame") != nullptr; }, 20000));
    pumpUntil ([] { return false; }, 300); // anything still on its way

    juce::StringArray keyed;
    for (auto& m : messages)
    {
        SCOPED_TRACE (juce::JSON::toString (m.payload, true) + " from " + m.origin);
        if (m.fromEditKeys)
        {
            EXPECT_EQ (juce::JSON::toString (firstParam (m), true), "{\"op\": \"undo\"}");
            keyed.add (m.origin + (m.fromTopFrame ? " top" : " frame") + (m.fromLocalPage ? " local" : " foreign"));
            continue;
        }
        const auto who = firstParam (m)["who"].toString();
        ASSERT_TRUE (who == "page" || who == "frame");
        EXPECT_EQ (m.origin, who == "page" ? pageOrigin : frameOrigin);
        EXPECT_EQ (m.fromTopFrame, who == "page");
        EXPECT_EQ (m.fromLocalPage, who == "page");
    }
    keyed.sort (false);
    EXPECT_EQ (keyed.joinIntoString (", "), pageOrigin + " top local, " + frameOrigin + " frame foreign");

    for (auto* who : {"page", "frame"})
    {
        const auto report = firstParam (*reportOf (who));
        EXPECT_EQ (report["channel"].toString(), "absent") << who;
        EXPECT_EQ (report["keys"].toString(), "absent") << who;
        EXPECT_FALSE ((bool)report["sawToken"]) << who;
    }
}

TEST_F (PageHostTest, APageOnItsWayOutNoLongerSpeaksForTheTopFrame)
{
    rig::LoopbackHttpServer firstServer, nextServer;
    ASSERT_TRUE (firstServer.start()) << firstServer.getErrorText();
    ASSERT_TRUE (nextServer.start()) << nextServer.getErrorText();
    startHost();

    firstServer.getRootFolder().getChildFile ("a.html").replaceWithText (
        "<!doctype html><html><body><script>"
        "var send = function (op) { window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'jxPush', params: [{ "
        "op: op }], resultId: 1 }); };"
        "send('here'); addEventListener('pagehide', function () { send('leaving'); });"
        "</script></body></html>");
    nextServer.getRootFolder().getChildFile ("b.html").replaceWithText (
        "<!doctype html><html><body>next</body></html>");

    std::vector<platform::PageHost::PageMessage> messages;
    host.onPageMessage = [&] (const platform::PageHost::PageMessage& m) { messages.push_back (m); };
    int loads = 0;
    host.onPageFinished = [&] (const juce::String&) { ++loads; };
    host.setUserScripts ({});
    host.goToUrl (firstServer.getBaseUrl() + "/a.html");
    ASSERT_TRUE (pumpUntil ([&] { return loads >= 1 && !messages.empty(); }, 20000));
    host.goToUrl (nextServer.getBaseUrl() + "/b.html");
    ASSERT_TRUE (pumpUntil ([&] { return loads >= 2 && messages.size() >= 2; }, 20000));

    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (firstParam (messages[0])["op"].toString(), "here");
    EXPECT_TRUE (messages[0].fromTopFrame);
    EXPECT_EQ (firstParam (messages[1])["op"].toString(), "leaving");
    EXPECT_EQ (messages[1].origin, firstServer.getBaseUrl());
    EXPECT_FALSE (messages[1].fromTopFrame);
}

namespace
{
using rig::LatenessProbe;

// The worst lateness of the idle message loop over a second: above 50 ms the machine is too
// busy to judge the window's own timing.
double idleLatenessMs()
{
    LatenessProbe quiet;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    return quiet.worstGapMs();
}

// A page-host stand-in: writes the frames a script of python3 makes to descriptor 3, then
// waits for the program to close it.
juce::File writeFakeHost (const juce::File& folder, const juce::String& framesCode)
{
    const auto file = folder.getChildFile ("fake-host");
    file.replaceWithText ("#!/usr/bin/env python3\n"
                          "import json, os, struct\n"
                          "def frame(obj):\n"
                          "    data = json.dumps(obj).encode()\n"
                          "    return struct.pack('>I', len(data)) + data\n"
                          "def put(data):\n"
                          "    view = memoryview(data)\n"
                          "    while view:\n"
                          "        view = view[os.write(3, view):]\n"
                          "def message(op, **fields):\n"
                          "    return frame({'event': 'message', 'name': '__juce__invoke', 'top': True,\n"
                          "                  'origin': 'https://a.example', 'payload': {'name': 'jxPush',\n"
                          "                  'params': [dict(op=op, **fields)]}})\n"
                          "put(frame({'event': 'ready', 'window': 0}))\n" +
                              framesCode +
                              "while os.read(3, 65536):\n"
                              "    pass\n",
                          false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

struct FakeHostRun
{
    double idleMs = 0.0;
    std::vector<juce::String> ops;
    size_t largest = 0;
    juce::StringArray dropped;
    bool exited = false;
    rig::TimingVerdict window;
};

// Starts the stand-in, pumps until it has sent its last op ("last") or the time is up.
FakeHostRun runFakeHost (const juce::String& framesCode)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    FakeHostRun run;
    platform::PageHost host;
    host.onPageMessage = [&] (const platform::PageHost::PageMessage& m)
    {
        const auto text = juce::JSON::toString (m.payload, true);
        run.largest = juce::jmax (run.largest, (size_t)text.getNumBytesAsUTF8());
        run.ops.push_back (firstParam (m)["op"].toString());
    };
    host.onMessageDropped = [&] (const juce::String& why) { run.dropped.add (why); };
    host.onHostExited = [&] (int) { run.exited = true; };
    platform::PageHost::Options options;
    options.hostExecutable = writeFakeHost (folder.get(), framesCode);
    options.dataFolder = folder.get();
    run.idleMs = idleLatenessMs();
    juce::String error;
    EXPECT_TRUE (host.start (options, error)) << error;
    LatenessProbe probe;
    rig::SleeperLateness machine;
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while ((run.ops.empty() || run.ops.back() != "last") && !run.exited && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    machine.measuring = false;
    run.window = rig::judgeWindow (probe, machine, 100.0, 50.0);
    // An idle window already this late is a machine too busy to judge the window by.
    run.window.machineLate = run.window.machineLate || run.idleMs > 50.0;
    run.window.figures += "; the idle window before ran " + std::to_string (run.idleMs) + " ms late";
    EXPECT_TRUE (host.isRunning());
    return run;
}
} // namespace

TEST (PageHostFrames, AnOversizedOrBrokenFrameIsDroppedAndThePageGoesOn)
{
    if (!rig::hasProgram ("python3"))
        GTEST_SKIP() << "python3 is needed";
    // 130 MB of one message, a frame that is no JSON object, then the page's next message.
    const auto run = runFakeHost ("put(message('first'))\n"
                                  "put(message('info', message='a' * (130 << 20)))\n"
                                  "put(struct.pack('>I', 5) + b'[1,2]')\n"
                                  "put(message('last'))\n");
    EXPECT_FALSE (run.exited);
    EXPECT_EQ (run.ops, (std::vector<juce::String>{"first", "last"}));
    EXPECT_LT (run.largest, (size_t)1000);
    ASSERT_EQ (run.dropped.size(), 2);
    EXPECT_TRUE (run.dropped[0].contains ("too large")) << run.dropped[0];
    EXPECT_TRUE (run.dropped[1].contains ("not a JSON object")) << run.dropped[1];
    RIG_EXPECT_ON_TIME (run.window, "the window while the frames were dropped");
}

TEST (PageHostFrames, AFloodOfMessagesArrivesWholeAndInOrderWhileTheWindowKeepsItsTurns)
{
    if (!rig::hasProgram ("python3"))
        GTEST_SKIP() << "python3 is needed";
    const int count = 200000;
    const auto run = runFakeHost ("put(b''.join(message('m', seq=i) for i in range(" + juce::String (count) +
                                  ")))\n"
                                  "put(message('last'))\n");
    ASSERT_EQ (run.ops.size(), (size_t)count + 1);
    EXPECT_TRUE (run.dropped.isEmpty());
    RIG_EXPECT_ON_TIME (run.window, "the window during the flood");
}

TEST_F (PageHostTest, APageMessageTooLargeToTakeIsDroppedInTheHost)
{
    std::vector<platform::PageHost::PageMessage> messages;
    host.onPageMessage = [&] (const platform::PageHost::PageMessage& m) { messages.push_back (m); };
    juce::StringArray dropped;
    host.onMessageDropped = [&] (const juce::String& why) { dropped.add (why); };
    bool exited = false;
    host.onHostExited = [&] (int) { exited = true; };
    host.setUserScripts ({});
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    startHost();
    host.setUserScripts ({});
    server.getRootFolder()
        .getChildFile ("big.html")
        .replaceWithText ("<!doctype html><html><body><script>"
                          "var send = function (p) { window.__JUCE__.backend.emitEvent('__juce__invoke', { name: "
                          "'jxPush', params: [p], "
                          "resultId: 1 }); };"
                          "send({ op: 'info', message: 'a'.repeat(130 << 20) });"
                          "send({ op: 'after' });"
                          "</script></body></html>");
    auto idleMs = idleLatenessMs();
    LatenessProbe probe;
    rig::SleeperLateness machine;
    host.goToUrl (server.getBaseUrl() + "/big.html");
    ASSERT_TRUE (pumpUntil ([&] { return !messages.empty() || exited; }, 60000));
    pumpUntil ([&] { return !dropped.isEmpty(); }, 3000);
    machine.measuring = false;
    auto window = rig::judgeWindow (probe, machine, 100.0, 50.0);
    window.machineLate = window.machineLate || idleMs > 50.0;
    window.figures += "; the idle window before ran " + std::to_string (idleMs) + " ms late";

    EXPECT_FALSE (exited);
    EXPECT_TRUE (host.isRunning());
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (firstParam (messages[0])["op"].toString(), "after");
    ASSERT_EQ (dropped.size(), 1);
    EXPECT_TRUE (dropped[0].startsWith ("The page host dropped 1 page message too large to take")) << dropped[0];

    // A script whose answer is too large to carry answers with a failure instead.
    bool answered = false, ok = true;
    juce::String text;
    host.runScript ("'a'.repeat(130 << 20)",
                    [&] (bool success, const juce::String& result)
                    {
                        answered = true;
                        ok = success;
                        text = result;
                    });
    ASSERT_TRUE (pumpUntil ([&] { return answered || exited; }, 60000));
    EXPECT_FALSE (ok);
    EXPECT_EQ (text, "The result is too large");
    EXPECT_TRUE (host.isRunning());
    RIG_EXPECT_ON_TIME (window, "the window while the host dropped the page's message");
}
