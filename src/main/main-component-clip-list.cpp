#include "main/main-component-controls.h"

#include "clips/clip-list-ops.h"

ClipRecord* MainComponent::findClip (const juce::String& id)
{
    return findClipById (clips, id);
}

ClipRecord* MainComponent::getCurrentClip()
{
    return juce::isPositiveAndBelow (currentClipRow, (int) clips.size()) ? &clips[(size_t) currentClipRow] : nullptr;
}

void MainComponent::setCurrentClipRow (int row)
{
    currentClipRow = juce::isPositiveAndBelow (row, (int) clips.size()) ? row : -1;
    clipsChanged (false);
}

void MainComponent::clipsChanged (bool saveList)
{
    if (! juce::isPositiveAndBelow (currentClipRow, (int) clips.size()))
        currentClipRow = -1;
    if (clipControls != nullptr)
    {
        clipControls->clipsChanged();
        if (saveList)
            clipControls->scheduleClipListSave();
    }
    if (stripControls != nullptr)
        stripControls->clipsChanged();
    if (audioControls != nullptr)
        audioControls->syncPanWidth();
    if (workFileControls != nullptr)
        workFileControls->noteChange();
}
