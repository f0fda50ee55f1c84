/*
 * Turns a clip's stored edit values into numbers the preview can use directly, replacing unusable
 * input with neutral values, and works out how long the clip plays.
 */
#include "clips/envelope-preview.h"

#include <algorithm>
#include <cmath>

namespace
{
// At ratio 2 and 48000 Hz, k is 96000 and 0.01 s gives 960 samples. The cap of 2.0e9 keeps the
// cast within int.
int envelopeSamples (float seconds, double k)
{
    const double v = std::nearbyint ((double)seconds * k);
    return std::isfinite (v) && v >= 1.0 ? (int)std::min (v, 2.0e9) : 0;
}

// The finite test comes first because a NaN would pass through std::clamp unchanged.
float clampLevel (float v, float lo, float hi, float fallback)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}
} // namespace

PreviewEnvelopeValues previewEnvelopeValues (const ClipRecord* clip, int playedLength, double pitchRatio)
{
    PreviewEnvelopeValues v;
    if (clip == nullptr)
        return v;
    v.fadeIn = std::max (0, clip->fadeIn);
    v.fadeOut = std::max (0, clip->fadeOut);
    v.playedLength = std::max (playedLength, 1);
    const double ratio = pitchRatio > 0.0 ? pitchRatio : 1.0;
    const double rate = clip->sampleRate > 0.0 ? clip->sampleRate : 48000.0;
    const double k = ratio * rate;
    v.attack = envelopeSamples (clip->editAttack, k);
    v.decay = envelopeSamples (clip->editDecay, k);
    v.release = envelopeSamples (clip->editRelease, k);
    v.sustain = clampLevel (clip->editSustain, 0.0f, 1.0f, 1.0f);
    v.volume = clampLevel (clip->editVolume, 0.0f, 1.0f, 1.0f);
    v.pan = clampLevel (clip->editPan, -1.0f, 1.0f, 0.0f);
    v.width = clampLevel (clip->editWidth, 0.0f, 2.0f, 1.0f);
    return v;
}

double clipLengthSeconds (const ClipRecord& clip, int playedLength)
{
    // Written as a negation so that a NaN rate also returns 0.
    if (!(clip.sampleRate > 0.0))
        return 0.0;
    // 96000 played samples at 48000 Hz give 2 s, with or without audio.
    if (playedLength > 0)
        return playedLength / clip.sampleRate;
    if (clip.audio == nullptr)
        return 0.0;
    return (clipSelectionEnd (clip) - clipSelectionStart (clip)) / clip.sampleRate;
}
