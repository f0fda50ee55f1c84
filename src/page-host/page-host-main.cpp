// The page-host process: one GTK window (a plug that the main window embeds)
// holding one WebKit view. It obeys the commands of the program on the socket
// it was given and reports page events back in the same framed form.

#include "page-host/page-host-display.h"
#include "page-host/page-host-expose.h"
#include "page-host/page-host-process.h"
#include "platform/public-web-proxy.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pageprocess
{
Host host;
} // namespace pageprocess

namespace
{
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

using namespace pageprocess;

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
