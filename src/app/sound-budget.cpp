#include "app/sound-budget.h"

#include "platform/process-info.h"

#include <limits>

namespace
{
juce::String sizeText (juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes (juce::jmax ((juce::int64)0, bytes));
}
} // namespace

SoundBudget SoundBudget::forThisMachine (const juce::File& folder)
{
    SoundBudget budget;
    budget.physicalMemory = (juce::int64)juce::jmin (platform::totalPhysicalMemoryBytes(),
                                                     (std::uint64_t)std::numeric_limits<juce::int64>::max());
    auto existing = folder;
    while (!existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    budget.freeDisk = existing.getBytesFreeOnVolume();
    return budget;
}

juce::int64 SoundBudget::memoryForSounds() const noexcept
{
    return physicalMemory > 0 ? juce::jmin (heldCeiling, physicalMemory / 2) : heldCeiling;
}

juce::int64 SoundBudget::diskForSounds() const noexcept
{
    return juce::jmax ((juce::int64)0, (freeDisk - diskReserve) / copiesOnDisk);
}

juce::int64 SoundBudget::roomForOneSound (juce::int64 heldBytes) const noexcept
{
    const auto memory = memoryForSounds() - juce::jmax ((juce::int64)0, heldBytes);
    return juce::jmax ((juce::int64)0, juce::jmin (oneSoundCeiling, memory, diskForSounds()));
}

juce::String SoundBudget::refusal (const juce::String& name, juce::int64 neededBytes, juce::int64 heldBytes) const
{
    return "Could not add " + name + ": " + reason (neededBytes, heldBytes) + ".";
}

juce::String SoundBudget::reason (juce::int64 neededBytes, juce::int64 heldBytes) const
{
    auto text = "its sound would take " + sizeText (neededBytes);
    if (neededBytes > oneSoundCeiling)
        return text + ", and one sound may take at most " + sizeText (oneSoundCeiling);
    if (neededBytes > memoryForSounds() - heldBytes)
        return text + " of memory, and only " + sizeText (memoryForSounds() - heldBytes) +
               " is left for sounds on this computer";
    return text + ", and the disk of the session folder has room for only " + sizeText (diskForSounds()) + " more";
}

juce::int64 soundBytes (int channels, juce::int64 frames) noexcept
{
    if (channels <= 0 || frames <= 0)
        return 0;
    const auto perFrame = (juce::int64)channels * (juce::int64)sizeof (float);
    const auto most = std::numeric_limits<juce::int64>::max();
    return frames > most / perFrame ? most : frames * perFrame;
}
