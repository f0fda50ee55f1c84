// Addresses a page hands over (downloads, takes): read by curl's parser and checked
// against the page's origin.
#include "fuzz-support.h"

#include "page/page-message.h"
#include "platform/curl-fetch.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    const auto address = platform::parseAddress (text);
    juce::ignoreUnused (address);
    for (const auto* origin : {"https://example.com", "tundrel://home", "http://127.0.0.1:8080"})
        page::isFetchAllowedFrom (text, origin);
    return 0;
}
