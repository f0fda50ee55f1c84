#pragma once

#include "clips/clip-record.h"

// The quick reading of a clip's tempo and key over its crop (at most 20 s of tempo, 96 key
// frames), on the message thread when the clip arrives; values the user typed are kept.
// Its info rows are rebuilt.
void readQuickTempoAndKey (ClipRecord& clip);
