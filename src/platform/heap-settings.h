#pragma once

namespace platform
{
// Turns off the C library's fast bins for the whole process. Sounds and lists of thousands of
// clips are made on one thread and freed on another; with fast bins each of those frees parks
// a small block for later, and the next large allocation on any thread (the message thread's
// included) sorts every parked block first, holding it for tens of milliseconds. Without them
// a free joins its neighbours at once. Idempotent; call early, from any thread.
void keepHeapFreesSettled() noexcept;
} // namespace platform
