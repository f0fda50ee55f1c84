// The "101" pinned bit for bit: seeded engines play chords, unison stacks, a mono line with
// glide and the LFO's triggers through every oscillator, sub, pulse-width and amplifier mode,
// with notes coming and going between sub-blocks of uneven length, to the hash the engine gave
// before its voices were rendered side by side. Any change to a sample changes the hash.
#include "rig/sample-hash.h"
#include "synths/sh101-engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Sh101::Settings settingsFor (int kind)
{
    // Kinds 1 to 4 start from presets 7, 14, 21 and 28. Fields not set below keep the preset's
    // values, so editing one of these presets can change the hash too.
    auto s = Sh101::Settings::factoryPreset (kind == 0 ? 43 : kind * 7 % 46);
    s.voices = 16;
    s.drift = 0.4f;
    switch (kind)
    {
    case 0:
        s.unison = 1;
        s.pulseLevel = s.subLevel = s.noiseLevel = 0.5f;
        s.filterEnv = true;
        break;
    case 1:
        s.unison = 3;
        s.subMode = 1;
        s.pwmSource = 0;
        s.pulseWidth = 0.6f;
        s.pulseLevel = 0.7f;
        s.subLevel = 0.4f;
        s.resonance = 0.8f;
        s.lfoWave = 2;
        break;
    case 2:
        s.voiceMode = 0;
        s.unison = 2;
        s.portaMode = 1;
        s.portaTime = 0.3f;
        s.subMode = 2;
        s.subLevel = 0.8f;
        s.pwmSource = 2;
        s.pulseWidth = 0.9f;
        s.trigger = 2;
        s.lfoRate = 0.9f;
        s.lfoWave = 3;
        break;
    case 3:
        s.unison = 1;
        s.vcaMode = 1;
        s.range = 3;
        s.sawLevel = 1.0f;
        s.noiseLevel = 0.9f;
        s.cutoff = 1.0f;
        s.lfoWave = 1;
        s.vcoMod = 0.5f;
        break;
    default:
        s.unison = 8;
        s.portaMode = 2;
        s.range = 0;
        break;
    }
    return s;
}

uint64_t play (int kind, double rate)
{
    const auto s = settingsFor (kind);
    Sh101::Engine engine ((uint32_t)(1234 + kind));
    engine.pitchBend = 0.2f;
    engine.modWheel = 0.6f;
    std::vector<float> left (700), right (700), left2 (700), right2 (700);
    rig::SampleHash hash;
    const int sizes[] = {16, 16, 7, 16, 1, 16, 13};
    int b = 0;
    // The step is added before b moves on, so it matches the block just rendered. Seven blocks
    // make 85 samples.
    for (int done = 0; done < (int)rate * 3; done += sizes[b % 7], ++b)
    {
        // Every 40 blocks a new chord of six notes starts, with its third and sixth notes on
        // source 1. For b = 0 these are 36, 43, 50, 57, 64 and 71.
        if (b % 40 == 0)
            for (int n = 0; n < 6; ++n)
                engine.noteOn (36 + ((b / 40) * 5 + n * 7) % 48, 0.5f + 0.08f * (float)n, n % 3 == 2 ? 1 : 0, s);
        // b / 40 is still the same 25 blocks later, so these are notes of the latest chord: 36, 50
        // and 64 for the first one. The others stay held.
        if (b % 40 == 25)
            for (int n = 0; n < 6; n += 2)
                engine.noteOff (36 + ((b / 40) * 5 + n * 7) % 48, s);
        if (b == 600)
            engine.releaseSource (1);
        const int n = sizes[b % 7];
        // All three buffers are hashed after every block, even when the engine was not given the
        // right or the second one. Clearing them makes such a block count as silence and not as
        // leftovers from the last.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        std::fill (left2.begin(), left2.end(), 0.0f);
        const Sh101::Engine::StereoPair second{left2.data(), nullptr};
        engine.render ({left.data(), b % 5 == 4 ? nullptr : right.data()}, b % 3 == 0 ? &second : nullptr, n, rate, s);
        hash.add (left.data(), n);
        hash.add (right.data(), n);
        hash.add (left2.data(), n);
    }
    // The count pins when voices end, even where the samples would not show it.
    hash.add ((float)engine.activeVoiceCount());
    return hash.value;
}
} // namespace

TEST (Sh101RenderPin, VoicesRenderTheSameSamples)
{
    // Each hash holds only for its kind at its own rate, with the seed, block sizes and notes used
    // in play.
    const struct
    {
        int kind;
        double rate;
        uint64_t expected;
    } cases[] = {{0, 48000.0, 17378036009606303321ull},
                 {1, 44100.0, 18186043252593964878ull},
                 {2, 48000.0, 18070156022480836411ull},
                 {3, 96000.0, 3170218248207078896ull},
                 {4, 48000.0, 12551852286945259838ull}};
    for (const auto& c : cases)
        EXPECT_EQ (play (c.kind, c.rate), c.expected) << "settings " << c.kind;
}
