/*
 * Reads the previewed clip through a callback at the time of each push, so a push carries the
 * values the clip has then. A null callback and a null clip both lead to default settings. The
 * insert slot table is separate state that pushes don't read.
 */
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

void PreviewPushes::setBusInsertSlot (int bus, int slot, DeviceMask devices)
{
    // A bus outside 0..6 or a slot outside 0..2 is ignored, and mask bits outside allDevices are
    // dropped.
    if (juce::isPositiveAndBelow (bus, 7) && juce::isPositiveAndBelow (slot, 3))
        insertSlots[(size_t)bus][(size_t)slot] = devices & allDevices;
}

bool PreviewPushes::busSlotsLackDevice (ChainDevice device) const
{
    for (const auto& bus : insertSlots)
        for (const DeviceMask devices : bus)
            if ((devices & deviceBit (device)) != 0)
                return false;
    return true;
}
