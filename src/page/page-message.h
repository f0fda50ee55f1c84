#pragma once

#include "platform/page-host.h"

#include <juce_core/juce_core.h>

namespace page
{
// Field readers for page payloads: missing properties read as "", 0 or false.
juce::String readTextProperty (const juce::var& object, const juce::Identifier& name);
bool readBoolProperty (const juce::var& object, const juce::Identifier& name);

// Editing hotkeys: only a key the user pressed in the top frame sends them, through the edit
// keys' own channel, which the page's scripts cannot reach.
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
    bool fromLocalPage = false; // PageSender::localPage: the page may have this machine fetched from
};

// Who sent a page message, as the page host saw it: never read from the message's text.
struct PageSender
{
    bool topFrame = false;
    // The program's own page, or the page the user opened whose addresses, pinned when it was
    // opened, are all on this machine or a private network, while it shows. Never judged by a name.
    bool localPage = false;
    // Came through the edit keys' channel, which only a key the user pressed reaches.
    bool editKeys = false;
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

// True when an address's host, read as curl reads it, is one isLocalOrPrivateHost names,
// or when the address cannot be read.
bool isLocalOrPrivateAddress (const juce::String& url);

// True for an http or https address that a page may make the program fetch: a page that is not
// local (PageSender::localPage) cannot reach this machine or a private network. The address is
// read by the same parser that fetches it; one with a backslash in its authority or a zone id is
// refused. The fetch checks each connection's address again.
bool isFetchAllowedFrom (const juce::String& url, bool fromLocalPage);

// Takes the page host's bridge messages, refuses what their sender may not
// ask for, and hands the rest to the sink. Keeps no state.
class PageMessageRouter
{
public:
    explicit PageMessageRouter (PageMessageSink& sinkToUse);

    // The page host's message: {name: "jxPush", params: [P], resultId}.
    void handleBridgeMessage (const platform::PageHost::PageMessage& message);

    // One payload P, with who sent it. The edit keys' channel carries edit commands alone, and
    // edit commands come through it alone.
    void handlePageMessage (const juce::var& payload, const PageSender& sender);

private:
    PageMessageSink& sink;
};
} // namespace page
