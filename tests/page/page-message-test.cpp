/*
 * Hands the router messages as a page would send them and checks which ones reach the sink. Each
 * message has an op and comes with the host's judgement of its sender, and the router decides by
 * both. The recording sink notes what got through, so an empty record means the message was
 * dropped. The tests go from reading single fields, through dispatch and the rules of each op, to
 * the bridge envelope, whose unwrapped parameter ends in the same dispatch.
 */
#include "page-test-support.h"

#include <gtest/gtest.h>

// Text that does not parse gives an empty var, not an error. A typing mistake in a test's JSON
// therefore looks like a message that was dropped, and a case expecting silence would pass for the
// wrong reason.
juce::var pagetest::parseObject (const juce::String& json)
{
    return juce::JSON::parse (json);
}

using pagetest::parseObject;

namespace
{
// Who sent a message, as the page host judged it: frame, the page's locality, the edit keys' channel.
const page::PageSender localTop{true, true, false}, foreignTop{true, false, false}, localFrame{false, true, false},
    foreignFrame{false, false, false}, keysTop{true, false, true}, keysFrame{false, false, true};
} // namespace

TEST (PageMessageFields, BoolAndTextPropertiesFollowTheirRules)
{
    // A number counts by its whole part, so 0.5 is false while 1.7 and 2 are true. A text is true
    // only if it spells true, in either case: "TRUE" passes and "yes" does not. A missing property
    // is false.
    const auto o =
        parseObject (R"({"t":true,"f":false,"i":2,"z":0,"half":0.5,"one":1.7,"s":"TRUE","x":"yes","n":null})");
    struct Case
    {
        const char* name;
        bool expected;
    } cases[] = {
        {"t", true},   {"f", false}, {"i", true},  {"z", false},       {"half", false},
        {"one", true}, {"s", true},  {"x", false}, {"missing", false},
    };
    for (auto& c : cases)
        EXPECT_EQ (page::readBoolProperty (o, c.name), c.expected) << c.name;
    // A number is readable as text, and a missing property gives an empty text, so a caller cannot
    // tell the two kinds of empty apart.
    EXPECT_EQ (page::readTextProperty (o, "i"), "2");
    EXPECT_EQ (page::readTextProperty (o, "missing"), "");
    // A value that is no object has no properties and reads as false instead of failing.
    EXPECT_FALSE (page::readBoolProperty (juce::var ("text"), "t"));
}

TEST (PageMessageRouter, DispatchesByExactOpAndIgnoresTheRest)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);

    router.handlePageMessage ({}, localTop);                  // no argument
    router.handlePageMessage (juce::var ("begin"), localTop); // not an object
    // The op is compared exactly: "Begin" is unknown although "begin" with the same id is heard
    // below.
    router.handlePageMessage (parseObject (R"({"op":"Begin","id":"c1"})"), localTop);
    router.handlePageMessage (parseObject (R"({"op":"nothing"})"), localTop);
    EXPECT_TRUE (sink.ops.isEmpty());

    router.handlePageMessage (parseObject (R"({"op":"begin","id":"c1"})"), localTop);
    // The capture ops are heard from a foreign frame too, as neither the top frame nor a local
    // page is required for them.
    router.handlePageMessage (parseObject (R"({"op":"chunk","id":"c1","seq":0,"b64":""})"), foreignFrame);
    router.handlePageMessage (parseObject (R"({"op":"end","id":"c1","count":1})"), foreignFrame);
    // A loading message without an id is dropped, so six messages leave five entries in the
    // record.
    router.handlePageMessage (parseObject (R"({"op":"loading","id":"","name":"x"})"), localTop);
    router.handlePageMessage (parseObject (R"({"op":"loading","id":"l1","name":"  Kick  "})"), localTop);
    router.handlePageMessage (parseObject (R"({"op":"loaded","id":"l1"})"), localFrame);
    EXPECT_EQ (sink.ops.joinIntoString (","), "begin,chunk,end,loading:l1,loaded:l1");
}

// An edit command comes from a key the user pressed in the top frame, through the edit keys'
// channel, and that channel carries nothing else; a page's own script, local or not, top frame or
// not, has no way to one.
TEST (PageMessageRouter, EditCommandsComeOnlyFromKeysPressedInTheTopFrame)
{
    const struct
    {
        const char* json;
        page::PageSender sender;
        // The ops the sink should have recorded, joined by commas; empty where the message must be
        // dropped.
        const char* heard;
    } cases[] = {
        {R"({"op":"undo"})", keysTop, "edit"},
        {R"({"op":"redo"})", keysTop, "edit"},
        {R"({"op":"rename"})", keysTop, "edit"},
        {R"({"op":"find"})", keysTop, "edit"},
        {R"({"op":"screenshot"})", keysTop, "edit"},
        {R"({"op":"undo"})", keysFrame, ""},
        {R"({"op":"Undo"})", keysTop, ""},
        {R"({"op":"undo"})", localTop, ""},
        {R"({"op":"undo"})", foreignTop, ""},
        {R"({"op":"redo"})", localTop, ""},
        {R"({"op":"rename"})", foreignTop, ""},
        {R"({"op":"find"})", localTop, ""},
        {R"({"op":"screenshot"})", foreignTop, ""},
        {R"({"op":"undo"})", localFrame, ""},
        {R"({"op":"screenshot"})", foreignFrame, ""},
        // The keys' channel is heard for its commands alone.
        {R"({"op":"info","message":"hi"})", keysTop, ""},
        {R"({"op":"location","url":"https://a.example/"})", keysTop, ""},
        {R"({"op":"url","id":"u1","sourceUrl":"https://cdn.example/a.mp3"})", keysTop, ""},
        {R"({"op":"direct","sourceUrl":"https://media.example/v.mp4"})", keysTop, ""},
        {R"({"op":"begin","id":"c1"})", keysTop, ""},
        // What the page sends of its own is heard as before.
        {R"({"op":"info","message":"hi"})", foreignFrame, "info"},
        {R"({"op":"location","url":"https://evil.example/"})", foreignTop, "location"},
        {R"({"op":"location"})", localFrame, ""},
    };
    for (const auto& c : cases)
    {
        // A new sink and router for each case, so that nothing heard or counted in one case can
        // change the next.
        pagetest::RecordingSink sink;
        page::PageMessageRouter router (sink);
        router.handlePageMessage (parseObject (c.json), c.sender);
        EXPECT_EQ (sink.ops.joinIntoString (","), c.heard) << c.json << " top " << c.sender.topFrame << " local "
                                                           << c.sender.localPage << " keys " << c.sender.editKeys;
    }

    // The table records every command as the same "edit", so this pass checks which command each
    // op turned into. The commands are compared by position and must stay in the order of the list
    // in the loop.
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    for (auto op : {"undo", "redo", "rename", "find", "screenshot"})
        router.handlePageMessage (parseObject (juce::String (R"({"op":")") + op + "\"}"), keysTop);
    ASSERT_EQ (sink.commands.size(), 5u);
    EXPECT_EQ (sink.commands[0], page::EditCommand::undo);
    EXPECT_EQ (sink.commands[1], page::EditCommand::redo);
    EXPECT_EQ (sink.commands[2], page::EditCommand::rename);
    EXPECT_EQ (sink.commands[3], page::EditCommand::find);
    EXPECT_EQ (sink.commands[4], page::EditCommand::screenshot);
}

TEST (PageMessageRouter, LinkedAudioRequestsReachOnlyPublicWebAddressesFromForeignPages)
{
    const bool foreign = false, local = true;
    struct Case
    {
        const char* url;
        // A local page may name private and loopback hosts, but not a file address: the limit to
        // web addresses holds for both kinds of page.
        bool fromLocalPage;
        bool allowed;
    } cases[] = {
        {"https://cdn.example.com/a.mp3", foreign, true},
        {"http://cdn.example.com/a.mp3", local, true},
        {"file:///etc/passwd", foreign, false},
        {"file:///etc/passwd", local, false},
        {"ftp://example.com/a.mp3", foreign, false},
        {"http://127.0.0.1:9000/a.wav", foreign, false},
        {"http://localhost/a.wav", foreign, false},
        {"http://evil5.localhost/a.wav", foreign, false},
        {"http://EVIL5.LOCALHOST./a.wav", foreign, false},
        {"http://[::1]/a.wav", foreign, false},
        {"http://2130706433/a.wav", foreign, false},
        {"http://0x7f.1/a.wav", foreign, false},
        {"http://192.168.1.10/a.wav", foreign, false},
        {"http://10.0.0.1/a.wav", foreign, false},
        {"http://172.20.0.1/a.wav", foreign, false},
        {"http://169.254.169.254/latest", foreign, false},
        {"http://user@127.0.0.1/a.wav", foreign, false},
        {"http://router/a.wav", foreign, false},
        {"http://printer.local/a.wav", foreign, false},
        {"http://[::ffff:10.0.0.1]/a.wav", foreign, false},
        {"http://127.0.0.1:9000/a.wav", local, true},
        {"http://10.0.0.1/a.wav", local, true},
        {"http://8.8.8.8/a.wav", foreign, true},
    };
    for (auto& c : cases)
    {
        pagetest::RecordingSink sink;
        page::PageMessageRouter router (sink);
        // The object is counted by reference and the var made from it below takes it over, so
        // nothing deletes it here.
        auto* o = new juce::DynamicObject();
        o->setProperty ("op", "url");
        o->setProperty ("id", "u1");
        o->setProperty ("sourceUrl", c.url);
        o->setProperty ("name", "song");
        router.handlePageMessage (juce::var (o), {true, c.fromLocalPage, false});
        // An assertion that stops the test, because the check below reads the first download and
        // there must be one.
        ASSERT_EQ (sink.downloads.size(), c.allowed ? 1u : 0u) << c.url << (c.fromLocalPage ? " local" : " foreign");
        if (c.allowed)
        {
            // The page's locality travels on with the request, so the receiver can still tell the
            // two kinds apart after the router has let it through.
            EXPECT_EQ (sink.downloads[0].fromLocalPage, c.fromLocalPage) << c.url;
        }
    }

    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    // An empty id or an empty address is enough to drop the request, even when the rest of it is
    // acceptable.
    router.handlePageMessage (parseObject (R"({"op":"url","id":"","sourceUrl":"https://a.example/x.mp3"})"),
                              foreignTop);
    router.handlePageMessage (parseObject (R"({"op":"url","id":"u2","sourceUrl":""})"), foreignTop);
    EXPECT_TRUE (sink.downloads.empty());
}

TEST (PageMessageRouter, DirectTakesKeepOnlyFetchableAddresses)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    // The two addresses are judged separately. A page address that a foreign page may not name is
    // only blanked, which leaves nothing before the bar in the record, while the take itself goes
    // on with its public source.
    router.handlePageMessage (
        parseObject (R"({"op":"direct","pageUrl":" http://127.0.0.1/p ","sourceUrl":"https://media.example/v.mp4"})"),
        foreignTop);
    // Here the source is what fails: a blob address means something only inside its own page, so
    // there is nothing to fetch and the whole message is dropped.
    router.handlePageMessage (parseObject (R"({"op":"direct","pageUrl":"file:///x","sourceUrl":"blob:abc"})"),
                              foreignTop);
    router.handlePageMessage (
        parseObject (R"({"op":"direct","pageUrl":"http://evil5.localhost/","sourceUrl":"http://a.localhost:9/w"})"),
        foreignTop);
    // Of the three messages so far only the first counts. The third fails because its source is a
    // localhost name sent by a foreign page.
    ASSERT_EQ (sink.direct.size(), 1);
    EXPECT_EQ (sink.direct[0], "|https://media.example/v.mp4 foreign");

    // A frame inside the page, local or not, cannot start a fetch.
    for (const auto& sender : {foreignFrame, localFrame})
        router.handlePageMessage (parseObject (R"({"op":"direct","sourceUrl":"https://media.example/w.mp4"})"), sender);
    EXPECT_EQ (sink.direct.size(), 1);
    // The same sort of loopback source that was refused above is taken when the sender is a local
    // page's top frame.
    router.handlePageMessage (parseObject (R"({"op":"direct","sourceUrl":"http://127.0.0.1:9/w.mp4"})"), localTop);
    ASSERT_EQ (sink.direct.size(), 2);
    EXPECT_EQ (sink.direct[1], "|http://127.0.0.1:9/w.mp4 local");
}

TEST (PageMessageRouter, InfoIsCutToOneBoundedLineAndOwnLevelsAreChecked)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);

    auto* o = new juce::DynamicObject();
    o->setProperty ("op", "info");
    // The text is trimmed and ends at the first line break, so one message can never fill more
    // than one line; what follows the break, control characters included, is left out.
    o->setProperty ("message", "  Pulling the sound\r\nERROR  forged log line\x1b[31m");
    router.handlePageMessage (juce::var (o), foreignTop);
    auto* longer = new juce::DynamicObject();
    longer->setProperty ("op", "info");
    // A thousand copies of three characters make 3000, well over the limit, and the result must
    // have exactly the maximum length. The tabs must be gone as well, so control characters are
    // handled inside a line too and not only at its end.
    longer->setProperty ("message", juce::String::repeatedString ("a\tb", 1000));
    router.handlePageMessage (juce::var (longer), foreignTop);
    // A message without text still reaches the sink, as an empty line.
    router.handlePageMessage (parseObject (R"({"op":"info"})"), foreignTop);
    ASSERT_EQ (sink.infos.size(), 3);
    EXPECT_EQ (sink.infos[0], "Pulling the sound");
    EXPECT_EQ (sink.infos[1].length(), page::maxInfoLength);
    EXPECT_FALSE (sink.infos[1].containsChar ('\t'));
    EXPECT_EQ (sink.infos[2], "");

    // Four reports that must be dropped: a gain above 1, a gain given as text, a negative gain and
    // no gain at all. The text "0.5" is refused although its value would be in range.
    for (auto json : {R"({"op":"own","gain":1.2,"playing":true})", R"({"op":"own","gain":"0.5","playing":true})",
                      R"({"op":"own","gain":-0.1})", R"({"op":"own"})"})
        router.handlePageMessage (parseObject (json), foreignFrame);
    EXPECT_TRUE (sink.ownReports.empty());
    // Valid gains run up to and including 1. In the second report the number 1 for playing is read
    // as true by the rule for bool properties, so only the gain is strict about its type.
    router.handlePageMessage (parseObject (R"({"op":"own","gain":0.4,"playing":false})"), foreignFrame);
    router.handlePageMessage (parseObject (R"({"op":"own","gain":1,"playing":1})"), foreignTop);
    ASSERT_EQ (sink.ownReports.size(), 2u);
    EXPECT_FLOAT_EQ (sink.ownReports[0].first, 0.4f);
    EXPECT_FALSE (sink.ownReports[0].second);
    EXPECT_TRUE (sink.ownReports[1].second);
}

// The sender is the host's judgement, carried on the bridge message: the origin's text, whatever
// its name says, decides nothing.
TEST (PageMessageRouter, BridgeEnvelopeMustBeTheHostFunctionAndItsSenderIsTheHosts)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    // One message is changed step by step and sent again, so each call differs from the one before
    // only in the fields set in between.
    platform::PageHost::PageMessage m;
    m.eventName = "__juce__invoke";
    m.fromTopFrame = true;
    m.fromEditKeys = true;
    m.origin = "tundrel://app";
    // The wrapped undo would be valid from this sender; only the function's name is wrong, and
    // that alone drops it.
    m.payload = parseObject (R"({"name":"other","params":[{"op":"undo"}],"resultId":1})");
    router.handleBridgeMessage (m);
    m.payload = parseObject (R"({"name":"jxPush","params":[],"resultId":2})");
    router.handleBridgeMessage (m);
    // The parameters must be an array whose first item is the message. An empty array and a bare
    // object are both refused, the latter although it holds a valid op.
    m.payload = parseObject (R"({"name":"jxPush","params":{"op":"undo"},"resultId":3})");
    router.handleBridgeMessage (m);
    EXPECT_TRUE (sink.ops.isEmpty());
    m.payload = parseObject (R"({"name":"jxPush","params":[{"op":"undo"}],"resultId":4})");
    router.handleBridgeMessage (m);
    // The identical payload without the keys' flag adds nothing, so the record ends with one
    // "edit" and not two.
    m.fromEditKeys = false;
    router.handleBridgeMessage (m);
    EXPECT_EQ (sink.ops.joinIntoString (","), "edit");

    // The origin's text and the host's flag contradict each other on purpose: the app's own
    // address is marked as not local, and a public site as local. The flag has to win in every
    // row.
    const struct
    {
        const char* origin;
        bool fromLocalPage;
    } senders[] = {{"http://evil5.localhost:8000", false}, {"http://localhost:8000", false},
                   {"http://127.0.0.1:8000", false},       {"tundrel://app", false},
                   {"https://example.com", true},          {"http://evil5.localhost:8000", true}};
    for (const auto& s : senders)
    {
        pagetest::RecordingSink heard;
        page::PageMessageRouter from (heard);
        platform::PageHost::PageMessage url;
        url.eventName = "__juce__invoke";
        url.fromTopFrame = true;
        url.origin = s.origin;
        url.fromLocalPage = s.fromLocalPage;
        url.payload = parseObject (
            R"({"name":"jxPush","params":[{"op":"url","id":"u1","sourceUrl":"http://10.9.9.9/a.mp3"}],"resultId":1})");
        from.handleBridgeMessage (url);
        url.payload = parseObject (
            R"({"name":"jxPush","params":[{"op":"direct","sourceUrl":"http://127.0.0.1:9/v.mp4"}],"resultId":2})");
        from.handleBridgeMessage (url);
        ASSERT_EQ (heard.downloads.size(), s.fromLocalPage ? 1u : 0u) << s.origin;
        ASSERT_EQ (heard.direct.size(), s.fromLocalPage ? 1 : 0) << s.origin;
        if (s.fromLocalPage)
        {
            EXPECT_TRUE (heard.downloads[0].fromLocalPage) << s.origin;
            EXPECT_EQ (heard.direct[0], "|http://127.0.0.1:9/v.mp4 local") << s.origin;
        }
    }
}
