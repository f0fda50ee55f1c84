#pragma once

#include "audio/output-stage.h"
#include "clips/clip-effect-fields.h"
#include "clips/clip-record.h"
#include "fx/device-chain.h"

#include <array>
#include <functional>

// Hands the previewed clip's device values (or the devices' defaults when no clip is loaded) to
// the output stage after a device edit, one device a push: only that device's values go over,
// and the reset flag (set when the device's structure changed) clears only that device's
// state, so the others ring on. Message thread.
class PreviewPushes
{
public:
    using PreviewClip = std::function<const ClipRecord*()>;

    PreviewPushes (OutputStage& stage, PreviewClip previewClip);

    void push (ChainDevice device, bool reset);
    void pushPreviewClipEq (bool reset) { push (ChainDevice::eq, reset); }
    void pushPreviewClipDrive (bool reset) { push (ChainDevice::drive, reset); }
    void pushPreviewClipLimiter (bool reset) { push (ChainDevice::limiter, reset); }
    void pushPreviewClipCompressor (bool reset) { push (ChainDevice::dynamics, reset); }
    void pushPreviewClipFx (bool reset) { push (ChainDevice::fx, reset); }
    void pushPreviewClipGlitch (bool reset) { push (ChainDevice::glitch, reset); }
    // Puts the stage's clip tone filters back to neutral (no low cut, no high cut), with their
    // states cleared when asked. Nothing here sets a clip's own cut: they stay neutral.
    void resetClipToneFilters (bool clearStates);

    // The 7 x 3 insert slots of the live buses, each with the devices it runs (all empty until a
    // mixer assigns them).
    void setBusInsertSlot (int bus, int slot, DeviceMask devices);
    // True when no bus insert slot runs the device.
    bool busSlotsLackDevice (ChainDevice device) const;

    // The chain a push hands over: the preview clip's, or the defaults when none is loaded.
    DeviceSettings previewChain() const;
    bool hasPreviewClip() const;

private:
    OutputStage& stage;
    PreviewClip previewClip;
    std::array<std::array<DeviceMask, 3>, 7> insertSlots{};
};
