// bookmarks.json.
#include "fuzz-support.h"

#include "page/bookmarks-file.h"

// Nothing is compared here; an input fails only by crashing the reader or writer.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto saved = page::parseSavedPagesJson (fuzz::text (data, size));
    page::writeSavedPagesJson (saved);
    return 0;
}
