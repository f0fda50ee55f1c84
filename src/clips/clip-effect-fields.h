#pragma once

#include "clips/clip-record.h"

// The clip's device fields in the form the JSON group codecs take, and back.
ClipEffectFields toEffectFields (const ClipRecord& clip);
void fromEffectFields (const ClipEffectFields& fields, ClipRecord& clip);
