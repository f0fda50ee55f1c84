/*
 * Saves, autosaves, opens and restores the work file. A change marks the autosave, and a 100 ms
 * timer polls it until it is due. The file work of a save or an open runs on the disk pool and its
 * result comes back to the message thread, where it is dropped if the window has gone.
 * workJobRunning keeps this to one job at a time, and hashes from listPrint tell whether the list
 * differs from what was last written. Changes count only after checkSessionMarker has run.
 */
#include "main/main-component-work-files.h"
#include "arrange/panels/arrange-controls.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/panels/main-helpers.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "app/sound-budget.h"
#include "clips/clip-list-file.h"
#include "clips/session-marker.h"
#include "engine/preview-controls.h"
#include "main/main-component-clips.h"
#include "main/shutdown-steps.h"

namespace
{
// Shared by all the places that show it because finishWorkSave compares the status with this text
// to recognise it.
const juce::String stillWriting ("Still writing the work file");

juce::String productName()
{
    return "Tundrel";
}
} // namespace

MainComponent::WorkFileControls::WorkFileControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    askUser = [this] (const juce::String& title, const juce::String& message, const juce::String& okText,
                      const juce::String& cancelText, std::function<void (bool)> answer)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::NoIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton (okText)
                           .withButton (cancelText)
                           .withAssociatedComponent (&owner);
        // The first button answers 1. Any other result, such as the second button, counts as no.
        juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
    };
    storeClipList = [this] { return owner.getClipControls().saveClipListNow(); };
    // Read before the start loads the list, which may write it again.
    listIdsAtStart = ClipListFile (getLibraryFolder()).storedIds();
    takeSteps();
    wireKeys();
    owner.addKeyListener (this);
}

MainComponent::WorkFileControls::~WorkFileControls()
{
    // Takes back what the constructor registered before the members go, so no step, key event or
    // timer call reaches an object being destroyed. The casts name which of the two registered
    // parts is given back.
    owner.steps.release (static_cast<LifePart&> (*this));
    owner.steps.release (static_cast<WorkSavePart&> (*this));
    owner.removeKeyListener (this);
    stopTimer();
}

// Takes the steps and answers no test took first.
void MainComponent::WorkFileControls::takeSteps()
{
    owner.steps.take (StartStep::checkSessionMarker, *this);
    owner.steps.take (static_cast<WorkSavePart&> (*this));
}

void MainComponent::WorkFileControls::runStartStep (StartStep step)
{
    if (step == StartStep::checkSessionMarker)
        checkSessionMarker();
}

double MainComponent::WorkFileControls::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

// Hashes the clips in list order: their stored properties, the address of the audio buffer, its
// length and its rate. The address stands in for the samples, which keeps this cheap, and a
// replaced buffer changes the result even if it sounds the same. Because of the addresses, two
// prints can be compared only within one run of the program.
juce::int64 MainComponent::WorkFileControls::listPrint() const
{
    juce::MemoryOutputStream text;
    for (const auto& clip : owner.clipList.getRecords())
    {
        auto object = clipToVar (clip);
        // A difference in this property alone must not count as a change of the work.
        if (auto* o = object.getDynamicObject())
            o->removeProperty ("session");
        text << juce::JSON::toString (object, true, 15) << (juce::int64) (juce::pointer_sized_int)clip.audio.get()
             << ":" << clipAudioLength (clip) << ":" << clip.sampleRate << "\n";
    }
    return text.toString().hashCode64();
}

// Does nothing before the session check has finished, while this class itself stores or replaces
// the list, or during the close; none of these is an edit by the user.
void MainComponent::WorkFileControls::noteChange()
{
    if (!constructed || replacingList || owner.isClosing())
        return;
    autosave.markChanged (now());
    // Starting a running timer again restarts its interval, so a quick row of changes would keep
    // pushing the poll back.
    if (!isTimerRunning())
        startTimer (100);
}

void MainComponent::WorkFileControls::storedListArrived (bool joinedMeanwhile)
{
    // The list now is the list as last written, unless clips joined it while it was read.
    if (constructed && !joinedMeanwhile)
        writtenPrint = listPrint();
}

// Works like noteChange but ignores replacingList. The autosave also calls it to put itself off
// when it cannot run yet.
void MainComponent::WorkFileControls::markWorkChanged()
{
    if (!constructed || owner.isClosing())
        return;
    autosave.markChanged (now());
    if (!isTimerRunning())
        startTimer (100);
}

// Returns an empty text when nothing would be lost on closing, either because every clip is stored
// or because the last work file written holds the present list.
juce::String MainComponent::WorkFileControls::describeUnstoredWork() const
{
    const auto lost = owner.getClipControls().unstoredClipsText();
    if (lost.isEmpty())
        return {};
    juce::File holder;
    {
        // The job on the disk pool writes this record, so it is read only under its lock.
        const std::lock_guard<std::mutex> hold (lastWrite->lock);
        // The last write counts only if it succeeded, if the list has not changed since, and if
        // the file is still on the disk.
        if (lastWrite->ok && lastWrite->print == listPrint() && lastWrite->target.existsAsFile())
            holder = lastWrite->target;
    }
    if (holder == juce::File())
        return lost;
    logError ("Could not store the clip list before closing; " + holder.getFullPathName() + " holds every clip.");
    return {};
}

bool MainComponent::WorkFileControls::isAutosavePending() const
{
    // Not even the close writes over the work a restore offer still shows.
    return autosave.isChanged() && listPrint() != writtenPrint && !restoreOfferOpen;
}

// The state is asked after the poll, because an autosave that could not run marks the work as
// changed again and needs the timer to go on. Once it has stopped, the next marked change starts
// it.
void MainComponent::WorkFileControls::timerCallback()
{
    pollAutosave();
    if (!autosave.isArmed())
        stopTimer();
}

void MainComponent::WorkFileControls::pollAutosave()
{
    if (autosave.takeDue (now()))
        runAutosave();
}

bool MainComponent::WorkFileControls::anyChooserOpen() const
{
    return workChooserOpen || (isOtherChooserOpen && isOtherChooserOpen());
}

void MainComponent::WorkFileControls::runAutosave()
{
    if (owner.isClosing() || !owner.isRunning())
        return;
    // The list can be back at its written state, for instance after an undo. The mark is then
    // cleared without writing a file.
    if (listPrint() == writtenPrint)
    {
        autosave.clearChanged();
        return;
    }
    // A running job, an open file chooser or an unanswered restore offer puts the autosave off;
    // marking the change again makes it come due later instead of being lost.
    if (workJobRunning || anyChooserOpen() || restoreOfferOpen)
    {
        markWorkChanged();
        return;
    }
    const auto target = getAutosaveTarget();
    // With a work file chosen, the autosave goes ahead. Without one, worthAutosaving decides
    // whether the clips deserve a file, and if not, the mark is cleared.
    if (currentWorkFile != juce::File() && !currentWorkFile.isDirectory())
        saveWorkFile (target, false);
    else if (worthAutosaving (target, owner.clipList.getRecords()))
        saveWorkFile (target, false);
    else
        autosave.clearChanged();
}

juce::File MainComponent::WorkFileControls::getAutosaveTarget() const
{
    return chooseAutosaveTarget (currentWorkFile, getDataFolder());
}

juce::File MainComponent::WorkFileControls::getSavesFolder()
{
    if (isPortableInstall())
        return getExeSiblingFolder ("Saves");
    return getClipsFolder();
}

void MainComponent::WorkFileControls::setWorkFileSetting (const juce::File& file)
{
    const auto path = file.getFullPathName().trim();
    // The session value is written only when the path is new and not empty. The owner's copy is
    // set in either case.
    if (path.isNotEmpty() && path != sessionGetString ("workFile"))
        sessionSetVar ("workFile", path);
    owner.workFilePath = path;
}

// ---- saving

void MainComponent::WorkFileControls::saveWork()
{
    // Without a work file the user has to name one first. A save asked for during a running job is
    // remembered in saveAgainWhenDone, which finishWorkSave picks up.
    if (currentWorkFile == juce::File())
        saveWorkAs();
    else if (workJobRunning)
    {
        saveAgainWhenDone = true;
        owner.setStatus (stillWriting);
    }
    else
        saveWorkFile (currentWorkFile, true);
}

void MainComponent::WorkFileControls::saveWorkAs()
{
    if (anyChooserOpen() || workJobRunning)
    {
        // Only a running job is worth a message; an open chooser is already in view.
        if (workJobRunning)
            owner.setStatus (stillWriting);
        return;
    }
    auto start = currentWorkFile;
    if (start.getFileName().isEmpty())
        start = getSavesFolder().getChildFile ("Tundrel.jx");

    workChooserOpen = true;
    // The chooser is a member because JUCE needs the object to live until its asynchronous
    // callback has run.
    chooser = std::make_shared<juce::FileChooser> ("Save work", start, "*.jx");
    juce::Component::SafePointer<MainComponent> safe (&owner);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr)
                                  return;
                              auto& self = safe->getWorkFileControls();
                              self.workChooserOpen = false;
                              const auto chosen = fc.getResult();
                              // A cancelled chooser gives an empty file, and then nothing is
                              // saved.
                              if (chosen != juce::File())
                                  self.saveWorkFile (withWorkExtension (chosen), true);
                          });
}

// Prepares a save on the message thread, where the list may be read, and leaves only the writing
// of the archive to the disk pool. userInitiated decides the status texts, and whether the target
// becomes the current work file when it is not that already.
void MainComponent::WorkFileControls::saveWorkFile (const juce::File& target, bool userInitiated)
{
    if (workJobRunning)
    {
        // A save by the user is queued and reported, while an autosave only marks the change again
        // and tries later without a word.
        if (userInitiated)
        {
            saveAgainWhenDone = true;
            owner.setStatus (stillWriting);
        }
        else
            markWorkChanged();
        return;
    }
    const auto problem = prepareWorkTarget (target);
    if (problem.isNotEmpty())
    {
        owner.setStatus (problem);
        return;
    }

    replacingList = true; // the store below is no change of the work
    const bool stored = storeClipList ? storeClipList() : false;
    replacingList = false;
    // The mark is cleared and the print taken before the job starts. An edit made while the file
    // is being written then sets the mark or alters the print, and finishWorkSave notices it.
    autosave.clearChanged();
    const auto print = listPrint();

    auto project = buildWorkProject (owner.clipList.getRecords());
    // When there are clips with audio but not one entry for the archive, writing would replace the
    // target with a file that has no sound. The save stops before touching it, and the change
    // stays marked.
    if (project.clipsWithAudio > 0 && project.entries.empty())
    {
        owner.setStatus ("Could not store the clips in the work file");
        autosave.setChanged();
        return;
    }
    const auto text = workProjectText (project.root);

    workJobRunning = true;
    WorkSaveResult result;
    result.target = target;
    result.leftOut = project.leftOut;
    result.clipListStored = stored;
    result.userInitiated = userInitiated;
    if (!owner.isClosing())
    {
        if (userInitiated)
            owner.setStatus ("Saving " + target.getFileName());
        else
        {
            // Kept so that finishWorkSave can put the user's last message back after a quiet
            // autosave.
            result.previousStatus = owner.getStatusText();
            owner.setStatus ("Saving work");
        }
    }

    juce::Component::SafePointer<MainComponent> safe (&owner);
    // A copy, so the file mode set below holds for this one save and not for later ones.
    auto archiveWriter = writer;
    // The autosave lies in the program's own folders; a work file the user named is theirs to share.
    if (target.isAChildOf (getDataFolder()) || target.isAChildOf (getLibraryFolder()))
        archiveWriter.mode = ownerOnlyFileMode;
    auto entries = std::move (project.entries);
    owner.diskPool.addJob (new MainHelpers::FnJob (
                               [safe, archiveWriter, text, entries, result, print, written = lastWrite]() mutable
                               {
                                   result.error = archiveWriter.write (result.target, text, entries);
                                   {
                                       // Recorded on the pool thread before the message is posted.
                                       // describeUnstoredWork can therefore see the outcome during
                                       // a close, when finishWorkSave returns without doing
                                       // anything.
                                       const std::lock_guard<std::mutex> hold (written->lock);
                                       written->target = result.target;
                                       written->print = print;
                                       written->ok = result.error.isEmpty();
                                   }
                                   juce::MessageManager::callAsync (
                                       [safe, result, print]
                                       {
                                           if (safe != nullptr)
                                               safe->getWorkFileControls().finishWorkSave (result, print);
                                       });
                               }),
                           true);
}

void MainComponent::WorkFileControls::finishWorkSave (const WorkSaveResult& result, juce::int64 savedPrint)
{
    if (owner.isClosing() || !owner.isRunning())
        return;
    workJobRunning = false;
    // A failed write drops a queued save as well, so the error stays in view and is not followed
    // by a second attempt at once. The change remains marked.
    if (result.error.isNotEmpty())
    {
        saveAgainWhenDone = false;
        autosave.setChanged();
        owner.setStatus (result.error);
        return;
    }
    // This is the print from the start of the save, not one taken now, so edits made in the
    // meantime still differ from it.
    writtenPrint = savedPrint;

    // An autosave into a file other than the current work file skips this, so it never becomes the
    // work file by itself. After a save to the work file the two possible autosave files are out
    // of date and are deleted, except when one of them is the target just written.
    if (result.userInitiated || result.target == currentWorkFile)
    {
        currentWorkFile = result.target;
        setWorkFileSetting (result.target);
        for (const auto& autosaveFile :
             {getDataFolder().getChildFile ("Autosave.jx"), getLibraryFolder().getChildFile ("Autosave.jx")})
            if (autosaveFile != result.target)
                autosaveFile.deleteFile();
    }

    // True when the user is waiting for an answer, either to this save or to one queued behind it.
    const bool pending = result.userInitiated || saveAgainWhenDone;
    saveAgainWhenDone = false;
    const auto& shown = owner.getStatusText();
    // The old status returns only if this save's own text is still showing; a newer message is
    // left alone.
    if (!pending && (shown == "Saving work" || shown == stillWriting))
        owner.setStatus (result.previousStatus);

    // If the save started at print 10 and an edit made it 11, a waiting user gets another save
    // right away, and the confirmation comes once a save ends with no change since. For an
    // autosave the change is just marked for the next round.
    const bool changedSince = autosave.isChanged() || listPrint() != savedPrint;
    if (changedSince)
    {
        if (pending)
            saveWorkFile (getAutosaveTarget(), true);
        else
            markWorkChanged();
    }
    else if (pending)
        owner.setStatus (savedWorkStatus (result, productName()));
}

// ---- opening

void MainComponent::WorkFileControls::chooseWorkToOpen()
{
    if (anyChooserOpen() || workJobRunning)
    {
        if (workJobRunning)
            owner.setStatus (stillWriting);
        return;
    }
    // Starts at the current file if it still exists, otherwise in the saves folder.
    const auto start = currentWorkFile.existsAsFile() ? currentWorkFile : getSavesFolder();
    workChooserOpen = true;
    chooser = std::make_shared<juce::FileChooser> ("Open work", start, "*.jx");
    juce::Component::SafePointer<MainComponent> safe (&owner);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->getWorkFileControls().confirmOpenWork (fc.getResult());
                          });
}

void MainComponent::WorkFileControls::confirmOpenWork (const juce::File& chosen)
{
    // Cleared first, also when the user cancels; otherwise later saves, opens and autosaves would
    // be held back.
    workChooserOpen = false;
    if (chosen == juce::File())
        return;
    // An empty list has nothing to lose, so the question is left out.
    if (owner.clipList.isEmpty())
    {
        openWorkFile (chosen);
        return;
    }
    juce::Component::SafePointer<MainComponent> safe (&owner);
    askUser ("Open work",
             "Opening this replaces the clips in the list. Save the current work first if you want a copy of it.",
             "Open", "Cancel",
             [safe, chosen] (bool ok)
             {
                 if (ok && safe != nullptr)
                     safe->getWorkFileControls().openWorkFile (chosen);
             });
}

void MainComponent::WorkFileControls::openWorkFile (const juce::File& file)
{
    if (workJobRunning)
    {
        owner.setStatus (stillWriting);
        return;
    }
    const auto name = file.getFileName();
    if (!file.existsAsFile())
    {
        owner.setStatus ("Could not open " + name);
        return;
    }
    // From here until finishWorkOpen, saves are queued or put off and a second open is refused.
    workJobRunning = true;
    if (owner.arrangeControls != nullptr)
        owner.arrangeControls->finishArmedRecording (false);
    owner.setStatus ("Opening " + name);

    WorkArchiveReader reader;
    reader.tempRoot = readTempRoot;
    // The opened clips replace the list: they may take what every clip together may hold.
    const auto budget = SoundBudget::forThisMachine (owner.getClipControls().getListFile().sessionFolder());
    // The sounds have to fit both in memory and on the disk, so the smaller budget rules: 2 GB of
    // memory and 500 MB of disk allow 500 MB.
    reader.machineBytes = juce::jmin (budget.memoryForSounds(), budget.diskForSounds());
    reader.reading.savedFileFolders.add (getClipsFolder());
    reader.reading.savedFileFolders.add (getSavesFolder());
    reader.reading.analyzeClip = analyzeOpenedClip;
    reader.reading.rebuildInfoRows = rebuildInfoRows;
    juce::Component::SafePointer<MainComponent> safe (&owner);
    owner.diskPool.addJob (new MainHelpers::FnJob (
                               [safe, reader, file]
                               {
                                   // The result sits behind a shared pointer so that passing the
                                   // callback around does not copy the clips; they are moved out
                                   // once, on the message thread.
                                   auto result = std::make_shared<WorkReadResult> (reader.read (file, productName()));
                                   juce::MessageManager::callAsync (
                                       [safe, result, file]
                                       {
                                           if (safe != nullptr)
                                               safe->getWorkFileControls().finishWorkOpen (std::move (*result), file);
                                       });
                               }),
                           true);
}

void MainComponent::WorkFileControls::finishWorkOpen (WorkReadResult result, const juce::File& file)
{
    if (owner.isClosing() || !owner.isRunning())
        return;
    // Cleared for a failed read too, so that saving and opening work again.
    workJobRunning = false;
    if (result.ok)
        applyOpenedWork (file, std::move (result));
    else
        owner.setStatus (result.error.isNotEmpty() ? result.error : "That is not a " + productName() + " work file");
}

// Swaps the opened clips in for the old list and makes the file the current work. The name editor
// and the playback end first, before the list under them is replaced.
void MainComponent::WorkFileControls::applyOpenedWork (const juce::File& file, WorkReadResult read)
{
    owner.getClipControls().closeNameEditor();
    if (stopForOpenedWork)
        stopForOpenedWork();
    owner.getPreviewControls().stopPreview();

    // The old session WAVs go only once the new list is stored, and never one the new list uses.
    replacingList = true;
    const auto old = owner.clipList.replaceAll (std::move (read.clips), true);
    const bool stored = storeClipList ? storeClipList() : false;
    // If the new list could not be stored, the list on the disk may still name the old sound
    // files, so they all stay.
    if (stored)
    {
        ClipListFile files (getLibraryFolder());
        for (const auto& clip : old)
        {
            // Compared by session file, because an opened clip may use the same one as a clip it
            // replaces.
            const bool inUse =
                std::any_of (owner.clipList.getRecords().begin(), owner.clipList.getRecords().end(),
                             [&clip] (const ClipRecord& c) { return c.sessionFile == clip.sessionFile; });
            if (!inUse)
                files.deleteSessionFile (clip);
        }
    }
    // Selects the first clip, or -1 for no row when the work is empty. This still happens under
    // replacingList, so it does not count as an edit.
    owner.clipList.setCurrentRow (owner.clipList.isEmpty() ? -1 : 0);
    replacingList = false;

    currentWorkFile = file;
    setWorkFileSetting (file);
    autosave.clearChanged();
    // Taken after the swap and the store, so the work as opened counts as written and no autosave
    // follows until something changes.
    writtenPrint = listPrint();
    owner.setStatus (openedWorkStatus (file.getFileName(), (int)owner.clipList.size(), read.unreadable, stored,
                                       productName(), read.tooLarge, read.budgetBytes));
}

// ---- start

void MainComponent::WorkFileControls::checkSessionMarker()
{
    currentWorkFile = owner.workFilePath.trim().isNotEmpty() ? juce::File (owner.workFilePath.trim()) : juce::File();
    SessionMarker marker (getDataFolder());
    const auto start = marker.open();
    // Uses the ids read in the constructor, since the stored list may have been written again by
    // now.
    const auto choice = chooseRestore (start, getAutosaveTarget(), getDataFolder(), getLibraryFolder(), listIdsAtStart);
    writtenPrint = listPrint();
    // Set only after the first print is taken. Until then noteChange ignores calls, so filling the
    // list at the start does not look like an edit.
    constructed = true;
    if (!start.leftBehind)
        return;
    juce::Component::SafePointer<MainComponent> safe (&owner);
    // Posted rather than called, so the question comes up after this start step has returned.
    juce::MessageManager::callAsync (
        [safe, choice]
        {
            if (safe != nullptr)
                safe->getWorkFileControls().offerRestore (choice.candidate, choice.offer);
        });
}

// Runs after a session that left its marker behind. Without a candidate worth offering, the user
// is only told that the saved list was kept.
void MainComponent::WorkFileControls::offerRestore (const juce::File& candidate, bool offer)
{
    if (owner.isClosing() || !owner.isRunning())
        return;
    if (!offer)
    {
        owner.setStatus ("The last session did not close cleanly. The saved list was kept.");
        return;
    }
    // Until the user answers, no autosave may write over the work on offer.
    restoreOfferOpen = true;
    juce::Component::SafePointer<MainComponent> safe (&owner);
    askUser ("Restore work", productName() + " did not close cleanly. Restore the autosaved project?", "Restore",
             "Keep list",
             [safe, candidate] (bool restore)
             {
                 if (safe == nullptr)
                     return;
                 auto& self = safe->getWorkFileControls();
                 // Cleared for either answer, because autosaves are put off for as long as it is
                 // set.
                 self.restoreOfferOpen = false;
                 if (restore)
                     self.openWorkFile (candidate);
                 else
                     safe->setStatus ("Kept the saved list.");
             });
}
