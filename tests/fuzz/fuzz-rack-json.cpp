// The drum rack's rack.json: any text read onto a rack state, written back and read again.
#include "fuzz-support.h"

#include <cstring>

#include "drums/drum-rack-file.h"
#include "platform/untrusted-input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto state = std::make_unique<RackFileState>();
    readRackJson (parseUntrustedJson (fuzz::text (data, size)), *state);
    if (state->view.barsShown < 1 || state->view.barsShown > 32 || state->length < 1 || state->length > 32 ||
        state->view.firstBar < 0)
        __builtin_trap();
    for (auto& p : state->pads)
        if (!(p.volume >= 0.0f && p.volume <= 1.0f) || p.length < 0.05f || p.regionStart + p.length > 1.0001f)
            __builtin_trap();
    // What was read writes out as a file that reads back the same.
    auto again = std::make_unique<RackFileState>();
    readRackJson (parseUntrustedJson (writeRackJson (*state)), *again);
    if (std::memcmp (again->pattern.stepOn, state->pattern.stepOn, sizeof (state->pattern.stepOn)) != 0)
        __builtin_trap();
    return 0;
}
