#pragma once

// The rate the windows repaint at where a display does not say its own (a virtual or remote
// display reports none, and JUCE's windows then repaint 100 times a second). Call it before the
// first window is made: a window takes its display's rate when it is built and when it moves.
void setFallbackRefreshRate (double hz);

// The rate a window repaints at when its display reports none, as the settings ask (the
// "repaintRateHz" key, 20 to 240, 60 when unset).
constexpr double defaultFallbackRefreshHz = 60.0;
