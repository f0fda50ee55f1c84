// Stored XML (audio-device.xml, the clip columns' layout in session.json): the walk that bounds
// it, then JUCE's reader on what the walk lets through, and the attributes the readers ask for.
#include "fuzz-support.h"

#include "platform/untrusted-xml.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String why;
    if (const auto xml = parseUntrustedXml (fuzz::text (data, size), why))
    {
        xml->getStringAttribute ("audioOutputDeviceName");
        xml->getIntAttribute ("audioDeviceBufferSize");
        for (auto* child : xml->getChildIterator())
            child->getDoubleAttribute ("width");
        xml->toString();
    }
    return 0;
}
