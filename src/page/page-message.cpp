/*
 * Reads the messages that pages send and passes each known one to the sink as a typed call. The
 * bridge handler unwraps the payload and adds what the page host knows of the sender; the router
 * then sorts by "op", with key commands first, then what a frame may ask, then what is kept for
 * the top document. Addresses for the program to fetch pass the host tests here before the sink
 * sees them. A message that is malformed or unknown is dropped without an answer.
 */
#include "page/page-message.h"

#include "platform/curl-fetch.h"
#include "platform/untrusted-input.h"

namespace page
{
// A missing property and an object of the wrong kind both read as empty text; a number or a
// boolean is turned into text.
juce::String readTextProperty (const juce::var& object, const juce::Identifier& name)
{
    if (auto* o = object.getDynamicObject())
        if (o->hasProperty (name))
            return o->getProperty (name).toString();
    return {};
}

bool readBoolProperty (const juce::var& object, const juce::Identifier& name)
{
    auto* o = object.getDynamicObject();
    if (o == nullptr || !o->hasProperty (name))
        return false;

    const auto& v = o->getProperty (name);
    if (v.isBool())
        return (bool)v;
    if (v.isInt() || v.isInt64())
        return (juce::int64)v != 0;
    if (v.isDouble())
        return checkedInt (v, 1) != 0; // truncates toward zero: 0.5 is false; too large to count is true
    // Of the texts, "true" in any case counts as true; "1" and "yes" read as false.
    return v.toString().equalsIgnoreCase ("true");
}

namespace
{
// The host part of "scheme://user@host:port/path" as curl reads it, lower
// case, without brackets or a trailing dot; empty when there is no authority
// or the address is one we refuse to read.
juce::String hostOf (const juce::String& url, juce::String& scheme)
{
    const auto parsed = platform::parseAddress (url);
    if (!parsed.valid)
        return {};
    scheme = parsed.scheme;
    auto host = parsed.host;
    // The name with a final dot means the same host, so "localhost." must become "localhost"
    // before the comparisons, which are exact.
    while (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);
    return host;
}
} // namespace

// Expects the host as hostOf gives it, in lower case and without brackets. A host that could not
// be read arrives empty and counts as local, so doubt leads to a refusal.
bool isLocalOrPrivateHost (const juce::String& host)
{
    if (host.isEmpty())
        return true;
    // A name with neither dot nor colon, such as "printer", can only be one of the local network.
    // The colon is tested so that an IPv6 literal goes on to the next step.
    if (host == "localhost" || host.endsWith (".localhost") || host.endsWith (".local") ||
        host.endsWith (".internal") || (!host.containsChar ('.') && !host.containsChar (':')))
        return true;

    // An answer here settles the matter either way. No answer means that the host is not a
    // literal, and the last test decides.
    if (const auto literal = platform::isPrivateAddressLiteral (host))
        return *literal;

    // A name made only of digits, dots and hex letters is an address in a
    // form we do not parse: refuse it rather than guess.
    return host.containsOnly ("0123456789abcdefx.");
}

bool isLocalOrPrivateAddress (const juce::String& url)
{
    juce::String scheme;
    return isLocalOrPrivateHost (hostOf (url, scheme));
}

// A page from this computer may fetch from local hosts, but the rules on blanks, scheme and host
// hold for it too. Blanks around the address are forgiven, those inside it are not.
bool isFetchAllowedFrom (const juce::String& url, bool fromLocalPage)
{
    const auto trimmed = url.trim();
    if (trimmed.containsAnyOf (" \t\r\n"))
        return false;
    juce::String scheme;
    const auto host = hostOf (trimmed, scheme);
    if ((scheme != "http" && scheme != "https") || host.isEmpty())
        return false;
    return fromLocalPage || !isLocalOrPrivateHost (host);
}

PageMessageRouter::PageMessageRouter (PageMessageSink& sinkToUse) : sink (sinkToUse) {}

void PageMessageRouter::handleBridgeMessage (const platform::PageHost::PageMessage& message)
{
    // Other calls over the same bridge are not meant for the router and are ignored.
    if (message.eventName != "__juce__invoke" || readTextProperty (message.payload, "name") != "jxPush")
        return;

    juce::var payload;
    // The message itself is the first parameter. Without one the payload stays void, and
    // handlePageMessage drops it.
    if (auto* params = message.payload.getProperty ("params", {}).getArray(); params != nullptr && !params->isEmpty())
        payload = params->getReference (0);
    handlePageMessage (payload, {message.fromTopFrame, message.fromLocalPage, message.fromEditKeys});
}

namespace
{
constexpr std::pair<const char*, EditCommand> editCommands[] = {
    {"screenshot", EditCommand::screenshot},
    {"find", EditCommand::find},
    {"rename", EditCommand::rename},
    {"undo", EditCommand::undo},
    {"redo", EditCommand::redo},
};
} // namespace

// The order of the tests carries the rules: whatever stands above the top-frame test is open to
// frames as well, so a new op must be placed on the right side of it.
void PageMessageRouter::handlePageMessage (const juce::var& payload, const PageSender& sender)
{
    if (payload.getDynamicObject() == nullptr)
        return;

    const auto op = readTextProperty (payload, "op");

    // A key the user pressed: an edit command of the top document, and nothing else. Every other
    // road to the commands is a page's own script.
    if (sender.editKeys)
    {
        if (sender.topFrame)
            for (const auto& [name, command] : editCommands)
                if (op == name)
                    return sink.editCommand (command);
        return;
    }

    if (op == "begin")
        return sink.captureBegin (payload);
    if (op == "chunk")
        return sink.captureChunk (payload);
    if (op == "end")
        return sink.captureEnd (payload);

    if (op == "url")
    {
        LinkedAudioRequest r;
        r.id = readTextProperty (payload, "id");
        r.sourceUrl = readTextProperty (payload, "sourceUrl").trim();
        // An id and an address are the least a download needs. The remaining fields describe the
        // clip, and an empty one does not stop it.
        if (r.id.isEmpty() || r.sourceUrl.isEmpty() || !isFetchAllowedFrom (r.sourceUrl, sender.localPage))
            return;
        r.name = readTextProperty (payload, "name");
        r.pageUrl = readTextProperty (payload, "pageUrl");
        r.pageTitle = readTextProperty (payload, "pageTitle");
        r.description = readTextProperty (payload, "description");
        r.mime = readTextProperty (payload, "mime");
        r.loop = readBoolProperty (payload, "loop");
        // Travels with the request because the fetch runs later on another thread and has to apply
        // the same permission as this check.
        r.fromLocalPage = sender.localPage;
        return sink.downloadLinkedAudio (r);
    }

    if (op == "loading" || op == "loaded")
    {
        // "loading" and "loaded" belong together through the id, so without one the name could
        // never be taken away again.
        const auto id = readTextProperty (payload, "id");
        if (id.isEmpty())
            return;
        if (op == "loading")
            return sink.pageDownloadStarted (id, oneLine (readTextProperty (payload, "name"), 200));
        return sink.pageDownloadEnded (id);
    }

    if (op == "info")
        return sink.showPageInfo (oneLine (readTextProperty (payload, "message"), maxInfoLength));

    if (op == "own")
    {
        const auto gain = payload.getProperty ("gain", {});
        // Text or a boolean would convert to a number without complaint, so the type is checked
        // before the conversion.
        if (!(gain.isDouble() || gain.isInt() || gain.isInt64()))
            return;
        const double g = gain;
        // Written as a negated range so that NaN, which fails every comparison, is turned away
        // too.
        if (!(g >= 0.0 && g <= 1.0))
            return;
        return sink.ownLevelReported ((float)g, readBoolProperty (payload, "playing"));
    }

    // Everything below changes the program or its view: the top document only.
    if (!sender.topFrame)
        return;

    if (op == "direct")
    {
        // An address that may not be fetched reads as empty, so one bad address does not spoil the
        // other: the request goes on with whichever remains.
        auto pick = [&] (const juce::String& field)
        {
            const auto url = readTextProperty (payload, field).trim();
            return isFetchAllowedFrom (url, sender.localPage) ? url : juce::String();
        };
        const auto pageUrl = pick ("pageUrl");
        const auto sourceUrl = pick ("sourceUrl");
        if (pageUrl.isEmpty() && sourceUrl.isEmpty())
            return;
        return sink.directTakeRequested (pageUrl, sourceUrl, readTextProperty (payload, "description"),
                                         sender.localPage);
    }

    // Nothing of the payload is passed on, so the sink has to find out the new address for itself.
    if (op == "location")
        return sink.pageLocationChanged();
}
} // namespace page
