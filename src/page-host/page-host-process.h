#pragma once

// What the files of the page-host process share: its one state, and what each file gives the
// others.

#include "page-host/page-host-reach.h"
#include "platform/page-host-protocol.h"
#include "platform/public-web-proxy.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>

namespace pageprocess
{
using platform::pagehost::FrameReader;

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

extern Host host;

// The script worlds of our own: the bridge's, and the edit keys'.
constexpr const char* bridgeWorld = "tundrel-bridge";
constexpr const char* keysWorld = "tundrel-keys";

// Events to the program, and its commands (page-host-channel.cpp).
juce::var makeEvent (const char* name);
void noteDropped (std::uint64_t size);
void sendEvent (const juce::var& event);
void sendUrlEvent (const char* name, const char* url);
void onSchemeRequest (WebKitURISchemeRequest* request, gpointer);
gboolean onSocket (GIOChannel*, GIOCondition condition, gpointer);

// What the page may reach, and the opens of the user (page-host-guard.cpp).
bool isWebAddress (const juce::String& url);
bool isAllowedAddress (const juce::String& url);
bool startProxy();
gboolean onAuthenticate (WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
void openForUser (const juce::String& url);
// A step through the history to the item to, or a reload (none).
void historyStep (WebKitBackForwardListItem* to);

// Our script worlds and what they tell (page-host-scripts.cpp).
juce::String makeToken();
bool clickedInLocalFrame (const juce::String& link);
void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
void onKeysMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer);
void setScripts (const juce::var& list, const juce::String& keysScript);

// The view's signals (page-host-view-signals.cpp).
void setBackgroundFor (WebKitWebView* view, const char* uri);
void onLoadChanged (WebKitWebView* view, WebKitLoadEvent loadEvent, gpointer);
gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
void onUriChanged (WebKitWebView* view, GParamSpec*, gpointer);
void onTitleChanged (WebKitWebView* view, GParamSpec*, gpointer);
gboolean onDecidePolicy (WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
GtkWidget* onCreate (WebKitWebView* view, WebKitNavigationAction* action, gpointer);
void onFoundText (WebKitFindController*, guint matches, gpointer);
void onFailedToFindText (WebKitFindController*, gpointer);
} // namespace pageprocess
