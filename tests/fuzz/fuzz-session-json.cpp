// session.json (and every other JSON text from outside): the checked reader, then
// the conversions the settings readers make of each value, a text read by its number too.
#include "fuzz-support.h"

#include "app/json-fields.h"
#include "platform/untrusted-input.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = parseUntrustedJson (fuzz::text (data, size));
    if (auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            const auto& v = property.value;
            checkedIntClamped (untrustedDouble (v), 0, -1000, 1000);
            checkedInt (v, 0);
            checkedInt64 (v, 0);
            checkedFloat (untrustedDouble (v), 0.0f);
            untrustedDouble (v.toString());
            jsonfield::readDouble (*object, property.name, 0.0);
            jsonfield::readInt (*object, property.name, 0, -1000, 1000);
        }
    return 0;
}
