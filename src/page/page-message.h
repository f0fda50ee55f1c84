#pragma once

#include "platform/page-host.h"

#include <juce_core/juce_core.h>

namespace page
{
// Field readers for page payloads: missing properties read as "", 0 or false.
juce::String readTextProperty (const juce::var& object, const juce::Identifier& name);
bool readBoolProperty (const juce::var& object, const juce::Identifier& name);

// Editing hotkeys the page hands to the host; only the top frame may send them.
enum class EditCommand
{
    screenshot,
    find,
    rename,
    undo,
    redo
};

// A media file the page could not fetch itself ("url").
struct LinkedAudioRequest
{
    juce::String id, name, pageUrl, pageTitle, description, sourceUrl, mime;
    bool loop = false;
    bool fromLocalPage = false; // sent by a page of this program or this machine, which may fetch from here
};

// What the page may ask of the program. The main component implements it;
// every call arrives on the message thread, in the order the page sent it.
class PageMessageSink
{
public:
    virtual ~PageMessageSink() = default;

    virtual void captureBegin (const juce::var& payload) = 0;
    virtual void captureChunk (const juce::var& payload) = 0;
    virtual void captureEnd (const juce::var& payload) = 0;

    // sourceUrl is http or https and may be fetched from the page's position.
    virtual void downloadLinkedAudio (const LinkedAudioRequest& request) = 0;

    // A page download started (name trimmed, not yet cleaned) or ended; ids are never empty.
    virtual void pageDownloadStarted (const juce::String& id, const juce::String& name) = 0;
    virtual void pageDownloadEnded (const juce::String& id) = 0;

    // One line of at most maxInfoLength characters.
    virtual void showPageInfo (const juce::String& text) = 0;

    // gain is within 0..1. A stopped player's report must not replace a playing one's:
    // the sink holds the playing flag it last took.
    virtual void ownLevelReported (float gain, bool playing) = 0;

    // Sent by the top document only. Each address is http or https and fetchable from the
    // page's position, or empty; fromLocalPage as for LinkedAudioRequest.
    virtual void directTakeRequested (const juce::String& pageUrl, const juce::String& sourceUrl,
                                      const juce::String& description, bool fromLocalPage) = 0;

    // The top document's address changed. The address itself is read from the
    // page host's own current address, never from the page's claim.
    virtual void pageLocationChanged() = 0;

    virtual void editCommand (EditCommand command) = 0;
};

// The longest "info" line a page shows in the status line (oneLine, platform/untrusted-input.h).
constexpr int maxInfoLength = 300;

// True for an IP literal or a name that means this machine or a private
// network: loopback, link-local, private ranges, "localhost", ".local".
bool isLocalOrPrivateHost (const juce::String& host);

// True when the page's origin is served by this program or this machine.
bool isLocalOrigin (const juce::String& origin);

// True when an address's host, read as curl reads it, is one isLocalOrPrivateHost names,
// or when the address cannot be read.
bool isLocalOrPrivateAddress (const juce::String& url);

// True for an http or https address that a page of this origin may make the
// program fetch: pages from elsewhere cannot reach this machine or a private network.
// The address is read by the same parser that fetches it; one with a backslash in its
// authority or a zone id is refused. The fetch checks each connection's address again.
bool isFetchAllowedFrom (const juce::String& url, const juce::String& origin,
                         const juce::String& ownScheme = "tundrel");

// Takes the page host's bridge messages, refuses what their frame may not
// ask for, and hands the rest to the sink. Keeps no state.
class PageMessageRouter
{
public:
    explicit PageMessageRouter (PageMessageSink& sinkToUse, juce::String ownScheme = "tundrel");

    // The page host's message: {name: "jxPush", params: [P], resultId}.
    void handleBridgeMessage (const platform::PageHost::PageMessage& message);

    // One payload P, with the position of the frame that sent it.
    void handlePageMessage (const juce::var& payload, bool fromTopFrame, const juce::String& origin);

private:
    PageMessageSink& sink;
    juce::String scheme;
};
} // namespace page
