// The device target keys, the bus racks with the per-clip arpeggios, and the arpeggio
// variations, as session.json holds them; the first byte picks one.
#include "fuzz-support.h"

#include "devices/arp-slots.h"
#include "devices/bus-racks.h"
#include "devices/tool-target.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto text = fuzz::text (data + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        const auto choice = parseToolTargetChoice (text);
        const auto restored = restoreToolTarget (text);
        if (choice.bus > 6 || restored.bus > 6 || restored.bus == 2)
            __builtin_trap();
        break;
    }
    case 1:
    {
        BusRacks racks;
        const auto read = [&] (const juce::String& key)
        { return key == "clipArps" || key.startsWith ("rack") || key.startsWith ("arp") ? text : juce::String(); };
        racks.load (read, BusRacks::readLegacyArp (read));
        racks.clipArpsText();
        break;
    }
    default:
    {
        const auto slots = parseArpSlots (text);
        if (slots.current < 0 || slots.current > 3)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
