/*
 * Sorts page addresses by plain text tests and words the status sentence for a failed load. Saving
 * the last page passes through the restorable test, which first rules out the program's own pages,
 * then other schemes, then addresses that look like a sign-in. The failure sentence stands apart
 * from these: it works from the engine's error text and takes just the host from the address.
 */
#include "page/page-address.h"

#include "app/settings-store.h"
#include "platform/page-host-protocol.h"

namespace
{
// Hosts of account providers' sign-in pages, matched anywhere in the host.
const char* const signInHostPrefixes[] = {"accounts.google.", "login.microsoftonline."};
} // namespace

juce::String getBackendResourceRoot()
{
    // The page host serves the built-in pages under this scheme of its own.
    return "tundrel://app/";
}

bool isInternalPageUrl (const juce::String& address)
{
    if (address.startsWith ("about:") || address.startsWith ("data:text/html"))
        return true;

    const auto root = getBackendResourceRoot();
    if (root.isEmpty())
        return false;
    return address.startsWith (root) || address.equalsIgnoreCase (root.dropLastCharacters (1));
}

bool isRestorablePageUrl (const juce::String& address)
{
    if (isInternalPageUrl (address))
        return false;
    if (!(address.startsWith ("http://") || address.startsWith ("https://")))
        return false;

    int hostStart = address.indexOf ("://") + 3;
    while (address[hostStart] == '/')
        ++hostStart;

    int hostEnd = hostStart;
    while (hostEnd < address.length() && address[hostEnd] != '/' && address[hostEnd] != ':')
        ++hostEnd;
    const auto host = address.substring (hostStart, hostEnd).toLowerCase();

    // The path after the host, without query and fragment.
    juce::String path;
    const int slash = address.indexOfChar (hostEnd, '/');
    if (slash >= 0)
    {
        path = address.substring (slash + 1);
        const int cut = path.indexOfAnyOf ("?#");
        if (cut >= 0)
            path = path.substring (0, cut);
        path = path.toLowerCase();
    }

    for (const auto* prefix : signInHostPrefixes)
        if (host.contains (prefix))
            return false;

    // The words match anywhere in the path, so an ordinary page at "/help/login-tips" is not
    // restored either.
    return !host.startsWith ("login.") && !path.contains ("oauth") && !path.contains ("signin") &&
           !path.contains ("login");
}

void saveLastPageUrl (const juce::String& address)
{
    if (!isRestorablePageUrl (address))
        return;

    sessionModify (
        [&address] (juce::DynamicObject& object)
        {
            object.setProperty ("url", address);
            return true;
        });
}

bool isRefusedPageLoad (const juce::String& engineError)
{
    return engineError == platform::pagehost::refusedAddressError;
}

juce::String pageLoadFailureSentence (const juce::String& address, const juce::String& engineError)
{
    auto host = address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    host = host.fromLastOccurrenceOf ("@", false, false);
    if (isRefusedPageLoad (engineError))
        return "Could not open " + (host.isEmpty() ? juce::String ("that address") : host) +
               " from a web page: it is on this computer or a private network. Type it in the address field to "
               "open it yourself.";
    // The refusal was tested first, on the unchanged text, so it gets its sentence whatever words
    // the error contains.
    const auto error = engineError.toLowerCase();
    if (error.contains ("cancel") || error.contains ("interrupted"))
        return {};
    if (host.isEmpty())
        host = "the page";
    return "Could not load " + host + ". Check the network connection, then press Refresh.";
}
