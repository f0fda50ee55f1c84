#include "page-host/page-host-process.h"
#include "platform/page-host-protocol.h"
#include "platform/untrusted-input.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <utility>

namespace pageprocess
{
namespace
{
// The bridge lives in a script world of our own. Scripts of that world share
// the page's document but none of its JavaScript: the page cannot reach their
// variables, replace their prototypes or globals, or see the message channel,
// which exists in our world only. The page world gets a small shim,
// window.__JUCE__, that hands each message over as a DOM event carrying text;
// our world's listener then attaches what it sees itself (top frame or not,
// the frame's origin) and the token, and posts the message to the host.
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
} // namespace

juce::String makeToken()
{
    juce::MemoryBlock bytes (24);
    juce::File ("/dev/urandom").createInputStream()->read (bytes.getData(), (int)bytes.getSize());
    return juce::String::toHexString (bytes.getData(), (int)bytes.getSize(), 0);
}

namespace
{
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

} // namespace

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

namespace
{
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
} // namespace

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

namespace
{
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
} // namespace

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
} // namespace pageprocess
