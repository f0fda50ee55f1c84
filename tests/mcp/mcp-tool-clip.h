#pragma once

#include "app/shared-audio.h"
#include "clips/clip-record.h"

#include <cmath>

namespace mcptest
{
// A ready stereo clip at 48 kHz of a quiet sine, for the tools to list, pick, play and export.
inline ClipRecord toneClip (const juce::String& id, const juce::String& name, int frames)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = name;
    clip.audio = makeSharedBuffer (2, frames);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (ch, i, 0.3f * (float)std::sin (i * 0.05));
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.lengthSeconds = frames / 48000.0;
    clip.state = ClipState::ready;
    return clip;
}
} // namespace mcptest
