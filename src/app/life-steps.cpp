/*
 * Keeps who runs each start and close step, in two arrays indexed by the step's enum value, beside
 * one pointer each for the audio output and the work files. Parts claim free slots with take, run
 * passes a step to the part in its slot, and release empties the slots again. The pointers are not
 * owned, so a part that goes without releasing would leave one dangling.
 */
#include "app/life-steps.h"

const char* stepName (StartStep step)
{
    static const char* const names[] = {
        "loadClipList",       "refreshDeviceTargets", "loadArrangement", "syncArrangementToEngine",
        "checkSessionMarker", "startUpdateCheck",     "resumeAiControl"};
    // Catches a name too many or too few, but not two in the wrong order: the names must follow
    // the enum by hand. count itself is no step and would index past the end.
    static_assert (std::size (names) == (size_t)StartStep::count);
    return names[(size_t)step];
}

const char* stepName (CloseStep step)
{
    static const char* const names[] = {
        "stopMcpServer",      "closeAiControlWindow", "clearEngineLinks", "closeMidiInput",      "deleteMixerLink",
        "closeChildWindows",  "closeMetadataWindow",  "saveClipList",     "stopDesktopLoopback", "removeInputTap",
        "dismissOpenEditors", "deletePageBrowser",    "stopTransport",    "removeDeviceOutput"};
    static_assert (std::size (names) == (size_t)CloseStep::count);
    return names[(size_t)step];
}

namespace
{
template <typename Slots> bool takeSlot (Slots& slots, size_t index, LifePart& part)
{
    // A part that already holds the step gets false as well when it takes it again.
    if (slots[index] != nullptr)
        return false;
    slots[index] = &part;
    return true;
}

template <typename Slots> void releaseSlots (Slots& slots, LifePart& part)
{
    // The whole array is searched because one part may hold several steps.
    for (auto& slot : slots)
        if (slot == &part)
            slot = nullptr;
}
} // namespace

bool LifeSteps::take (StartStep step, LifePart& part)
{
    return takeSlot (start, (size_t)step, part);
}

bool LifeSteps::take (CloseStep step, LifePart& part)
{
    return takeSlot (close, (size_t)step, part);
}

bool LifeSteps::take (AudioOutputPart& part)
{
    if (audioOutput != nullptr)
        return false;
    audioOutput = &part;
    return true;
}

bool LifeSteps::take (WorkSavePart& part)
{
    if (workSave != nullptr)
        return false;
    workSave = &part;
    return true;
}

void LifeSteps::release (LifePart& part)
{
    // Only the steps are cleared here; a part that also answers for the audio output or the work
    // files gives those up through the other overloads.
    releaseSlots (start, part);
    releaseSlots (close, part);
}

void LifeSteps::release (AudioOutputPart& part)
{
    // A part whose take was refused can release without pushing out the one that holds the place.
    if (audioOutput == &part)
        audioOutput = nullptr;
}

void LifeSteps::release (WorkSavePart& part)
{
    if (workSave == &part)
        workSave = nullptr;
}

void LifeSteps::run (StartStep step) const
{
    if (auto* part = start[(size_t)step])
        part->runStartStep (step);
}

void LifeSteps::run (CloseStep step) const
{
    if (auto* part = close[(size_t)step])
        part->runCloseStep (step);
}
