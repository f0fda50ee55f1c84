/*
 * Builds the JSON-RPC envelopes and answers one parsed message. dispatchJsonRpc reads the method,
 * id and params, stops early when there is no id, and otherwise wraps the outcome in a result or
 * an error that carries the caller's id. It reaches the tools through the two callbacks in
 * RpcContext and copes with either being unset.
 */
#include "mcp/mcp-json-rpc.h"

namespace mcp
{
namespace
{
// The first entry is the fallback, so the order matters: a client asking for "2024-11-05" gets it
// back, and one asking for an unlisted version gets "2025-06-18".
const char* const supportedVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// Gives void both for a missing member and for a value that is not an object, so absent params can
// be read without a check.
juce::var member (const juce::var& object, const char* name)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty (name);
    return {};
}

// Tells a member that is absent from one that is present but null, which member() cannot.
bool hasMember (const juce::var& object, const char* name)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (name);
}

juce::var initializeResult (const juce::var& params, const RpcContext& context)
{
    const auto asked = member (params, "protocolVersion").toString();
    juce::String chosen = supportedVersions[0];
    for (const char* version : supportedVersions)
        if (asked == version)
            chosen = version;

    return makeJsonObject ({
        {"protocolVersion", chosen},
        {"capabilities", makeJsonObject ({{"tools", makeJsonObject ({{"listChanged", false}})}})},
        {"serverInfo", makeJsonObject ({{"name", "varn"}, {"title", context.title}, {"version", context.version}})},
        {"instructions", "Controls the Tundrel app on this computer: the clip list, playback, the shown areas, "
                         "and the browser. Call get_state first to see what is open."},
    });
}
} // namespace

juce::var makeJsonObject (std::initializer_list<std::pair<juce::String, juce::var>> members)
{
    auto object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    // The var takes shared ownership of the new object, which is deleted with its last reference.
    return juce::var (object);
}

juce::var makeRpcResult (const juce::var& id, const juce::var& result)
{
    return makeJsonObject ({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

juce::var makeRpcError (const juce::var& id, int code, const juce::String& message)
{
    return makeJsonObject (
        {{"jsonrpc", "2.0"}, {"id", id}, {"error", makeJsonObject ({{"code", code}, {"message", message}})}});
}

juce::var makeToolResult (const juce::String& text, bool isError)
{
    juce::Array<juce::var> content;
    content.add (makeJsonObject ({{"type", "text"}, {"text", text}}));
    return makeJsonObject ({{"content", content}, {"isError", isError}});
}

juce::var makeNotJsonRpcError()
{
    // A void id is written as null, as JSON-RPC asks when the id could not be read; -32700 is its
    // parse error code.
    return makeRpcError (juce::var(), -32700, "Not JSON-RPC.");
}

juce::var dispatchJsonRpc (const juce::var& message, bool& isNotification, const RpcContext& context)
{
    const auto method = member (message, "method").toString();
    const auto id = member (message, "id");
    const auto params = member (message, "params");

    // The member's presence decides, not its value: a message with "id": null is still answered.
    isNotification = !hasMember (message, "id");
    if (isNotification)
        return {};

    if (method == "initialize")
        return makeRpcResult (id, initializeResult (params, context));
    if (method == "ping")
        return makeRpcResult (id, makeJsonObject ({}));
    if (method == "tools/list")
    {
        const auto tools = context.listTools ? context.listTools() : juce::Array<juce::var>();
        return makeRpcResult (id, makeJsonObject ({{"tools", tools}}));
    }
    if (method == "tools/call")
    {
        const auto name = member (params, "name").toString();
        auto arguments = member (params, "arguments");
        // A tool called without arguments gets an empty object instead of void; a value the client
        // did send is passed on unchanged.
        if (!hasMember (params, "arguments"))
            arguments = makeJsonObject ({});
        // A tool failure is a normal result with isError set, not an RPC error.
        if (!context.callTool)
            return makeRpcResult (id, makeToolResult ("No tool named " + name + ".", true));
        return makeRpcResult (id, context.callTool (name, arguments));
    }
    // -32601 is JSON-RPC's code for an unknown method.
    return makeRpcError (id, -32601, "No method " + method + ".");
}

juce::String toJsonLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}
} // namespace mcp
