#include "engine/work-files.h"
#include "engine/work-files-alive.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/pool-job.h"
#include "app/run-folders.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "app/sound-budget.h"
#include "app/start-folders.h"
#include "clips/clip-list-file.h"
#include "clips/saved-file-rule.h"
#include "clips/session-marker.h"
#include "clips/session-sweep.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

using workfiles::ifAlive;
using workfiles::productName;

namespace
{
const juce::String stillWriting ("Still writing the work file");
const juce::String chooserOpen ("Open, Save and Import wait until the open chooser is closed.");
} // namespace

juce::String workFileLine (const juce::File& workFile)
{
    if (workFile == juce::File() || workFile.isDirectory())
        return {};
    return "Changes are saved into " + workFile.getFileName();
}

WorkFiles::WorkFiles (ClipList& clips, StatusSink& statusToUse, juce::ThreadPool& pool, LifeSteps& stepsToUse,
                      Links linksToUse)
    : clipList (clips), status (statusToUse), diskPool (pool), steps (stepsToUse), links (std::move (linksToUse))
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Read before the start loads the list, which may write it again.
    const ClipListFile storedList (getLibraryFolder());
    listIdsAtStart = storedList.storedIds (&listReadWholeAtStart);
    // A list that is not there reads as none: whether it was lost is for the start to weigh.
    const auto listFile = storedList.listFile();
    listNotThereAtStart =
        listReadWholeAtStart && listIdsAtStart.isEmpty() && (!listFile.existsAsFile() || listFile.getSize() == 0);
    // Takes the steps and answers no test took first.
    steps.take (StartStep::checkSessionMarker, *this);
    steps.take (static_cast<WorkSavePart&> (*this));
}

WorkFiles::~WorkFiles()
{
    steps.release (static_cast<LifePart&> (*this));
    steps.release (static_cast<WorkSavePart&> (*this));
    stopTimer();
    *self = nullptr;
}

bool WorkFiles::isClosing() const
{
    return links.isClosing && links.isClosing();
}

bool WorkFiles::isRunning() const
{
    return !links.isRunning || links.isRunning();
}

void WorkFiles::ask (const juce::String& title, const juce::String& message, const juce::String& okText,
                     const juce::String& cancelText, std::function<void (bool ok)> answer)
{
    if (askUser)
        askUser (title, message, okText, cancelText, std::move (answer));
    else
        answer (false);
}

juce::String WorkFiles::statusText() const
{
    return links.statusText ? links.statusText() : juce::String();
}

void WorkFiles::runStartStep (StartStep step)
{
    if (step == StartStep::checkSessionMarker)
        checkSessionMarker();
}

double WorkFiles::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

juce::int64 WorkFiles::listPrint() const
{
    return printOf (clipList.getRecords(), *soundAliases);
}

void WorkFiles::gatherList (bool exact, std::function<void (std::shared_ptr<ListCopy>)> done)
{
    list_collect::Options options;
    options.exact = exact;
    // At the close no later turn comes: the whole list is copied now.
    options.sliceMs = isClosing() ? std::numeric_limits<double>::infinity() : listSliceMs;
    const std::weak_ptr<WorkFiles*> token = self;
    options.stillWanted = [token]
    {
        bool wanted = false;
        ifAlive (token, [&wanted] (WorkFiles& work) { wanted = !work.isClosing() && work.isRunning(); });
        return wanted;
    };
    list_collect::gather (clipList, std::move (options), token, std::move (done));
}

void WorkFiles::printOnPool (std::shared_ptr<ListCopy> copy, std::function<void (WorkFiles&, juce::int64 print)> then)
{
    addPoolJob (diskPool,
                [token = std::weak_ptr<WorkFiles*> (self), copy = std::move (copy), aliases = soundAliases,
                 then = std::move (then)]() mutable
                {
                    const auto print = printOf (copy->clips, *aliases);
                    copy.reset();
                    juce::MessageManager::callAsync (
                        [token, print, then = std::move (then)]
                        { ifAlive (token, [&] (WorkFiles& work) { then (work, print); }); });
                });
}

void WorkFiles::noteChange()
{
    if (!constructed || replacingList || isClosing())
        return;
    autosave.markChanged (now());
    if (!isTimerRunning())
        startTimer (100);
}

void WorkFiles::storedListArrived (bool joinedMeanwhile)
{
    // The list now is the list as last written, unless clips joined it while it was read. Thousands
    // of clips take a while to print: the disk pool prints a copy gathered a slice a turn, and a
    // print set meanwhile (a write, an open) or a change while it was gathered leaves it unused.
    listArrived = true;
    if (constructed && (restoreAhead || restoreOfferOpen) && restoreBase == nullptr && !baseUnderWay)
        takeRestoreBase();
    if (!constructed || joinedMeanwhile)
        return;
    const auto printsBefore = printsSet;
    gatherList (false,
                [this, printsBefore] (std::shared_ptr<ListCopy> copy)
                {
                    if (copy->unchanged)
                        printOnPool (std::move (copy),
                                     [printsBefore] (WorkFiles& work, juce::int64 print)
                                     {
                                         if (work.printsSet == printsBefore)
                                             work.writtenPrint = print;
                                     });
                });
}

void WorkFiles::soundsMoved (const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& moved)
{
    if (moved.empty())
        return;
    {
        const std::lock_guard<std::mutex> hold (soundAliases->lock);
        soundAliases->waiting.push_back (moved);
    }
    // A store moves the sounds of thousands of clips at once: the pool takes them into the aliases.
    addPoolJob (diskPool,
                [aliases = soundAliases]
                {
                    const std::lock_guard<std::mutex> hold (aliases->lock);
                    aliases->takeWaiting();
                });
}

void WorkFiles::markWorkChanged()
{
    if (!constructed || isClosing())
        return;
    autosave.markChanged (now());
    if (!isTimerRunning())
        startTimer (100);
}

void WorkFiles::waitToAutosave()
{
    if (!constructed || isClosing())
        return;
    autosave.postpone (now());
    if (!isTimerRunning())
        startTimer (100);
}

juce::String WorkFiles::unstoredWorkText (juce::File* holder) const
{
    const auto lost = links.unstoredClipsText ? links.unstoredClipsText() : juce::String();
    if (lost.isEmpty())
        return {};
    {
        const std::lock_guard<std::mutex> hold (lastWrite->lock);
        if (lastWrite->ok && lastWrite->print == listPrint() && lastWrite->target.existsAsFile())
        {
            if (holder != nullptr)
                *holder = lastWrite->target;
            return {};
        }
    }
    return lost;
}

juce::String WorkFiles::describeUnstoredWork() const
{
    juce::File holder;
    const auto lost = unstoredWorkText (&holder);
    if (holder != juce::File())
    {
        logError ("Could not store the clip list before closing; " + holder.getFullPathName() + " holds every clip.");
        noteWorkBeyondList (holder);
    }
    else if (lost.isEmpty() && !restoreOfferOpen)
        beyondListNote().deleteFile(); // the list holds everything
    return lost;
}

juce::File WorkFiles::beyondListNote()
{
    return getDataFolder().getChildFile (".work-beyond-list");
}

void WorkFiles::noteWorkBeyondList (const juce::File& holder) const
{
    // The next start offers this file back, even after a clean close: the list lacks what it holds.
    getDataFolder().createDirectory();
    if (!replaceFileAtomically (beyondListNote(), holder.getFullPathName() + "\n", ownerOnlyFileMode, true))
        logError ("Could not note that " + holder.getFullPathName() + " holds changes the clip list lacks");
}

void WorkFiles::confirmClose (std::function<void()> close)
{
    // Whatever a work file holds, a close whose last change the clip list lacks asks first: the
    // list is what the next start shows.
    const auto lost = links.unstoredClipsText ? links.unstoredClipsText() : juce::String();
    if (lost.isEmpty() || !askUser || !storeClipListInBackground)
    {
        close();
        return;
    }
    // A work file written from this very list holds it: the next start offers it back.
    juce::File holder;
    const auto held = unstoredWorkText (&holder).isEmpty() && holder != juce::File();
    // Held in a work file, it is not lost: only not stored in the list.
    auto text = held ? lost.replaceFirstOccurrenceOf (" are lost", " are not stored")
                           .replaceFirstOccurrenceOf (" is lost", " is not stored")
                     : lost;
    text = text.substring (0, 1).toUpperCase() + text.substring (1);
    const auto advice = held ? holder.getFileName() + " holds them, and the next start offers them back. Make room "
                                                      "there and try again, or close anyway."
                             : juce::String ("Make room there and try again, or close and lose it.");
    ask ("Close " + productName(), text + ".\n\n" + advice, "Close anyway", "Try again",
         [token = std::weak_ptr<WorkFiles*> (self), close] (bool closeAnyway)
         {
             if (closeAnyway)
             {
                 close();
                 return;
             }
             ifAlive (token,
                      [&] (WorkFiles& work)
                      {
                          work.storeClipListInBackground (
                              [token, close] (bool)
                              { ifAlive (token, [&] (WorkFiles& again) { again.confirmClose (close); }); },
                              nullptr);
                      });
         });
}

bool WorkFiles::isAutosavePending() const
{
    // Not even the close writes over the work a restore offer still shows.
    return autosave.isChanged() && listPrint() != writtenPrint && !restoreOfferOpen && restoring == juce::File() &&
           (heldFromAutosave == juce::File() || getAutosaveTarget() != heldFromAutosave);
}

void WorkFiles::timerCallback()
{
    pollAutosave();
    if (!autosave.isArmed())
        stopTimer();
}

void WorkFiles::pollAutosave()
{
    if (autosave.takeDue (now()))
        runAutosave();
}

bool WorkFiles::anyChooserOpen() const
{
    return workChooserOpen || (isOtherChooserOpen && isOtherChooserOpen());
}

void WorkFiles::runAutosave()
{
    if (isClosing() || !isRunning())
        return;
    if (workJobRunning || anyChooserOpen() || restoreAhead || restoreOfferOpen || restoring != juce::File())
    {
        waitToAutosave();
        return;
    }
    const auto target = getAutosaveTarget();
    // A file whose restore did not finish is offered again at the next start: it stays as it is.
    if (heldFromAutosave != juce::File() && target == heldFromAutosave)
    {
        autosave.clearChanged();
        return;
    }
    if ((currentWorkFile == juce::File() || currentWorkFile.isDirectory()) &&
        !worthAutosaving (target, clipList.getRecords()))
    {
        autosave.clearChanged();
        return;
    }
    // Only a list that differs from the one last written is saved. Thousands of clips take a
    // while to print: the disk pool prints a copy, and the check holds the work files as a
    // write would.
    workJobRunning = true;
    autosave.clearChanged();
    gatherList (false,
                [this, target] (std::shared_ptr<ListCopy> copy)
                {
                    printOnPool (std::move (copy), [target] (WorkFiles& work, juce::int64 print)
                                 { work.finishAutosaveCheck (target, print); });
                });
}

void WorkFiles::finishAutosaveCheck (const juce::File& target, juce::int64 print)
{
    if (isClosing() || !isRunning())
        return;
    workJobRunning = false;
    if (saveAgainWhenDone)
    {
        // The user asked for a save while the list was checked: it writes whatever the check found.
        saveAgainWhenDone = false;
        saveWorkFile (getAutosaveTarget(), true);
    }
    else if (print != writtenPrint)
        saveWorkFile (target, false);
    // A change during the check was noted and is checked in its turn.
}

juce::File WorkFiles::getAutosaveTarget() const
{
    return chooseAutosaveTarget (currentWorkFile, getDataFolder());
}

juce::File WorkFiles::getSavesFolder()
{
    if (isPortableInstall())
        return getExeSiblingFolder ("Saves");
    return getClipsFolder();
}

void WorkFiles::setWorkFileSetting (const juce::File& file)
{
    if (links.workFileShown)
        links.workFileShown (file);
    const auto path = file.getFullPathName().trim();
    // The settings file is synced to the disk as it is written, which a busy disk can make take a
    // tenth of a second: the disk pool writes it, in order with the work files' own writes.
    // None is stored too: the next start must not take an older file for the work's own.
    addPoolJob (diskPool,
                [path]
                {
                    if (path != sessionGetString ("workFile"))
                        sessionSetVar ("workFile", path);
                });
    if (links.setWorkFilePath)
        links.setWorkFilePath (path);
}

// ---- saving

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

// ---- opening

void WorkFiles::chooseWorkToOpen()
{
    if (anyChooserOpen() || workJobRunning)
    {
        status.setStatus (workJobRunning ? stillWriting : chooserOpen, StatusKind::failure);
        return;
    }
    const auto start = currentWorkFile.existsAsFile() ? currentWorkFile : getSavesFolder();
    if (!chooseFile)
        return;
    workChooserOpen = true;
    chooseFile ("Open work", start, false,
                [token = std::weak_ptr<WorkFiles*> (self)] (const juce::File& chosen)
                { ifAlive (token, [&chosen] (WorkFiles& work) { work.confirmOpenWork (chosen); }); });
}

void WorkFiles::confirmOpenWork (const juce::File& chosen)
{
    workChooserOpen = false;
    if (chosen == juce::File())
        return;
    if (clipList.isEmpty())
    {
        openWorkFile (chosen);
        return;
    }
    ask ("Open work",
         "Opening this replaces the clips in the list. Save the current work first if you want a copy of it.", "Open",
         "Cancel",
         [token = std::weak_ptr<WorkFiles*> (self), chosen] (bool ok)
         {
             if (ok)
                 ifAlive (token, [&chosen] (WorkFiles& work) { work.openWorkFile (chosen); });
         });
}

void WorkFiles::openWorkFile (const juce::File& file)
{
    if (workJobRunning)
    {
        status.setStatus (stillWriting, StatusKind::failure);
        return;
    }
    const auto name = file.getFileName();
    if (!file.existsAsFile())
    {
        status.setStatus ("Could not open " + name, StatusKind::failure);
        return;
    }
    workJobRunning = true;
    if (links.finishArmedRecording)
        links.finishArmedRecording();
    status.setStatus ("Opening " + name);

    WorkArchiveReader reader;
    reader.tempRoot = readTempRoot;
    // The opened clips replace the list: they may take what every clip together may hold.
    const auto sounds = links.sessionFolder ? links.sessionFolder() : ClipListFile (getLibraryFolder()).sessionFolder();
    const auto budget = SoundBudget::forThisMachine (sounds);
    reader.machineBytes = juce::jmin (budget.memoryForSounds(), budget.diskForSounds());
    reader.soundFolder = sounds;
    reader.reading.savedFileFolders = savedFileFolders();
    reader.reading.analyzeClip = analyzeOpenedClip;
    reader.reading.rebuildInfoRows = rebuildInfoRows;
    reader.progress = [token = std::weak_ptr<WorkFiles*> (self), name] (double done)
    {
        juce::MessageManager::callAsync (
            [token, name, done]
            {
                ifAlive (token,
                         [&] (WorkFiles& work)
                         {
                             if (work.workJobRunning && work.statusText().startsWith ("Opening " + name))
                                 work.status.setStatus ("Opening " + name + ": " + juce::String ((int)(done * 100.0)) +
                                                        "% read");
                         });
            });
    };
    addPoolJob (diskPool,
                [token = std::weak_ptr<WorkFiles*> (self), reader, file]
                {
                    auto result = std::make_shared<WorkReadResult> (reader.read (file, productName()));
                    // The opened list's fingerprint is made here, on the clips as they will join the list.
                    result->print = printOf (result->clips);
                    result->copy = std::make_shared<std::vector<ClipRecord>> (result->clips);
                    result->index = std::make_shared<ClipIdIndex> (result->clips);
                    juce::MessageManager::callAsync (
                        [token, result, file] {
                            ifAlive (token, [&] (WorkFiles& work) { work.finishWorkOpen (std::move (*result), file); });
                        });
                });
}

void WorkFiles::finishWorkOpen (WorkReadResult result, const juce::File& file)
{
    if (isClosing() || !isRunning())
        return;
    if (result.ok && file == restoring)
    {
        // The job holds the work files until what the user did meanwhile has joined the clips.
        mergeIntoRestored (std::make_shared<WorkReadResult> (std::move (result)), file);
        return;
    }
    workJobRunning = false;
    if (result.ok)
        applyOpenedWork (file, std::move (result));
    else
    {
        const auto error = result.error.isNotEmpty() ? result.error : "That is not a " + productName() + " work file";
        status.setStatus (error, StatusKind::failure);
        if (file == restoring)
            finishRestore (false, error);
    }
}

void WorkFiles::applyOpenedWork (const juce::File& file, WorkReadResult read)
{
    if (links.closeNameEditor)
        links.closeNameEditor();
    if (stopForOpenedWork)
        stopForOpenedWork();
    if (links.stopPreview)
        links.stopPreview();

    // The old session WAVs go only once the new list is stored, and never one the new list uses.
    replacingList = true;
    const auto print = read.print;
    auto old = std::make_shared<std::vector<ClipRecord>> (
        read.index != nullptr ? clipList.replaceAll (std::move (read.clips), true, std::move (*read.index))
                              : clipList.replaceAll (std::move (read.clips), true));
    read.index.reset();
    clipList.setCurrentRow (clipList.isEmpty() ? -1 : 0);
    replacingList = false;

    // A file opened in part is not written over with the part unless the user says so (Save As).
    const bool inPart = read.unreadable > 0 || read.tooLarge > 0 || read.leftOver > 0 || read.textsCut > 0;
    partOpened = inPart ? file : juce::File();
    currentWorkFile = inPart ? juce::File() : file;
    setWorkFileSetting (currentWorkFile);
    if (file != restoring)
        keptMeanwhile = 0;
    autosave.clearChanged();
    writtenPrint = print;
    ++printsSet;

    // Thousands of clips take a while to store: the disk pool writes them and the status waits.
    if (storeClipListInBackground)
    {
        status.setStatus ("Opening " + file.getFileName() + ": storing " + juce::String ((int)clipList.size()) +
                          (clipList.size() == 1 ? " clip" : " clips"));
        auto copy = std::move (read.copy);
        auto readShared = std::make_shared<WorkReadResult> (std::move (read));
        // The pool frees the old clips: the answer, whatever copies of it are made, hands them over.
        auto oldHeld = std::make_shared<std::shared_ptr<std::vector<ClipRecord>>> (std::move (old));
        storingOpened = true;
        storeClipListInBackground (
            [token = std::weak_ptr<WorkFiles*> (self), file, oldHeld, readShared] (bool stored)
            {
                auto clips = std::move (*oldHeld);
                ifAlive (token, [&] (WorkFiles& work)
                         { work.finishOpenedStore (file, std::move (clips), *readShared, stored); });
            },
            std::move (copy));
        return;
    }
    finishOpenedStore (file, std::move (old), read, storeClipList ? storeClipList() : false);
}

void WorkFiles::finishOpenedStore (const juce::File& file, std::shared_ptr<std::vector<ClipRecord>> old,
                                   const WorkReadResult& read, bool stored)
{
    storingOpened = false;
    // Thousands of old clips take a while to delete and free: the disk pool does it, before any
    // later write of the list. What the job holds is shared: the pool copies a job it is given.
    auto inUse = std::make_shared<std::vector<juce::String>>();
    if (stored)
    {
        inUse->reserve (clipList.getRecords().size());
        for (const auto& clip : clipList.getRecords())
            inUse->push_back (clip.sessionFile.getFullPathName());
    }
    addPoolJob (diskPool,
                [stored, inUse, old = std::move (old), library = getLibraryFolder(), keptLists = keptOnOffer]() mutable
                {
                    if (stored)
                    {
                        std::unordered_set<juce::String> using_ (inUse->begin(), inUse->end());
                        ClipListFile files (library);
                        // A list on offer keeps the sounds it names until its offer is answered.
                        juce::StringArray beginnings;
                        for (const auto& kept : keptLists)
                            if (kept.existsAsFile() && kept.getSize() <= ClipListFile::maxListBytes)
                                for (const auto& name : sessionNamesInListText (textOfFile (kept)))
                                    if (name.endsWithChar ('*'))
                                        beginnings.add (name.dropLastCharacters (1));
                                    else
                                        using_.insert (files.sessionFolder().getChildFile (name).getFullPathName());
                        for (const auto& clip : *old)
                        {
                            const auto name = clip.sessionFile.getFileName();
                            const bool begun =
                                std::any_of (beginnings.begin(), beginnings.end(),
                                             [&name] (const juce::String& start) { return name.startsWith (start); });
                            if (using_.count (clip.sessionFile.getFullPathName()) == 0 && !begun)
                                files.deleteSessionFile (clip);
                        }
                    }
                    old.reset();
                    inUse.reset();
                });
    // Another file opened meanwhile speaks for itself.
    if (file != currentWorkFile && file != partOpened)
        return;
    auto said = openedWorkStatus (file.getFileName(), (int)clipList.size(), read.unreadable, stored, productName(),
                                  read.tooLarge, read.budgetBytes, read.leftOver, read.textsCut);
    if (file == restoring && keptMeanwhile > 0)
        said = said.trimCharactersAtEnd (".") + ". Kept " + juce::String (keptMeanwhile) +
               (keptMeanwhile == 1 ? " clip" : " clips") + " added or changed while the question stood.";
    const bool inPart = file == partOpened;
    if (inPart)
        said = said.trimCharactersAtEnd (".") + ". It holds more than was opened: changes are not saved into it "
                                                "unless you choose it with Save As.";
    if (file == restoring)
    {
        if (inPart || !stored)
        {
            finishRestore (false, said);
            return;
        }
        finishRestore (true, said);
    }
    // What was left out of a file stays where the user sees it.
    if (inPart)
        status.showNotice (said);
    else
        status.setStatus (said);
}
