// Links the Direct take mode may hand to the fetcher and the media-site setting.
#include "fuzz-support.h"

#include "fetch/link-classify.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    fetch::isFetchableLink (text);
    const auto sites = fetch::mediaSitesFromText (text);
    fetch::isFetchableLink ("https://www.youtube.com/watch?v=1", sites);
    juce::ignoreUnused (fetch::mediaSitesToText (sites));
    return 0;
}
