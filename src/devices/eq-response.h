#pragma once

#include "fx/device-settings.h"

// The magnitude response of an EQ in dB at `count` frequencies spaced evenly on a log scale from
// 20 Hz to 20 kHz (each at most 0.4999 x the rate), from the same sections the EQ unit runs.
// A count below 1 writes nothing; a count of 1 evaluates 20 Hz only.
void eqResponseCurve (const EqSettings& settings, double sampleRate, float* out, int count);

// The point count the EQ panel draws for a curve view w pixels wide: ceil(w) + 1, 64..4096.
int eqCurvePointCount (double width);
