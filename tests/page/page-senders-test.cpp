// Who a page message comes from, walked with the page host and the program's own scripts: a page
// is local only where it came from this machine's addresses, whatever its name, and an edit
// command comes from a key the user pressed, never from a page's script.
#include "page-test-support.h"

#include "page/page-scripts.h"
#include "platform/page-host.h"
#include "rig/loopback-http-server.h"
#include "rig/message-loop.h"
#include "rig/private-display.h"
#include "rig/public-network.h"
#include "rig/run-tool.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
namespace net = rig::publicNetwork;

rig::TinySite::Answer htmlAnswer (const juce::String& html)
{
    rig::TinySite::Answer a;
    a.body.append (html.toRawUTF8(), html.getNumBytesAsUTF8());
    a.contentType = "text/html";
    return a;
}

// What a page's own script sends through the bridge.
const char* const sendScript = R"(<script>function send(p) {
  window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "jxPush", params: [p], resultId: 1 });
}</script>)";

// The page host with the program's scripts, its messages routed as the program routes them.
class Browser
{
public:
    Browser()
    {
        host.onPageMessage = [this] (const platform::PageHost::PageMessage& m)
        {
            messages.push_back (m);
            router.handleBridgeMessage (m);
        };
        host.onLoadFailed = [this] (const juce::String& url, const juce::String&) { failures.add (url); };
        host.onPageFinished = [this] (const juce::String& url) { finished.add (url); };
        platform::PageHost::Options options;
        options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
        options.dataFolder = folder.get();
        started =
            host.start (options, whyNot) && rig::runMessagesUntil ([this] { return host.getWindowId() != 0; }, 30000);
        host.setUserScripts (page::injectedPageScripts (1.0, false), page::editKeysScript());
    }

    bool heardInfo (const juce::String& text) const { return sink.infos.contains (text); }

    // The bridge messages whose one payload has this op.
    std::vector<platform::PageHost::PageMessage> withOp (const juce::String& op) const
    {
        std::vector<platform::PageHost::PageMessage> found;
        for (const auto& m : messages)
            if (auto* params = m.payload["params"].getArray(); params != nullptr && !params->isEmpty())
                if (params->getReference (0)["op"].toString() == op)
                    found.push_back (m);
        return found;
    }

    juce::String run (const juce::String& code,
                      platform::PageHost::ScriptWorld world = platform::PageHost::ScriptWorld::page)
    {
        bool done = false;
        juce::String result;
        host.runScript (
            code,
            [&] (bool ok, const juce::String& text)
            {
                done = true;
                result = ok ? text : "error: " + text;
            },
            world);
        rig::runMessagesUntil ([&] { return done; }, 20000);
        return result;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    pagetest::RecordingSink sink;
    page::PageMessageRouter router{sink};
    platform::PageHost host;
    std::vector<platform::PageHost::PageMessage> messages;
    juce::StringArray failures, finished;
    bool started = false;
    juce::String whyNot;
};

#define START_BROWSER(b)                                                                                               \
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())                                           \
        GTEST_SKIP() << "needs a display (run under xvfb-run)";                                                        \
    Browser b;                                                                                                         \
    ASSERT_TRUE (b.started) << b.whyNot;

juce::String xdotool (const juce::StringArray& args)
{
    juce::StringArray all{"xdotool"};
    all.addArray (args);
    return rig::runTool (all).output;
}
} // namespace

// A press (the test's own) that must bring the sink to expected commands; skipped when another
// client took the display's focus meanwhile.
#define PRESS_OR_SKIP(keys, expected)                                                                                  \
    const auto heard##expected = press (keys, expected);                                                               \
    if (focusLost && heard##expected != (expected))                                                                    \
        GTEST_SKIP() << "another client took the display's focus";                                                     \
    ASSERT_EQ (heard##expected, (size_t)(expected))

// A public server whose name ends in ".localhost" (a resolver answers it with the server's public
// address): the page there never loads from it, whether the user opens the name or a public page
// sends the top frame there; the name leads to this machine's loopback alone. That public page's
// own messages are a foreign page's: its linked sounds and Direct take of a loopback or private
// address are refused, and no victim hears a byte.
TEST (PageSenders, APublicServerUnderALocalhostNameNeverSpeaksAsALocalPage)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    START_BROWSER (browser);
    rig::TinySite attacker (net::address), loopback ("127.0.0.1"), lan (net::privateAddress);
    rig::TinySite own ("127.0.0.1", attacker.getPort()); // this machine's server on the same port
    ASSERT_TRUE (attacker.isListening() && loopback.isListening() && lan.isListening() && own.isListening());
    net::setHosts ({{"evil5.localhost", {net::address}}, {"attacker.test", {net::address}}});
    const auto port = juce::String (attacker.getPort());
    const auto named = "http://evil5.localhost:" + port + "/";

    juce::String attack = sendScript;
    attack << "<script>send({op:'info',message:'attacker ' + location.origin});\n";
    for (const auto* victim : {&loopback, &lan})
        attack << "send({op:'url',id:'u" << victim->getPort() << "',name:'a',sourceUrl:'" << victim->url ("/a.mp3")
               << "',pageUrl:location.href});\n"
               << "send({op:'direct',pageUrl:'" << victim->url ("/") << "',sourceUrl:'" << victim->url ("/v.mp4")
               << "'});\n";
    attack << "send({op:'info',message:'sent'});</script>";
    attacker.answer ("/", htmlAnswer (attack));
    attacker.answer ("/hop", htmlAnswer ("<script>location.href = '" + named + "';</script>"));
    own.answer ("/", htmlAnswer (juce::String (sendScript) + "<script>send({op:'info',message:'own'});</script>"));

    // A public page sends the top frame to its own ".localhost" name: refused.
    const auto attackerHeardItsPage = [&] { return attacker.getRequestLines().contains ("GET / HTTP/1.1"); };
    browser.host.goToUrl ("http://attacker.test:" + port + "/hop");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return browser.failures.contains (named); }, 20000))
        << browser.failures.joinIntoString ("\n");
    EXPECT_TRUE (attacker.getRequestLines().contains ("GET /hop HTTP/1.1"));
    EXPECT_FALSE (attackerHeardItsPage());

    // The user opens the name: it shows this machine's page at that port, a local page.
    browser.host.goToUrl (named);
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return browser.heardInfo ("own"); }, 20000))
        << browser.failures.joinIntoString ("\n");
    ASSERT_EQ (browser.withOp ("info").size(), 1u);
    EXPECT_TRUE (browser.withOp ("info")[0].fromLocalPage);
    EXPECT_FALSE (attackerHeardItsPage());

    // The public page itself speaks as what it is.
    browser.host.goToUrl ("http://attacker.test:" + port + "/");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return browser.heardInfo ("sent"); }, 20000))
        << browser.failures.joinIntoString ("\n");
    for (const auto* op : {"url", "direct"})
    {
        ASSERT_EQ (browser.withOp (op).size(), 2u) << op;
        for (const auto& m : browser.withOp (op))
            EXPECT_FALSE (m.fromLocalPage) << op << " from " << m.origin;
    }
    EXPECT_TRUE (browser.sink.downloads.empty());
    EXPECT_TRUE (browser.sink.direct.isEmpty());
    EXPECT_EQ (loopback.getConnectionCount() + lan.getConnectionCount(), 0);
}

// A page's own script (a page the user opened on this machine, the strongest there is) cannot
// send an edit command: not through the bridge, not by a key event of its own making, not by
// reaching for the edit keys' channel or their key map. A key the user presses in the page is
// one, with the key map the program gives, and Ctrl+Z typed in a text box stays the page's.
TEST (PageSenders, OnlyAKeyTheUserPressesInThePageIsAnEditCommand)
{
    // The test clicks into the page and types: on a screen other test processes' windows share,
    // the click could land on one of theirs and the page never take the keys.
    rig::PrivateDisplay display;
    START_BROWSER (browser);
    if (!rig::hasProgram ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start()) << server.getErrorText();
    server.getRootFolder()
        .getChildFile ("page.html")
        .replaceWithText (juce::String ("<!doctype html><html><body style='height:600px'><input id=box>") + sendScript +
                          R"(<script>
for (var i = 0; i < 3; i++) send({ op: "undo" });
["redo", "rename", "find", "screenshot"].forEach(function (op) { send({ op: op }); });
[window, document, document.body].forEach(function (target) {
  target.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
});
var reached = [];
try { window.webkit.messageHandlers.jxKeys.postMessage(JSON.stringify({ op: "undo", top: true })); reached.push("channel"); } catch (e) {}
try { window.__jxKeys.send("undo"); reached.push("send"); } catch (e) {}
window.__varnKeys = { undo: "a", redo: "a", rename: "a", find: "a", screenshot: "a" };
send({ op: "info", message: "probed" + reached.join(",") });
</script></body></html>)");
    browser.host.goToUrl (server.getBaseUrl() + "/page.html");
    ASSERT_TRUE (rig::runMessagesUntil ([&] { return browser.sink.infos.size() > 0; }, 20000))
        << browser.failures.joinIntoString ("\n");
    rig::runMessagesUntil ({}, 500); // anything still on its way
    EXPECT_EQ (browser.sink.infos[0], "probed");
    EXPECT_TRUE (browser.sink.commands.empty());

    // The page's window, shown on its own (the program embeds it), takes the keys the user types.
    const auto window = juce::String ((juce::int64)browser.host.getWindowId());
    xdotool ({"windowmap", "--sync", window});
    xdotool ({"windowsize", "--sync", window, "800", "600"});
    xdotool ({"mousemove", "--window", window, "200", "300", "click", "1"});
    // Keys go in order: a press that sends nothing is followed by one that does.
    bool focusLost = false;
    const auto press = [&] (const juce::StringArray& keys, size_t expected)
    {
        juce::StringArray args{"key", "--clearmodifiers"};
        args.addArray (keys);
        xdotool ({"windowfocus", "--sync", window});
        xdotool (args);
        rig::runMessagesUntil ([&] { return browser.sink.commands.size() >= expected; }, 10000);
        rig::runMessagesUntil ({}, 200);
        focusLost = focusLost || xdotool ({"getwindowfocus"}).trim() != window;
        return browser.sink.commands.size();
    };
    PRESS_OR_SKIP (juce::StringArray ({"ctrl+z"}), 1);
    EXPECT_EQ (browser.sink.commands[0], page::EditCommand::undo);
    int fromKeys = 0;
    for (const auto& m : browser.withOp ("undo"))
        fromKeys += m.fromEditKeys ? 1 : 0;
    EXPECT_EQ (fromKeys, 1);
    // "a" is undo in the page's own key map, not in the program's.
    PRESS_OR_SKIP (juce::StringArray ({"a", "ctrl+shift+z"}), 2);
    EXPECT_EQ (browser.sink.commands[1], page::EditCommand::redo);

    // The program's key map, given in the keys' world.
    EXPECT_EQ (browser.run ("window.__varnKeys = { undo: 'alt+u', redo: 'command+y', rename: 'command+r', "
                            "find: 'command+f', screenshot: 'f12' }; 1",
                            platform::PageHost::ScriptWorld::editKeys),
               "1");
    PRESS_OR_SKIP (juce::StringArray ({"ctrl+z", "alt+u"}), 3);
    EXPECT_EQ (browser.sink.commands[2], page::EditCommand::undo);

    // In the page's text box, its own undo: only find and the screenshot still come.
    browser.run ("document.getElementById('box').focus(); 1");
    PRESS_OR_SKIP (juce::StringArray ({"alt+u", "F12"}), 4);
    EXPECT_EQ (browser.sink.commands[3], page::EditCommand::screenshot);
}

// A local page the user opened (on a private network) holds a frame of a public site. What its
// own documents send reaches its server; what the public frame sends there (requests of every
// kind, a form, a socket, a frame, its worker's) reaches nothing, and no service worker runs to
// send later. A link the user clicks is local only in a frame of the local page's own origin,
// every time, however many: a link in the public frame, in the frame or sent to the top, is not.
TEST (PageSenders, OnlyTheLocalPagesOwnFramesReachItOrClickLocalLinks)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    rig::PrivateDisplay display;
    START_BROWSER (browser);
    if (!rig::hasProgram ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    rig::TinySite lan (net::privateAddress), attacker (net::address);
    ASSERT_TRUE (lan.isListening() && attacker.isListening());
    net::setHost ("attacker.test", net::address);
    const auto attackerBase = "http://attacker.test:" + juce::String (attacker.getPort());
    const auto box = [] (int left, int top)
    {
        return "position:absolute;display:block;left:" + juce::String (left) + "px;top:" + juce::String (top) +
               "px;width:300px;height:100px;border:0;margin:0";
    };
    lan.answer ("/own",
                htmlAnswer (juce::String (sendScript) + "<body style='margin:0'><a id=top style='" + box (0, 0) +
                            "' href='/top.mp3'>top</a><iframe style='" + box (0, 200) +
                            "' src='/same'></iframe><iframe style='" + box (400, 200) + "' src='" + attackerBase +
                            "/frame'></iframe><script>"
                            "fetch('/own-sub').then(function (r) { send({op:'info',message:'sub ' + r.status}); });"
                            "fetch('/own-post', {method:'POST', body:'x'}).then(function (r) {"
                            "  send({op:'info',message:'post ' + r.status}); });"
                            "send({op:'info',message:'workers ' + ('serviceWorker' in navigator)});"
                            "</script></body>"));
    lan.answer ("/same",
                htmlAnswer ("<body style='margin:0'><a style='" + box (0, 0) + "' href='/same.mp3'>same</a></body>"));
    for (const auto* path : {"/own-sub", "/own-post"})
        lan.answer (path, htmlAnswer ("ok"));
    // A sound takes a while to come, as from a real server: the program's stop comes first.
    for (const auto* path : {"/top.mp3", "/same.mp3", "/framed.mp3", "/framed-top.mp3"})
    {
        auto slow = htmlAnswer ("ok");
        slow.before = [] { juce::Thread::sleep (3000); };
        lan.answer (path, slow);
    }
    const auto victim = lan.url ("");
    const juce::String half = "position:absolute;display:block;top:0;width:150px;height:100px;left:";
    attacker.answer ("/frame",
                     htmlAnswer ("<body style='margin:0'><a style='" + half + "0' href='" + victim +
                                 "/framed.mp3'>in frame</a><a style='" + half + "150px' target=_top href='" + victim +
                                 "/framed-top.mp3'>to top</a><script>"
                                 "var v = '" +
                                 victim +
                                 "';"
                                 R"JS(fetch(v + '/x-fetch', { mode: 'no-cors' }).catch(function () {});
fetch(v + '/x-post', { mode: 'no-cors', method: 'POST', body: 'cmd=FLUSHALL' }).catch(function () {});
new Image().src = v + '/x-img';
new WebSocket(v.replace(/^http/, 'ws') + '/x-ws');
navigator.sendBeacon(v + '/x-beacon', 'cmd=FLUSHALL');
var sink = document.createElement('iframe'); sink.name = 'sink'; document.body.appendChild(sink);
var f = document.createElement('form'); f.method = 'post'; f.action = v + '/x-form'; f.target = 'sink';
document.body.appendChild(f); f.submit();
var frame = document.createElement('iframe'); frame.src = v + '/x-frame'; document.body.appendChild(frame);
new Worker(URL.createObjectURL(new Blob(["fetch('" + v + "/x-worker', { mode: 'no-cors' })"])));
if (navigator.serviceWorker) navigator.serviceWorker.register('/sw.js');
</script></body>)JS"));

    std::vector<std::pair<juce::String, bool>> clicks;
    browser.host.onLinkClicked = [&] (const juce::String& url, bool local)
    {
        clicks.emplace_back (url, local);
        browser.host.stopLoading(); // as the program does with a link it fetches
    };
    browser.host.goToUrl (lan.url ("/own"));
    ASSERT_TRUE (rig::runMessagesUntil (
        [&] {
            return browser.heardInfo ("sub 200") && browser.heardInfo ("post 200") &&
                   browser.heardInfo ("workers false");
        },
        20000))
        << browser.sink.infos.joinIntoString (", ") << browser.failures.joinIntoString ("\n");
    ASSERT_TRUE (
        rig::runMessagesUntil ([&] { return attacker.getRequestLines().contains ("GET /frame HTTP/1.1"); }, 20000));
    rig::runMessagesUntil ({}, 4000); // all the frame sends, and its worker
    // What still goes: a page of the local origin loaded by GET into a frame the public one makes,
    // which the engine tells from the local page's own frames by nothing it names.
    auto sent = lan.getRequestLines();
    sent.removeString ("GET /x-frame HTTP/1.1");
    const auto heard = sent.joinIntoString ("\n");
    EXPECT_FALSE (heard.contains ("/x-")) << heard;
    EXPECT_TRUE (heard.contains ("GET /same HTTP/1.1")) << heard;
    EXPECT_FALSE (attacker.getRequestLines().joinIntoString (" ").contains ("/sw.js"));

    const auto window = juce::String ((juce::int64)browser.host.getWindowId());
    xdotool ({"windowmap", "--sync", window});
    xdotool ({"windowsize", "--sync", window, "800", "600"});
    const auto click = [&] (int x, int y)
    {
        const auto before = clicks.size();
        xdotool ({"mousemove", "--window", window, juce::String (x), juce::String (y), "click", "1"});
        rig::runMessagesUntil ([&] { return clicks.size() > before; }, 5000);
        rig::runMessagesUntil ({}, 300); // the stopped load ends
        return clicks.size() > before ? clicks.back() : std::pair<juce::String, bool>{};
    };
    for (int i = 0; i < 5; ++i)
    {
        const auto top = click (150, 50);
        EXPECT_EQ (top.first, victim + "/top.mp3") << i;
        EXPECT_TRUE (top.second) << i;
        const auto same = click (150, 250);
        EXPECT_EQ (same.first, victim + "/same.mp3") << i;
        EXPECT_TRUE (same.second) << i;
    }
    // The public frame's links: told as not local, or not told at all.
    for (const auto& [x, y] : {std::pair{475, 250}, std::pair{625, 250}})
    {
        const auto framed = click (x, y);
        EXPECT_FALSE (framed.second) << framed.first;
    }
    // And the local page's own link is local again after them.
    const auto again = click (150, 50);
    EXPECT_TRUE (again.second) << again.first;
    for (const auto& line : lan.getRequestLines())
        EXPECT_TRUE (!line.contains ("/x-") || line == "GET /x-frame HTTP/1.1") << line;

    // A secure local page (loopback is one), where a service worker would be offered: none is.
    rig::TinySite loopback ("127.0.0.1");
    loopback.answer ("/", htmlAnswer (juce::String (sendScript) +
                                      "<script>send({op:'info',message:'secure ' + window.isSecureContext + "
                                      "' workers ' + ('serviceWorker' in navigator)});</script>"));
    browser.host.goToUrl (loopback.url ("/"));
    EXPECT_TRUE (rig::runMessagesUntil ([&] { return browser.heardInfo ("secure true workers false"); }, 20000))
        << browser.sink.infos.joinIntoString (", ");
}
