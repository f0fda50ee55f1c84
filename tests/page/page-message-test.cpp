#include "page-test-support.h"

#include <gtest/gtest.h>

juce::var pagetest::parseObject (const juce::String& json)
{
    return juce::JSON::parse (json);
}

using pagetest::parseObject;

namespace
{
const juce::String localOrigin = "http://127.0.0.1:8080";
const juce::String foreignOrigin = "https://example.com";
} // namespace

TEST (PageMessageFields, BoolAndTextPropertiesFollowTheirRules)
{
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
    EXPECT_EQ (page::readTextProperty (o, "i"), "2");
    EXPECT_EQ (page::readTextProperty (o, "missing"), "");
    EXPECT_FALSE (page::readBoolProperty (juce::var ("text"), "t"));
}

TEST (PageMessageRouter, DispatchesByExactOpAndIgnoresTheRest)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);

    router.handlePageMessage ({}, true, localOrigin);                  // no argument
    router.handlePageMessage (juce::var ("begin"), true, localOrigin); // not an object
    router.handlePageMessage (parseObject (R"({"op":"Begin","id":"c1"})"), true, localOrigin);
    router.handlePageMessage (parseObject (R"({"op":"nothing"})"), true, localOrigin);
    EXPECT_TRUE (sink.ops.isEmpty());

    router.handlePageMessage (parseObject (R"({"op":"begin","id":"c1"})"), true, localOrigin);
    router.handlePageMessage (parseObject (R"({"op":"chunk","id":"c1","seq":0,"b64":""})"), false, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"end","id":"c1","count":1})"), false, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"loading","id":"","name":"x"})"), true, localOrigin);
    router.handlePageMessage (parseObject (R"({"op":"loading","id":"l1","name":"  Kick  "})"), true, localOrigin);
    router.handlePageMessage (parseObject (R"({"op":"loaded","id":"l1"})"), false, localOrigin);
    EXPECT_EQ (sink.ops.joinIntoString (","), "begin,chunk,end,loading:l1,loaded:l1");
}

TEST (PageMessageRouter, SubFramesReportCapturesButCannotEdit)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);

    for (auto op : {"undo", "redo", "rename", "find", "screenshot", "location"})
        router.handlePageMessage (parseObject (juce::String (R"({"op":")") + op + "\"}"), false, localOrigin);
    EXPECT_TRUE (sink.ops.isEmpty());

    router.handlePageMessage (parseObject (R"({"op":"info","message":"hi"})"), false, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"undo"})"), true, localOrigin);
    router.handlePageMessage (parseObject (R"({"op":"screenshot"})"), true, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"location","url":"https://evil.example/"})"), true, foreignOrigin);
    EXPECT_EQ (sink.ops.joinIntoString (","), "info,edit,edit,location");
    ASSERT_EQ (sink.commands.size(), 2u);
    EXPECT_EQ (sink.commands[0], page::EditCommand::undo);
    EXPECT_EQ (sink.commands[1], page::EditCommand::screenshot);
}

TEST (PageMessageRouter, LinkedAudioRequestsReachOnlyPublicWebAddressesFromForeignPages)
{
    struct Case
    {
        const char* url;
        const char* origin;
        bool allowed;
    } cases[] = {
        {"https://cdn.example.com/a.mp3", "https://example.com", true},
        {"http://cdn.example.com/a.mp3", "tundrel://app", true},
        {"file:///etc/passwd", "https://example.com", false},
        {"file:///etc/passwd", "http://127.0.0.1:9000", false},
        {"ftp://example.com/a.mp3", "https://example.com", false},
        {"http://127.0.0.1:9000/a.wav", "https://example.com", false},
        {"http://localhost/a.wav", "https://example.com", false},
        {"http://[::1]/a.wav", "https://example.com", false},
        {"http://2130706433/a.wav", "https://example.com", false},
        {"http://0x7f.1/a.wav", "https://example.com", false},
        {"http://192.168.1.10/a.wav", "https://example.com", false},
        {"http://10.0.0.1/a.wav", "https://example.com", false},
        {"http://172.20.0.1/a.wav", "https://example.com", false},
        {"http://169.254.169.254/latest", "https://example.com", false},
        {"http://user@127.0.0.1/a.wav", "https://example.com", false},
        {"http://router/a.wav", "https://example.com", false},
        {"http://printer.local/a.wav", "https://example.com", false},
        {"http://[::ffff:10.0.0.1]/a.wav", "https://example.com", false},
        {"http://127.0.0.1:9000/a.wav", "http://127.0.0.1:9000", true},
        {"http://127.0.0.1:9000/a.wav", "http://localhost:9000", true},
        {"http://10.0.0.1/a.wav", "tundrel://app", true},
        {"http://8.8.8.8/a.wav", "https://example.com", true},
    };
    for (auto& c : cases)
    {
        pagetest::RecordingSink sink;
        page::PageMessageRouter router (sink);
        auto* o = new juce::DynamicObject();
        o->setProperty ("op", "url");
        o->setProperty ("id", "u1");
        o->setProperty ("sourceUrl", c.url);
        o->setProperty ("name", "song");
        router.handlePageMessage (juce::var (o), true, c.origin);
        EXPECT_EQ (sink.downloads.size(), c.allowed ? 1u : 0u) << c.url << " from " << c.origin;
    }

    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    router.handlePageMessage (parseObject (R"({"op":"url","id":"","sourceUrl":"https://a.example/x.mp3"})"), true,
                              foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"url","id":"u2","sourceUrl":""})"), true, foreignOrigin);
    EXPECT_TRUE (sink.downloads.empty());
}

TEST (PageMessageRouter, DirectTakesKeepOnlyFetchableAddresses)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    router.handlePageMessage (
        parseObject (R"({"op":"direct","pageUrl":" http://127.0.0.1/p ","sourceUrl":"https://media.example/v.mp4"})"),
        true, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"direct","pageUrl":"file:///x","sourceUrl":"blob:abc"})"), true,
                              foreignOrigin);
    ASSERT_EQ (sink.direct.size(), 1);
    EXPECT_EQ (sink.direct[0], "|https://media.example/v.mp4 foreign");

    // A frame inside the page, of any origin, cannot start a fetch.
    for (const auto& origin : {foreignOrigin, localOrigin})
        router.handlePageMessage (parseObject (R"({"op":"direct","sourceUrl":"https://media.example/w.mp4"})"), false,
                                  origin);
    EXPECT_EQ (sink.direct.size(), 1);
    router.handlePageMessage (parseObject (R"({"op":"direct","sourceUrl":"http://127.0.0.1:9/w.mp4"})"), true,
                              localOrigin);
    ASSERT_EQ (sink.direct.size(), 2);
    EXPECT_EQ (sink.direct[1], "|http://127.0.0.1:9/w.mp4 local");
}

TEST (PageMessageRouter, InfoIsCutToOneBoundedLineAndOwnLevelsAreChecked)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);

    auto* o = new juce::DynamicObject();
    o->setProperty ("op", "info");
    o->setProperty ("message", "  Pulling the sound\r\nERROR  forged log line\x1b[31m");
    router.handlePageMessage (juce::var (o), true, foreignOrigin);
    auto* longer = new juce::DynamicObject();
    longer->setProperty ("op", "info");
    longer->setProperty ("message", juce::String::repeatedString ("a\tb", 1000));
    router.handlePageMessage (juce::var (longer), true, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"info"})"), true, foreignOrigin);
    ASSERT_EQ (sink.infos.size(), 3);
    EXPECT_EQ (sink.infos[0], "Pulling the sound");
    EXPECT_EQ (sink.infos[1].length(), page::maxInfoLength);
    EXPECT_FALSE (sink.infos[1].containsChar ('\t'));
    EXPECT_EQ (sink.infos[2], "");

    for (auto json : {R"({"op":"own","gain":1.2,"playing":true})", R"({"op":"own","gain":"0.5","playing":true})",
                      R"({"op":"own","gain":-0.1})", R"({"op":"own"})"})
        router.handlePageMessage (parseObject (json), false, foreignOrigin);
    EXPECT_TRUE (sink.ownReports.empty());
    router.handlePageMessage (parseObject (R"({"op":"own","gain":0.4,"playing":false})"), false, foreignOrigin);
    router.handlePageMessage (parseObject (R"({"op":"own","gain":1,"playing":1})"), true, foreignOrigin);
    ASSERT_EQ (sink.ownReports.size(), 2u);
    EXPECT_FLOAT_EQ (sink.ownReports[0].first, 0.4f);
    EXPECT_FALSE (sink.ownReports[0].second);
    EXPECT_TRUE (sink.ownReports[1].second);
}

TEST (PageMessageRouter, BridgeEnvelopeMustBeTheHostFunction)
{
    pagetest::RecordingSink sink;
    page::PageMessageRouter router (sink);
    platform::PageHost::PageMessage m;
    m.eventName = "__juce__invoke";
    m.fromTopFrame = true;
    m.origin = localOrigin;
    m.payload = parseObject (R"({"name":"other","params":[{"op":"undo"}],"resultId":1})");
    router.handleBridgeMessage (m);
    m.payload = parseObject (R"({"name":"jxPush","params":[],"resultId":2})");
    router.handleBridgeMessage (m);
    m.payload = parseObject (R"({"name":"jxPush","params":{"op":"undo"},"resultId":3})");
    router.handleBridgeMessage (m);
    EXPECT_TRUE (sink.ops.isEmpty());
    m.payload = parseObject (R"({"name":"jxPush","params":[{"op":"undo"}],"resultId":4})");
    router.handleBridgeMessage (m);
    EXPECT_EQ (sink.ops.joinIntoString (","), "edit");
}
