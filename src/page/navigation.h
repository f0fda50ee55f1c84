#pragma once

#include "page/page-address.h"

#include <juce_core/juce_core.h>

namespace page
{
// The site the browser opens when no start page is chosen, and the name the
// status line gives it.
extern const char* const defaultStartSite;
extern const char* const defaultStartSiteName;
// Typed text that is not an address becomes a search here, as its "q" parameter.
extern const char* const webSearchAddress;
// Our own scheme, under which the built-in pages are served.
extern const char* const ownPageScheme;

// What the address field's text opens: kept when it holds "://" or starts
// "about:", "https://" put before a bare host name, otherwise a web search.
juce::String addressToUrl (const juce::String& typed);

// The page view opens http, https and our own scheme only.
bool isAllowedPageAddress (const juce::String& url);

// The address the page view is sent to for a wanted one: "about:" pages become
// the built-in page; an address of any other refused scheme gives empty text.
juce::String navigationTarget (const juce::String& url);

// The "startPage" setting when it is an http or https address, else the default site.
juce::String startPageUrl (const juce::String& startPageSetting);

// The address field's text as a page address; empty for no text or an internal page.
juce::String currentPageUrl (const juce::String& fieldText);

// The lower-case host of an http or https page address, the key of its
// per-site settings; empty for internal and other pages.
juce::String siteHost (const juce::String& address);

// Home navigates unless a page already shows the start page in the field.
bool homeNavigates (bool startScreenShowing, const juce::String& fieldText, const juce::String& startUrl);

// The script behind find on the page; its result is true when a match was selected.
juce::String findOnPageScript (const juce::String& text, bool backwards);
bool findScriptFound (bool ok, const juce::String& resultJson);
juce::String clearSelectionScript();

// Keeps the address field in step with the page. The address comes from the
// page engine's own current address, never from what a page script claims.
class AddressFollow
{
public:
    enum class Action
    {
        none,            // leave the field as it is
        showDefaultSite, // an internal page and an empty field: go on to the default site
        showAddress      // put getLastPageAddress() into the field
    };

    // The engine reports its current address; about: and built-in pages are not kept.
    // Returns true when the address was kept.
    bool noteEngineAddress (const juce::String& url);
    const juce::String& getLastPageAddress() const noexcept { return lastPageAddress; }

    // What the field does now. What the user is typing is never overwritten.
    Action decide (const juce::String& fieldText, bool fieldHasFocus) const;

private:
    juce::String lastPageAddress;
};
} // namespace page
