#pragma once

#include <juce_core/juce_core.h>

// Which page addresses are the program's own and which may be opened again at
// the next start.

// The root address of the program's built-in pages, ending in "/".
juce::String getBackendResourceRoot();
bool isInternalPageUrl (const juce::String& address);

// A web address that is neither the program's own page nor a sign-in page.
bool isRestorablePageUrl (const juce::String& address);

// Stores "url" in the session when the address is restorable.
void saveLastPageUrl (const juce::String& address);

// The status sentence for a page that did not load ("Could not load example.com. ..."); empty
// for a load the program or the user stopped, which is no failure to report.
juce::String pageLoadFailureSentence (const juce::String& address, const juce::String& engineError);
// A page load the page host's network guard refused (a page sent the browser to this computer
// or a private network): said, never retried.
bool isRefusedPageLoad (const juce::String& engineError);
