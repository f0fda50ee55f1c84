// Synth patches: "Mega" and "101" JSON, and TFI files; the first byte picks one.
#include "fuzz-support.h"

#include "platform/untrusted-input.h"
#include "synths/mega-settings.h"
#include "synths/sh101-settings.h"

// Hands the bytes after the first to one of three patch readers, picked by the first byte modulo
// 3. No result is checked, so a run fails only on a crash or a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 3)
    {
    case 0:
        Mega::Settings::fromVar (parseUntrustedJson (fuzz::text (data + 1, size - 1)), Mega::Settings());
        break;
    case 1:
        Sh101::Settings::fromVar (parseUntrustedJson (fuzz::text (data + 1, size - 1)), Sh101::Settings());
        break;
    default:
    {
        Mega::Settings s;
        // TFI takes the raw bytes, as fuzz::text can drop zeros.
        s.fromTfi (data + 1, size - 1);
        break;
    }
    }
    return 0;
}
