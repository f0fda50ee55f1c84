// The framed stream from the page-host process, fed in pieces of varying size.
#include "fuzz-support.h"

#include "platform/page-host-protocol.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    platform::pagehost::FrameReader reader;
    size_t at = 0;
    size_t piece = 1;
    while (at < size)
    {
        const auto n = juce::jmin (piece, size - at);
        reader.append (data + at, n);
        at += n;
        piece = piece * 3 + 1;
        juce::var message;
        while (reader.next (message))
            juce::JSON::toString (message, true);
    }
    return 0;
}
