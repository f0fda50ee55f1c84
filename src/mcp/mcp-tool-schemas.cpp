#include "mcp/mcp-tool-schemas.h"

#include "mcp/mcp-json-rpc.h"

namespace mcp
{
juce::var makePropertySchema (const juce::String& type, const juce::String& description,
                              const juce::StringArray& allowed)
{
    auto schema = makeJsonObject ({{"type", type}, {"description", description}});
    if (!allowed.isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& text : allowed)
            list.add (text);
        schema.getDynamicObject()->setProperty ("enum", list);
    }
    return schema;
}

juce::var makeIntegerArraySchema (const juce::String& description)
{
    auto schema = makePropertySchema ("array", description);
    schema.getDynamicObject()->setProperty ("items", makeJsonObject ({{"type", "integer"}}));
    return schema;
}

juce::var makeObjectSchema (const std::vector<std::pair<juce::String, juce::var>>& properties,
                            const juce::StringArray& required)
{
    auto props = makeJsonObject ({});
    for (const auto& [name, schema] : properties)
        props.getDynamicObject()->setProperty (name, schema);
    auto schema = makeJsonObject ({{"type", "object"}, {"properties", props}});
    if (!required.isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& name : required)
            list.add (name);
        schema.getDynamicObject()->setProperty ("required", list);
    }
    return schema;
}

bool isOpenableAddress (const juce::String& text)
{
    if (text.isEmpty() || text.containsAnyOf (" \t\r\n\"<>\\^`{|}") || text.length() > 4096)
        return false;

    const int schemeEnd = text.indexOf ("://");
    if (schemeEnd >= 0)
    {
        const auto scheme = text.substring (0, schemeEnd).toLowerCase();
        return (scheme == "http" || scheme == "https") && text.length() > schemeEnd + 3;
    }

    // A bare host, with an optional port and path: "example.com", "localhost:8080/x".
    const auto hostPort = text.upToFirstOccurrenceOf ("/", false, false)
                              .upToFirstOccurrenceOf ("?", false, false)
                              .upToFirstOccurrenceOf ("#", false, false);
    const auto host = hostPort.upToFirstOccurrenceOf (":", false, false);
    if (hostPort.containsChar (':'))
    {
        const auto portText = hostPort.fromFirstOccurrenceOf (":", false, false);
        if (portText.isEmpty() || !portText.containsOnly ("0123456789"))
            return false;
    }
    if (host.isEmpty() || !host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        return false;
    if (host.startsWithChar ('.') || host.startsWithChar ('-') || host.contains (".."))
        return false;
    return host.containsChar ('.') || host.equalsIgnoreCase ("localhost");
}
} // namespace mcp
