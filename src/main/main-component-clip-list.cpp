/*
 * Spreads a clip list change to the concerns that depend on it, and adds bounced sound to the list
 * as a new clip. Each concern is tested first, so a change may come while some are absent. An
 * empty id from bounceToClipList means no clip was made.
 */
#include "main/main-component-controls.h"

#include "clips/clip-bounce.h"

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
    // The stored clips arriving after the start, and a store's written clips taken back, are no
    // change to the work.
    if (workFileControls != nullptr &&
        (clipControls == nullptr || (!clipControls->isListArriving() && !clipControls->isTakingWritten())))
        workFileControls->noteChange();
}

juce::String MainComponent::bounceToClipList (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate,
                                              bool report)
{
    ClipRecord clip;
    if (!prepareBouncedClip (name, std::move (buffer), rate, clip))
    {
        if (report)
            setStatus ("Nothing to bounce.", StatusKind::failure);
        return {};
    }
    return addBouncedClip (std::move (clip), report);
}

juce::String MainComponent::addBouncedClip (ClipRecord clip, bool report)
{
    // Named against the existing records, so this comes before the insert. The id and name are
    // copied afterwards, because the move below empties the clip.
    nameBouncedClip (clipList.getRecords(), clip);
    const auto id = clip.id;
    const auto shownName = clip.name;
    clipList.insertClip (-1, std::move (clip), ClipList::Change::state);
    if (clipControls != nullptr)
        clipControls->startClipAnalysis (id, 0);
    if (report)
        clipList.selectId (id);
    if (report)
        setStatus ("Bounced " + shownName + " to the clip list.");
    return id;
}
