// Every unit of the device chain on long runs with random block sizes: no allocation on the
// audio thread, nothing that is not finite, and the same result live as offline.
#include "alloc-guard.h"
#include "fx/arpeggiator.h"
#include "fx/auto-tune-unit.h"
#include "fx/fx-device.h"
#include "fx/glitch-unit.h"
#include "fx/stereo-spread.h"
#include "fx/vocoder-unit.h"
#include "fx/xy-filter-unit.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Also fixes the buffer lengths in seconds and the pitch of the test tone, so every unit here has
// to be prepared with it.
constexpr double rate = 48000.0;

float unit01 (juce::Random& r)
{
    return r.nextFloat();
}

// This and the two generators after it are called inside the audio thread scope of checkRealtime,
// so they must not allocate either, or the unit under test would be blamed. They hold to plain
// fields for that reason: a string or vector member would break the count.
FxSettings randomFx (juce::Random& r)
{
    FxSettings s;
    for (auto* slot : {&s.reverb, &s.delay, &s.chorus})
    {
        slot->on = r.nextBool();
        slot->type = r.nextInt (4);
        slot->mix = unit01 (r);
        slot->a = unit01 (r);
        slot->b = unit01 (r);
        slot->preDelay = unit01 (r);
        slot->decay = unit01 (r);
        slot->lowCut = unit01 (r);
        slot->width = unit01 (r);
        slot->movement = unit01 (r);
        slot->timeSync = r.nextBool();
        slot->freeTime = unit01 (r);
        slot->rateSync = r.nextBool();
    }
    // The loop draws 0 to 3 for every slot, but the chorus has only types 0 to 2, so its type is
    // drawn again.
    s.chorus.type = r.nextInt (3);
    s.harmonizer.on = r.nextBool();
    s.harmonizer.inKey = r.nextBool();
    s.harmonizer.tone = unit01 (r);
    s.harmonizer.detune = unit01 (r);
    s.harmonizer.glide = unit01 (r);
    // Only these two voices change; the first two keep their defaults.
    s.harmonizer.voices[2].on = r.nextBool();
    s.harmonizer.voices[3].on = r.nextBool();
    return s;
}

GlitchSettings randomGlitch (juce::Random& r)
{
    GlitchSettings s;
    s.glitchOn = true;
    // Draws 1 to 4 and leaves out kind 0.
    s.glitchKind = 1 + r.nextInt (4);
    s.glitchA = unit01 (r);
    s.glitchB = unit01 (r);
    s.glitchC = unit01 (r);
    s.glitchStyle = r.nextInt (6);
    s.glitchFilter = r.nextInt (5);
    s.glitchTone = unit01 (r);
    s.glitchMix = unit01 (r);
    // Half the blocks get 0 and the others 64 random bits, so both cases turn up often and follow
    // each other.
    s.glitchSteps = r.nextBool() ? r.nextInt64() : 0;
    return s;
}

XyFilterSettings randomXy (juce::Random& r)
{
    XyFilterSettings s;
    // Off in about one block of five, so the filter is also switched off and on again while it
    // runs.
    s.on = r.nextInt (5) != 0;
    s.type = r.nextInt (4);
    s.poles = 1 + r.nextInt (4);
    s.cutoff = unit01 (r);
    s.resonance = unit01 (r);
    s.drive = unit01 (r);
    s.mix = unit01 (r);
    s.colour = r.nextInt (5);
    s.lfoRate = unit01 (r);
    s.lfoDepth = unit01 (r);
    s.lfoShape = r.nextInt (4);
    s.lfoSync = r.nextBool();
    s.lfoOn = r.nextBool();
    return s;
}

// Loud noise with clicks and silent stretches: the hardest input the chain is likely to meet.
juce::AudioBuffer<float> harshInput (int samples, juce::uint32 seed)
{
    auto b = unitSignals::noise (samples, 2, seed, 8.0f); // about +18 dBFS
    // Each click is twice the level passed to the noise and has opposite signs in the two
    // channels: the mid is 0 and the side is 16.
    for (int i = 0; i < samples; i += 7919)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, c == 0 ? 16.0f : -16.0f);
    // Comes last so that it wipes the clicks too. In the 30 s buffer the silence runs from 10 s to
    // 15 s, and sound returns after it, so a unit has to decay and start again.
    b.clear (samples / 3, samples / 6);
    return b;
}

using BlockFn = std::function<void (juce::AudioBuffer<float>&, int, int, juce::Random&)>;

// Runs one unit over about 30 s in random blocks of 1..8192 with new random settings per block.
void checkRealtime (const char* name, const BlockFn& block)
{
    // The counter keeps running from test to test, so only the difference from this value means
    // anything.
    const auto before = allocGuard::audioThreadAllocations();
    auto buffer = harshInput ((int)rate * 30, 11);
    // One generator serves both the block lengths and the settings. The fixed seed makes a failure
    // repeatable, but one more draw in a unit's settings also changes the blocks that follow.
    juce::Random random (1234);
    unitSignals::inRandomBlocks (buffer, random, 8192,
                                 [&] (juce::AudioBuffer<float>& b, int start, int n)
                                 {
                                     // Opened inside the callback so that only the unit and the
                                     // drawing of its settings are counted, and not the work of
                                     // cutting the buffer into blocks.
                                     allocGuard::AudioThreadScope audio;
                                     block (b, start, n, random);
                                 });
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before) << name << " allocated on the audio thread";
    EXPECT_TRUE (unitSignals::allFinite (buffer)) << name << " produced NaN or infinity";
}
} // namespace

// Proves the counter itself first: if it never counted, the tests below would pass whatever the
// units did.
TEST (UnitRealtime, GuardCountsAllocationsOnTheAudioThreadOnly)
{
    // Kept in a volatile so the compiler cannot drop the allocation.
    static int* volatile kept = nullptr;
    const auto before = allocGuard::audioThreadAllocations();
    kept = new int (1);
    delete kept;
    // An allocation outside the scope must leave the count alone.
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before);
    {
        allocGuard::AudioThreadScope audio;
        kept = new int (2);
        delete kept;
    }
    // Exactly one more: the new is counted and the delete is not.
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before + 1);
}

TEST (UnitRealtime, FxUnitNeitherAllocatesNorBlowsUp)
{
    FxUnit unit;
    unit.prepare (rate);
    // The tempo jumps between 40 and 240 with each block as well. The compiler may choose the
    // order in which the two arguments are drawn, so the values can differ between compilers, but
    // not between runs of one build.
    checkRealtime ("FxUnit", [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   { unit.process (b, start, n, randomFx (r), 40.0 + 200.0 * r.nextDouble()); });
}

TEST (UnitRealtime, GlitchNeitherAllocatesNorBlowsUp)
{
    GlitchUnit unit;
    unit.prepare (rate);
    // Set only here; the comparison of live and offline below leaves it at its default.
    unit.liveBus = true;
    checkRealtime ("GlitchUnit", [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   { GlitchUnit::process (unit, b, start, n, randomGlitch (r), 40.0 + 200.0 * r.nextDouble()); });
}

TEST (UnitRealtime, ArpGateNeitherAllocatesNorBlowsUp)
{
    ArpGateUnit unit;
    unit.prepare (rate);
    checkRealtime ("ArpGateUnit",
                   [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   {
                       ClipArpSettings s;
                       s.on = true;
                       s.pattern = r.nextInt (8);
                       s.rate = r.nextInt (6);
                       s.octaves = 1 + r.nextInt (4);
                       // Reaches down to 0, below the 0.15 that a clip's arpeggio text is limited
                       // to.
                       s.gate = unit01 (r);
                       ArpGateUnit::process (unit, b, start, n, s, 40.0 + 200.0 * r.nextDouble());
                   });
}

TEST (UnitRealtime, ClipArpNeitherAllocatesNorBlowsUp)
{
    ClipArpUnit unit;
    // The clip is made before checkRealtime starts, so its memory is not counted. It is mono while
    // the output is stereo.
    auto source = unitSignals::noise (20000, 1, 3);
    const float* sourceChannels[1] = {source.getReadPointer (0)};
    checkRealtime ("ClipArpUnit",
                   [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   {
                       ClipArpSettings s;
                       s.on = true;
                       s.pattern = r.nextInt (8);
                       s.rate = r.nextInt (6);
                       float* out[2] = {b.getWritePointer (0, start), b.getWritePointer (1, start)};
                       // Removes the harsh input from the block, so what is left to check comes
                       // from the clip alone.
                       b.clear (start, n);
                       // The region starts inside the 20000 source samples but may end up to 29999
                       // later, beyond the end of the source, or at its own start and so be empty.
                       // The unit has to cope with both without reading outside the clip.
                       const int regionStart = r.nextInt (20000);
                       ClipArpUnit::process (unit, out, 2, n, rate, 120.0, s, sourceChannels, 1, 20000, regionStart,
                                             regionStart + r.nextInt (30000), 44100.0, 0.5 + r.nextDouble());
                   });
}

TEST (UnitRealtime, SpreadNeitherAllocatesNorBlowsUp)
{
    StereoSpreadUnit unit;
    unit.prepare (rate);
    checkRealtime ("StereoSpreadUnit",
                   [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   {
                       // The width runs from -0.5 to 2.5, past both ends of the 0 to 2 used in the
                       // spread's own tests.
                       StereoSpreadUnit::process (unit, b.getWritePointer (0, start), b.getWritePointer (1, start), n,
                                                  3.0f * r.nextFloat() - 0.5f);
                   });
}

TEST (UnitRealtime, XyFilterNeitherAllocatesNorBlowsUp)
{
    XyFilterUnit unit;
    unit.setSampleRate (rate);
    unit.reset();
    checkRealtime ("XyFilterUnit", [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   { XyFilterUnit::process (unit, b, start, n, randomXy (r)); });
}

TEST (UnitRealtime, VocoderNeitherAllocatesNorBlowsUp)
{
    VocoderUnit unit;
    unit.prepare (rate);
    checkRealtime ("VocoderUnit",
                   [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   {
                       // Modulator in channel 0, carrier in channel 1, the mono result back into both.
                       VocoderUnit::process (unit, b.getReadPointer (0, start), nullptr, b.getReadPointer (1, start),
                                             b.getWritePointer (0, start), n, r.nextFloat(), r.nextFloat(),
                                             r.nextFloat(), 2.0f * r.nextFloat() - 1.0f);
                       // The unit writes only channel 0. Without the copy, channel 1 would still
                       // hold the carrier and the final check would look at input there.
                       b.copyFrom (1, start, b, 0, start, n);
                   });
}

TEST (UnitRealtime, AutoTuneNeitherAllocatesNorBlowsUp)
{
    AutoTuneUnit unit;
    unit.prepare (rate);
    checkRealtime ("AutoTuneUnit",
                   [&] (juce::AudioBuffer<float>& b, int start, int n, juce::Random& r)
                   {
                       AutoTuneSettings s;
                       s.on = true;
                       s.speed = r.nextFloat();
                       s.amount = r.nextFloat();
                       s.humanize = r.nextFloat();
                       // nextInt (25) gives 0 to 24, so the pitch covers -12 to 12 with both ends.
                       s.pitch = r.nextInt (25) - 12;
                       s.inputDb = 36.0f * r.nextFloat() - 12.0f;
                       // The third value can be any pattern of twelve bits, 0 among them, so a
                       // scale with no bit set is tried too.
                       const ScaleRule scale{true, r.nextInt (12), r.nextInt (4096), r.nextInt (4)};
                       // Input and output point to the same samples: the unit has to work in place
                       // and must not read an input sample again after writing over it.
                       AutoTuneUnit::process (unit, b.getReadPointer (0, start), b.getReadPointer (1, start),
                                              b.getWritePointer (0, start), b.getWritePointer (1, start), n, s, scale);
                   });
}

// None of the units gets a prepare call. Four of them must leave the buffer exactly as it was,
// while the vocoder, which writes to a separate output, must give silence.
TEST (UnitRealtime, UnpreparedUnitsDoNothingAndDoNotAllocate)
{
    auto b = unitSignals::noise (4096, 2, 9);
    const auto copy = b;
    FxUnit fx;
    GlitchUnit glitch;
    ArpGateUnit arp;
    StereoSpreadUnit spread;
    VocoderUnit vocoder;
    // Read after the units are built, so what their constructors allocate stays out of the
    // comparison.
    const auto before = allocGuard::audioThreadAllocations();
    {
        allocGuard::AudioThreadScope audio;
        FxSettings f;
        f.reverb.on = true;
        fx.process (b, 0, 4096, f, 120.0);
        GlitchSettings g;
        g.glitchOn = true;
        g.glitchKind = 1;
        GlitchUnit::process (glitch, b, 0, 4096, g, 120.0);
        ClipArpSettings a;
        a.on = true;
        ArpGateUnit::process (arp, b, 0, 4096, a, 120.0);
        StereoSpreadUnit::process (spread, b.getWritePointer (0), b.getWritePointer (1), 4096, 2.0f);
    }
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before);
    EXPECT_EQ (unitSignals::maxDifference (b, copy), 0.0f);

    // Filled with 1 so that an output left untouched fails; only written zeros pass.
    std::vector<float> out (512, 1.0f);
    VocoderUnit::process (vocoder, b.getReadPointer (0), nullptr, b.getReadPointer (1), out.data(), 512, 0.5f, 0.5f,
                          0.5f, 0.0f);
    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
}

namespace
{
// Offline render against the live routine of a prepared unit fed in random blocks.
void expectLiveMatchesOffline (const char* name, const std::function<void (juce::AudioBuffer<float>&)>& offline,
                               const BlockFn& live)
{
    auto input = unitSignals::noise ((int)rate * 3, 2, 21, 0.4f);
    // Adds a steady 220 Hz tone, so the units get pitched material as well as noise.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.addSample (c, i, 0.3f * (float)std::sin (2.0 * M_PI * 220.0 * i / rate));
    // Both renders start from equal copies, and the input itself is kept for the check that
    // something happened.
    auto a = input, b = input;
    offline (a);
    juce::Random random (99);
    unitSignals::inRandomBlocks (
        b, random, 8192, [&] (juce::AudioBuffer<float>& buf, int start, int n) { live (buf, start, n, random); });
    // The match has to be exact. A unit whose result depends on where a block ends, for instance
    // by updating a smoothed value once per block, fails here.
    EXPECT_EQ (unitSignals::maxDifference (a, b), 0.0f) << name;
    // Two renders that both leave the input alone would also be equal, so the offline one has to
    // differ audibly from it.
    EXPECT_GT (unitSignals::maxDifference (a, input), 1.0e-3f) << name << " did nothing";
}
} // namespace

// The settings stay the same for the whole run, because an offline render takes only one set. Each
// live unit is newly prepared and used once, since anything left in its delays or phases would
// show up as a difference.
TEST (UnitRealtime, LiveBlocksGiveTheOfflineResult)
{
    FxSettings fx;
    fx.reverb.on = fx.delay.on = fx.chorus.on = true;
    fx.delay.type = 1;
    fx.harmonizer.on = true;
    FxUnit fxUnit;
    fxUnit.prepare (rate);
    expectLiveMatchesOffline (
        "FxUnit", [&] (auto& buf) { FxUnit::renderOffline (buf, rate, fx, 97.0); },
        [&] (auto& buf, int start, int n, auto&) { fxUnit.process (buf, start, n, fx, 97.0); });

    // Kind 2 is not compared here; the random run above draws it along with the others.
    for (int kind : {1, 3, 4})
    {
        GlitchSettings g;
        g.glitchOn = true;
        g.glitchKind = kind;
        g.glitchA = 0.1f;
        // Only kind 1 gets a step pattern.
        g.glitchSteps = kind == 1 ? 0x6543210654321065ll : 0;
        GlitchUnit glitch;
        glitch.prepare (rate);
        expectLiveMatchesOffline (
            "GlitchUnit", [&] (auto& buf) { GlitchUnit::renderOffline (buf, rate, g, 133.0); },
            [&] (auto& buf, int start, int n, auto&) { GlitchUnit::process (glitch, buf, start, n, g, 133.0); });
    }

    ClipArpSettings arp;
    arp.on = true;
    arp.pattern = 2;
    ArpGateUnit arpUnit;
    arpUnit.prepare (rate);
    expectLiveMatchesOffline (
        "ArpGateUnit", [&] (auto& buf) { ArpGateUnit::renderOffline (buf, rate, arp, 128.0); },
        [&] (auto& buf, int start, int n, auto&) { ArpGateUnit::process (arpUnit, buf, start, n, arp, 128.0); });

    StereoSpreadUnit spread;
    spread.prepare (rate);
    expectLiveMatchesOffline (
        "StereoSpreadUnit", [&] (auto& buf) { applySpreadOffline (buf, rate, 1.7f); },
        [&] (auto& buf, int start, int n, auto&) {
            StereoSpreadUnit::process (spread, buf.getWritePointer (0, start), buf.getWritePointer (1, start), n, 1.7f);
        });

    // The XY filter has no offline form of its own: one whole-buffer call is the offline render.
    XyFilterSettings xy;
    xy.on = true;
    xy.lfoOn = true;
    xy.lfoDepth = 0.5f;
    xy.colour = 2;
    // Two units, because the first render leaves its filter and LFO state behind; the second has
    // to start from the same state as the first did. Both get the same rate and reset for that
    // reason.
    XyFilterUnit whole, blocks;
    for (auto* u : {&whole, &blocks})
    {
        u->setSampleRate (rate);
        u->reset();
    }
    expectLiveMatchesOffline (
        "XyFilterUnit", [&] (auto& buf) { XyFilterUnit::process (whole, buf, 0, buf.getNumSamples(), xy); },
        [&] (auto& buf, int start, int n, auto&) { XyFilterUnit::process (blocks, buf, start, n, xy); });
}
