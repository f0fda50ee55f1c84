#include "page-host/page-host-process.h"
#include "platform/page-host-protocol.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pageprocess
{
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
} // namespace pageprocess
