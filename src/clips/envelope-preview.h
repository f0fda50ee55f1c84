#pragma once

#include "clips/clip-record.h"

// The values the output stage shapes the previewed clip with, as the message thread hands
// them over (each slot one atomic exchange on the stage). Samples are counted in the
// preview's own time; levels are linear.
struct PreviewEnvelopeValues
{
    int fadeIn = 0, fadeOut = 0, playedLength = 0;
    int attack = 0, decay = 0, release = 0;
    float sustain = 1.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    float width = 1.0f;
};

// The neutral set without a preview clip (clip null); otherwise the clip's fades, envelope,
// volume, pan and width for a preview of playedLength samples at the pitch ratio. Attack,
// decay and release are seconds x (ratio, 1 when not above 0) x (rate, 48000 when not
// above 0), to the nearest sample, 0 when below 1.
PreviewEnvelopeValues previewEnvelopeValues (const ClipRecord* clip, int playedLength, double pitchRatio);

// Seconds the preview clip plays: the played length over the rate when one is set, else the
// selection; 0 without a rate or audio.
double clipLengthSeconds (const ClipRecord& clip, int playedLength);
