// Requests to the AI control endpoint as a client sends them: the bytes arrive in
// pieces whose sizes the first byte picks; the head is checked, and a complete body
// is parsed and dispatched as the server does, whatever the head's checks said. A tool
// call runs every tool's argument readers on its arguments, as the tools read them.
#include "fuzz-support.h"

#include "mcp/mcp-http-request.h"
#include "mcp/mcp-json-rpc.h"
#include "mcp/mcp-tool-arguments.h"
#include "mcp/mcp-tool-schemas.h"
#include "platform/untrusted-input.h"

#include <climits>

namespace
{
juce::var runToolReaders (const juce::String& name, const juce::var& arguments)
{
    juce::String text = name;
    // No clips, a few, and as many as an int counts, so that every index reaches its range check.
    for (const int clipCount : {0, 3, INT_MAX})
    {
        text << mcp::listLineCount (arguments);
        const auto pick = mcp::readClipPick (arguments, clipCount);
        text << pick.row << pick.failure;
        for (const int row : mcp::readExportRows (arguments, clipCount))
            text << row;
    }
    const auto [mode, on] = mcp::readModeChoice (arguments);
    text << mode << (on ? 1 : 0);
    const auto address = mcp::readPageAddress (arguments);
    text << address << (mcp::isOpenableAddress (address) ? 1 : 0);
    return mcp::makeToolResult (text, false);
}
} // namespace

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
            if (const auto reply = mcp::checkHead (request, "0123456789abcdef0123456789abcdef", 47110))
                mcp::formatHttpHead (*reply);
            if (const auto reply = mcp::checkBodyLength (request))
                mcp::formatHttpHead (*reply);
        }
    }
    if (!reader.isHeadReady())
        return 0;
    const auto message = parseUntrustedJson (reader.getBody());
    if (!message.isObject())
        return 0;

    mcp::RpcContext context;
    context.title = "Tundrel";
    context.version = "v1.1.21";
    context.listTools = [] { return juce::Array<juce::var>(); };
    context.callTool = runToolReaders;
    bool notification = false;
    const auto reply = mcp::dispatchJsonRpc (message, notification, context);
    mcp::formatHttpHead ({200, "OK", mcp::toJsonLine (reply), {}});
    return 0;
}
