#pragma once

#include "keys/roll-sampler.h"

#include <vector>

// What the piano roll's edits share when they move notes onto steps and tidy what overlaps.

// Rounds half away from zero (2.5 is 3, -2.5 is -3), as a note's place on the steps is rounded.
int roundAway (double x) noexcept;

// Orders the notes by pitch, then by start; notes equal in both keep their order.
void sortByPitchThenStart (std::vector<RollNote>& notes);

// The last note of this pitch in notes, or nullptr when there is none.
RollNote* lastOfPitch (std::vector<RollNote>& notes, int pitch) noexcept;
