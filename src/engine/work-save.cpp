#include "engine/work-files-alive.h"
#include "engine/work-files-texts.h"
#include "engine/work-files.h"

#include "app/folders.h"
#include "app/pool-job.h"

#include <utility>

// Saving the work file: the archive written on the pool, then the list's print and the status.

using workfiles::chooserOpen;
using workfiles::ifAlive;
using workfiles::productName;
using workfiles::stillWriting;

void WorkFiles::saveWork()
{
    if (currentWorkFile == juce::File())
        saveWorkAs();
    else if (workJobRunning)
    {
        saveAgainWhenDone = true;
        status.setStatus (stillWriting);
    }
    else
        saveWorkFile (currentWorkFile, true);
}

void WorkFiles::saveWorkAs()
{
    if (anyChooserOpen() || workJobRunning)
    {
        status.setStatus (workJobRunning ? stillWriting : chooserOpen, StatusKind::failure);
        return;
    }
    auto start = currentWorkFile != juce::File() ? currentWorkFile : partOpened;
    if (start.getFileName().isEmpty())
        start = getSavesFolder().getChildFile ("Tundrel.jx");

    if (!chooseFile)
        return;
    workChooserOpen = true;
    chooseFile ("Save work", start, true,
                [token = std::weak_ptr<WorkFiles*> (self)] (const juce::File& chosen)
                {
                    ifAlive (token,
                             [&chosen] (WorkFiles& work)
                             {
                                 work.workChooserOpen = false;
                                 if (chosen != juce::File())
                                     work.saveWorkFile (withWorkExtension (chosen), true);
                             });
                });
}

void WorkFiles::saveWorkFile (const juce::File& target, bool userInitiated)
{
    if (workJobRunning)
    {
        if (userInitiated)
        {
            saveAgainWhenDone = true;
            status.setStatus (stillWriting);
        }
        else
            waitToAutosave();
        return;
    }
    const auto problem = prepareWorkTarget (target);
    if (problem.isNotEmpty())
    {
        status.setStatus (problem, StatusKind::failure);
        return;
    }

    workJobRunning = true;
    autosave.clearChanged();
    WorkSaveResult result;
    result.target = target;
    result.userInitiated = userInitiated;
    if (!isClosing())
    {
        if (userInitiated)
            status.setStatus ("Saving " + target.getFileName());
        else
        {
            result.previousStatus = statusText();
            status.setStatus ("Saving work");
        }
    }

    // The clip list is stored first: the work file copies the clips' session WAVs. Thousands of
    // clips take a while to store, so the disk pool does it; not at the close, which waits for
    // the pool itself and after which nothing the pool posts comes back.
    if (!isClosing() && storeClipListInBackground)
    {
        // The store is handed the list as it is, copied a slice a turn.
        gatherList (true,
                    [this, result] (std::shared_ptr<ListCopy> copy)
                    {
                        storeClipListInBackground (
                            [token = std::weak_ptr<WorkFiles*> (self), result] (bool stored) mutable
                            {
                                ifAlive (token,
                                         [&] (WorkFiles& work)
                                         {
                                             if (work.isClosing() || !work.isRunning())
                                                 return;
                                             result.clipListStored = stored;
                                             work.writeWorkFile (std::move (result));
                                         });
                            },
                            std::shared_ptr<std::vector<ClipRecord>> (copy, &copy->clips));
                    });
        return;
    }
    replacingList = true; // the store below is no change of the work
    result.clipListStored = storeClipList ? storeClipList() : false;
    replacingList = false;
    writeWorkFile (std::move (result));
}

void WorkFiles::writeWorkFile (WorkSaveResult result)
{
    auto archiveWriter = writer;
    // The autosave lies in the program's own folders; a work file the user named is theirs to share.
    if (result.target.isAChildOf (getDataFolder()) || result.target.isAChildOf (getLibraryFolder()))
        archiveWriter.mode = ownerOnlyFileMode;
    // Thousands of clips take a while to print, lay out and write: the disk pool does it all on a
    // copy of the list, with what each sound prints as read here, where the aliases live.
    gatherList (false, [this, archiveWriter, result] (std::shared_ptr<ListCopy> copy)
                { writeWorkCopy (std::move (copy), archiveWriter, result); });
}

void WorkFiles::writeWorkCopy (std::shared_ptr<ListCopy> listCopy, const WorkArchiveWriter& archiveWriter,
                               WorkSaveResult result)
{
    addPoolJob (diskPool,
                [token = std::weak_ptr<WorkFiles*> (self), archiveWriter, copy = std::move (listCopy), result,
                 written = lastWrite, aliases = soundAliases]() mutable
                {
                    const auto print = printOf (copy->clips, *aliases);
                    {
                        auto project = buildWorkProject (copy->clips);
                        copy.reset();
                        result.leftOut = project.leftOut;
                        result.pastLimit = project.pastLimit;
                        if (project.clipsWithAudio > 0 && project.entries.empty())
                            result.error = "Could not store the clips in the work file";
                        else
                        {
                            result.error =
                                archiveWriter.write (result.target, workProjectText (project.root), project.entries);
                            const std::lock_guard<std::mutex> hold (written->lock);
                            written->target = result.target;
                            written->print = print;
                            written->ok = result.error.isEmpty();
                        }
                    }
                    juce::MessageManager::callAsync (
                        [token, result, print]
                        { ifAlive (token, [&] (WorkFiles& work) { work.finishWorkSave (result, print); }); });
                });
}

void WorkFiles::finishWorkSave (const WorkSaveResult& result, juce::int64 savedPrint)
{
    if (isClosing() || !isRunning())
        return;
    workJobRunning = false;
    if (result.error.isNotEmpty())
    {
        saveAgainWhenDone = false;
        // A disk that filled may empty again: the write is tried again, as a failed list store is.
        autosave.retryAfterFailure (now());
        if (!isTimerRunning())
            startTimer (100);
        status.setStatus (result.error, StatusKind::failure);
        return;
    }
    writtenPrint = savedPrint;
    ++printsSet;
    // The list could not take what this file now holds: the next start offers it back.
    if (links.unstoredClipsText && links.unstoredClipsText().isNotEmpty())
        noteWorkBeyondList (result.target);
    else if (!restoreOfferOpen)
        beyondListNote().deleteFile();

    if (result.userInitiated || result.target == currentWorkFile)
    {
        currentWorkFile = result.target;
        partOpened = juce::File();
        setWorkFileSetting (result.target);
        for (const auto& autosaveFile :
             {getDataFolder().getChildFile ("Autosave.jx"), getLibraryFolder().getChildFile ("Autosave.jx")})
            if (autosaveFile != result.target && autosaveFile != heldFromAutosave) // still on offer
                autosaveFile.deleteFile();
    }

    const bool pending = result.userInitiated || saveAgainWhenDone;
    saveAgainWhenDone = false;
    const auto& shown = statusText();
    if (!pending && (shown == "Saving work" || shown == stillWriting))
        status.setStatus (result.previousStatus);

    // Every change of the list since the save began was noted; printing thousands of clips
    // here would hold the window.
    const bool changedSince = autosave.isChanged();
    if (changedSince)
    {
        if (pending)
            saveWorkFile (getAutosaveTarget(), true);
        else
            markWorkChanged();
    }
    else if (pending)
        status.setStatus (savedWorkStatus (result, productName()));
}
