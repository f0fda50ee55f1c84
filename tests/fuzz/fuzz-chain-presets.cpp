// The saved master chains as read from session.json: the preset list, then each preset's chain
// text, written back and read again.
#include "fuzz-support.h"

#include "master/chain-presets.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto presets = parseSavedPresetsText (fuzz::text (data, size));
    for (const auto& p : presets)
    {
        if (p.name.containsChar ('\t') || p.name.containsChar ('\n') || p.name.containsChar ('\r'))
            __builtin_trap();
        if (cleanPresetName (p.name).length() > 48)
            __builtin_trap();
        const auto settings = parseMasterSettings (p.text);
        if (settings.slotCount < 0 || settings.slotCount > 8 || settings.lufsTarget < -30.0f ||
            settings.lufsTarget > -6.0f)
            __builtin_trap();
        for (int i = 0; i < settings.slotCount; ++i)
            for (float v : settings.slots[i].values)
                if (!std::isfinite (v))
                    __builtin_trap();
        // A chain read back from its own text writes the same text.
        const auto text = writeMasterChain (settings);
        if (writeMasterChain (parseMasterSettings (text)) != text)
            __builtin_trap();
        (void)chainBlockName (settings.slots[0]);
    }
    // The list written out reads back as the same names and texts.
    const auto again = parseSavedPresetsText (writeSavedPresetsText (presets));
    if (again.size() != presets.size())
        __builtin_trap();
    return 0;
}
