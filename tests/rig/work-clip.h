#pragma once

#include "app/shared-audio.h"
#include "clips/clip-record.h"

#include <cmath>

namespace rig
{
// A ready stereo clip at 48 kHz of a quiet tone, frames long, named as its description.
inline ClipRecord workClip (const juce::String& id, const juce::String& name, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.description = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.25f * (float)std::sin (i * 0.03 + ch));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.cropEnd = frames;
    clip.lengthSeconds = frames / 48000.0;
    clip.state = ClipState::ready;
    return clip;
}
} // namespace rig
