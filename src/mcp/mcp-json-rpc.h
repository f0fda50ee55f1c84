#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// The JSON-RPC side of AI control: the envelopes, the tool table entry and the
// answer to one message. Runs on the server thread; tools run where callTool puts them.
namespace mcp
{
// One tool as clients see it. run is called on the message thread with the arguments
// and an error flag (false on entry) that it sets when its text reports a failure.
struct Tool
{
    juce::String name, description;
    juce::var inputSchema;
    std::function<juce::String (const juce::var& arguments, bool& isError)> run;
};

juce::var makeJsonObject (std::initializer_list<std::pair<juce::String, juce::var>> members);
juce::var makeRpcResult (const juce::var& id, const juce::var& result);
juce::var makeRpcError (const juce::var& id, int code, const juce::String& message);
juce::var makeToolResult (const juce::String& text, bool isError);

// What a message needs of its server.
struct RpcContext
{
    juce::String title, version;
    // The tools' name, description and schema, in table order.
    std::function<juce::Array<juce::var>()> listTools;
    // The tool result object for a call.
    std::function<juce::var (const juce::String& name, const juce::var& arguments)> callTool;
};

// The reply to one parsed JSON object; void, with isNotification set, for a message
// without an "id" member (nothing is run for it).
juce::var dispatchJsonRpc (const juce::var& message, bool& isNotification, const RpcContext& context);

// The reply body of a message that is not a JSON object.
juce::var makeNotJsonRpcError();

// JUCE's single-line JSON text, as every reply is written.
juce::String toJsonLine (const juce::var& value);
} // namespace mcp
