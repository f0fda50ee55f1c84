// Addresses a page hands over (downloads, takes): read by curl's parser and checked for a page
// from elsewhere and a local one.
#include "fuzz-support.h"

#include "page/page-message.h"
#include "platform/curl-fetch.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    const auto address = platform::parseAddress (text);
    juce::ignoreUnused (address);
    for (const bool local : {false, true})
        page::isFetchAllowedFrom (text, local);
    return 0;
}
