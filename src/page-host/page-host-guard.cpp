#include "page-host/page-host-process.h"
#include "platform/public-web-proxy.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <thread>

namespace pageprocess
{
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

namespace
{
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
} // namespace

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

namespace
{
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
} // namespace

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

void historyStep (WebKitBackForwardListItem* to)
{
    ++host.openGeneration;
    const char* target =
        to != nullptr ? webkit_back_forward_list_item_get_uri (to) : webkit_web_view_get_uri (host.view);
    host.reach.historyStepComing (juce::String::fromUTF8 (target != nullptr ? target : ""));
}
} // namespace pageprocess
