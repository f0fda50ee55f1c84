#pragma once

#include <pulse/pulseaudio.h>

namespace platform
{
// Connects a context made on a threaded main loop (the loop locked, the context's state callback
// signalling the loop) and waits until the server has it ready; false when it failed.
inline bool connectContextWhenReady (pa_threaded_mainloop* loop, pa_context* context)
{
    if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    for (;;)
    {
        const auto state = pa_context_get_state (context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD (state))
            return false;
        pa_threaded_mainloop_wait (loop);
    }
}
} // namespace platform
