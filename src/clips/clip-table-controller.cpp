/*
 * Runs the clip table's commands and works out what its two menus offer. A command edits the clip
 * list, usually gets back a result, and applyResult turns that into a change notice and a status
 * line. Around the edit it settles what depends on the clips: preview, session files, the metadata
 * window and the selection. The callbacks in Links may be unset, so they are tested before they
 * are called. Cropping alone finishes later: its answer comes back through a weak handle and ends
 * in finishCrop.
 */
#include "clips/clip-table-controller.h"

#include "clips/clip-export.h"
#include "clips/clip-metadata.h"
#include "clips/clip-table-commands.h"
#include "clips/clip-table-ops.h"

#include <optional>

namespace
{
// An address that begins with "http://" or "https://", in any letter case.
bool isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}
} // namespace

// Walks the ids once and folds their settings together. The ticks need agreement from every clip,
// while canAnalyze and canCrop need just one clip that qualifies. The clicked clip is looked up
// separately for the items that concern it alone.
ClipRowMenuState rowMenuState (const ClipList& list, const juce::StringArray& ids, const juce::String& clickedId,
                               const ClipRenderContext& context)
{
    ClipRowMenuState state;
    state.count = ids.size();
    bool allFound = true, allNormalize = true, allMono = true, allSpread = true, ditherShared = true;
    int sharedDither = -1;
    for (const auto& id : ids)
    {
        const auto* clip = list.find (id);
        if (clip == nullptr)
        {
            allFound = false;
            continue;
        }
        allNormalize = allNormalize && clip->normalize;
        allMono = allMono && clip->mono;
        allSpread = allSpread && clip->spread;
        // The first clip found sets the value the others are compared with. Dithers 1, 1, 2 leave
        // sharedDither at 1 but turn ditherShared off at the third clip, so the menu gets -1.
        if (sharedDither < 0)
            sharedDither = clip->dither;
        ditherShared = ditherShared && clip->dither == sharedDither;
        state.canAnalyze =
            state.canAnalyze || (clip->audio != nullptr && clip->audio->getNumSamples() > 0 && clip->sampleRate > 0.0);
        state.canCrop = state.canCrop || clipHasSomethingToCrop (*clip, context);
    }
    // One id that is gone turns off all three ticks and the shared dither, even if the remaining
    // clips agree.
    state.ticks = {allFound && allNormalize, allFound && allMono, allFound && allSpread};
    state.sharedDither = allFound && ditherShared ? sharedDither : -1;

    if (const auto* clicked = list.find (clickedId))
    {
        state.clickedFound = true;
        state.clickedCapturing = clicked->state == ClipState::capturing;
        state.clickedReady = isClipReadyToExport (*clicked);
        // The path is tested for being absolute before a juce::File is made from it, because that
        // class expects absolute paths. The last test asks the disk, so a file deleted since it
        // was saved doesn't count.
        state.savedThere = clicked->savedFile.isNotEmpty() && juce::File::isAbsolutePath (clicked->savedFile) &&
                           juce::File (clicked->savedFile).existsAsFile();
        state.hasWebPage = isWebAddress (clicked->pageUrl);
    }
    return state;
}

ClipListMenuState listMenuState (const ClipList& list)
{
    ClipListMenuState state;
    state.hasClips = !list.isEmpty();
    // Without a current clip the id stays empty and currentReady stays false.
    if (const auto* current = list.getCurrent())
    {
        state.currentId = current->id;
        state.currentReady = isClipReadyToExport (*current);
    }
    state.anyReady = state.hasClips && !planExportAll (list.getRecords()).ids.isEmpty();
    return state;
}

ClipTableController::ClipTableController (ClipList& clips, Selection& selectionToUse, Links linksToUse)
    : clipList (clips), selection (selectionToUse), links (std::move (linksToUse))
{
}

void ClipTableController::say (const juce::String& text, StatusKind kind) const
{
    // An empty text doesn't reach the hook, so commands can pass on a result without a status and
    // leave the shown line alone.
    if (links.setStatus && text.isNotEmpty())
        links.setStatus (text, kind);
}

void ClipTableController::stopPreview() const
{
    if (links.preview.stop)
        links.preview.stop();
}

void ClipTableController::startPreview (const juce::String& id) const
{
    if (links.preview.start)
        links.preview.start (id);
}

void ClipTableController::deleteSessionFile (const ClipRecord& clip) const
{
    if (links.deleteSessionFile)
        links.deleteSessionFile (clip);
}

void ClipTableController::applyResult (const ClipCommandResult& result)
{
    // The status is passed on even when nothing changed, so a refused edit can still say why.
    if (result.changed)
        clipList.changed (result.saveList);
    say (result.status, result.failed ? StatusKind::failure : StatusKind::news);
}

// --- selection

void ClipTableController::selectIds (const juce::StringArray& ids)
{
    // The highlighted clip is the one the strip shows and Play plays; a playing one goes on.
    if (const int row = selection.highlight (ids); row >= 0 && row != clipList.getCurrentRow())
        clipList.setCurrentRow (row);
}

void ClipTableController::selectClipById (const juce::String& id, bool scroll, bool act)
{
    const int row = clipList.indexOf (id);
    if (row < 0)
        return;
    // Acting takes the same path as a click. Otherwise selectIds highlights the row, which also
    // moves the list's current row but leaves a playing preview alone.
    if (act)
        selection.selectRow (row);
    else
        selectIds ({id});
    if (scroll)
        selection.scrollTo (row);
}

// --- edits

void ClipTableController::renameClip (const juce::String& id, const juce::String& text)
{
    applyResult (clipList.getCommands().renameClip (id, text));
}

void ClipTableController::setClipField (const juce::String& id, int field, const juce::String& text)
{
    // An open metadata window of the clip writes its lines first, so the cell edit lands on them.
    if (links.metadataClipId && links.metadataClipId() == id && links.writeMetadataWindow)
        links.writeMetadataWindow();
    applyResult (clipList.getCommands().setClipField (id, field, text));
}

juce::StringArray ClipTableController::duplicateClips (const juce::StringArray& ids)
{
    // An open editor sits on a row, and the copies can shift the rows under it, so it is closed
    // before the list is touched.
    selection.closeEditor();
    const auto result = clipList.duplicateClips (ids);
    // newIds and sourceIds run in parallel: the copy at index i came from the source at index i.
    // The loop stops at the shorter of the two.
    if (links.copyArp)
        for (int i = 0; i < result.newIds.size() && i < result.sourceIds.size(); ++i)
            links.copyArp (result.sourceIds[i], result.newIds[i]);
    // The list announces the copies before they are highlighted, because highlighting has to find
    // their rows.
    applyResult (result);
    if (!result.newIds.isEmpty())
        selectIds (result.newIds);
    return result.newIds;
}

void ClipTableController::cropClips (const juce::StringArray& ids, const juce::String& doneStatus)
{
    selection.closeEditor();
    if (!links.crop)
        return;
    // The callback holds this weak pointer instead of the controller itself, since the crop may
    // end after the controller is destroyed. The ids and the status are captured by value for the
    // same reason.
    std::weak_ptr<ClipTableController*> weak = self;
    links.crop (ids,
                [weak, ids, doneStatus] (const ClipCommandResult& result)
                {
                    const auto controller = weak.lock();
                    // The lock fails once the controller and its self member are gone, and the
                    // answer is then dropped.
                    if (controller == nullptr || *controller == nullptr)
                        return;
                    auto& owner = **controller;
                    if (!(owner.links.isClosing && owner.links.isClosing()))
                        owner.finishCrop (ids, result, doneStatus);
                });
}

// The sounds are in: the devices baked in go off, and a playing preview of the current clip
// starts again on its new sound.
void ClipTableController::finishCrop (const juce::StringArray& ids, ClipCommandResult result,
                                      const juce::String& doneStatus)
{
    if (doneStatus.isNotEmpty())
        result.status = doneStatus;
    // Both values are read before anything is stopped or announced. Asked after stopPreview,
    // previewPlaying could no longer tell whether to start again.
    const auto currentId = clipList.getCurrentId();
    const bool playing = previewPlaying();
    // The arpeggio is already part of the cropped sound, so it is switched off before the preview
    // restarts. Otherwise it would be applied a second time.
    if (links.switchOffArp)
        for (const auto& id : result.arpBaked)
            links.switchOffArp (id);
    // The old sound stops before the list announces the new one, and the preview starts only after
    // that. A crop that leaves the current clip out takes the plain path below and doesn't
    // interrupt the preview.
    if (result.audioChanged && ids.contains (currentId) && links.preview.stop)
    {
        stopPreview();
        applyResult (result);
        if (playing)
            startPreview (currentId);
        return;
    }
    applyResult (result);
}

void ClipTableController::removeClips (const juce::StringArray& ids)
{
    if (ids.isEmpty())
        return;
    selection.closeEditor();
    // Playback of the current clip ends before its record and its session file are removed.
    if (const auto* current = clipList.getCurrent(); current != nullptr && ids.contains (current->id))
        stopPreview();
    const auto result = clipList.removeClips (ids, [this] (const ClipRecord& clip) { deleteSessionFile (clip); });
    // If none of the ids was found to remove, the selection stays as it is.
    if (result.changed)
        selection.clear();
    applyResult (result);
}

// The list itself isn't edited here: the step describes clips already taken out or put back, and
// this brings the preview, the session files and the table into line with it.
void ClipTableController::applyRemovalStep (const HistoryStep& step)
{
    selection.closeEditor();
    for (const auto& clip : step.taken)
    {
        // Compares with the clip that is playing, not with the current one, so taking out other
        // clips doesn't cut the preview off.
        if (links.preview.playingId && links.preview.playingId() == clip.id)
            stopPreview();
        deleteSessionFile (clip);
    }
    clipList.changed (true);
    if (!step.restoredIds.isEmpty())
    {
        selectIds (step.restoredIds);
        // selectIds has just made the last restored clip the current one, so that is the row
        // scrolled to.
        selection.scrollTo (clipList.getCurrentRow());
    }
}

void ClipTableController::clearClipList()
{
    if (clipList.isEmpty())
        return;
    selection.closeEditor();
    if (links.finishArmedRecording)
        links.finishArmedRecording();
    // Every clip is about to go, so no check is needed for which one is playing.
    stopPreview();
    const auto result = clipList.clearClips ([this] (const ClipRecord& clip) { deleteSessionFile (clip); });
    selection.clear();
    applyResult (result);
}

void ClipTableController::updateClipMetadata (const juce::StringArray& ids)
{
    // An open window of one of the clips keeps its edits: they are written before the update
    // and the window opens again on the updated lines.
    const auto openId = links.metadataClipId ? links.metadataClipId() : juce::String();
    const bool reopen = openId.isNotEmpty() && ids.contains (openId);
    const bool reopenEditable = reopen && links.metadataEditing && links.metadataEditing();
    if (reopen && links.writeMetadataWindow)
        links.writeMetadataWindow();
    // The guard runs when the function is left, after the lines are refreshed and the status is
    // given. It copies its values, so the window reopens in the mode it had at the start.
    const juce::ScopeGuard reopenWindow{[this, reopen, openId, reopenEditable]
                                        {
                                            if (reopen && links.openMetadataWindow)
                                                links.openMetadataWindow (openId, reopenEditable);
                                        }};
    // For five ids with one gone and one still capturing, considered ends at 3. If two of those
    // got new lines, updated is 2 and lastName is the second one's name.
    int considered = 0, updated = 0;
    juce::String lastName;
    auto& commands = clipList.getCommands();
    for (const auto& id : ids)
    {
        const auto* found = std::as_const (clipList).find (id);
        if (found == nullptr || found->state == ClipState::capturing)
            continue;
        ++considered;
        std::optional<ClipSnapshot> before;
        clipList.update (
            id,
            [&] (ClipRecord& clip)
            {
                // The snapshot must come before the refresh, which overwrites the lines. It is
                // kept only when the refresh reports a change, so untouched clips leave no undo
                // entry.
                const auto snapshot = makeClipSnapshot (clip);
                if (!refreshMetadataLines (clip))
                    return;
                ++updated;
                lastName = clip.name;
                before = snapshot;
            },
            ClipList::Change::quiet);
        // While an undo is being applied nothing is recorded, or the undo would add edits of its
        // own to the history.
        if (before.has_value() && !commands.applyingUndo)
            clipList.recordEdit (*before);
    }
    // The updates above were quiet, so a single notice here covers all of them.
    if (updated > 0)
        clipList.changed (true);

    say (metadataUpdateStatus (ids.size(), considered, updated, lastName));
}

void ClipTableController::moveClipsTo (const juce::StringArray& ids, int boundary)
{
    // A refused move ends here with no notice, no new selection and no status.
    if (!clipList.moveClips (ids, boundary))
        return;
    clipList.changed (true);
    selectIds (ids);
    // Scrolls to the first id given, although selectIds made the last selected row the current
    // one.
    if (const int row = clipList.indexOf (ids[0]); row >= 0)
        selection.scrollTo (row);
    say (movedClipsStatus (ids.size()));
}

void ClipTableController::applySaveOption (const SaveOptionOutcome& outcome)
{
    // The option has already been set on the clips. What remains is to announce it if at least one
    // clip changed.
    if (outcome.changed > 0)
        clipList.changed (true);
    say (outcome.status);
}

void ClipTableController::resetSamples (const juce::StringArray& ids)
{
    const auto currentId = clipList.getCurrentId();
    // The playing state is handed in as it was before the reset, and the outcome says whether the
    // preview has to start again. That start waits until the change is announced.
    const auto outcome = clipList.resetClips (ids, currentId, previewPlaying());
    if (outcome.reset > 0)
        clipList.changed (true);
    if (outcome.previewAgain && currentId.isNotEmpty())
        startPreview (currentId);
    say (outcome.status);
}

void ClipTableController::showInFolder (const juce::String& id)
{
    // The disk is asked at the moment of the command, so a file moved or deleted since the save
    // gives the failure status.
    if (const auto* clip = std::as_const (clipList).find (id);
        clip != nullptr && clip->savedFile.isNotEmpty() && juce::File (clip->savedFile).existsAsFile())
    {
        if (links.showFileInFolder)
            links.showFileInFolder (juce::File (clip->savedFile));
    }
    else
        say ("Save the clip first with Export > Single clip.", StatusKind::failure);
}
