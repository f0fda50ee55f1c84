#include "platform/heap-settings.h"

#include <malloc.h>

namespace platform
{
void keepHeapFreesSettled() noexcept
{
    // The per-thread caches in front of the bins stay: most small blocks never reach the bins.
    mallopt (M_MXFAST, 0);
}
} // namespace platform
