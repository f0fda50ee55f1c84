/*
 * Works out where addresses lead: typed text becomes an address or a web search, only permitted
 * schemes reach the page view, and the field's text yields the page's address and host. It also
 * writes the find scripts and reads their result. AddressFollow keeps the last address the engine
 * reported, which decide compares with the field; the other functions here hold no state.
 */
#include "page/navigation.h"

#include "app/folders.h"
#include "platform/untrusted-input.h"

namespace page
{
const char* const defaultStartSite = "https://freesound.org/";
const char* const defaultStartSiteName = "Freesound";
const char* const webSearchAddress = "https://www.google.com/search";
const char* const ownPageScheme = "tundrel";

namespace
{
juce::String schemeOf (const juce::String& url)
{
    if (!url.containsChar (':'))
        return {};
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false);
    for (auto c : scheme)
        if (!(juce::CharacterFunctions::isLetterOrDigit (c) || c == '+' || c == '-' || c == '.'))
            return {};
    return scheme.toLowerCase();
}

bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}
} // namespace

juce::String addressToUrl (const juce::String& typed)
{
    const auto text = typed.trim();
    // Any scheme passes through unchanged here; refusing one is left to navigationTarget.
    if (text.isEmpty() || text.contains ("://") || text.startsWithIgnoreCase ("about:"))
        return text;
    if (!text.containsAnyOf (" \t") && (text.containsChar ('.') || text.startsWithIgnoreCase ("localhost")))
        return "https://" + text;
    // Escaped as a parameter, so an "&" in the text becomes "%26" and does not end the "q" value.
    return juce::String (webSearchAddress) + "?q=" + juce::URL::addEscapeChars (text, true);
}

bool isAllowedPageAddress (const juce::String& url)
{
    const auto scheme = schemeOf (url.trim());
    return scheme == "http" || scheme == "https" || scheme == ownPageScheme;
}

juce::String navigationTarget (const juce::String& url)
{
    const auto address = url.trim();
    // Tested before the allowed schemes, which do not include "about" and would turn it into empty
    // text.
    if (address.startsWithIgnoreCase ("about:"))
        return getBackendResourceRoot();
    return isAllowedPageAddress (address) ? address : juce::String();
}

juce::String startPageUrl (const juce::String& startPageSetting)
{
    const auto chosen = startPageSetting.trim();
    return isWebAddress (chosen) ? chosen : juce::String (defaultStartSite);
}

juce::String currentPageUrl (const juce::String& fieldText)
{
    const auto text = fieldText.trim();
    if (text.isEmpty() || isInternalPageUrl (text))
        return {};
    return addressToUrl (text);
}

juce::String siteHost (const juce::String& address)
{
    const auto url = currentPageUrl (address);
    if (!isWebAddress (url))
        return {};
    int start = url.indexOf ("://") + 3;
    while (url[start] == '/')
        ++start;
    int end = start;
    while (end < url.length() && url[end] != '/' && url[end] != ':')
        ++end;
    return url.substring (start, end).toLowerCase();
}

bool homeNavigates (bool startScreenShowing, const juce::String& fieldText, const juce::String& startUrl)
{
    return startScreenShowing || fieldText.trim() != startUrl;
}

juce::String findOnPageScript (const juce::String& text, bool backwards)
{
    // JSON quoting keeps quotes and backslashes in the text inside the script's string. The flags
    // after it mean: ignore case, direction, and wrap around at the end of the page.
    return "(function(){try{return !!window.find(" + juce::JSON::toString (juce::var (text)) + ",false," +
           (backwards ? "true" : "false") + ",true,false,false,false);}catch(e){return false;}})()";
}

bool findScriptFound (bool ok, const juce::String& resultJson)
{
    if (!ok)
        return false;
    const auto result = parseUntrustedJsonValue (resultJson.trim());
    // Both a JSON true and the string "true" count as a match; a number such as 1 does not.
    if (result.isBool())
        return (bool)result;
    return result.isString() && result.toString() == "true";
}

juce::String clearSelectionScript()
{
    return "try{var s=window.getSelection();if(s)s.removeAllRanges();}catch(e){}";
}

bool AddressFollow::noteEngineAddress (const juce::String& url)
{
    const auto address = url.trim();
    // A refused address leaves the last kept one in place.
    if (address.isEmpty() || address.startsWithIgnoreCase ("about:") ||
        address.startsWithIgnoreCase (getBackendResourceRoot()))
        return false;
    lastPageAddress = address;
    return true;
}

AddressFollow::Action AddressFollow::decide (const juce::String& fieldText, bool fieldHasFocus) const
{
    const auto last = lastPageAddress.trim();
    if (last.isEmpty() || fieldHasFocus)
        return Action::none;
    // Text already in the field is left alone while an internal page shows; only an empty field
    // leads on to the default site.
    if (isInternalPageUrl (last))
        return fieldText.trim().isEmpty() ? Action::showDefaultSite : Action::none;
    // The field is compared untrimmed, so even a stray space in front of the same address brings
    // showAddress.
    return fieldText != last ? Action::showAddress : Action::none;
}
} // namespace page
