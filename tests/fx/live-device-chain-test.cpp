// The live chain makes its large units (arpeggio rings, FX, glitch captures) only when they are
// first switched on, and a unit made late sounds as one made before the first block.
#include "alloc-guard.h"
#include "fx/device-chain.h"
#include "unit-signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr DeviceMask heavy =
    deviceBit (ChainDevice::arp) | deviceBit (ChainDevice::fx) | deviceBit (ChainDevice::glitch);

DeviceSettings heavyOn()
{
    DeviceSettings s;
    s.arp.on = true;
    s.fx.reverb.on = true;
    s.fx.delay.on = true;
    s.fx.harmonizer.on = true;
    s.glitch.glitchOn = true;
    s.glitch.glitchKind = 1;
    s.eq.on = true;
    s.eq.bands[1].on = true;
    s.eq.bands[1].db = 6.0f;
    return s;
}

juce::AudioBuffer<float> noise (int frames, int seed)
{
    return unitSignals::noise (frames, 2, (juce::uint32)seed, 0.3f);
}

// The sound through the chain block by block, in place.
void run (LiveDeviceChain& chain, juce::AudioBuffer<float>& sound, const DeviceSettings& s)
{
    juce::AudioBuffer<float> piece (2, block);
    for (int at = 0; at + block <= sound.getNumSamples(); at += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            piece.copyFrom (ch, 0, sound, ch, at, block);
        chain.process (piece, 0, block, s, 120.0);
        for (int ch = 0; ch < 2; ++ch)
            sound.copyFrom (ch, at, piece, ch, 0, block);
    }
}
} // namespace

// The reference is the chain as it was when every unit was made with it: its large units exist
// from the start, the same sound plays first with only the EQ on, then with everything on.
TEST (LiveDeviceChain, LargeUnitsWaitForTheirFirstSwitchOnAndThenSoundAsIfMadeFirst)
{
    const auto settings = heavyOn();
    DeviceSettings justEq;
    justEq.eq = settings.eq;

    LiveDeviceChain late (ArpForm::gate, true), early (ArpForm::gate, true);
    late.prepare (rate);
    early.prepare (rate);
    early.allocateFor (settings);
    EXPECT_EQ (late.runnableDevices() & heavy, 0u);
    EXPECT_EQ (late.getFx(), nullptr);
    EXPECT_TRUE (late.getArpGate().rings[0].empty());

    const auto expectSame = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;
    };

    // Published on before its units exist, only the small devices run.
    auto lateWarmUp = noise (block * 40, 1), earlyWarmUp = lateWarmUp;
    run (late, lateWarmUp, settings);
    run (early, earlyWarmUp, justEq);
    expectSame (lateWarmUp, earlyWarmUp);

    // Made late, the units start cleared, as a unit switched on does.
    late.allocateFor (settings);
    EXPECT_EQ (late.runnableDevices() & heavy, heavy);
    ASSERT_NE (late.getFx(), nullptr);
    EXPECT_TRUE (late.getFx()->isPrepared());
    auto a = noise (block * 400, 2), b = a;
    const auto dry = a;
    run (late, a, settings);
    run (early, b, settings);
    expectSame (a, b);
    EXPECT_GT (unitSignals::maxDifference (a, dry), 0.1f);
}

TEST (LiveDeviceChain, ARateChangeRemakesOnlyTheUnitsInUse)
{
    LiveDeviceChain chain (ArpForm::gate, false);
    chain.prepare (rate);
    DeviceSettings arpOnly;
    arpOnly.arp.on = true;
    chain.allocateFor (arpOnly);
    EXPECT_EQ (chain.getArpGate().ringLength, 96008);
    chain.prepare (96000.0);
    EXPECT_EQ (chain.getArpGate().ringLength, 192008);
    EXPECT_EQ (chain.getFx(), nullptr);
    EXPECT_EQ (chain.runnableDevices() & heavy, deviceBit (ChainDevice::arp));

    // A chain whose arpeggio the instrument plays never makes the rings.
    LiveDeviceChain instrument (ArpForm::none, true);
    instrument.prepare (rate);
    instrument.allocateFor (arpOnly);
    EXPECT_TRUE (instrument.getArpGate().rings[0].empty());
    EXPECT_EQ (instrument.runnableDevices() & deviceBit (ChainDevice::arp), 0u);
}

// The message thread makes the units while the audio thread already renders the settings that
// switch them on: the audio thread allocates nothing, and its sound stays finite throughout.
TEST (LiveDeviceChain, UnitsMadeWhileTheAudioThreadRunsAreTakenUpCleanly)
{
    const auto settings = heavyOn();
    for (int round = 0; round < 20; ++round)
    {
        LiveDeviceChain chain (ArpForm::gate, true);
        chain.prepare (rate);
        std::atomic<bool> started{false}, stop{false};
        std::atomic<std::size_t> allocations{0};
        bool finite = true;
        std::thread audio (
            [&]
            {
                const auto source = noise (block, 3);
                auto piece = source;
                const std::size_t before = allocGuard::audioThreadAllocations();
                {
                    const allocGuard::AudioThreadScope audioThread;
                    for (int i = 0; !stop.load() || i < 50; ++i)
                    {
                        piece.makeCopyOf (source, true);
                        chain.process (piece, 0, block, settings, 120.0);
                        finite = finite && unitSignals::allFinite (piece);
                        started.store (true);
                    }
                }
                allocations.store (allocGuard::audioThreadAllocations() - before);
            });
        while (!started.load())
            std::this_thread::yield();
        chain.allocateFor (settings);
        stop.store (true);
        audio.join();
        EXPECT_EQ (allocations.load(), 0u);
        EXPECT_TRUE (finite);
        EXPECT_EQ (chain.runnableDevices() & heavy, heavy);
    }
}
