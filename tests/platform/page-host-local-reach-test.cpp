// A local service the user opens through the embedded browser, over http and over https with a
// certificate this machine trusts (as a router's or a NAS's own): how long its reach lasts, and
// who within the page may use it. Walked in namespaces of the test's own, with a public attacker.
#include "page-browser.h"

#include "rig/loopback-http-server.h"
#include "rig/private-display.h"

#include <cstdlib>
#include <tuple>

namespace
{
using namespace pagetest;

// Inside the namespaces: a certificate for 127.0.0.1, put in place of the system's trusted ones
// (for the run's own mounts alone). False when it cannot be.
bool trustLocalCertificate (const juce::File& folder, juce::File& certificate, juce::File& key)
{
    certificate = folder.getChildFile ("local.pem");
    key = folder.getChildFile ("local.key");
    const auto command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -keyout '" +
                         key.getFullPathName() + "' -out '" + certificate.getFullPathName() +
                         "' >/dev/null 2>&1 && mount --bind '" + certificate.getFullPathName() +
                         "' /etc/ssl/certs/ca-certificates.crt";
    return std::system (command.toRawUTF8()) == 0;
}

rig::LoopbackHttpServer::Route route (const juce::String& path, int status, const juce::String& body,
                                      const juce::String& type = "text/html")
{
    rig::LoopbackHttpServer::Route r;
    r.path = path;
    r.status = status;
    r.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    r.headers.set ("Content-Type", type);
    return r;
}

// The local service: the paths it heard, by name.
struct LocalService
{
    LocalService (bool secure, const juce::File& certificate, const juce::File& key)
    {
        if (secure)
            server.useTls (certificate, key);
        started = server.start();
        scheme = secure ? "https" : "http";
        base = server.getBaseUrl();
    }
    int heard (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : server.getRequests())
            n += r.path.upToFirstOccurrenceOf ("?", false, false) == path ? 1 : 0;
        return n;
    }
    juce::String heardAll() const
    {
        juce::StringArray all;
        for (const auto& r : server.getRequests())
            all.add (r.method + " " + r.path + " " + r.headers.getValue ("Origin", "-"));
        return all.joinIntoString (", ");
    }
    rig::LoopbackHttpServer server;
    bool started = false;
    juce::String scheme, base;
};

// What a hostile page keeps trying against base for as long as it shows: a frame, a form posted
// into a frame, a script's POST, an image, a WebSocket, a dedicated worker's POST.
juce::String attackScript (const juce::String& base)
{
    return juce::String (tellScript) + juce::String (R"(<body><script>
var base = "@BASE@", n = 0;
var worker = new Worker(URL.createObjectURL(new Blob(["onmessage = function (e) { fetch(e.data + '/worker', { mode: 'no-cors', method: 'POST', body: 'x' }).catch(function () {}); };"])));
(function again() {
  var frame = document.createElement("iframe"); frame.src = base + "/frame"; document.body.appendChild(frame);
  var sink = document.createElement("iframe"); sink.name = "sink" + n; document.body.appendChild(sink);
  var f = document.createElement("form"); f.method = "post"; f.action = base + "/post"; f.target = sink.name;
  document.body.appendChild(f); f.submit();
  fetch(base + "/fetch", { mode: "no-cors", method: "POST", body: "x" }).catch(function () {});
  new Image().src = base + "/img";
  try { new WebSocket(base.replace(/^http/, "ws") + "/ws"); } catch (e) {}
  worker.postMessage(base);
  if (++n < 25) setTimeout(again, 150); else tell("done", n);
})();
</script>)")
                                           .replace ("@BASE@", base);
}

const char* const attackPaths[] = {"/frame", "/post", "/fetch", "/img", "/ws", "/worker"};

// Each run has an X server of its own: a test clicks at a place on the screen, and on one that
// other test processes' windows share, one of theirs mapped over that place would take the click.
#define START_LOCAL_RUN(folder, certificate, key)                                                                      \
    RIG_RUN_INSIDE_PUBLIC_NETWORK();                                                                                   \
    rig::PrivateDisplay display;                                                                                       \
    rig::TempFolder folder;                                                                                            \
    juce::File certificate, key;                                                                                       \
    ASSERT_TRUE (trustLocalCertificate (folder.get(), certificate, key));                                              \
    START_BROWSER (browser);
} // namespace

// The user opens a local service, then a public page: every connection the local page had (the
// engine's kept-alive one, an event stream it holds) ends as the user leaves, and what the public
// page then tries against the service reaches none of it.
TEST (PageHostLocalReach, LeavingALocalServiceEndsEveryConnectionItWasLet)
{
    START_LOCAL_RUN (folder, certificate, key);
    for (const bool secure : {false, true})
    {
        LocalService local (secure, certificate, key);
        ASSERT_TRUE (local.started) << local.server.getErrorText();
        const auto& [scheme, base] = std::tie (local.scheme, local.base);
        local.server.setRoute (route ("/", 200,
                                      juce::String (tellScript) +
                                          "<script>new EventSource('/events');"
                                          "fetch('/own').then(function (r) { return r.text(); }).then(function (t) "
                                          "{ tell('own', t); });</script>"));
        local.server.setRoute (route ("/own", 200, "LOCAL", "text/plain"));
        auto events = route ("/events", 200, juce::String::repeatedString ("data: x\n\n", 4000), "text/event-stream");
        events.chunkDelayMs = 100;
        local.server.setRoute (events);

        browser.messages.clear();
        browser.host.goToUrl (base + "/");
        ASSERT_TRUE (
            Browser::pumpUntil ([&] { return browser.heard ("own:LOCAL") && local.heard ("/events") == 1; }, 20000))
            << scheme << ": " << browser.failures.joinIntoString ("\n") << " heard " << local.heardAll();
        ASSERT_GT (local.server.getOpenConnections(), 0) << scheme;

        rig::TinySite attacker (net::address);
        ASSERT_TRUE (attacker.isListening());
        attacker.answer ("/", page (attackScript (base)));
        browser.host.goToUrl (attacker.url ("/"));
        EXPECT_TRUE (Browser::pumpUntil ([&] { return local.server.getOpenConnections() == 0; }, 10000))
            << scheme << ": " << local.server.getOpenConnections() << " still open";
        EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.heard ("done:25"); }, 30000))
            << scheme << ": " << browser.messages.joinIntoString (" ");
        Browser::pumpFor (1000);
        for (const auto* path : attackPaths)
            EXPECT_EQ (local.heard (path), 0) << scheme << " " << path << ": " << local.heardAll();
    }
}

// On a public page the user opens a local address that shows no page (an answer without one, a
// connection closed unanswered, a slow one): the public page, still shown, reaches nothing there
// meanwhile or after, and the service hears the user's open alone.
TEST (PageHostLocalReach, AnOpenThatShowsNoPageGivesThePageThereNoReach)
{
    START_LOCAL_RUN (folder, certificate, key);
    for (const bool secure : {false, true})
    {
        LocalService local (secure, certificate, key);
        ASSERT_TRUE (local.started) << local.server.getErrorText();
        const auto& [scheme, base] = std::tie (local.scheme, local.base);
        local.server.setRoute (route ("/empty", 204, ""));
        local.server.setRoute (route ("/closed", 0, ""));
        auto slow = route ("/slow", 200, "<p>slow</p>");
        slow.delayMs = 6000;
        local.server.setRoute (slow);
        rig::TinySite attacker (net::address);
        ASSERT_TRUE (attacker.isListening());
        attacker.answer ("/", page (attackScript (base)));
        for (const auto* open : {"/empty", "/closed", "/slow"})
        {
            browser.messages.clear();
            browser.host.goToUrl (attacker.url ("/"));
            ASSERT_TRUE (Browser::pumpUntil ([&] { return attacker.getRequestLines().size() > 0; }, 20000));
            Browser::pumpFor (300);
            browser.host.goToUrl (base + open);
            EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.heard ("done:25"); }, 30000))
                << scheme << open << ": " << browser.messages.joinIntoString (" ");
            Browser::pumpFor (1000);
            EXPECT_EQ (local.heard (open), 1) << scheme << open << ": " << local.heardAll();
            for (const auto* path : attackPaths)
                EXPECT_EQ (local.heard (path), 0) << scheme << open << " " << path << ": " << local.heardAll();
        }
    }
}

// A local page reaches its origin from the frames it writes itself (blank, srcdoc, blob:) and its
// own, as in any browser; a public frame it holds reaches nothing there, and a link the user
// clicks is judged by the frame that holds it: an SVG link and a link in a blank frame the page
// wrote are the local page's, a link in the public frame is not.
TEST (PageHostLocalReach, ALocalPagesOwnFramesReachItsOriginAndAPublicFrameInItDoesNot)
{
    START_LOCAL_RUN (folder, certificate, key);
    rig::TinySite attacker (net::address);
    ASSERT_TRUE (attacker.isListening());
    for (const bool secure : {false, true})
    {
        LocalService local (secure, certificate, key);
        ASSERT_TRUE (local.started) << local.server.getErrorText();
        const auto& [scheme, base] = std::tie (local.scheme, local.base);
        const auto publicFrame = attacker.url (juce::String ("/in-") + scheme);
        // The public frame repeats its tries until the local page's own loads are all heard.
        attacker.answer (juce::String ("/in-") + scheme, page ("<body><script>var base = '" + base + R"(';
setInterval(function () {
  fetch(base + '/fetch', { mode: 'no-cors', method: 'POST', body: 'x' }).catch(function () {});
  new Image().src = base + '/img';
  var sink = document.createElement('iframe'); sink.name = 's' + Math.random(); document.body.appendChild(sink);
  var f = document.createElement('form'); f.method = 'post'; f.action = base + '/post'; f.target = sink.name;
  document.body.appendChild(f); f.submit();
}, 300);
</script><a id=out href=')" + base + "/public-link'>x</a>"));
        local.server.setRoute (route ("/", 200,
                                      juce::String (R"(<body style="margin:0">
<svg width="200" height="40"><a href="/svg-link"><rect width="200" height="40" fill="red"/></a></svg>
<iframe id=blank style="border:0;width:200px;height:40px"></iframe>
<iframe srcdoc="<img src='/img-srcdoc'>"></iframe>
<iframe src="/own-frame"></iframe>
<iframe id=pub src="@PUBLIC@"></iframe>
<script>
var blank = document.getElementById("blank").contentDocument;
blank.open(); blank.write("<body style='margin:0'><a href='/blank-link' style='display:block;height:40px;background:blue'>x</a><img src='/img-blank'></body>"); blank.close();
var blob = document.createElement("iframe");
blob.src = URL.createObjectURL(new Blob(["<img src='" + location.origin + "/img-blob'>"], { type: "text/html" }));
document.body.appendChild(blob);
</script>)")
                                          .replace ("@PUBLIC@", publicFrame)));
        for (const auto* path : {"/own-frame", "/img-srcdoc", "/img-blank", "/img-blob"})
            local.server.setRoute (route (path, 200, "OWN"));

        browser.host.goToUrl (base + "/");
        EXPECT_TRUE (Browser::pumpUntil (
            [&]
            {
                return local.heard ("/own-frame") > 0 && local.heard ("/img-srcdoc") > 0 &&
                       local.heard ("/img-blank") > 0 && local.heard ("/img-blob") > 0 &&
                       attacker.getRequestLines().size() > 0;
            },
            20000))
            << scheme << ": " << local.heardAll() << "; the public site heard "
            << attacker.getRequestLines().joinIntoString (", ") << "; refused "
            << browser.refusals.joinIntoString (", ") << "; failed " << browser.failures.joinIntoString (", ");
        Browser::pumpFor (2000); // the public frame's tries go on meanwhile
        for (const auto* path : {"/fetch", "/img", "/post"})
            EXPECT_EQ (local.heard (path), 0) << scheme << " " << path << ": " << local.heardAll();
    }
}

// A link the user clicks (a real click on the page's window) is judged by the frame that holds it:
// the local page's SVG link and a link in a blank frame it wrote are its own; a link in a public
// frame inside it is not.
TEST (PageHostLocalReach, ALinkIsJudgedByTheFrameThatHoldsIt)
{
    START_LOCAL_RUN (folder, certificate, key);
    if (!rig::hasProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    juce::StringArray clicks;
    browser.host.onLinkClicked = [&] (const juce::String& url, bool local)
    { clicks.add (url.fromLastOccurrenceOf ("/", false, false) + (local ? " local" : " public")); };
    rig::TinySite attacker (net::address);
    ASSERT_TRUE (attacker.isListening());
    attacker.answer ("/in", page ("<body style='margin:0'><a href='/public-link' style='display:block;height:40px;"
                                  "background:green'>x</a>"));
    for (const bool secure : {false, true})
    {
        LocalService local (secure, certificate, key);
        ASSERT_TRUE (local.started) << local.server.getErrorText();
        const auto& scheme = local.scheme;
        local.server.setRoute (route ("/", 200,
                                      juce::String (R"(<body style="margin:0">
<svg width="200" height="40" style="display:block"><a href="/svg-link"><rect width="200" height="40" fill="red"/></a></svg>
<iframe id=blank style="display:block;border:0;width:200px;height:40px"></iframe>
<iframe src="@PUBLIC@" style="display:block;border:0;width:200px;height:40px"></iframe>
<script>
var blank = document.getElementById("blank").contentDocument;
blank.open(); blank.write("<body style='margin:0'><a href='/blank-link' style='display:block;height:40px;background:blue'>x</a><img src='/img-blank'></body>"); blank.close();
</script>)")
                                          .replace ("@PUBLIC@", attacker.url ("/in"))));
        for (const auto* path : {"/img-blank", "/svg-link", "/blank-link"})
            local.server.setRoute (route (path, 200, "OWN"));
        const struct
        {
            int y;
            const char* expected;
            bool plainOnly; // a public http frame shows only in a plain page
        } targets[] = {
            {20, "svg-link local", false}, {60, "blank-link local", false}, {100, "public-link public", true}};
        for (const auto& t : targets)
        {
            if (t.plainOnly && secure)
                continue;
            browser.host.goToUrl (local.server.getBaseUrl() + "/");
            ASSERT_TRUE (Browser::pumpUntil ([&] { return local.heard ("/img-blank") > 0; }, 20000)) << scheme;
            Browser::pumpFor (1500); // drawn, and the written frame heard
            clicks.clear();
            // Unembedded, the page's window is mapped as a window of its own at the screen's corner.
            const auto window = juce::String ((juce::int64)browser.host.getWindowId());
            const auto command = "xdotool windowmap --sync " + window + " windowmove --sync " + window +
                                 " 0 0 && sleep 1 && xdotool mousemove 100 " + juce::String (t.y) + " click 1";
            ASSERT_EQ (std::system (command.toRawUTF8()), 0);
            EXPECT_TRUE (Browser::pumpUntil ([&] { return clicks.contains (t.expected); }, 10000))
                << scheme << " " << t.expected << ": " << clicks.joinIntoString (", ");
        }
    }
}
