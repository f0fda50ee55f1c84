#pragma once

namespace platform
{
// The X server's connection broke (the display went away): Xlib ends the process once its
// handler returns, so onLost runs first, on the thread that met the loss, and may only write
// (a line to the log, say); the handler that was set before it (JUCE's) runs after it. Call it
// once the window is up, after JUCE has set its own handler.
void watchDisplayLoss (void (*onLost)()) noexcept;
} // namespace platform
