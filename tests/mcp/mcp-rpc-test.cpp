/*
 * Checks the parts of the MCP code that can be called directly, with no server or socket. The
 * JSON-RPC tests send request text through one helper, which parses it, dispatches it against a
 * fixed title, version and pair of tools, and hands back the reply with its notification flag.
 * Many replies are compared as whole lines of text, so key order and spacing count as well as
 * values. The other tests call the schema, key, port and address functions straight and compare
 * what they return.
 */
#include "mcp/mcp-http-request.h"
#include "mcp/mcp-json-rpc.h"
#include "mcp/mcp-settings.h"
#include "mcp/mcp-token.h"
#include "mcp/mcp-tool-schemas.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct Dispatch
{
    juce::var reply;
    bool notification = false;
    juce::String line() const { return mcp::toJsonLine (reply); }
};

// Each call builds a fresh context, so nothing carries over between dispatches except the caller's
// list. When that list is given, a tool run adds its name and arguments to it, which lets a test
// tell a call that ran from one that was only answered.
Dispatch dispatch (const juce::String& json, juce::StringArray* called = nullptr)
{
    mcp::RpcContext context;
    context.title = "Tundrel";
    context.version = "v1.1.21";
    context.listTools = []
    {
        juce::Array<juce::var> tools;
        // Listed out of alphabetical order on purpose: a dispatcher that sorted the tools would
        // fail the tools/list check.
        tools.add (
            mcp::makeJsonObject ({{"name", "b"}, {"description", "B."}, {"inputSchema", mcp::makeJsonObject ({})}}));
        tools.add (
            mcp::makeJsonObject ({{"name", "a"}, {"description", "A."}, {"inputSchema", mcp::makeJsonObject ({})}}));
        return tools;
    };
    context.callTool = [called] (const juce::String& name, const juce::var& arguments)
    {
        if (called != nullptr)
            called->add (name + " " + mcp::toJsonLine (arguments));
        return mcp::makeToolResult ("Ran " + name + ".", false);
    };
    Dispatch d;
    d.reply = mcp::dispatchJsonRpc (juce::JSON::parse (json), d.notification, context);
    return d;
}
} // namespace

// A listed revision is echoed back. An unlisted one such as 1999-01-01, a missing protocolVersion
// and missing params all get 2025-06-18.
TEST (McpRpc, InitializeChoosesAListedRevisionElseTheNewest)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})", "2025-03-26"},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})", "2024-11-05"},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})", "2025-06-18"},
        {R"({"id":1,"method":"initialize","params":{}})", "2025-06-18"},
        {R"({"id":1,"method":"initialize"})", "2025-06-18"},
    };
    for (const auto& [json, version] : cases)
        EXPECT_EQ (dispatch (json).reply["result"]["protocolVersion"].toString(), version) << json;

    EXPECT_EQ (
        dispatch (R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2025-06-18"}})")
            .line(),
        R"({"jsonrpc": "2.0", "id": "a", "result": {"protocolVersion": "2025-06-18", "capabilities": {"tools": {"listChanged": false}}, )"
        R"("serverInfo": {"name": "varn", "title": "Tundrel", "version": "v1.1.21"}, "instructions": "Controls the Tundrel app on this computer: )"
        R"(the clip list, playback, the shown areas, and the browser. Call get_state first to see what is open."}})");
}

TEST (McpRpc, RequestsNotificationsAndIds)
{
    EXPECT_EQ (dispatch (R"({"id":7,"method":"ping"})").line(), R"({"jsonrpc": "2.0", "id": 7, "result": {}})");
    // An id that is present but null still makes a request, so it is answered; only a message with
    // no id at all is a notification.
    EXPECT_EQ (dispatch (R"({"id":null,"method":"ping"})").line(), R"({"jsonrpc": "2.0", "id": null, "result": {}})");
    EXPECT_EQ (dispatch (R"({"id":"x","method":"resources/list"})").line(),
               R"({"jsonrpc": "2.0", "id": "x", "error": {"code": -32601, "message": "No method resources/list."}})");

    juce::StringArray called;
    // Without an id even a tools/call runs nothing: the reply stays void and the list stays empty.
    const auto note = dispatch (R"({"method":"tools/call","params":{"name":"a"}})", &called);
    EXPECT_TRUE (note.notification);
    EXPECT_TRUE (note.reply.isVoid());
    EXPECT_TRUE (called.isEmpty());

    EXPECT_EQ (
        dispatch (R"({"id":2,"method":"tools/list"})").line(),
        R"({"jsonrpc": "2.0", "id": 2, "result": {"tools": [{"name": "b", "description": "B.", "inputSchema": {}}, )"
        R"({"name": "a", "description": "A.", "inputSchema": {}}]}})");

    // Left-out arguments reach the tool as an empty object, hence "a {}" in the list below.
    dispatch (R"({"id":3,"method":"tools/call","params":{"name":"a"}})", &called);
    dispatch (R"({"id":4,"method":"tools/call","params":{"name":"b","arguments":{"limit":2}}})", &called);
    EXPECT_EQ (called, juce::StringArray ({"a {}", "b {\"limit\": 2}"}));
}

TEST (McpRpc, ToolSchemasKeepTheirOrder)
{
    // The last list becomes "required", and "enum" appears only for the property that was given
    // choices.
    const auto schema =
        mcp::makeObjectSchema ({{"mode", mcp::makePropertySchema ("string", "Which one.", {"browser", "clips"})},
                                {"indexes", mcp::makeIntegerArraySchema ("The clips' indexes.")}},
                               {"mode"});
    EXPECT_EQ (
        mcp::toJsonLine (schema),
        R"({"type": "object", "properties": {"mode": {"type": "string", "description": "Which one.", "enum": ["browser", "clips"]}, )"
        R"("indexes": {"type": "array", "description": "The clips' indexes.", "items": {"type": "integer"}}}, "required": ["mode"]})");
    // With no required names the "required" key is left out, not written as an empty array.
    EXPECT_EQ (mcp::toJsonLine (mcp::makeObjectSchema ({}, {})), R"({"type": "object", "properties": {}})");
}

TEST (McpRpc, KeysCompareWholly)
{
    const juce::String key = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE (mcp::keysMatchConstantTime (key, key));
    // Two empty keys are equal text but must not match, or an unset key would admit a caller who
    // sends none.
    EXPECT_FALSE (mcp::keysMatchConstantTime ({}, {}));
    EXPECT_FALSE (mcp::keysMatchConstantTime (key.dropLastCharacters (1), key));
    EXPECT_FALSE (mcp::keysMatchConstantTime (key + "0", key));
    EXPECT_FALSE (mcp::keysMatchConstantTime ("1" + key.substring (1), key));
    // The accented letter is one character but two UTF-8 bytes, so this text has the key's 32
    // characters but 33 bytes.
    EXPECT_FALSE (mcp::keysMatchConstantTime (juce::String::fromUTF8 ("\xc3\xa9") + key.substring (1), key));

    // The set drops duplicates, so a size of 100 means no two tokens were alike.
    std::set<juce::String> tokens;
    for (int i = 0; i < 100; ++i)
    {
        const auto token = makeRandomToken();
        EXPECT_EQ (token.length(), 32);
        EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));
        tokens.insert (token);
    }
    EXPECT_EQ (tokens.size(), 100u);
}

TEST (McpRpc, PortsAndTheSetupCommand)
{
    // A stored port outside 1024 to 65535 falls back to 47110 instead of moving to the nearest
    // limit. Leading digits are enough: "5000x" reads as 5000.
    const std::pair<const char*, int> stored[] = {{"", 47110},      {"80", 47110},   {"1024", 1024}, {"65535", 65535},
                                                  {"65536", 47110}, {"5000x", 5000}, {"abc", 47110}, {"-3000", 47110}};
    for (const auto& [text, port] : stored)
        EXPECT_EQ (mcp::readStoredPort (text), port) << text;
    // Clamping differs from reading a stored port: 80 becomes 1024 here but 47110 above.
    EXPECT_EQ (mcp::clampPort (80), 1024);
    EXPECT_EQ (mcp::clampPort (70000), 65535);
    EXPECT_EQ (
        mcp::makeClientSetupCommand (47110, "abc"),
        "claude mcp add --transport http varn http://127.0.0.1:47110/mcp --header \"Authorization: Bearer abc\"");
}

TEST (McpRpc, OnlyWebAddressesAndHostsOpen)
{
    // Text without a scheme passes if it looks like a host: "localhost" does, while "words", with
    // no dot, does not. A colon may introduce a port, so "localhost:3000" passes and
    // "example.com:abc" fails.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/x?y=1", true},
        {"HTTP://example.com", true},
        {"example.com", true},
        {"www.example.com:8080/page", true},
        {"localhost:3000", true},
        {"localhost", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"tundrel://start", false},
        {"data:text/html,x", false},
        {"hello world", false},
        {"words", false},
        {"example.com:abc", false},
        {"https://", false},
        {".example.com", false},
        {"exa mple.com", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ (mcp::isOpenableAddress (text), ok) << text;
}
