/*
 * Reads the port from its stored text and builds the client's setup command. A stored port out of
 * range becomes the default, while clampPort moves to the nearer end: 80 gives 47110 from
 * readStoredPort and 1024 from clampPort.
 */
#include "mcp/mcp-settings.h"

namespace mcp
{
int leadingInteger (const juce::String& text)
{
    const auto t = text.trimStart();
    const bool negative = t.startsWithChar ('-');
    const auto digits = t.substring (negative ? 1 : 0).initialSectionContainingOnly ("0123456789");
    if (digits.isEmpty())
        return 0;
    // Ten digits or more become 1000000000, which fits an int with either sign.
    const auto value = digits.length() > 9 ? (juce::int64)1000000000 : digits.getLargeIntValue();
    return (int)(negative ? -value : value);
}

int readStoredPort (const juce::String& stored)
{
    const int port = leadingInteger (stored);
    return port < 1024 || port > 65535 ? defaultPort : port;
}

int clampPort (int port)
{
    return juce::jlimit (1024, 65535, port);
}

juce::String makeClientSetupCommand (int port, const juce::String& key)
{
    return "claude mcp add --transport http varn http://127.0.0.1:" + juce::String (port) + "/mcp --header \"" +
           "Authorization: Bearer " + key + "\"";
}
} // namespace mcp
