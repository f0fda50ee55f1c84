/*
 * Builds the JSON Schema objects that describe tool arguments, checks a call's arguments against
 * such a schema, and decides whether a text can be opened as a page address. argumentProblem looks
 * for the required names first, then hands each declared property that was sent to
 * propertyProblem, and returns the first problem as a sentence for the caller. The checks read
 * back the same keywords that the make functions write, so the two sides must change together.
 * isOpenableAddress works on its text alone and uses no schema.
 */
#include "mcp/mcp-tool-schemas.h"

#include "mcp/mcp-json-rpc.h"
#include "platform/untrusted-input.h"

#include <cmath>
#include <optional>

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
        // getDynamicObject gives the object that schema itself refers to, so the property is set
        // in place.
        schema.getDynamicObject()->setProperty ("enum", list);
    }
    return schema;
}

juce::var makeIntegerSchema (const juce::String& description, int minValue, int maxValue)
{
    auto schema = makePropertySchema ("integer", description);
    schema.getDynamicObject()->setProperty ("minimum", minValue);
    // INT_MAX means no upper limit. The keyword is then left out, and propertyProblem words its
    // message as "or more" instead of naming a range.
    if (maxValue != INT_MAX)
        schema.getDynamicObject()->setProperty ("maximum", maxValue);
    return schema;
}

juce::var makeIntegerArraySchema (const juce::String& description)
{
    auto schema = makePropertySchema ("array", description);
    // propertyProblem looks at the single elements only when it finds this item type.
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
    // Without required names the keyword is absent, and argumentProblem then finds no array and
    // skips that check.
    if (!required.isEmpty())
    {
        juce::Array<juce::var> list;
        for (const auto& name : required)
            list.add (name);
        schema.getDynamicObject()->setProperty ("required", list);
    }
    return schema;
}

namespace
{
juce::String shown (const juce::var& value)
{
    // The cut at 80 characters keeps a long value from a client from filling the error message.
    return juce::JSON::toString (value, true).substring (0, 80);
}

std::optional<int> wholeNumber (const juce::var& value)
{
    // A double counts as whole when truncation leaves it unchanged: 3.0 passes, 3.5 does not, and
    // neither does NaN, which is unequal to itself. The int range is left to intWithin.
    if (value.isDouble() && std::trunc ((double)value) != (double)value)
        return std::nullopt;
    return intWithin (value);
}

// Returns empty text when the value fits. The schema's type picks the branch, and a type without a
// branch reports no problem.
juce::String propertyProblem (const juce::String& name, const juce::var& schema, const juce::var& value)
{
    const auto type = schema["type"].toString();
    const auto quoted = "\"" + name + "\"";
    if (type == "integer")
    {
        const auto n = wholeNumber (value);
        if (!n)
            return quoted + " must be a whole number, not " + shown (value) + ".";
        const bool hasMin = schema.hasProperty ("minimum"), hasMax = schema.hasProperty ("maximum");
        // A bound that the schema lacks becomes the end of the int range, so the comparison below
        // cannot fail on that side.
        const int low = hasMin ? (int)schema["minimum"] : INT_MIN, high = hasMax ? (int)schema["maximum"] : INT_MAX;
        // For a property "n" with a minimum of 1 and no maximum, 0 gives: "n" must be 1 or more,
        // not 0. With a maximum of 5 the middle reads "must be from 1 to 5".
        if (*n < low || *n > high)
            return quoted +
                   (hasMax ? " must be from " + juce::String (low) + " to " + juce::String (high)
                           : " must be " + juce::String (low) + " or more") +
                   ", not " + juce::String (*n) + ".";
        return {};
    }
    if (type == "boolean")
        return value.isBool() ? juce::String() : quoted + " must be true or false, not " + shown (value) + ".";
    if (type == "string")
    {
        if (!value.isString())
            return quoted + " must be a text, not " + shown (value) + ".";
        // A null pointer here means that the schema has no list of allowed texts, so any text
        // passes.
        if (const auto* allowed = schema["enum"].getArray(); allowed != nullptr && !allowed->contains (value))
        {
            juce::StringArray names;
            for (const auto& v : *allowed)
                names.add (v.toString());
            return quoted + " must be one of " + names.joinIntoString (", ") + "; not " + shown (value) + ".";
        }
        return {};
    }
    if (type == "array")
    {
        const auto* items = value.getArray();
        const bool ofIntegers = schema["items"]["type"].toString() == "integer";
        if (items == nullptr)
            return quoted + " must be a list, not " + shown (value) + ".";
        // One bad element fails the whole list, and the message shows that element; an empty list
        // passes.
        if (ofIntegers)
            for (const auto& item : *items)
                if (!wholeNumber (item))
                    return quoted + " must be a list of whole numbers; " + shown (item) + " is none.";
        return {};
    }
    return {};
}
} // namespace

juce::String argumentProblem (const juce::var& schema, const juce::var& arguments)
{
    // No arguments at all are an empty object, as a call without "arguments" is.
    const juce::DynamicObject::Ptr none (new juce::DynamicObject());
    // none owns the empty object until the function returns, so the raw pointer stays valid.
    // Required names are still looked up in it and reported as missing.
    const auto* object = arguments.isVoid() ? none.get() : arguments.getDynamicObject();
    if (object == nullptr)
        return "The arguments must be a JSON object.";
    if (const auto* required = schema["required"].getArray())
        for (const auto& name : *required)
            if (!object->hasProperty (name.toString()))
                return "Missing the argument \"" + name.toString() + "\".";
    // Walks the declared properties, not the sent ones: an optional argument left out is skipped,
    // and one that the schema does not name is not looked at.
    if (auto* properties = schema["properties"].getDynamicObject())
        for (const auto& property : properties->getProperties())
            if (object->hasProperty (property.name))
                if (auto problem =
                        propertyProblem (property.name.toString(), property.value, object->getProperty (property.name));
                    problem.isNotEmpty())
                    return problem;
    return {};
}

bool isOpenableAddress (const juce::String& text)
{
    // These characters are refused anywhere in the text, before the two forms of address are told
    // apart.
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
        // This also turns away schemes written without slashes: "mailto:x" has the host "mailto"
        // and the port text "x", which is not made of digits.
        const auto portText = hostPort.fromFirstOccurrenceOf (":", false, false);
        if (portText.isEmpty() || !portText.containsOnly ("0123456789"))
            return false;
    }
    if (host.isEmpty() || !host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        return false;
    if (host.startsWithChar ('.') || host.startsWithChar ('-') || host.contains (".."))
        return false;
    // A single word such as "clips" has no dot and is refused; localhost is the one host accepted
    // without a dot.
    return host.containsChar ('.') || host.equalsIgnoreCase ("localhost");
}
} // namespace mcp
