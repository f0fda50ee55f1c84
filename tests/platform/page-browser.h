#pragma once

// A page host driven as the program drives it, for the tests of what a page may reach, with the
// pages they serve.
#include "platform/page-host-protocol.h"
#include "platform/page-host.h"

#include "rig/message-loop.h"
#include "rig/public-network.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace pagetest
{
namespace net = rig::publicNetwork;

inline rig::TinySite::Answer page (const juce::String& html)
{
    rig::TinySite::Answer a;
    a.body.append (html.toRawUTF8(), html.getNumBytesAsUTF8());
    a.contentType = "text/html";
    return a;
}

inline rig::TinySite::Answer text (const juce::String& body)
{
    auto a = page (body);
    a.contentType = "text/plain";
    return a;
}

// Sends {op, text} to the host through the bridge, as the program's own scripts do.
inline const char* const tellScript = R"(<script>function tell(op, text) {
  window.__JUCE__.backend.emitEvent("__juce__invoke", { name: "jxPush", params: [{ op: op, text: String(text) }], resultId: 1 });
}</script>)";

inline rig::TinySite::Answer websocket (const juce::String& message)
{
    auto a = text (message);
    a.websocket = true;
    return a;
}

// A victim: answers every path it knows (a WebSocket at /ws), and counts whoever reaches it.
struct Victim
{
    explicit Victim (const juce::String& ip, int port = 0) : site (ip, port)
    {
        for (const auto* path : {"/", "/fetch", "/img", "/post", "/nav", "/secret", "/sub"})
            site.answer (path, text ("VICTIM-SECRET"));
        site.answer ("/ws", websocket ("VICTIM-SECRET"));
    }
    juce::String base() const { return site.url (""); }
    rig::TinySite site;
};

// One page host, driven as the program drives it, with what it reported.
class Browser
{
public:
    Browser()
    {
        host.onPageMessage = [this] (const platform::PageHost::PageMessage& m)
        {
            if (auto* params = m.payload["params"].getArray(); params != nullptr && !params->isEmpty())
                messages.add (params->getReference (0)["op"].toString() + ":" +
                              params->getReference (0)["text"].toString());
        };
        host.onLoadFailed = [this] (const juce::String& url, const juce::String& error)
        { failures.add (url + " " + error); };
        host.onRequestRefused = [this] (const juce::String& url, const juce::String& pageUrl)
        { refusals.add (pageUrl + " -> " + url); };
        platform::PageHost::Options options;
        options.hostExecutable = rig::binaryDir().getChildFile ("tundrel-page-host");
        options.dataFolder = folder.get();
        started = host.start (options, whyNot) && pumpUntil ([this] { return host.getWindowId() != 0; }, 30000);
    }

    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return rig::runMessagesUntil (condition, timeoutMs);
    }
    static void pumpFor (int ms) { rig::runMessagesUntil ({}, ms); }

    bool heard (const juce::String& message) const { return messages.contains (message); }
    // The refused load of a page whose address holds part, told as the guard's refusal.
    bool refusedLoadOf (const juce::String& part) const
    {
        for (const auto& f : failures)
            if (f.contains (part) && f.endsWith (platform::pagehost::refusedAddressError))
                return true;
        return false;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder folder;
    platform::PageHost host;
    bool started = false;
    juce::String whyNot;
    juce::StringArray messages, failures, refusals;
};

#define START_BROWSER(b)                                                                                               \
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())                                           \
        GTEST_SKIP() << "needs a display (run under xvfb-run)";                                                        \
    Browser b;                                                                                                         \
    ASSERT_TRUE (b.started) << b.whyNot;
} // namespace pagetest
