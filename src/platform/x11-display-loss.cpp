// Kept apart from JUCE's headers: Xlib's macros (None, Bool, Status) clash with them.
#include "platform/x11-display-loss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace platform
{
namespace
{
std::atomic<void (*)()> lostCallback{nullptr};
XIOErrorHandler previousHandler = nullptr;
std::atomic<bool> told{false};

int displayLost (Display* display)
{
    // A second connection (the atoms', the window image's) can meet the same loss.
    if (auto* onLost = lostCallback.load(); onLost != nullptr && !told.exchange (true))
        onLost();
    return previousHandler != nullptr ? previousHandler (display) : 0;
}
} // namespace

void watchDisplayLoss (void (*onLost)()) noexcept
{
    lostCallback.store (onLost);
    const auto previous = XSetIOErrorHandler (displayLost);
    if (previous != displayLost)
        previousHandler = previous;
}
} // namespace platform
