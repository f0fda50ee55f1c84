// Requests to the AI control endpoint as a client sends them: the bytes arrive in
// pieces whose sizes the first byte picks; the head is checked, and a complete body
// is parsed and dispatched as the server does (tools answer at once).
#include "fuzz-support.h"

#include "mcp/mcp-http-request.h"
#include "mcp/mcp-json-rpc.h"
#include "platform/untrusted-input.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    mcp::RequestReader reader;
    bool checked = false;
    for (size_t at = 0; at < size; at += piece)
    {
        if (reader.append (data + at, std::min (piece, size - at)) == mcp::RequestReader::State::headTooLarge)
            return 0;
        if (reader.isHeadReady() && !checked)
        {
            checked = true;
            const auto& request = reader.getRequest();
            if (mcp::checkHead (request, "0123456789abcdef0123456789abcdef", 47110) || mcp::checkBodyLength (request))
                return 0;
        }
    }
    if (!reader.isHeadReady())
        return 0;
    // The fuzzer does not send the key, so the body is read as if the head had passed.
    const auto message = parseUntrustedJson (reader.getBody());
    if (!message.isObject())
        return 0;

    mcp::RpcContext context;
    context.title = "Tundrel";
    context.version = "v1.1.21";
    context.listTools = [] { return juce::Array<juce::var>(); };
    context.callTool = [] (const juce::String& name, const juce::var& arguments)
    { return mcp::makeToolResult (name + mcp::toJsonLine (arguments), false); };
    bool notification = false;
    const auto reply = mcp::dispatchJsonRpc (message, notification, context);
    mcp::toJsonLine (reply);
    mcp::formatHttpHead ({200, "OK", mcp::toJsonLine (reply), {}});
    return 0;
}
