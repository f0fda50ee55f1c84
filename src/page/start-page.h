#pragma once

#include "platform/page-host.h"

#include <optional>

namespace page
{
// The built-in dark page, one line of HTML (244 bytes).
const juce::String& startPageHtml();

// The resource for "/" and "/index.html" of our own scheme; nothing for any other path.
std::optional<platform::PageHost::Resource> servePageResource (const juce::String& path);

// servePageResource in the page host's form (404 for other paths).
platform::PageHost::Resource pageResourceOrNotFound (const juce::String& path);

// The address of our scheme's root, where the built-in page is shown.
juce::String backendResourceRoot();
} // namespace page
