#pragma once

// The rate the windows repaint at where a display does not say its own (a virtual or remote
// display reports none, and JUCE's windows then repaint 100 times a second). Call it before the
// first window is made: a window takes its display's rate when it is built and when it moves.
void setFallbackRefreshRate (double hz);

// The rate a window repaints at when its display reports none, as the settings ask (the
// "repaintRateHz" key, 20 to 240, 60 when unset).
constexpr double defaultFallbackRefreshHz = 60.0;

// At rest every window's vblank runs at restHz (at most its display's rate), else at its display's
// own rate again: JUCE runs a window's vblank timer at its display's rate for as long as the window
// lives, and draws what waits to be drawn on it. Each window is told to read its display's rate
// again at once. Message thread.
void setWindowsAtRest (bool atRest, double restHz);
