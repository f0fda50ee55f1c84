// The page-host process: one GTK window (a plug that the main window embeds)
// holding one WebKit view. It obeys the commands of the program on the socket
// it was given and reports page events back in the same framed form.

#include "page-host/page-host-display.h"
#include "page-host/page-host-expose.h"
#include "page-host/page-host-reach.h"
#include "platform/page-host-protocol.h"
#include "platform/public-web-proxy.h"
#include "platform/untrusted-input.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using platform::pagehost::FrameReader;
using platform::pagehost::writeFrame;

struct Host
{
    int fd = -1;
    juce::String scheme;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* scripts = nullptr;
    FrameReader reader;
    std::map<int, WebKitURISchemeRequest*> pendingResources;
    int nextResourceId = 1;
    juce::String lastFindText;
    juce::String bridgeToken; // proves a message came through the bridge
    juce::String keysToken;   // and one through the edit keys' channel
    // Every request of the engine goes through this proxy: the public web, and the one local
    // origin the user opened (reach). Without it, no web address is opened at all.
    std::unique_ptr<platform::PublicWebProxy> proxy;
    PageReach reach;
    int openGeneration = 0;                  // the program's latest open or history step; older lookups are dropped
    std::set<juce::String> reportedRefusals; // "page address request", told once each
    // The engine's own guard of the local origins the user opened in this run ("host:port"): no
    // frame of another address reaches them.
    WebKitUserContentFilterStore* guardStore = nullptr;
    std::map<juce::String, PageReach::Origin> guardedOrigins;
    // The link of the user's last click, and the origin of the frame it was in.
    struct Click
    {
        juce::String link, origin;
        gint64 atUs = 0;
    } lastClick;
};

Host host;

juce::var makeEvent (const char* name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("event", name);
    return juce::var (object);
}

// Dropped page messages, told to the program at most once a second.
struct DropReport
{
    int count = 0;
    std::uint64_t largest = 0;
    gint64 lastSentUs = 0;
} drops;

void reportDrops()
{
    if (drops.count == 0 || g_get_monotonic_time() - drops.lastSentUs < G_USEC_PER_SEC)
        return;
    auto report = makeEvent ("dropped");
    report.getDynamicObject()->setProperty ("count", drops.count);
    report.getDynamicObject()->setProperty ("largest", (juce::int64)drops.largest);
    drops = {0, 0, g_get_monotonic_time()};
    if (!writeFrame (host.fd, report))
        gtk_main_quit();
}

void noteDropped (std::uint64_t size)
{
    ++drops.count;
    drops.largest = juce::jmax (drops.largest, size);
    reportDrops();
}

// An event too large for the program to take is dropped here rather than sent.
void sendEvent (const juce::var& event)
{
    const auto frame = platform::pagehost::encodeFrame (event);
    if (frame.getSize() > platform::pagehost::maxFrameBytes + 4u)
        return noteDropped (frame.getSize());
    const auto* data = static_cast<const char*> (frame.getData());
    for (size_t left = frame.getSize(); left > 0;)
    {
        const auto written = ::send (host.fd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return gtk_main_quit();
        data += written;
        left -= (size_t)written;
    }
    reportDrops();
}

void sendUrlEvent (const char* name, const char* url)
{
    auto event = makeEvent (name);
    event.getDynamicObject()->setProperty ("url", juce::String::fromUTF8 (url != nullptr ? url : ""));
    sendEvent (event);
}

bool isWebAddress (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    return scheme == "http" || scheme == "https";
}

bool isAllowedAddress (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    return (isWebAddress (url) && host.proxy != nullptr) || scheme == host.scheme || url == "about:blank" ||
           url == "about:srcdoc";
}

//==============================================================================
// A request the proxy refused, told to the program once per page and address (main thread). The
// page named is the one shown once the engine's own news has been heard: a new page's scripts send
// before the engine tells this thread that the page shows.
struct RefusedRequest
{
    juce::String address;
};

gboolean tellRefused (gpointer data)
{
    std::unique_ptr<RefusedRequest> refused (static_cast<RefusedRequest*> (data));
    const auto page = host.reach.getShownPage();
    const auto key = page + " " + refused->address;
    if (host.reportedRefusals.size() >= 256 || !host.reportedRefusals.insert (key).second)
        return G_SOURCE_REMOVE;
    auto event = makeEvent ("refused");
    event.getDynamicObject()->setProperty ("url", refused->address);
    event.getDynamicObject()->setProperty ("page", page);
    sendEvent (event);
    return G_SOURCE_REMOVE;
}

bool startProxy()
{
    platform::PublicWebProxy::Options options;
    // A page opens many connections at once, and holds some for its media and its pushes.
    options.maxConnections = 256;
    options.pinnedLocalAddresses = [] (const platform::ProxyRequest& request)
    { return host.reach.pinnedFor (request); };
    options.onUnreached = [] (const platform::ProxyRequest& request) { host.reach.noteUnreached (request); };
    options.onRefused = [] (const platform::ProxyRequest& request)
    {
        host.reach.noteRefused (request);
        // Below the engine's own work, which brings the news of a page that shows.
        g_idle_add_full (G_PRIORITY_DEFAULT_IDLE, tellRefused, new RefusedRequest{PageReach::addressOf (request)},
                         nullptr);
    };
    auto proxy = std::make_unique<platform::PublicWebProxy> (options);
    juce::String why;
    if (!proxy->start (why))
    {
        g_printerr ("tundrel-page-host: no web page opens, the network guard did not start: %s\n", why.toRawUTF8());
        return false;
    }
    host.proxy = std::move (proxy);
    // A reach taken back ends every tunnel and connection it let, kept-alive ones among them.
    host.reach.onTakenBack = [] { host.proxy->endPinnedConnections(); };
    return true;
}

// The proxy answers only those who bring its password; the engine learns it when the proxy asks.
gboolean onAuthenticate (WebKitWebView*, WebKitAuthenticationRequest* request, gpointer)
{
    if (!webkit_authentication_request_is_for_proxy (request) || host.proxy == nullptr)
        return FALSE;
    const auto* asker = webkit_authentication_request_get_host (request);
    if (asker == nullptr || std::strcmp (asker, "127.0.0.1") != 0 ||
        webkit_authentication_request_get_port (request) != (guint)host.proxy->getPort())
        return FALSE;
    auto* credential = webkit_credential_new (platform::PublicWebProxy::userName, host.proxy->getPassword().toRawUTF8(),
                                              WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate (request, credential);
    webkit_credential_free (credential);
    return TRUE;
}

//==============================================================================
// What the program opens: a host on this machine or a private network is the user's own choice,
// so the page there may reach its own origin, at the addresses its name has now.

// A text matched as itself in the engine's rule patterns.
juce::String patternOf (const juce::String& text)
{
    juce::String pattern;
    for (auto c : text)
    {
        if (juce::String ("\\^$.*+?()[]{}|/").containsChar (c))
            pattern << '\\';
        pattern << juce::String::charToString (c);
    }
    return pattern;
}

juce::var ruleOf (const juce::String& urlPattern, const juce::Identifier& condition, const juce::StringArray& unless,
                  const char* action, bool documentsOnly)
{
    auto* trigger = new juce::DynamicObject();
    trigger->setProperty ("url-filter", urlPattern);
    if (!unless.isEmpty())
    {
        juce::Array<juce::var> urls;
        for (const auto& url : unless)
            urls.add (url);
        trigger->setProperty (condition, urls);
    }
    if (documentsOnly)
        trigger->setProperty ("resource-type", juce::Array<juce::var>{"document"});
    auto* doing = new juce::DynamicObject();
    doing->setProperty ("type", action);
    auto* rule = new juce::DynamicObject();
    rule->setProperty ("trigger", juce::var (trigger));
    rule->setProperty ("action", juce::var (doing));
    return juce::var (rule);
}

// For each local origin the user opened: a request to its host and port is blocked unless the
// frame that makes it holds a document of that origin (its pages, its blob: documents, and the
// blank and srcdoc frames a page writes, which the engine names by those words), save the loads of
// a document into a frame: the user's opening, and the page's own frames, which the engine names
// by the frame's page before (none, for a new frame). Last, nothing reaches it at all while the
// top page is not of that origin, save the top frame's own load: no frame or worker of a page
// of another origin, and no load into a frame under one, reaches it, whatever its method. The
// proxy takes everything to that host back unless it is the origin that shows now.
juce::String guardRules()
{
    juce::Array<juce::var> rules;
    for (const auto& [key, origin] : host.guardedOrigins)
    {
        const auto name = patternOf (origin.host.containsChar (':') ? "[" + origin.host + "]" : origin.host);
        const auto port = juce::String (origin.port);
        const juce::String anyUser = "([^/]*@)?";
        juce::StringArray addresses{"^[a-z]+://" + anyUser + name + ":" + port + "/"};
        juce::StringArray frames{"^https?://" + anyUser + name + ":" + port + "/",
                                 "^blob:https?://" + anyUser + name + ":" + port + "/", "^about:blank",
                                 "^about:srcdoc"};
        juce::StringArray tops{"^" + origin.scheme + "://" + anyUser + name + ":" + port + "/"};
        if (origin.port == 80 || origin.port == 443)
        {
            const juce::String secure = origin.port == 443 ? "s" : "";
            addresses.add ("^http" + secure + "://" + anyUser + name + "/");
            addresses.add ("^ws" + secure + "://" + anyUser + name + "/");
            frames.add ("^http" + secure + "://" + anyUser + name + "/");
            frames.add ("^blob:http" + secure + "://" + anyUser + name + "/");
            tops.add ("^" + origin.scheme + "://" + anyUser + name + "/");
        }
        for (const auto& address : addresses)
            rules.add (ruleOf (address, "unless-frame-url", frames, "block", false));
        for (const auto& address : addresses)
            rules.add (ruleOf (address, {}, {}, "ignore-previous-rules", true));
        for (const auto& address : addresses)
            rules.add (ruleOf (address, "unless-top-url", tops, "block", false));
    }
    return juce::JSON::toString (juce::var (rules), true);
}

struct UserOpen
{
    int generation = 0;
    juce::String url;
    juce::StringArray localAddresses;
};

void loadForUser (std::unique_ptr<UserOpen> open)
{
    if (open->generation != host.openGeneration)
        return;
    host.reach.userOpened (open->url, open->localAddresses);
    webkit_web_view_load_uri (host.view, open->url.toRawUTF8());
}

void onGuardSaved (GObject* store, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<UserOpen> open (static_cast<UserOpen*> (data));
    GError* error = nullptr;
    auto* filter =
        webkit_user_content_filter_store_save_finish (WEBKIT_USER_CONTENT_FILTER_STORE (store), result, &error);
    if (filter == nullptr)
    {
        // Without the engine's guard the origin is not reached at all: the page is refused.
        g_printerr ("tundrel-page-host: the guard of local pages did not compile: %s\n",
                    error != nullptr ? error->message : "");
        if (error != nullptr)
            g_error_free (error);
        PageReach::Origin origin;
        if (PageReach::originOf (open->url, origin))
            host.guardedOrigins.erase (origin.host + ":" + juce::String (origin.port));
        open->localAddresses.clear();
        return loadForUser (std::move (open));
    }
    webkit_user_content_manager_remove_all_filters (host.scripts);
    webkit_user_content_manager_add_filter (host.scripts, filter);
    webkit_user_content_filter_unref (filter);
    loadForUser (std::move (open));
}

gboolean finishUserOpen (gpointer data)
{
    std::unique_ptr<UserOpen> open (static_cast<UserOpen*> (data));
    if (open->generation != host.openGeneration)
        return G_SOURCE_REMOVE;
    PageReach::Origin origin;
    if (open->localAddresses.isEmpty() || !PageReach::originOf (open->url, origin) ||
        !host.guardedOrigins.emplace (origin.host + ":" + juce::String (origin.port), origin).second)
    {
        loadForUser (std::move (open));
        return G_SOURCE_REMOVE;
    }
    // A local origin opened for the first time: its guard is in the engine before its page loads.
    const auto rules = guardRules();
    auto* bytes = g_bytes_new (rules.toRawUTF8(), rules.getNumBytesAsUTF8());
    webkit_user_content_filter_store_save (host.guardStore, "local-origins", bytes, nullptr, onGuardSaved,
                                           open.release());
    g_bytes_unref (bytes);
    return G_SOURCE_REMOVE;
}

void openForUser (const juce::String& url)
{
    const int generation = ++host.openGeneration;
    PageReach::Origin origin;
    if (!PageReach::originOf (url, origin))
    {
        host.reach.userOpened (url, {});
        webkit_web_view_load_uri (host.view, url.toRawUTF8());
        return;
    }
    // The lookup may take a while: the window goes on meanwhile, and a later open wins.
    std::thread (
        [generation, url, name = origin.host] {
            g_idle_add (finishUserOpen, new UserOpen{generation, url, PageReach::localAddressesOf (name)});
        })
        .detach();
}

void historyStep()
{
    ++host.openGeneration;
    host.reach.historyStepComing();
}

// The bridge lives in a script world of our own. Scripts of that world share
// the page's document but none of its JavaScript: the page cannot reach their
// variables, replace their prototypes or globals, or see the message channel,
// which exists in our world only. The page world gets a small shim,
// window.__JUCE__, that hands each message over as a DOM event carrying text;
// our world's listener then attaches what it sees itself (top frame or not,
// the frame's origin) and the token, and posts the message to the host.
constexpr const char* bridgeWorld = "tundrel-bridge";
constexpr const char* bridgeEventName = "tundrel-jxpush";

juce::String bridgeWorldScript()
{
    return juce::String (R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.jxPush;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var token = "@TOKEN@";
  window.addEventListener("@EVENT@", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    var top = window.top === window, origin = String(location.origin);
    // Too long to take: only its length leaves the page.
    if (text.length > @MAX@) { post(stringify({ token: token, top: top, origin: origin, dropped: text.length })); return; }
    post(stringify({ token: token, top: top, origin: origin, text: text }));
  }, true);
  // The link of each click the user makes, with the frame it was made in: a link the program
  // fetches is judged by the frame that holds it.
  // An SVG link's href is an animated string, read against the link's own base.
  var Link = URL;
  var linkOf = function (event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (!node || (node.localName !== "a" && node.localName !== "area")) continue;
      var href = node.href;
      if (href && typeof href === "object" && typeof href.animVal === "string") {
        try { href = new Link(href.animVal, node.baseURI).href; } catch (e) { href = ""; }
      }
      if (typeof href === "string" && href) return href;
    }
    return "";
  };
  var clickedIn = function (frame) {
    return function (event) {
      if (!event.isTrusted) return;
      var link = linkOf(event);
      if (link) post(stringify({ token: token, top: frame.top === frame, origin: String(frame.location.origin), clicked: link }));
    };
  };
  var clicked = clickedIn(window);
  window.addEventListener("click", clicked, true);
  window.addEventListener("auxclick", clicked, true);
  // A blank or srcdoc frame a page writes has none of our scripts: its clicks are heard from the
  // frame that holds it, which may reach into it (same origin), again each time it is rewritten.
  var heard = new WeakMap();
  var hearWritten = function (holder) {
    for (var i = 0; i < holder.frames.length; i++) {
      try {
        var frame = holder.frames[i], doc = frame.document, page = String(frame.location.href);
        if (page.indexOf("about:") !== 0) continue;
        if (heard.get(doc) !== doc.documentElement) {
          heard.set(doc, doc.documentElement);
          var listener = clickedIn(frame);
          doc.addEventListener("click", listener, true);
          doc.addEventListener("auxclick", listener, true);
        }
        hearWritten(frame);
      } catch (e) {}
    }
  };
  setInterval(function () { hearWritten(window); }, 250);
  // The worlds' document-start scripts run in no fixed order: tell the shim we listen,
  // now and whenever it asks.
  var ready = function () { window.dispatchEvent(new CustomEvent("@EVENT@-ready")); };
  window.addEventListener("@EVENT@-hello", ready, true);
  ready();
})();)JS")
        .replace ("@TOKEN@", host.bridgeToken)
        .replace ("@EVENT@", bridgeEventName)
        .replace ("@MAX@", juce::String (platform::pagehost::maxPageMessageChars));
}

// Page world: what the page scripts call. It holds nothing the page may not see.
juce::String bridgeShimScript()
{
    return juce::String (R"JS((function () {
  if (window.__JUCE__ && window.__JUCE__.tundrelBridge) return;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var stringify = JSON.stringify;
  var target = window;
  var listening = false, waiting = [];
  var hand = function (text) { dispatch.call(target, new Custom("@EVENT@", { detail: text })); };
  listen.call(target, "@EVENT@-ready", function () {
    if (listening) return;
    listening = true;
    var queued = waiting; waiting = [];
    for (var i = 0; i < queued.length; i++) hand(queued[i]);
  }, true);
  dispatch.call(target, new Custom("@EVENT@-hello"));
  var backend = Object.freeze({
    emitEvent: function (name, payload) {
      var text = stringify({ name: String(name), payload: payload === undefined ? null : payload });
      if (typeof text !== "string") return;
      if (listening) hand(text);
      else if (waiting.length < 4096) waiting.push(text);
    }
  });
  var bridge = Object.freeze({ backend: backend, tundrelBridge: true });
  try { Object.defineProperty(window, "__JUCE__", { value: bridge, writable: false, configurable: false }); }
  catch (e) { window.__JUCE__ = bridge; }
})();)JS")
        .replace ("@EVENT@", bridgeEventName);
}

// The edit keys' world: the program's key script, and its one way to us, a channel registered for
// this world alone. Nothing the page runs reaches either; the page sees only the key events
// themselves, whose trust the engine sets.
constexpr const char* keysWorld = "tundrel-keys";

juce::String keysWorldScript (const juce::String& programScript)
{
    return juce::String (R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.jxKeys;
  if (!channel) return;
  var post = channel.postMessage.bind(channel), stringify = JSON.stringify, token = "@TOKEN@";
  window.__jxKeys = Object.freeze({ send: function (op) {
    post(stringify({ token: token, top: window.top === window, origin: String(location.origin), op: String(op) }));
  } });
})();
)JS")
               .replace ("@TOKEN@", host.keysToken) +
           programScript;
}

juce::String makeToken()
{
    juce::MemoryBlock bytes (24);
    juce::File ("/dev/urandom").createInputStream()->read (bytes.getData(), (int)bytes.getSize());
    return juce::String::toHexString (bytes.getData(), (int)bytes.getSize(), 0);
}

//==============================================================================
// The origin of an address as a page at it reports location.origin:
// "scheme://host[:port]" without the scheme's default port, else "null".
juce::String originOf (const char* uri)
{
    GUri* parsed = uri != nullptr ? g_uri_parse (uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (parsed == nullptr)
        return "null";

    juce::String origin = "null";
    const char* hostName = g_uri_get_host (parsed);
    if (hostName != nullptr && *hostName != 0)
    {
        const auto scheme = juce::String::fromUTF8 (g_uri_get_scheme (parsed)).toLowerCase();
        auto name = juce::String::fromUTF8 (hostName).toLowerCase();
        if (name.containsChar (':'))
            name = "[" + name + "]";
        const int port = g_uri_get_port (parsed);
        const bool defaultPort = port < 0 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
        origin = scheme + "://" + name + (defaultPort ? juce::String() : ":" + juce::String (port));
    }
    g_uri_unref (parsed);
    return origin;
}

// The program's own pages, and the page the user opened on this machine or a private network while
// it shows: judged by where it came from, never by its name.
bool isLocalPage (const juce::String& origin)
{
    return origin.startsWithIgnoreCase (host.scheme + "://") || host.reach.isShownLocalOrigin (origin);
}

// Whether the user's click on link was made in a frame of a local page (the top page or a frame of
// its own origin): the engine does not say which frame a link was clicked in, our world does.
// A click it did not see (or one made in a frame of another origin) is not local.
bool clickedInLocalFrame (const juce::String& link)
{
    const auto click = std::exchange (host.lastClick, {});
    const auto withoutFragment = [] (const juce::String& url) { return url.upToFirstOccurrenceOf ("#", false, false); };
    return click.link.isNotEmpty() && withoutFragment (click.link) == withoutFragment (link) &&
           g_get_monotonic_time() - click.atUs < 10 * G_USEC_PER_SEC && isLocalPage (click.origin);
}

// The engine's own address for the top document: a top-frame message whose origin is not the
// shown page's (a page on its way out) speaks as a sub-frame.
bool speaksForTop (bool top, const juce::String& origin)
{
    return top && originOf (webkit_web_view_get_uri (host.view)).equalsIgnoreCase (origin);
}

void sendPageMessage (bool top, const juce::String& origin, const juce::String& name, const juce::var& payload,
                      bool fromEditKeys)
{
    auto event = makeEvent ("message");
    auto* object = event.getDynamicObject();
    object->setProperty ("top", speaksForTop (top, origin));
    object->setProperty ("origin", origin);
    object->setProperty ("local", isLocalPage (origin));
    object->setProperty ("keys", fromEditKeys);
    object->setProperty ("name", name);
    object->setProperty ("payload", payload);
    sendEvent (event);
}

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (value == nullptr || !jsc_value_is_string (value))
        return;

    // Our world refuses a longer text before it posts; this guards the copy made here.
    gchar* text = jsc_value_to_string (value);
    const auto bytes = text != nullptr ? std::strlen (text) : 0;
    if (bytes > (size_t)platform::pagehost::maxPageMessageChars * 3 + 4096)
    {
        g_free (text);
        return noteDropped (bytes);
    }
    const auto envelope = parseUntrustedJson (textFromOutside (text, bytes));
    g_free (text);

    // The envelope is written by our own world's script; the page wrote only "text".
    const auto top = envelope["top"];
    const auto origin = envelope["origin"];
    const auto inner = envelope["text"];
    if (envelope.getDynamicObject() == nullptr || envelope["token"].toString() != host.bridgeToken || !top.isBool() ||
        !origin.isString())
        return;
    if (const auto length = envelope["dropped"]; length.isInt() || length.isInt64() || length.isDouble())
        return noteDropped ((std::uint64_t)juce::jlimit (0.0, 1.0e15, (double)length));
    if (const auto link = envelope["clicked"]; link.isString())
    {
        host.lastClick = {link.toString(), origin.toString(), g_get_monotonic_time()};
        return;
    }
    if (!inner.isString())
        return;

    const auto message = parseUntrustedJson (inner.toString());
    if (message.getDynamicObject() == nullptr)
        return;

    sendPageMessage ((bool)top, origin.toString(), message["name"].toString(), message["payload"], false);
}

// A key the user pressed, as the edit keys' world tells it: one of the edit commands, in the
// form of a bridge message.
void onKeysMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);
    if (value == nullptr || !jsc_value_is_string (value))
        return;
    gchar* text = jsc_value_to_string (value);
    const auto bytes = text != nullptr ? std::strlen (text) : 0;
    const auto envelope = bytes <= 4096 ? parseUntrustedJson (textFromOutside (text, bytes)) : juce::var();
    g_free (text);

    const auto top = envelope["top"];
    const auto origin = envelope["origin"];
    const auto op = envelope["op"].toString();
    static const juce::StringArray commands{"screenshot", "find", "rename", "undo", "redo"};
    if (envelope.getDynamicObject() == nullptr || envelope["token"].toString() != host.keysToken || !top.isBool() ||
        !origin.isString() || !commands.contains (op))
        return;

    auto* command = new juce::DynamicObject();
    command->setProperty ("op", op);
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("name", "jxPush");
    payload->setProperty ("params", juce::Array<juce::var>{juce::var (command)});
    payload->setProperty ("resultId", 0);
    sendPageMessage ((bool)top, origin.toString(), "__juce__invoke", juce::var (payload), true);
}

// A web page that paints no background of its own is on white, as in any browser; the program's
// own pages, blank pages and the view before its first page are on black.
void setBackgroundFor (WebKitWebView* view, const char* uri)
{
    const auto address = juce::String::fromUTF8 (uri != nullptr ? uri : "");
    const double level =
        address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://") ? 1.0 : 0.0;
    GdkRGBA colour{level, level, level, 1.0};
    webkit_web_view_set_background_color (view, &colour);
}

void onLoadChanged (WebKitWebView* view, WebKitLoadEvent loadEvent, gpointer)
{
    const char* uri = webkit_web_view_get_uri (view);
    const auto address = juce::String::fromUTF8 (uri != nullptr ? uri : "");
    switch (loadEvent)
    {
    case WEBKIT_LOAD_STARTED:
        host.reach.mainFrameStarted (address);
        host.reportedRefusals.clear();
        sendUrlEvent ("aboutToLoad", uri);
        break;
    case WEBKIT_LOAD_COMMITTED:
        host.reach.mainFrameCommitted (address);
        setBackgroundFor (view, uri);
        sendUrlEvent ("address", uri);
        break;
    case WEBKIT_LOAD_FINISHED:
        host.reach.mainFrameEnded();
        sendUrlEvent ("finished", uri);
        break;
    case WEBKIT_LOAD_REDIRECTED:
        host.reach.mainFrameRedirected (address);
        break;
    }
}

gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    // A sound or video opened as the page hands its load to the player it shows: the page did
    // load, and its finish follows.
    if (error != nullptr && g_error_matches (error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return TRUE;
    const auto address = juce::String::fromUTF8 (uri != nullptr ? uri : "");
    auto event = makeEvent ("failed");
    event.getDynamicObject()->setProperty ("url", address);
    // The proxy's own answers, whichever way the engine tells of them, are told as what they are.
    event.getDynamicObject()->setProperty (
        "error", host.reach.wasRefused (address)     ? juce::String (platform::pagehost::refusedAddressError)
                 : host.reach.wasUnreached (address) ? juce::String ("Could not connect to the server")
                                                     : juce::String::fromUTF8 (error != nullptr ? error->message : ""));
    sendEvent (event);
    return TRUE; // no error page of the engine's own
}

void onUriChanged (WebKitWebView* view, GParamSpec*, gpointer)
{
    sendUrlEvent ("address", webkit_web_view_get_uri (view));
}

void onTitleChanged (WebKitWebView* view, GParamSpec*, gpointer)
{
    auto event = makeEvent ("title");
    const char* title = webkit_web_view_get_title (view);
    event.getDynamicObject()->setProperty ("title", juce::String::fromUTF8 (title != nullptr ? title : ""));
    sendEvent (event);
}

gboolean onDecidePolicy (WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        // The proxy's own answer for the page (refused, or no server reached) is not shown as
        // the page: the load fails, and the page area says why, as it does without a proxy.
        auto* answer = WEBKIT_RESPONSE_POLICY_DECISION (decision);
        auto* response = webkit_response_policy_decision_get_response (answer);
        const auto status = webkit_uri_response_get_status_code (response);
        const auto address = juce::String::fromUTF8 (webkit_uri_response_get_uri (response));
        if (webkit_response_policy_decision_is_main_frame_main_resource (answer) &&
            ((status == 403 && host.reach.wasRefused (address)) ||
             ((status == 502 || status == 504) && host.reach.wasUnreached (address))))
        {
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
        return FALSE;
    }

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action (navigation);
    auto* request = webkit_navigation_action_get_request (action);
    const auto url = juce::String::fromUTF8 (webkit_uri_request_get_uri (request));

    // A blob: document is its maker's own (a page writes it), and goes into a frame as in any browser.
    if (!isAllowedAddress (url) && !(type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url.startsWith ("blob:")))
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    // A link the user clicked (a script cannot click for them): the program may take it instead.
    if (webkit_navigation_action_get_navigation_type (action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture (action))
    {
        auto event = makeEvent ("linkClicked");
        event.getDynamicObject()->setProperty ("url", url);
        event.getDynamicObject()->setProperty ("local", clickedInLocalFrame (url));
        sendEvent (event);
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        if (isAllowedAddress (url))
        {
            sendUrlEvent ("newWindow", url.toRawUTF8());
            webkit_web_view_load_uri (view, url.toRawUTF8());
        }
        return TRUE;
    }

    return FALSE;
}

GtkWidget* onCreate (WebKitWebView* view, WebKitNavigationAction* action, gpointer)
{
    auto* request = webkit_navigation_action_get_request (action);
    const auto url = juce::String::fromUTF8 (webkit_uri_request_get_uri (request));
    if (isAllowedAddress (url))
    {
        sendUrlEvent ("newWindow", url.toRawUTF8());
        webkit_web_view_load_uri (view, url.toRawUTF8());
    }
    return nullptr; // new windows open in the same view
}

void onFoundText (WebKitFindController*, guint matches, gpointer)
{
    auto event = makeEvent ("found");
    event.getDynamicObject()->setProperty ("text",
                                           juce::String ((int)matches) + (matches == 1 ? " match" : " matches"));
    sendEvent (event);
}

void onFailedToFindText (WebKitFindController*, gpointer)
{
    auto event = makeEvent ("found");
    event.getDynamicObject()->setProperty ("text", "No matches");
    sendEvent (event);
}

//==============================================================================
void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const int id = host.nextResourceId++;
    g_object_ref (request);
    host.pendingResources[id] = request;

    auto event = makeEvent ("resource");
    event.getDynamicObject()->setProperty ("id", id);
    const char* path = webkit_uri_scheme_request_get_path (request);
    event.getDynamicObject()->setProperty ("path", juce::String::fromUTF8 (path != nullptr && *path != 0 ? path : "/"));
    sendEvent (event);
}

void answerResource (const juce::var& command)
{
    auto it = host.pendingResources.find ((int)command["id"]);
    if (it == host.pendingResources.end())
        return;

    WebKitURISchemeRequest* request = it->second;
    host.pendingResources.erase (it);

    const int status = (int)command["status"];
    if (status != 200)
    {
        GError* error = g_error_new_literal (g_quark_from_static_string ("tundrel"), status, "Not found");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        juce::MemoryBlock data;
        data.fromBase64Encoding (command["data"].toString());
        const auto size = data.getSize();
        auto* bytes = g_bytes_new (data.getData(), size);
        auto* stream = g_memory_input_stream_new_from_bytes (bytes);
        webkit_uri_scheme_request_finish (request, stream, (gint64)size, command["mime"].toString().toRawUTF8());
        g_object_unref (stream);
        g_bytes_unref (bytes);
    }
    g_object_unref (request);
}

void onScriptDone (GObject* source, GAsyncResult* result, gpointer userData)
{
    const int id = GPOINTER_TO_INT (userData);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    auto event = makeEvent ("result");
    auto* object = event.getDynamicObject();
    object->setProperty ("id", id);

    if (value == nullptr)
    {
        object->setProperty ("ok", false);
        object->setProperty ("error", juce::String::fromUTF8 (error != nullptr ? error->message : "Script failed"));
        if (error != nullptr)
            g_error_free (error);
    }
    else
    {
        juce::String json;
        bool fits = true;
        if (!jsc_value_is_undefined (value))
        {
            gchar* text = jsc_value_to_json (value, 0);
            const auto bytes = text != nullptr ? std::strlen (text) : 4;
            // The answer must reach the program, which takes no frame this large.
            fits = bytes <= platform::pagehost::maxFrameBytes / 8;
            json = fits ? textFromOutside (text != nullptr ? text : "null", bytes) : juce::String();
            g_free (text);
        }
        object->setProperty ("ok", fits);
        object->setProperty (fits ? "json" : "error", fits ? json : juce::String ("The result is too large"));
        g_object_unref (value);
    }
    sendEvent (event);
}

void addScript (const juce::String& source, const char* world)
{
    auto* script =
        world != nullptr
            ? webkit_user_script_new_for_world (source.toRawUTF8(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new (source.toRawUTF8(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (host.scripts, script);
    webkit_user_script_unref (script);
}

void setScripts (const juce::var& list, const juce::String& keysScript)
{
    webkit_user_content_manager_remove_all_scripts (host.scripts);
    addScript (bridgeWorldScript(), bridgeWorld);
    addScript (bridgeShimScript(), nullptr);
    if (keysScript.isNotEmpty())
        addScript (keysWorldScript (keysScript), keysWorld);

    if (auto* array = list.getArray())
        for (auto& source : *array)
            addScript (source.toString(), nullptr);
}

void handleCommand (const juce::var& command)
{
    const auto name = command["cmd"].toString();

    if (name == "go")
    {
        const auto url = command["url"].toString();
        if (isAllowedAddress (url))
            openForUser (url);
        else
        {
            auto event = makeEvent ("failed");
            event.getDynamicObject()->setProperty ("url", url);
            event.getDynamicObject()->setProperty ("error", isWebAddress (url)
                                                                ? "The page's network guard did not start"
                                                                : "Only web addresses can be opened");
            sendEvent (event);
        }
    }
    else if (name == "back")
        historyStep(), webkit_web_view_go_back (host.view);
    else if (name == "forward")
        historyStep(), webkit_web_view_go_forward (host.view);
    else if (name == "reload")
        historyStep(), webkit_web_view_reload (host.view);
    else if (name == "stop")
        ++host.openGeneration, webkit_web_view_stop_loading (host.view);
    else if (name == "scripts")
        setScripts (command["scripts"], command["keys"].toString());
    else if (name == "resource")
        answerResource (command);
    else if (name == "zoom")
        webkit_web_view_set_zoom_level (host.view, juce::jlimit (0.25, 5.0, (double)command["level"]));
    else if (name == "visible")
    {
        // Hidden keeps the page loaded and playing; only its window goes.
        if ((bool)command["on"])
            gtk_widget_show (GTK_WIDGET (host.view));
        else
            gtk_widget_hide (GTK_WIDGET (host.view));
    }
    else if (name == "run")
    {
        const auto code = command["code"].toString();
        const char* world = command["world"].toString() == "keys" ? keysWorld : nullptr;
        webkit_web_view_evaluate_javascript (host.view, code.toRawUTF8(), -1, world, nullptr, nullptr, onScriptDone,
                                             GINT_TO_POINTER ((int)command["id"]));
    }
    else if (name == "find")
    {
        auto* finder = webkit_web_view_get_find_controller (host.view);
        const auto text = command["text"].toString();
        const bool forward = (bool)command["forward"];
        if (text != host.lastFindText)
        {
            host.lastFindText = text;
            guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
            if (!forward)
                options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
            webkit_find_controller_search (finder, text.toRawUTF8(), options, 1000);
        }
        else if (forward)
            webkit_find_controller_search_next (finder);
        else
            webkit_find_controller_search_previous (finder);
    }
    else if (name == "findClear")
    {
        host.lastFindText = {};
        webkit_find_controller_search_finish (webkit_web_view_get_find_controller (host.view));
    }
    else if (name == "quit")
        gtk_main_quit();
}

gboolean onSocket (GIOChannel*, GIOCondition condition, gpointer)
{
    if ((condition & G_IO_IN) != 0)
    {
        char buffer[65536];
        const auto got = ::recv (host.fd, buffer, sizeof (buffer), 0);
        if (got > 0)
        {
            host.reader.append (buffer, (size_t)got);
            juce::var command;
            while (host.reader.next (command))
                handleCommand (command);
            return TRUE;
        }
        else if (got < 0 && errno == EINTR)
            return TRUE;
    }

    // The program went away.
    gtk_main_quit();
    return FALSE;
}

// Limits past which the engine's processes give back what they can rebuild (caches, decoded
// images, compiled scripts, a full collection); a page is never ended for its size.
WebKitMemoryPressureSettings* makePressureSettings (guint limitMb, double conservative, double strict)
{
    auto* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit (settings, limitMb);
    webkit_memory_pressure_settings_set_kill_threshold (settings, 0.0);
    webkit_memory_pressure_settings_set_conservative_threshold (settings, conservative);
    webkit_memory_pressure_settings_set_strict_threshold (settings, strict);
    return settings;
}

void switchFeatureOff (WebKitSettings* settings, const char* identifier)
{
    auto* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length (features); ++i)
        if (auto* feature = webkit_feature_list_get (features, i);
            std::strcmp (webkit_feature_get_identifier (feature), identifier) == 0)
            webkit_settings_set_feature_enabled (settings, feature, FALSE);
    webkit_feature_list_unref (features);
}

// Compositing draws through GL: where GL is llvmpipe, the page is drawn through cairo instead.
WebKitSettings* makeViewSettings (bool hardwareGl)
{
    auto* settings = webkit_settings_new();
    webkit_settings_set_media_playback_requires_user_gesture (settings, FALSE);
    // Peer connections would go past the proxy.
    webkit_settings_set_enable_webrtc (settings, FALSE);
    webkit_settings_set_enable_media_stream (settings, FALSE);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    // No page here speaks: the engine's speech synthesis (its voices, its synthesis thread) stays off.
    switchFeatureOff (settings, "SpeechSynthesisAPI");
    // A site's service worker lives on after its page and sends from no frame at all (to the
    // local page the user opens next, among others): none runs here.
    switchFeatureOff (settings, "ServiceWorkers");
    // A shared worker loads past the engine's guard of local origins, and outlives its page.
    switchFeatureOff (settings, "SharedWorker");
    if (!hardwareGl)
        webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

juce::String argumentAfter (int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return juce::String::fromUTF8 (argv[i + 1]);
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    host.fd = argumentAfter (argc, argv, "--fd").getIntValue();
    host.scheme = argumentAfter (argc, argv, "--scheme").toLowerCase();
    const auto dataFolder = argumentAfter (argc, argv, "--data");
    if (host.fd <= 2 || host.scheme.isEmpty())
        return 2;

    // Cookies, site storage and the cache are the user's alone: what the engine and its own
    // processes (which inherit the mask) write here is made for its owner only.
    ::umask (077);
    if (dataFolder.isNotEmpty())
    {
        ::mkdir (dataFolder.toRawUTF8(), 0700);
        ::chmod (dataFolder.toRawUTF8(), 0700);
    }

    // Without GL hardware nothing here draws with GL, and GDK's own would only load llvmpipe. With
    // it GDK's GL stays: the engine shows composited pages through it, and composites none without.
    const bool hardwareGl = displayHasHardwareGl();
    if (!hardwareGl)
    {
        g_setenv ("GDK_GL", "disable", TRUE);
        leaveEglToWebProcesses();
    }
    g_printerr (hardwareGl ? "tundrel-page-host: the display has GL hardware: compositing as the engine chooses\n"
                           : "tundrel-page-host: the display has software GL only: compositing off\n");
    gtk_init (&argc, &argv);
    host.bridgeToken = makeToken();
    host.keysToken = makeToken();

    // The network process holds about 30 MB, a little more while media streams: it trims from 128 MB.
    auto* networkPressure = makePressureSettings (384, 1.0 / 3.0, 0.5);
    webkit_website_data_manager_set_memory_pressure_settings (networkPressure);
    webkit_memory_pressure_settings_free (networkPressure);

    juce::File data (dataFolder);
    auto* websiteData = webkit_website_data_manager_new (
        "base-data-directory", data.getChildFile ("data").getFullPathName().toRawUTF8(), "base-cache-directory",
        data.getChildFile ("cache").getFullPathName().toRawUTF8(), nullptr);
    // Every request of every page, whatever its address, goes through the proxy; no host is exempt.
    if (startProxy())
    {
        const char* const noExceptions[] = {nullptr};
        auto* proxySettings = webkit_network_proxy_settings_new (host.proxy->getUrl().toRawUTF8(), noExceptions);
        webkit_website_data_manager_set_network_proxy_settings (websiteData, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                                proxySettings);
        webkit_network_proxy_settings_free (proxySettings);
    }
    // A page playing video and WebGL holds some 200 MB: caches go from 320 MB and all that can be
    // rebuilt from 640 MB, not at the defaults' third and half of the RAM (up to 3 GB).
    auto* pagePressure = makePressureSettings (1024, 5.0 / 16.0, 5.0 / 8.0);
    auto* context = WEBKIT_WEB_CONTEXT (g_object_new (WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", websiteData,
                                                      "memory-pressure-settings", pagePressure, nullptr));
    webkit_memory_pressure_settings_free (pagePressure);
    // One page at a time, beside an audio engine: the lightest cache model keeps no pages or
    // decoded resources for going back, which is most of the web side's memory at rest.
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme (context, host.scheme.toRawUTF8(), onSchemeRequest, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, host.scheme.toRawUTF8());
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, host.scheme.toRawUTF8());

    host.scripts = webkit_user_content_manager_new();
    host.guardStore = webkit_user_content_filter_store_new (
        (dataFolder.isNotEmpty() ? data.getChildFile ("guard")
                                 : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("tundrel-page-guard-" + juce::String (::getpid())))
            .getFullPathName()
            .toRawUTF8());
    g_signal_connect (host.scripts, "script-message-received::jxPush", G_CALLBACK (onScriptMessage), nullptr);
    // Only our own worlds get the channels; the page's world has no way to post to either.
    g_signal_connect (host.scripts, "script-message-received::jxKeys", G_CALLBACK (onKeysMessage), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler_in_world (host.scripts, "jxPush", bridgeWorld) ||
        !webkit_user_content_manager_register_script_message_handler_in_world (host.scripts, "jxKeys", keysWorld))
        return 3;

    auto* viewSettings = makeViewSettings (hardwareGl);
    host.view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               host.scripts, "settings", viewSettings, nullptr));
    g_object_unref (viewSettings);
    setScripts ({}, {});

    setBackgroundFor (host.view, nullptr);

    g_signal_connect (host.view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (host.view, "load-failed", G_CALLBACK (onLoadFailed), nullptr);
    g_signal_connect (host.view, "notify::uri", G_CALLBACK (onUriChanged), nullptr);
    g_signal_connect (host.view, "notify::title", G_CALLBACK (onTitleChanged), nullptr);
    g_signal_connect (host.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (host.view, "create", G_CALLBACK (onCreate), nullptr);
    g_signal_connect (host.view, "authenticate", G_CALLBACK (onAuthenticate), nullptr);
    auto* finder = webkit_web_view_get_find_controller (host.view);
    g_signal_connect (finder, "found-text", G_CALLBACK (onFoundText), nullptr);
    g_signal_connect (finder, "failed-to-find-text", G_CALLBACK (onFailedToFindText), nullptr);

    host.plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (host.plug), GTK_WIDGET (host.view));
    gtk_widget_show_all (host.plug);
    redrawOnExpose (GTK_WIDGET (host.view));

    auto* channel = g_io_channel_unix_new (host.fd);
    g_io_add_watch (channel, (GIOCondition)(G_IO_IN | G_IO_HUP | G_IO_ERR), onSocket, nullptr);

    auto ready = makeEvent ("ready");
    ready.getDynamicObject()->setProperty ("window", (juce::int64)gtk_plug_get_id (GTK_PLUG (host.plug)));
    sendEvent (ready);

    gtk_main();
    return 0;
}
