/*
 * Decides when changed work is saved unasked, into which file, and whether it holds anything to
 * save; changes set a due time that takeDue checks against the caller's clock.
 */
#include "clips/autosave.h"

void AutosaveDebounce::markChanged (double nowMs) noexcept
{
    if (!changed || !firstKnown)
    {
        firstChangeMs = nowMs;
        firstKnown = true;
    }
    changed = true;
    armed = true;
    ++generation;
    // With a first change at 0 and another at 29500, the delay alone would give 31500, so the work
    // is due at 30000.
    dueMs = juce::jmin (nowMs + delayMs, firstChangeMs + latestMs);
}

void AutosaveDebounce::postpone (double nowMs) noexcept
{
    changed = true;
    armed = true;
    ++generation;
    dueMs = nowMs + delayMs;
}

bool AutosaveDebounce::takeDue (double nowMs) noexcept
{
    if (!armed || nowMs < dueMs)
        return false;
    // Disarming makes this true once per due time; changed stays set until clearChanged.
    armed = false;
    return changed;
}

juce::File chooseAutosaveTarget (const juce::File& currentWorkFile, const juce::File& dataFolder)
{
    if (currentWorkFile != juce::File() && !currentWorkFile.isDirectory())
        return currentWorkFile;
    return dataFolder.getChildFile ("Autosave.jx");
}

bool worthAutosaving (const juce::File& autosaveFile, const std::vector<ClipRecord>& clips)
{
    if (autosaveFile.existsAsFile())
        return true;
    for (const auto& clip : clips)
        if (clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.sampleRate > 0.0)
            return true;
    return false;
}
