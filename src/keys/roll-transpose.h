#pragma once

#include "keys/roll-sampler.h"

#include <vector>

// The transpose lane as a curve: at a bar position, the first dot's value before it, the last
// dot's after it, a straight line between two dots, 0 without dots.
double transposeCurveAt (const std::vector<TransposeDot>& dots, double bar) noexcept;
// The curve at step / stepsPerBar, rounded (halves away from zero) and kept to -24..24: the
// semitones a note starting at that step is shifted by. Any thread; allocates nothing.
int transposeAtStep (const TransposeDot* dots, int count, int stepsPerBar, int step) noexcept;
