// The "arrange" text of session.json: the reader, then the writer over what it read.
#include "fuzz-support.h"

#include "arrange/arrange-model.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    ArrangeModel model;
    readArrangeText (fuzz::text (data, size), model);
    for (const auto& r : model.arrangeRegions)
        if (!std::isfinite (r.beat) || r.beat < 0.0 || r.track < 0 || r.track > 7)
            std::abort();
    if (!std::isfinite (model.loopFrom) || !std::isfinite (model.loopTo))
        std::abort();
    arrangeToText (model);
    return 0;
}
