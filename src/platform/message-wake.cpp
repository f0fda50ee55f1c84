#include "platform/message-wake.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
MessageWake::MessageWake (std::function<void()> onMessageThread) : callback (std::move (onMessageThread))
{
    int ends[2] = {-1, -1};
    if (pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { readable(); });
}

MessageWake::~MessageWake()
{
    if (readEnd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    close (readEnd);
    close (writeEnd);
}

void MessageWake::wake() noexcept
{
    if (writeEnd < 0 || pending.exchange (true))
        return;
    const unsigned char byte = 1;
    if (write (writeEnd, &byte, 1) != 1)
        pending.store (false);
}

// Message thread. The flag is cleared before the callback runs, so a wake during the callback
// brings another call rather than being lost.
void MessageWake::readable()
{
    unsigned char bytes[64];
    while (read (readEnd, bytes, sizeof (bytes)) > 0)
    {
    }
    pending.store (false);
    if (callback)
        callback();
}
} // namespace platform
