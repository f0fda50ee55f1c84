#include "devices/preview-pushes.h"

PreviewPushes::PreviewPushes (OutputStage& stageToUse, PreviewClip previewClipToUse)
    : stage (stageToUse), previewClip (std::move (previewClipToUse))
{
}

bool PreviewPushes::hasPreviewClip() const
{
    return previewClip != nullptr && previewClip() != nullptr;
}

DeviceSettings PreviewPushes::previewChain() const
{
    const auto* clip = previewClip != nullptr ? previewClip() : nullptr;
    return clip != nullptr ? clipDeviceSettings (*clip) : DeviceSettings();
}

void PreviewPushes::push (ChainDevice device, bool reset)
{
    stage.publishClipDevice (device, previewChain(), reset);
}

void PreviewPushes::resetClipToneFilters (bool clearStates)
{
    stage.setClipToneFilters (0.0f, 0.0f, 1, clearStates);
}

void PreviewPushes::setBusInsertSlot (int bus, int slot, InsertDevice device)
{
    if (juce::isPositiveAndBelow (bus, 7) && juce::isPositiveAndBelow (slot, 3))
        insertSlots[(size_t)bus][(size_t)slot] = (int)device;
}

bool PreviewPushes::busSlotsLackDevice (int deviceId) const
{
    for (const auto& bus : insertSlots)
        for (int device : bus)
            if (device == deviceId)
                return false;
    return true;
}
