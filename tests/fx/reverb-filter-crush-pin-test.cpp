// The reverb, the XY filter and the bit crusher pinned bit for bit: every reverb type, every filter
// type, pole count and colour with each LFO shape and a mode change while it runs, every crush
// style and filter, in blocks of uneven length at two rates, to the hash they gave before their
// long functions were cut into steps. Any change to a sample changes the hash.
#include "fx/crush-stage.h"
#include "fx/fx-device.h"
#include "fx/xy-filter-unit.h"
#include "rig/sample-hash.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

namespace
{
// Runs shorter and longer than the units' own, and one sample.
constexpr int lengths[] = {512, 1, 97, 200, 63, 1024};

template <typename Process> void inBlocks (juce::AudioBuffer<float>& buffer, Process&& process)
{
    int start = 0;
    for (int b = 0; start < buffer.getNumSamples(); ++b)
    {
        const int n = std::min (lengths[b % 6], buffer.getNumSamples() - start);
        process (start, n, b);
        start += n;
    }
}

uint64_t reverberated (double rate, int type, float movement)
{
    FxSettings s;
    s.reverb.on = true;
    s.reverb.type = type;
    s.reverb.mix = 0.7f;
    s.reverb.a = 0.3f + 0.2f * (float)type;
    s.reverb.b = 0.6f;
    s.reverb.decay = 0.5f;
    s.reverb.movement = movement;
    s.reverb.preDelay = 0.05f;
    auto buffer = unitSignals::noise (30000, 2, (juce::uint32) (type + 11), 0.5f);
    FxUnit unit;
    unit.prepare (rate);
    inBlocks (buffer, [&] (int start, int n, int) { unit.process (buffer, start, n, s, 120.0); });
    rig::SampleHash hash;
    hash.add (buffer);
    return hash.value;
}

uint64_t filtered (double rate, int type, int poles, int colour)
{
    XyFilterSettings s;
    s.on = true;
    s.type = type;
    s.poles = poles;
    s.colour = colour;
    s.resonance = 0.6f;
    s.drive = 0.4f;
    s.mix = 0.9f;
    s.lfoOn = true;
    s.lfoDepth = 0.5f;
    s.lfoRate = 0.6f;
    auto buffer = unitSignals::noise (20000, 2, (juce::uint32) (type * 16 + poles * 4 + colour), 0.5f);
    XyFilterUnit unit;
    unit.random = 0x5eed; // the random steps' own seed, else one of the system's
    unit.setSampleRate (rate);
    inBlocks (buffer,
              [&] (int start, int n, int b)
              {
                  // The cutoff sweeps, the LFO changes shape and sync, and halfway the mode changes.
                  s.cutoff = 0.3f + 0.05f * (float)(b % 10);
                  s.lfoShape = (b / 7) % 4;
                  s.lfoSync = (b / 11) % 2 == 1;
                  if (start > 10000)
                      s.poles = 5 - poles;
                  XyFilterUnit::process (unit, buffer, start, n, s);
              });
    rig::SampleHash hash;
    hash.add (buffer);
    return hash.value;
}

uint64_t crushed (double rate, int style, int filter)
{
    auto buffer = unitSignals::noise (20000, 2, (juce::uint32) (style * 5 + filter + 3), 0.7f);
    CrushState state;
    inBlocks (buffer,
              [&] (int start, int n, int b)
              {
                  const float bits = 0.2f + 0.1f * (float)(b % 6);
                  crushBlock (state, buffer, start, n, bits, 0.3f, style, filter, 0.6f, 0.85f, rate);
              });
    rig::SampleHash hash;
    hash.add (buffer);
    return hash.value;
}
} // namespace

TEST (ReverbFilterCrushPin, ReverbTypesRenderTheSameSamples)
{
    rig::SampleHash all;
    for (const double rate : {44100.0, 96000.0})
        for (int type = 0; type < 4; ++type)
            for (const float movement : {0.0f, 0.8f})
            {
                const auto value = reverberated (rate, type, movement);
                all.addBytes (&value, sizeof (value));
            }
    EXPECT_EQ (all.value, 6041043516927416935ull);
}

TEST (ReverbFilterCrushPin, FilterModesAndColoursRenderTheSameSamples)
{
    rig::SampleHash all;
    for (const double rate : {44100.0, 96000.0})
        for (int type = 0; type < 4; ++type)
            for (int poles = 1; poles <= 4; ++poles)
                for (int colour = 0; colour < 5; ++colour)
                {
                    const auto value = filtered (rate, type, poles, colour);
                    all.addBytes (&value, sizeof (value));
                }
    EXPECT_EQ (all.value, 12509743471906867747ull);
}

TEST (ReverbFilterCrushPin, CrushStylesAndFiltersRenderTheSameSamples)
{
    rig::SampleHash all;
    for (const double rate : {44100.0, 96000.0})
        for (int style = 0; style < 6; ++style)
            for (int filter = 0; filter < 5; ++filter)
            {
                const auto value = crushed (rate, style, filter);
                all.addBytes (&value, sizeof (value));
            }
    EXPECT_EQ (all.value, 17530160530086668234ull);
}
