/*
 * Runs the master chain and the separate effect units on generated sine and noise buffers and
 * checks what comes out. Helpers build settings, either fixed or drawn from a seeded generator,
 * and a prepared chain with its scratch allocated. Tests hand settings to the chain, process one
 * or more blocks, then read the buffer or the published gain reduction and meter. The chain keeps
 * state between blocks, so consecutive calls on one chain belong together and a clean start needs
 * a new chain.
 */
#include "fx/dynamics-unit.h"
#include "fx/eq-unit.h"
#include "fx/limiter-unit.h"
#include "fx/master-chain.h"

#include "alloc-guard.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Builds a chain that is switched on, with the slots in list order. Nothing checks the count, so
// the list must fit the slots array.
MasterSettings chainOf (std::initializer_list<ChainSlot> slots)
{
    MasterSettings m;
    m.on = true;
    for (auto& s : slots)
        m.slots[m.slotCount++] = s;
    return m;
}

// Values left out of the list keep the defaults of ChainSlot, so a short list sets only the
// leading ones. More values than the array holds would write past its end.
ChainSlot slot (int kind, std::initializer_list<float> values)
{
    ChainSlot s;
    s.kind = kind;
    int i = 0;
    for (auto v : values)
        s.values[i++] = v;
    return s;
}

std::unique_ptr<MasterChain> preparedChain (double rate = 48000.0)
{
    auto chain = std::make_unique<MasterChain>();
    chain->prepare (rate);
    // 8192 is also the longest block that the tests with random block sizes ask for.
    chain->allocateScratch (8192);
    return chain;
}

float randomIn (juce::Random& r, float lo, float hi)
{
    return lo + (hi - lo) * r.nextFloat();
}

// Draws zero to eight slots and leaves the chain off about one time in five. Kind 5 appears only
// with withFx. The order of the draws matters: with a fixed seed, an added or moved draw changes
// the settings that follow.
MasterSettings randomChain (juce::Random& r, bool withFx)
{
    MasterSettings m;
    m.on = r.nextInt (5) != 0;
    m.imager.on = r.nextBool();
    m.imager.width = randomIn (r, 0, 2);
    m.imager.stereoize = r.nextBool();
    m.imager.amount = r.nextFloat();
    m.imager.delayMs = randomIn (r, 1, 20);
    m.imager.mode = r.nextInt (2);
    m.slotCount = r.nextInt (9);
    for (int i = 0; i < m.slotCount; ++i)
    {
        auto& s = m.slots[i];
        s.kind = r.nextInt (withFx ? 6 : 5);
        s.on = r.nextInt (4) != 0;
        for (auto& v : s.values)
            v = randomIn (r, -60, 60);
        // The first value becomes a whole number from 0 to 3. Kinds 0 and 4 overwrite it again
        // below.
        s.values[0] = (float)r.nextInt (4);
        // For kind 0 the wide draw from -60 to 60 is replaced by positive values at 1, 3 and 6 and
        // by -12 to 12 at 0, 2 and 5. Index 4 keeps its wide draw.
        if (s.kind == 0)
        {
            s.values[1] = randomIn (r, 20, 500);
            s.values[3] = randomIn (r, 200, 5000);
            s.values[6] = randomIn (r, 2000, 16000);
            for (int k : {0, 2, 5})
                s.values[k] = randomIn (r, -12, 12);
        }
        if (s.kind == 4)
            s.values[0] = randomIn (r, 0, 18);
    }
    return m;
}
} // namespace

TEST (MasterChain, SettingsTakeEffectAtTheNextBlockAndResetChangedSlots)
{
    auto chain = preparedChain();
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    chain->process (buffer, 0, 256, 120.0);
    EXPECT_EQ (chain->gainReduction.load(), 0.0f);

    // The block before ran without slots, so any reduction must come from these settings. Noise at
    // 0.9 raised by 18 dB would peak near 7.1, yet the output has to stay under -1 dB, about
    // 0.891.
    chain->setSettings (chainOf ({slot (0, {6, 100, 0, 1000, 1, 0, 8000}), slot (4, {18, -1})}));
    auto loud = unitSignals::noise (4096, 2, 1, 0.9f);
    chain->process (loud, 0, 4096, 120.0);
    EXPECT_GT (chain->gainReduction.load(), 1.0f);
    EXPECT_LE (loud.getMagnitude (0, 4096), std::pow (10.0f, -1.0f / 20.0f));

    // Chain off: gain reduction 0, the imager and meter still run.
    auto m = chainOf ({slot (4, {18, -1})});
    // The slot stays in the list, so the 0 expected below shows that switching off clears the
    // reduction published by the previous block.
    m.on = false;
    m.imager.on = true;
    // Width 0 removes the difference between the channels, so equal left and right samples prove
    // that the imager ran.
    m.imager.width = 0.0f;
    chain->setSettings (m);
    auto wide = unitSignals::noise (2048, 2, 2, 0.5f);
    chain->process (wide, 0, 2048, 120.0);
    EXPECT_EQ (chain->gainReduction.load(), 0.0f);
    for (int i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ (wide.getSample (0, i), wide.getSample (1, i));
    EXPECT_GT (chain->meter.momentary.load(), -120.0f);
}

TEST (MasterChain, ImagerKeepsTheMonoSumAndWidthSkipsMono)
{
    for (int mode : {0, 1})
    {
        auto chain = preparedChain();
        MasterSettings m;
        m.imager.on = true;
        m.imager.stereoize = true;
        m.imager.amount = 1.0f;
        m.imager.mode = mode;
        m.imager.width = 1.4f;
        chain->setSettings (m);
        auto buffer = unitSignals::noise (8192, 2, 3, 0.4f);
        const auto original = buffer;
        chain->process (buffer, 0, 8192, 120.0);
        // With left as M + S and right as M - S, the sum is 2M whatever happens to S. The
        // tolerance only leaves room for float rounding.
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (buffer.getSample (0, i) + buffer.getSample (1, i),
                         original.getSample (0, i) + original.getSample (1, i), 1e-5);
        // Without this, an imager that did nothing would pass the sum check.
        EXPECT_GT (unitSignals::maxDifference (buffer, original), 0.01f);
    }

    auto chain = preparedChain();
    // On a single channel the kind 3 slot must leave the samples exactly as they were, hence the
    // comparison with 0 and no tolerance.
    chain->setSettings (chainOf ({slot (3, {0.0f, 1.0f})}));
    auto mono = unitSignals::noise (1024, 1, 4, 0.4f);
    const auto original = mono;
    chain->process (mono, 0, 1024, 120.0);
    EXPECT_EQ (unitSignals::maxDifference (mono, original), 0.0f);
}

TEST (MasterChain, MultibandLevelsAndGate)
{
    auto chain = preparedChain();
    // All bands flat at 0 dB: the crossover sums back to the input's level.
    chain->setSettings (chainOf ({slot (1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}));
    auto tone = unitSignals::sine (1000.0, 48000.0, 48000, 0.5f);
    chain->process (tone, 0, 8192, 120.0);
    // Six blocks in all, the last one 48000 - 40960 = 7040 samples long.
    for (int start = 8192; start < 48000; start += 8192)
        chain->process (tone, start, std::min (8192, 48000 - start), 120.0);
    // Only the second half is measured, after the filters have settled. A sine of amplitude 0.5
    // has an RMS of about 0.354.
    EXPECT_NEAR (tone.getRMSLevel (0, 24000, 24000), 0.5f / std::sqrt (2.0f), 0.01f);

    // Only the value at index 10 changes, to -100 dB. The 800 Hz tone lies in the band it
    // controls, so its RMS must fall from about 0.354 to below 0.02.
    chain->setSettings (chainOf ({slot (1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -100, 0})}));
    auto mid = unitSignals::sine (800.0, 48000.0, 48000, 0.5f);
    for (int start = 0; start < 48000; start += 4800)
        chain->process (mid, start, 4800, 120.0);
    EXPECT_LT (mid.getRMSLevel (0, 24000, 24000), 0.02f);

    auto gated = preparedChain();
    // The sine at 0.01 peaks at -40 dB, 20 dB under the -20 given here. Once the gate has closed,
    // the second half must stay below 1e-4, which is -80 dB.
    gated->setSettings (chainOf ({slot (1, {3, -20, 0, 1, 50})}));
    auto quiet = unitSignals::sine (500.0, 48000.0, 48000, 0.01f);
    gated->process (quiet, 0, 48000, 120.0);
    EXPECT_LT (quiet.getMagnitude (0, 24000, 24000), 1e-4f);
}

TEST (MasterChain, GuardsTheOutputAgainstNaN)
{
    auto chain = preparedChain();
    chain->setSettings (chainOf ({slot (0, {6, 100, 3, 1000, 1, -3, 8000}), slot (4, {6, -1})}));
    auto buffer = unitSignals::noise (1024, 2, 5, 0.5f);
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
    chain->process (buffer, 0, 1024, 120.0);
    EXPECT_TRUE (unitSignals::allFinite (buffer));
    // A recursive filter that took in one NaN would hold it in its state for good. The second,
    // clean block shows that the state recovered, and its magnitude above 0 shows that the chain
    // did not simply go silent.
    auto next = unitSignals::noise (1024, 2, 6, 0.5f);
    chain->process (next, 0, 1024, 120.0);
    EXPECT_TRUE (unitSignals::allFinite (next));
    EXPECT_GT (next.getMagnitude (0, 1024), 0.0f);
}

// Two chains get equal settings and equal noise, one in random blocks and one in blocks of 4096.
// State that advanced per block instead of per sample would make them drift apart. Kind 5 is left
// out of the random chains.
TEST (MasterChain, BlockSizeDoesNotChangeTheResult)
{
    juce::Random random (8);
    for (int trial = 0; trial < 8; ++trial)
    {
        const auto settings = randomChain (random, false);
        auto a = preparedChain (44100.0), b = preparedChain (44100.0);
        a->setSettings (settings);
        b->setSettings (settings);
        auto live = unitSignals::noise (40000, 2, (juce::uint32)trial, 0.7f);
        auto offline = live;
        unitSignals::inRandomBlocks (live, random, 8192,
                                     [&] (auto& buf, int st, int n) { a->process (buf, st, n, 120.0); });
        for (int st = 0; st < 40000; st += 4096)
            b->process (offline, st, std::min (4096, 40000 - st), 120.0);
        EXPECT_LT (unitSignals::maxDifference (live, offline), 1e-6f) << trial;
    }
}

// Long runs with random block sizes and random settings: nothing on the audio thread allocates,
// and nothing comes out that is not a number.
TEST (MasterChain, UnitsNeverAllocateOrProduceNaNWhileRendering)
{
    juce::Random random (2027);
    auto chain = preparedChain();
    EqUnit eq;
    DriveColorUnit drive;
    drive.prepare (48000.0);
    drive.prepared = true;
    DynamicsUnit dynamics;
    dynamics.prepare (48000.0);
    LimiterUnit limiter;
    limiter.prepare (48000.0);
    // Left without prepare on purpose: processing with it must neither allocate nor produce NaN.
    DynamicsUnit notPrepared;

    auto buffer = unitSignals::noise (8192, 2, 1, 0.8f);
    const auto before = allocGuard::audioThreadAllocations();
    double rendered = 0;
    for (int block = 0; block < 400; ++block)
    {
        // Called outside the AudioThreadScope below, because only the processing itself has to be
        // free of allocations.
        chain->setSettings (randomChain (random, true)); // message thread
        EqSettings e;
        e.setDefaultBands();
        e.on = true;
        for (auto& b : e.bands)
        {
            b.on = random.nextBool();
            b.type = random.nextInt (6);
            // The range goes past 24000, half the sample rate, so the filter design also meets
            // corners it cannot realise.
            b.hz = randomIn (random, 10, 30000);
            b.db = randomIn (random, -20, 20);
            b.q = randomIn (random, 0.1f, 20);
            b.slope = random.nextInt (120);
        }
        DriveColorSettings d;
        d.driveOn = true;
        d.driveAmount = random.nextFloat();
        d.driveMode = random.nextInt (8);
        d.driveWave = random.nextInt (11);
        d.color.ampOn = random.nextBool();
        d.color.tapeOn = random.nextBool();
        d.color.exciterOn = random.nextBool();
        d.color.crushOn = random.nextBool();
        d.color.age = random.nextFloat();
        CompSettings c{true, randomIn (random, -48, 0), randomIn (random, 1, 20), 1, 50, randomIn (random, 0, 24)};
        DeEssSettings de{random.nextBool(), randomIn (random, 1000, 20000), -40, 12};
        LimiterSettings l{true, -3, 50, randomIn (random, -12, 0), randomIn (random, 0, 24)};
        // Every 17th block, starting with the first, puts NaN into one parameter of each of four
        // units. That makes 24 of the 400 blocks.
        if (block % 17 == 0)
            e.bands[0].hz = d.driveAmount = c.compRatio = l.limitGain = std::numeric_limits<float>::quiet_NaN();

        // Lengths run from 1 to 8192, the size of the buffer. Fresh noise replaces the samples in
        // use, so no output feeds the next block.
        const int n = 1 + random.nextInt (8192);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, randomIn (random, -0.8f, 0.8f));
        {
            // The units run in series on one buffer, so the check after them covers them all. The
            // scope closes before the assertions, which may allocate.
            allocGuard::AudioThreadScope audio;
            eq.process (buffer, 0, n, e, 48000.0);
            drive.process (buffer, 0, n, d);
            dynamics.process (buffer, 0, n, c, de);
            notPrepared.process (buffer, 0, n, c, de);
            limiter.process (buffer, 0, n, l);
            chain->process (buffer, 0, n, 120.0);
        }
        rendered += n;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << block;
        // Keep the feedback units from ringing on their own between blocks.
        eq.reset();
    }
    EXPECT_EQ (allocGuard::audioThreadAllocations(), before);
    // The mean length is about 4096, so a normal run renders some 1.6 million samples, and this
    // catches a run that did far less.
    EXPECT_GT (rendered, 400 * 1000.0);
}
