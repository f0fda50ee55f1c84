/*
 * Turns the loosely typed arguments of a tool call into ints, flags, texts and rows. The readers
 * for single tools fetch a member through argumentOf, which supplies the default, and hand numbers
 * to intArgument or indexArgument. The first is lenient and gives 0 for a value of another kind,
 * while the second refuses it.
 */
#include "mcp/mcp-tool-arguments.h"

#include "platform/untrusted-input.h"

#include <cmath>
#include <set>

namespace mcp
{
juce::var argumentOf (const juce::var& arguments, const char* name, const juce::var& fallback)
{
    // Presence decides, not the value: a member sent as null comes back as null and does not
    // become the fallback.
    if (auto* object = arguments.getDynamicObject())
        if (object->hasProperty (name))
            return object->getProperty (name);
    return fallback;
}

std::optional<int> intArgument (const juce::var& value)
{
    if (value.isString())
        return leadingIntWithin (value.toString());
    if (value.isBool())
        return (bool)value ? 1 : 0;
    if (value.isInt() || value.isInt64() || value.isDouble())
        return intWithin (value);
    return 0;
}

std::optional<int> indexArgument (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return intWithin (value);
    if (value.isDouble())
    {
        const double number = value;
        // An infinity equals its own floor, so it needs the finite test. 2.0 passes as 2, and 2.5
        // is refused.
        if (!std::isfinite (number) || std::floor (number) != number)
            return std::nullopt;
        return intWithin (value);
    }
    if (value.isString())
    {
        const auto text = value.toString().trim();
        // Takes off one minus at most, so "-3" passes while "--3", "+3" and a lone "-" are
        // refused.
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        if (digits.isEmpty() || !digits.containsOnly ("0123456789"))
            return std::nullopt;
        return leadingIntWithin (text);
    }
    return std::nullopt;
}

bool boolArgument (const juce::var& value)
{
    if (!value.isString())
        return (bool)value;
    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes"))
        return true;
    // A leading number too large for an int is not 0.
    return leadingIntWithin (text).value_or (1) != 0;
}

int listLineCount (const juce::var& arguments)
{
    const auto limit = argumentOf (arguments, "limit", 200);
    // A limit sent as null reads as 0 and so gives 1, not the default 200.
    if (const auto n = intArgument (limit))
        return *n <= 0 ? 1 : juce::jmin (*n, 5000);
    // Past an int's range: the nearer end.
    const bool negative = limit.isString() ? limit.toString().trimStart().startsWithChar ('-') : (double)limit < 0.0;
    // The number 1e12 ends here as 5000, and -1e12 as 1.
    return negative ? 1 : 5000;
}

ClipPick readClipPick (const juce::var& arguments, int clipCount)
{
    const auto value = argumentOf (arguments, "index", -1);
    const auto index = indexArgument (value);
    if (index && *index >= 0 && *index < clipCount)
        return {*index, {}};
    const auto shown = index              ? juce::String (*index)
                       : value.isString() ? value.toString()
                                          : juce::JSON::toString (value, true);
    return {-1, "No clip " + shown + ". There are " + juce::String (clipCount) + "."};
}

std::vector<int> readExportRows (const juce::var& arguments, int clipCount)
{
    std::vector<int> rows;
    // With five clips, the indexes 2, 0, 2, 9 give the rows 2 and 0: the second insert of 2
    // reports it as seen, and 9 is out of range.
    std::set<int> seen;
    // The pointer outlives the temporary var, because copies of a juce::var share one counted
    // array and arguments still holds it.
    if (const auto* array = argumentOf (arguments, "indexes", {}).getArray())
        for (const auto& element : *array)
            if (const auto index = indexArgument (element))
                if (*index >= 0 && *index < clipCount && seen.insert (*index).second)
                    rows.push_back (*index);
    return rows;
}

ModeChoice readModeChoice (const juce::var& arguments)
{
    return {argumentOf (arguments, "mode", juce::String()).toString(),
            boolArgument (argumentOf (arguments, "on", true))};
}

juce::String readPageAddress (const juce::var& arguments)
{
    return argumentOf (arguments, "url", juce::String()).toString().trim();
}
} // namespace mcp
