/*
 * Turns a device's channel names into a list of selectable runs and finds the run that fits the
 * active channels, all from the arguments alone. buildChannelChoices walks the names two at a time
 * and labels each pair through pairChannelName, which relies on splitTrailingNumber to see that
 * two names count upwards. findChannelChoice goes the other way, from the active bits to a list
 * index, through hasChannelRun. The remaining helpers compare type names and judge from endpoint
 * and maker names whether a driver's hardware is there.
 */
#include "audio/device-type-names.h"

bool DeviceTypeNames::isAsio (const juce::String& typeName)
{
    return typeName == asio;
}
bool DeviceTypeNames::isExclusive (const juce::String& typeName)
{
    return typeName == exclusiveAudio;
}

TrailingNumber splitTrailingNumber (const juce::String& name)
{
    const auto trimmed = name.trim();
    auto digitsStart = trimmed.length();
    while (digitsStart > 0 && juce::CharacterFunctions::isDigit (trimmed[digitsStart - 1]))
        --digitsStart;

    const auto hasDigits = digitsStart < trimmed.length();
    // A number counts only after a space, hyphen or underscore with something before it: "Out3"
    // and a bare "3" both come back whole with -1.
    if (hasDigits && digitsStart > 0)
    {
        const auto separator = trimmed[digitsStart - 1];
        if (separator == ' ' || separator == '-' || separator == '_')
            return {trimmed.substring (0, digitsStart - 1).trim(), trimmed.substring (digitsStart).getIntValue()};
    }
    return {trimmed, -1};
}

juce::String pairChannelName (const juce::String& a, const juce::String& b)
{
    const auto first = splitTrailingNumber (a), second = splitTrailingNumber (b);
    // The check for >= 0 matters because -1 marks "no number": without it "Out" and "Out 0" would
    // pass as consecutive (-1, 0) and join as "Out -1-0".
    if (first.base.equalsIgnoreCase (second.base) && first.number >= 0 && second.number == first.number + 1)
        return first.base + " " + juce::String (first.number) + "-" + juce::String (second.number);
    return a.trim() + " + " + b.trim();
}

juce::String stripParenthesised (const juce::String& name)
{
    // A name that begins with " (" has its match at 0 and is kept whole, so the result does not
    // become empty.
    const auto at = name.lastIndexOf (" (");
    if (at <= 0)
        return name.trim();
    return name.substring (0, at).trim();
}

juce::String firstWordKey (const juce::String& name)
{
    const auto word = name.trim().upToFirstOccurrenceOf (" ", false, false);
    juce::String key;
    for (auto c : word)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            key += juce::String::charToString (c);
    return key;
}

bool asioDriverIsPresent (const juce::String& driverName, const juce::StringArray& endpointNames,
                          const juce::StringArray& manufacturers)
{
    if (driverName.isNotEmpty())
        for (auto& endpoint : endpointNames)
            if (endpoint.containsIgnoreCase (driverName))
                return true;

    // Falls back to comparing first words with the makers. A key under three characters counts as
    // no match, so such a driver is found only through an endpoint name.
    const auto key = firstWordKey (driverName);
    if (key.length() < 3)
        return false;
    for (auto& maker : manufacturers)
        if (firstWordKey (maker).equalsIgnoreCase (key))
            return true;
    return false;
}

bool hasChannelRun (const juce::BigInteger& bits, int start, int count)
{
    // The total has to match too: with bits 0, 1 and 2 set, the run 0 to 1 fails because 3 is not
    // 2.
    if (bits.countNumberOfSetBits() != count)
        return false;
    for (int i = start; i < start + count; ++i)
        if (!bits[i])
            return false;
    return true;
}

void buildChannelChoices (const juce::String& deviceName, std::vector<ChannelChoice>& list,
                          const juce::StringArray& channelNames, const juce::String& prefix)
{
    for (int c = 0; c < channelNames.size();)
    {
        ChannelChoice choice;
        choice.start = c;
        const auto pair = c + 1 < channelNames.size();
        choice.count = pair ? 2 : 1;
        choice.name = pair ? pairChannelName (channelNames[c], channelNames[c + 1]) : channelNames[c].trim();
        // Two blank names would otherwise be labelled " + "; cleared here, they get the numbered
        // fallback, where c = 2 and the prefix "Out" give "Out 3-4".
        if (channelNames[c].trim().isEmpty() && (!pair || channelNames[c + 1].trim().isEmpty()))
            choice.name = {};
        if (choice.name.trim().isEmpty() || choice.name.trim() == "+")
            choice.name = prefix + " " + juce::String (c + 1) + (pair ? "-" + juce::String (c + 2) : juce::String());
        choice.name = choice.name.trim();
        if (choice.name.isNotEmpty() && deviceName.isNotEmpty() && !choice.name.containsIgnoreCase (deviceName))
            choice.name << " (" << deviceName << ")";
        list.push_back (choice);
        c += choice.count;
    }
}

int findChannelChoice (const std::vector<ChannelChoice>& choices, bool deviceOpen, const juce::BigInteger& active)
{
    if (choices.empty())
        return -1;
    if (!deviceOpen)
        return 0;
    // Entries that switch driver have no channels to compare. The count check is needed because
    // hasChannelRun is true for a run of 0 when no bit is set.
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].driver.isEmpty() && choices[i].count > 0 &&
            hasChannelRun (active, choices[i].start, choices[i].count))
            return (int)i;
    return 0;
}
