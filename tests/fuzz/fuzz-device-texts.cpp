// The rack, FX and clip-FX texts stored with clips and buses; the first byte picks one.
#include "fuzz-support.h"

#include "clips/clip-fx-json.h"
#include "fx/device-settings.h"
#include "fx/rack-text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const auto text = fuzz::text (data + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        DeviceSettings s;
        parseRackText (text, s);
        break;
    }
    case 1:
        parseColorText (text);
        break;
    default:
    {
        FxSettings fx;
        parseClipFxText (text, fx);
        break;
    }
    }
    return 0;
}
