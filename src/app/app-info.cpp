/*
 * Gives the product's name and version text, and shows a dotted version by one rule when its major
 * number is above 0 and by another otherwise.
 */
#include "app/app-info.h"

juce::String getProductNameString()
{
    return "Tundrel";
}

juce::String getVersionString()
{
    return "1.1.21";
}

juce::String formatDisplayVersion (const juce::String& versionText)
{
    juce::StringArray parts;
    parts.addTokens (versionText, ".", {});

    // Missing parts count as 0, so "2.4" shows as "v2.4.0".
    auto partAt = [&parts] (int index) { return index < parts.size() ? parts[index].getIntValue() : 0; };

    if (!parts.isEmpty() && parts[0].getIntValue() > 0)
        return "v" + juce::String (partAt (0)) + "." + juce::String (partAt (1)) + "." + juce::String (partAt (2));

    // Pre-release builds: "v0." and the last non-empty part as a build number.
    int build = 0;
    // "0.0.37" gives build 37, shown as "v0.037".
    for (int i = parts.size(); --i >= 0;)
    {
        if (parts[i].isNotEmpty())
        {
            build = juce::jmax (0, parts[i].getIntValue());
            break;
        }
    }
    return "v0." + juce::String (build).paddedLeft ('0', 3);
}

juce::String getDisplayVersion()
{
    return formatDisplayVersion (getVersionString());
}
