#include "devices/preview-pushes.h"

#include "clips/clip-effect-fields.h"

EqSettings eqSettingsFromClip (const ClipRecord& clip)
{
    EqSettings eq;
    eq.on = false;
    for (int i = 0; i < 8; ++i)
    {
        const auto& from = clip.devices.eq.bands[i];
        auto& to = eq.bands[i];
        to.on = from.on;
        to.type = from.type;
        to.hz = from.hz;
        to.db = from.db;
        to.q = from.q;
        to.slope = from.slope >= 96 ? 96 : (from.slope >= 24 ? 24 : 12);
        eq.on = eq.on || to.on;
    }
    return eq;
}

void setClipEqBands (ClipRecord& clip, const EqSettings& settings)
{
    for (int i = 0; i < 8; ++i)
    {
        const auto& from = settings.bands[i];
        auto& to = clip.devices.eq.bands[i];
        to.on = from.on;
        to.type = from.type;
        to.hz = from.hz;
        to.db = from.db;
        to.q = from.q;
        to.slope = from.slope >= 96 ? 96 : (from.slope >= 24 ? 24 : 12);
    }
}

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
    if (clip == nullptr)
        return DeviceSettings();
    auto chain = clipDeviceSettings (*clip);
    chain.eq = eqSettingsFromClip (*clip);
    return chain;
}

void PreviewPushes::publish (bool reset)
{
    stage.publishClipDevices (previewChain(), reset);
}

void PreviewPushes::pushPreviewClipEq (bool reset)
{
    publish (reset);
}
void PreviewPushes::pushPreviewClipDrive (bool reset)
{
    publish (reset);
}
void PreviewPushes::pushPreviewClipLimiter (bool reset)
{
    publish (reset);
}
void PreviewPushes::pushPreviewClipCompressor (bool reset)
{
    publish (reset);
}
void PreviewPushes::pushPreviewClipFx (bool reset)
{
    publish (reset);
}
void PreviewPushes::pushPreviewClipGlitch (bool reset)
{
    publish (reset);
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
