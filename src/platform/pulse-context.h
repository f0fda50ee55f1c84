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

// Waits, with the loop locked, for an operation to finish, and lets go of it; nothing for none.
inline void waitForOperation (pa_threaded_mainloop* loop, pa_operation* operation)
{
    if (operation == nullptr)
        return;
    while (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait (loop);
    pa_operation_unref (operation);
}
} // namespace platform
