/*
 * Passes buffer references through a fixed ring, so the audio thread never waits or frees.
 */
#include "audio/buffer-retire-queue.h"

bool BufferRetireQueue::retire (SharedAudioBuffer& buffer) noexcept
{
    if (buffer == nullptr)
        return true;
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 < 1)
        return false;
    // For a single slot only one of the two blocks is filled. The scope publishes it on leaving,
    // after the move.
    slots[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = std::move (buffer);
    return true;
}

int BufferRetireQueue::drain()
{
    int dropped = 0;
    const auto scope = fifo.read (fifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        slots[(size_t)(scope.startIndex1 + i)].reset();
    for (int i = 0; i < scope.blockSize2; ++i)
        slots[(size_t)(scope.startIndex2 + i)].reset();
    dropped = scope.blockSize1 + scope.blockSize2;
    return dropped;
}
