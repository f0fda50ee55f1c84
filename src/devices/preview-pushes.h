#pragma once

#include "audio/output-stage.h"
#include "clips/clip-record.h"
#include "fx/device-settings.h"

#include <array>
#include <functional>

// A clip's EQ fields as the units take them: its eight bands, slopes brought to 12, 24 or 96,
// and the master switch on when any band is on.
EqSettings eqSettingsFromClip (const ClipRecord& clip);
// The other way: each band's switch, shape, frequency, gain and Q, and its slope as 12, 24 or 96.
void setClipEqBands (ClipRecord& clip, const EqSettings& settings);

// The devices a bus insert slot can hold.
enum class InsertDevice : int
{
    none = 0,
    eq = 1,
    fx = 2,
    dynamics = 3,
    color = 4,
    glitch = 5
};

// Hands the previewed clip's device values (or the devices' defaults when no clip is loaded) to
// the output stage after a device edit. The stage takes the clip's whole chain in one hand-over,
// so each push publishes the chain as the clip now holds it; the reset flag clears the units'
// state for a device whose structure changed. Message thread.
class PreviewPushes
{
public:
    using PreviewClip = std::function<const ClipRecord*()>;

    PreviewPushes (OutputStage& stage, PreviewClip previewClip);

    void pushPreviewClipEq (bool reset);
    void pushPreviewClipDrive (bool reset);
    void pushPreviewClipLimiter (bool reset);
    void pushPreviewClipCompressor (bool reset);
    void pushPreviewClipFx (bool reset);
    void pushPreviewClipGlitch (bool reset);
    // Puts the stage's clip tone filters back to neutral (no low cut, no high cut), with their
    // states cleared when asked. Nothing here sets a clip's own cut: they stay neutral.
    void resetClipToneFilters (bool clearStates);

    // The 7 x 3 insert slots of the live buses (all empty until a mixer assigns them).
    void setBusInsertSlot (int bus, int slot, InsertDevice device);
    // True when no bus insert slot holds the device.
    bool busSlotsLackDevice (int deviceId) const;

    // The chain a push hands over: the preview clip's, or the defaults when none is loaded.
    DeviceSettings previewChain() const;
    bool hasPreviewClip() const;

private:
    void publish (bool reset);

    OutputStage& stage;
    PreviewClip previewClip;
    std::array<std::array<int, 3>, 7> insertSlots{};
};
