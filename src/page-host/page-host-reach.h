#pragma once

#include "platform/public-web-proxy.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

// Where the page may reach besides the public web: the one origin (host and port) on this machine
// or a private network that the user opened, and only while the shown page is there. Its addresses
// are those it had when the user opened it, pinned, so no later answer for its name can move it.
// Everything else a page asks for keeps to the public web, other ports of that host among it.
// Called from the host's main thread and (pinnedFor, noteRefused) from the proxy's workers.
class PageReach
{
public:
    // scheme "http" or "https", host lower case in its canonical form, port explicit.
    struct Origin
    {
        juce::String scheme, host;
        int port = 0;
    };

    // The origin of an http or https address; false for any other.
    static bool originOf (const juce::String& url, Origin& origin);
    // An IP literal in its canonical text ("127.1" -> "127.0.0.1"), a name in lower case.
    static juce::String canonicalHost (const juce::String& host);
    // Every address of host when each one is on this machine or a private network; none when
    // one is public or the name has none. Waits for the lookup (platform::lookUpHost: a
    // ".localhost" name is loopback, whatever a resolver says).
    static juce::StringArray localAddressesOf (const juce::String& host);
    // A request the proxy refused, written as an address ("https://host:port" for a tunnel).
    static juce::String addressOf (const platform::ProxyRequest& request);

    // The user opened url, whose host had these addresses: a local host (addresses given) may be
    // reached from the page there: by anyone with what cannot change anything, and by that
    // origin's own documents with the rest. Any other address takes the reach back.
    void userOpened (const juce::String& url, const juce::StringArray& localAddresses);
    // The program steps through the history or reloads, to target (empty when not known): the
    // next load may come back to a host the user opened in this run.
    void historyStepComing (const juce::String& target);
    // A main-frame load started, was redirected or showed its page at url (empty when the engine
    // does not say yet). A load that leaves the opened origin takes the reach back. At a start
    // the engine may still name the page before it: the first start after an open or a step is
    // taken to be of the address the program asked for.
    void mainFrameStarted (const juce::String& url);
    void mainFrameRedirected (const juce::String& url);
    void mainFrameCommitted (const juce::String& url);
    // The main frame's load ended. One that never showed its page (stopped, refused, failed, an
    // answer with no page) leaves the page that was there, and that page keeps the reach it had;
    // a reach given for that load alone ends with it.
    void mainFrameEnded();

    // Told (on the calling thread, outside the lock) whenever a reach ends or gives way to
    // another: what was carried under it must end too.
    std::function<void()> onTakenBack;

    // Whether a frame of origin ("scheme://host[:port]") is of the local origin the user opened,
    // while its page shows: everything there came from the pinned addresses. Any thread.
    bool isShownLocalOrigin (const juce::String& origin) const;

    // Proxy worker: the pinned addresses request may go to, or none (the public web only).
    juce::StringArray pinnedFor (const platform::ProxyRequest& request) const;

    // What the proxy refused, as "host:port" (the last 256), since the reach last changed.
    void noteRefused (const platform::ProxyRequest& request);
    // The address of the page that shows now, for the log.
    juce::String getShownPage() const;
    bool wasRefused (const juce::String& url) const;
    // The same for a request that reached no server.
    void noteUnreached (const platform::ProxyRequest& request);
    bool wasUnreached (const juce::String& url) const;

private:
    struct Reach
    {
        juce::String scheme, host;
        int port = 0;
        juce::StringArray addresses;
        bool shown = false; // the page there shows: every method goes
    };
    // Runs change under the lock, then tells onTakenBack when the reach it found is gone.
    template <typename Change> void changeReach (Change&& change);
    // Keeps the reach of the page that shows, for a load that may never show its own.
    void keepShownReach();
    // Whether url is a web address of the origin reach holds; unknown (empty) counts as there.
    bool staysOnOrigin (const juce::String& url) const;
    // Whether the host and port of url are in set (refused or unreached).
    bool isNotedIn (const std::set<juce::String>& set, const juce::String& url) const;

    mutable std::mutex lock;
    std::optional<Reach> reach;
    std::optional<Reach> stillShown; // the shown page's, while a later open or load has not shown its page
    std::map<juce::String, juce::StringArray> opened; // "host:port" of every local origin the user opened in this run
    bool stepComing = false;
    juce::String askedFor; // the address of the open or step whose load has not started yet
    // False from the user's open until its load starts: the end of the load before it, told
    // late, ends nothing of the open's.
    bool openStarted = true;
    std::set<juce::String> refused, unreached;
    juce::String shownPage;
};
