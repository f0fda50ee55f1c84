// The keyboard synth's files: roll.json and patch files (.jxpatch / .json); the first byte picks one.
#include "fuzz-support.h"

#include "keys/patch-files.h"
#include "keys/roll-file.h"

// Reads the bytes after the first as a roll when the first byte is even and as a patch when it is
// odd, then traps if a value the reader returned lies outside its range.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto text = fuzz::text (data + 1, size - 1);
    if (data[0] % 2 == 0)
    {
        const auto contents = readRollFile (parseRollText (text));
        // A note must end by 4096: start 4095 with length 1 passes, with length 2 it traps.
        for (const auto& n : contents.notes)
            if (n.start < 0 || n.start > 4095 || n.length < 1 || n.start + n.length > 4096 || n.pitch < 0 ||
                n.pitch > 127)
                __builtin_trap();
    }
    else
    {
        juce::var patch;
        if (readPatchText (text, patch))
        {
            const auto sound = KeyboardSettings::fromVar (patch, KeyboardSettings());
            if (sound.model != 1 && sound.model != 2)
                __builtin_trap();
        }
    }
    return 0;
}
