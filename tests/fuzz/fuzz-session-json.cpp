// session.json (and every other JSON text from outside): the checked reader, then
// the conversions the settings readers make of each value.
#include "fuzz-support.h"

#include "platform/untrusted-input.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = parseUntrustedJson (fuzz::text (data, size));
    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            const auto& v = property.value;
            checkedIntClamped ((double)v, 0, -1000, 1000);
            checkedInt (v, 0);
            checkedInt64 (v, 0);
            checkedFloat ((double)v, 0.0f);
            v.toString();
        }
    return 0;
}
