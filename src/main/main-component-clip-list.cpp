#include "main/main-component-controls.h"

void MainComponent::clipListChanged (bool saveList)
{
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
