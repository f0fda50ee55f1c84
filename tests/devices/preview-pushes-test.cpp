/*
 * Checks how a clip's EQ fields become EQ settings and back, which devices PreviewPushes takes
 * from the preview clip, and how its table of bus insert slots answers for a device. The clip
 * comes through a callback, so a test changes the clip by moving a pointer.
 */
#include "devices/preview-pushes.h"

#include <gtest/gtest.h>

TEST (ClipEqFields, SlopesAndTheMasterSwitchFollowTheBands)
{
    ClipRecord clip;
    clip.devices.eq.on = true;
    EXPECT_FALSE (eqSettingsFromClip (clip).on); // every band off: the master switch is off
    // The slope becomes the largest of 12, 24 and 96 that does not exceed it, with 12 as the
    // floor: 48 gives 24, 0 gives 12, 200 gives 96. It is not the nearest, as 95 below still gives
    // 24.
    clip.devices.eq.bands[0].slope = 48;
    clip.devices.eq.bands[1].slope = 0;
    clip.devices.eq.bands[2].slope = 200;
    clip.devices.eq.bands[3].on = true;
    const auto eq = eqSettingsFromClip (clip);
    EXPECT_EQ (eq.bands[0].slope, 24);
    EXPECT_EQ (eq.bands[1].slope, 12);
    EXPECT_EQ (eq.bands[2].slope, 96);
    EXPECT_TRUE (eq.on);

    EqSettings back;
    back.bands[5].slope = 95;
    back.bands[5].db = 4.0f;
    setClipEqBands (clip, back);
    EXPECT_EQ (clip.devices.eq.bands[5].slope, 24);
    EXPECT_FLOAT_EQ (clip.devices.eq.bands[5].db, 4.0f);
}

TEST (PreviewPushes, WithoutAPreviewClipTheDefaultsGoOut)
{
    OutputStage stage;
    const ClipRecord* shown = nullptr;
    // The lambda captures shown by reference, so assigning it later changes the clip without
    // rebuilding pushes.
    PreviewPushes pushes (stage, [&] { return shown; });
    EXPECT_FALSE (pushes.hasPreviewClip());
    const auto chain = pushes.previewChain();
    EXPECT_FALSE (chain.limiter.limitOn);
    EXPECT_FLOAT_EQ (chain.limiter.limitThreshold, -3.0f);
    EXPECT_FLOAT_EQ (chain.limiter.limitRelease, 80.0f);
    EXPECT_EQ (chain.glitch.glitchKind, 0);
    EXPECT_FLOAT_EQ (chain.glitch.glitchA, 0.2f);

    ClipRecord clip;
    clip.devices.limiter.limitOn = true;
    // Only a band is switched on here; the chain's EQ switch follows from it.
    clip.devices.eq.bands[2].on = true;
    shown = &clip;
    EXPECT_TRUE (pushes.previewChain().limiter.limitOn);
    EXPECT_TRUE (pushes.previewChain().eq.on);
    pushes.pushPreviewClipEq (true); // publishes without a prepared stage
}

TEST (PreviewPushes, InsertSlotsSayWhetherABusRunsADevice)
{
    OutputStage stage;
    PreviewPushes pushes (stage, {});
    for (const auto device : chainOrder)
        EXPECT_TRUE (pushes.busSlotsLackDevice (device)); // every slot is empty
    // One slot holds a mask, so a single call can place several devices.
    pushes.setBusInsertSlot (6, 2, deviceBit (ChainDevice::dynamics) | deviceBit (ChainDevice::limiter));
    EXPECT_FALSE (pushes.busSlotsLackDevice (ChainDevice::dynamics));
    EXPECT_FALSE (pushes.busSlotsLackDevice (ChainDevice::limiter));
    EXPECT_TRUE (pushes.busSlotsLackDevice (ChainDevice::eq));
    pushes.setBusInsertSlot (7, 0, deviceBit (ChainDevice::glitch)); // outside the table: ignored
    EXPECT_TRUE (pushes.busSlotsLackDevice (ChainDevice::glitch));
    // A write replaces the slot's mask, so 0 empties it and both devices are lacking again.
    pushes.setBusInsertSlot (6, 2, 0);
    EXPECT_TRUE (pushes.busSlotsLackDevice (ChainDevice::limiter));
}
