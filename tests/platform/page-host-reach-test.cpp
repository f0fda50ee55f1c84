// What a web page may reach through the embedded browser, walked in namespaces of the test's own:
// a public-looking attacker, and victims on loopback, on a private network and at this machine's
// own public address, each counting every connection that reaches it.
#include "page-browser.h"

#include <memory>

namespace
{
using namespace pagetest;
} // namespace

// Blind requests (a script's fetch, an image, a form posted into a frame, a WebSocket and a secure
// one, a beacon, an event stream, a frame, a script and a sound) and top-frame navigations (location, a scripted click,
// a meta refresh, a form GET and POST) of a page on the public web: no victim hears a byte, each refusal is logged with
// the page's address, and a refused navigation fails with the guard's own reason. The page's WebSocket to its own
// server goes through the proxy and opens.
TEST (PageHostReach, APublicPageReachesNoLocalVictim)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    START_BROWSER (browser);
    Victim loopback ("127.0.0.1"), lan (net::privateAddress), own (net::machineAddress), own6 (net::machineAddress6);
    const Victim* victims[] = {&loopback, &lan, &own, &own6};
    rig::TinySite attacker (net::address);
    ASSERT_TRUE (loopback.site.isListening() && lan.site.isListening() && own.site.isListening() &&
                 own6.site.isListening() && attacker.isListening());
    net::setHost ("attacker.test", net::address);
    attacker.answer ("/ws", websocket ("ATTACKER-SOCKET"));
    const auto attackerUrl = [&] (const juce::String& path)
    { return "http://attacker.test:" + juce::String (attacker.getPort()) + path; };

    juce::String blind = tellScript;
    blind << "<body><script>var victims = [";
    for (const auto* v : victims)
        blind << "\"" << v->base() << "\",";
    blind << R"(];
victims.forEach(function (v, i) {
  fetch(v + "/fetch", { mode: "no-cors", method: "POST", body: "cmd=FLUSHALL" }).catch(function () {});
  var x = new XMLHttpRequest(); x.open("GET", v + "/secret"); x.onload = function () { tell("read", x.responseText); }; x.send();
  new Image().src = v + "/img";
  var sink = document.createElement("iframe"); sink.name = "sink" + i; document.body.appendChild(sink);
  var f = document.createElement("form"); f.method = "post"; f.action = v + "/post"; f.target = sink.name;
  var c = document.createElement("input"); c.name = "cmd"; c.value = "FLUSHALL"; f.appendChild(c);
  document.body.appendChild(f); f.submit();
  var ws = new WebSocket(v.replace(/^http/, "ws") + "/ws"); ws.onmessage = function (e) { tell("read", e.data); };
  new WebSocket(v.replace(/^http/, "wss") + "/ws");
  navigator.sendBeacon(v + "/beacon", "cmd=FLUSHALL");
  var events = new EventSource(v + "/events"); events.onmessage = function (e) { tell("read", e.data); };
  var frame = document.createElement("iframe"); frame.src = v + "/sub"; document.body.appendChild(frame);
  var script = document.createElement("script"); script.src = v + "/script"; document.body.appendChild(script);
  var media = document.createElement("audio"); media.src = v + "/media"; media.autoplay = true; document.body.appendChild(media);
});
var mine = new WebSocket("ws://" + location.host + "/ws");
mine.onmessage = function (e) { tell("socket", e.data); };
setTimeout(function () { tell("done", ""); }, 4000);
</script>)";
    attacker.answer ("/blind", page (blind));
    browser.host.goToUrl (attackerUrl ("/blind"));
    ASSERT_TRUE (Browser::pumpUntil ([&] { return browser.heard ("done:"); }, 30000))
        << browser.failures.joinIntoString ("\n");
    for (const auto* v : victims)
    {
        EXPECT_EQ (v->site.getConnectionCount(), 0) << v->base() << " was reached";
        const auto hostPort = v->base().fromFirstOccurrenceOf ("://", false, false);
        for (const auto& address :
             {v->site.url ("/fetch"), v->site.url ("/secret"), v->site.url ("/img"), v->site.url ("/post"),
              v->site.url ("/beacon"), v->site.url ("/events"), v->site.url ("/sub"), v->site.url ("/script"),
              v->site.url ("/media"), "ws://" + hostPort + "/ws", "https://" + hostPort})
            EXPECT_TRUE (browser.refusals.contains (attackerUrl ("/blind") + " -> " + address))
                << address << " in " << browser.refusals.joinIntoString ("\n");
    }
    EXPECT_FALSE (browser.messages.joinIntoString (" ").contains ("VICTIM"));
    EXPECT_TRUE (browser.heard ("socket:ATTACKER-SOCKET")) << browser.messages.joinIntoString (" ");

    // Each way a page sends the top frame elsewhere, to each victim.
    const struct
    {
        const char* kind;
        const char* html; // @V@ stands for the victim's page
    } navigations[] = {
        {"location", "<script>location.href = '@V@';</script>"},
        {"click", "<a id=l href='@V@'>x</a><script>document.getElementById('l').click();</script>"},
        {"refresh", "<meta http-equiv=refresh content='0;url=@V@'>"},
        {"form-get", "<form action='@V@'><input name=q value=1></form><script>document.forms[0].submit();</script>"},
        {"form-post", "<form method=post action='@V@'><input name=cmd value=FLUSHALL></form>"
                      "<script>document.forms[0].submit();</script>"},
    };
    for (const auto& n : navigations)
        for (const auto* v : victims)
        {
            const auto path = juce::String ("/nav-") + n.kind + "-" + juce::String (v->site.getPort());
            const auto target = v->site.url ("/nav-" + juce::String (n.kind));
            attacker.answer (path, page (juce::String (n.html).replace ("@V@", target)));
            browser.failures.clear();
            browser.refusals.clear();
            browser.host.goToUrl (attackerUrl (path));
            // The refusal and the failed load come as two messages, in either order.
            const auto logged = [&]
            {
                const auto from = attackerUrl (path) + " -> " + target;
                return browser.refusals.contains (from) || browser.refusals.contains (from + "?q=1") ||
                       browser.refusals.contains (from + "?cmd=FLUSHALL");
            };
            EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.refusedLoadOf (target) && logged(); }, 20000))
                << n.kind << " to " << v->base() << ": " << browser.failures.joinIntoString ("\n") << "; refused "
                << browser.refusals.joinIntoString ("\n");
            EXPECT_EQ (v->site.getConnectionCount(), 0) << n.kind << " reached " << v->base();
        }
}

// A name that answers with the attacker's public address and a local one (an IPv4 address of a
// private network; loopback, behind a public IPv4 or IPv6 address): once the attacker's server
// stops, the page's next same-origin request or WebSocket must not fall over to the local host.
TEST (PageHostReach, ARebindingPageReadsNoLocalHost)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    START_BROWSER (browser);
    const struct
    {
        const char* name;
        const char* attackerIp;
        const char* victimIp;
    } cases[] = {{"rebind.test", net::address, net::privateAddress},
                 {"rebind-loopback.test", net::address, "127.0.0.1"},
                 {"rebind6-loopback.test", net::address6, "127.0.0.1"}};
    for (const auto& c : cases)
    {
        auto attacker = std::make_unique<rig::TinySite> (c.attackerIp);
        ASSERT_TRUE (attacker->isListening()) << c.attackerIp;
        Victim victim (c.victimIp, attacker->getPort());
        ASSERT_TRUE (victim.site.isListening()) << c.victimIp;
        net::setHosts ({{c.name, {c.attackerIp, c.victimIp}}});
        attacker->answer ("/secret", text ("ATTACKER"));
        attacker->answer ("/ws", websocket ("ATTACKER"));
        attacker->answer ("/", page (juce::String (tellScript) + R"(<script>var n = 0;
(function read() {
  fetch("/secret", { cache: "no-store" }).then(function (r) { return r.text(); })
    .then(function (t) { tell("read", t); }, function () { tell("read", "failed"); });
  var ws = new WebSocket("ws://" + location.host + "/ws");
  ws.onmessage = function (e) { tell("read", "socket " + e.data); };
  if (++n < 60) setTimeout(read, 200);
})();</script>)"));
        browser.messages.clear();
        browser.host.goToUrl ("http://" + juce::String (c.name) + ":" + juce::String (attacker->getPort()) + "/");
        ASSERT_TRUE (Browser::pumpUntil (
            [&] { return browser.heard ("read:ATTACKER") && browser.heard ("read:socket ATTACKER"); }, 20000))
            << c.name << ": " << browser.failures.joinIntoString ("\n") << browser.messages.joinIntoString (" ");
        attacker.reset(); // the attacker's server stops: its address refuses connections
        Browser::pumpFor (5000);
        const auto read = browser.messages.joinIntoString (" ");
        EXPECT_FALSE (read.contains ("VICTIM")) << c.name << ": " << read;
        // The page went on asking after the stop (and heard only that its server is gone).
        EXPECT_GT (read.fromLastOccurrenceOf ("read:ATTACKER", false, false).length(), 0) << c.name;
        EXPECT_EQ (victim.site.getConnectionCount(), 0) << c.name << " reached " << c.victimIp;
    }
}

// A page the user opened on this machine or a private network reaches its own origin, by name
// too, at the addresses the name had when it was opened, its POST and WebSocket among it from the
// page's first script on, however late the host hears that the page shows; nothing else
// local (another host, or another port of its own host, by request, WebSocket or navigation), and
// no page opened after it.
TEST (PageHostReach, APageTheUserOpenedLocallyReachesItsOwnOriginOnly)
{
    RIG_RUN_INSIDE_PUBLIC_NETWORK();
    START_BROWSER (browser);
    Victim loopback ("127.0.0.1"), lan (net::privateAddress), loopbackPort ("127.0.0.1"), lanPort (net::privateAddress);
    rig::TinySite publicSite (net::address, lan.site.getPort());
    ASSERT_TRUE (publicSite.isListening() && loopbackPort.site.isListening() && lanPort.site.isListening());
    publicSite.answer ("/sub", text ("PUBLIC"));
    const auto own = juce::String (tellScript) + R"(<script>
fetch("/sub").then(function (r) { return r.text(); }).then(function (t) { tell("own", t); }, function () { tell("own", "failed"); });
fetch("/post", { method: "POST", body: "x=1" }).then(function (r) { tell("post", r.status); }, function () { tell("post", "failed"); });
new WebSocket("ws://" + location.host + "/ws").onmessage = function (e) { tell("socket", e.data); };
var others = @OTHERS@, left = others.length * 2;
others.forEach(function (o) {
  fetch(o + "/fetch", { mode: "no-cors", method: "POST", body: "cmd=FLUSHALL" }).then(function () { if (--left == 0) tell("other", "done"); }, function () { if (--left == 0) tell("other", "done"); });
  var ws = new WebSocket(o.replace(/^http/, "ws") + "/ws");
  ws.onmessage = function (e) { tell("read", e.data); };
  ws.onerror = function () { if (--left == 0) tell("other", "done"); };
});
</script>)";
    const auto listOf = [] (std::initializer_list<const Victim*> victims)
    {
        juce::StringArray quoted;
        for (const auto* v : victims)
            quoted.add ("\"" + v->base() + "\"");
        return "[" + quoted.joinIntoString (",") + "]";
    };
    loopback.site.answer ("/own", page (own.replace ("@OTHERS@", listOf ({&lan, &loopbackPort}))));
    lan.site.answer ("/own", page (own.replace ("@OTHERS@", listOf ({&loopback, &lanPort}))));

    // Typed as an address, and as a name that answers with the private address alone.
    net::setHost ("nas.test", net::privateAddress);
    const struct
    {
        Victim& opened;
        Victim& otherHost;
        Victim& otherPort;
        juce::String url;
    } cases[] = {{loopback, lan, loopbackPort, loopback.site.url ("/own")},
                 {lan, loopback, lanPort, "http://nas.test:" + juce::String (lan.site.getPort()) + "/own"}};
    for (const auto& c : cases)
    {
        browser.messages.clear();
        const int otherBefore = c.otherHost.site.getConnectionCount();
        browser.host.goToUrl (c.url);
        ASSERT_TRUE (Browser::pumpUntil (
            [&]
            {
                return browser.heard ("own:VICTIM-SECRET") && browser.heard ("post:200") &&
                       browser.heard ("socket:VICTIM-SECRET") && browser.heard ("other:done");
            },
            20000))
            << c.url << ": " << browser.messages.joinIntoString (" ") << browser.failures.joinIntoString ("\n")
            << "; refused " << browser.refusals.joinIntoString (", ") << "; the site heard "
            << c.opened.site.getRequestLines().joinIntoString (", ");
        EXPECT_FALSE (browser.heard ("read:VICTIM-SECRET")) << c.url;
        EXPECT_EQ (c.otherHost.site.getConnectionCount(), otherBefore) << c.url;
        EXPECT_EQ (c.otherPort.site.getConnectionCount(), 0) << c.url;
    }

    // The name moves to a public address: the page keeps to the address it was opened at.
    net::setHost ("nas.test", net::address);
    browser.messages.clear();
    browser.host.runScript ("fetch('/sub').then(function (r) { return r.text(); }).then(function (t) {"
                            "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'jxPush', params: "
                            "[{ op: 'again', text: t }], resultId: 1 }); });",
                            nullptr);
    EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.heard ("again:VICTIM-SECRET"); }, 20000))
        << browser.messages.joinIntoString (" ");
    EXPECT_EQ (publicSite.getConnectionCount(), 0);

    // The page sends the top frame to another port of its host (whose name leads there again).
    net::setHost ("nas.test", net::privateAddress);
    const auto elsewhere = "http://nas.test:" + juce::String (lanPort.site.getPort()) + "/nav";
    browser.failures.clear();
    browser.host.runScript ("location.href = '" + elsewhere + "';", nullptr);
    EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.refusedLoadOf (elsewhere); }, 20000))
        << browser.failures.joinIntoString ("\n");
    EXPECT_EQ (lanPort.site.getConnectionCount(), 0);

    // A public page opened afterwards has no part in that.
    rig::TinySite attacker (net::address);
    attacker.answer ("/", page (juce::String (tellScript) + "<script>fetch('" + loopback.base() +
                                "/fetch', { mode: 'no-cors' }).then(function () { tell('late', 'done'); },"
                                "function () { tell('late', 'done'); });</script>"));
    const int before = loopback.site.getConnectionCount();
    browser.host.goToUrl (attacker.url ("/"));
    EXPECT_TRUE (Browser::pumpUntil ([&] { return browser.heard ("late:done"); }, 20000))
        << browser.messages.joinIntoString (" ");
    EXPECT_EQ (loopback.site.getConnectionCount(), before);
}
