#include "engine/work-files.h"
#include "engine/work-files-alive.h"

#include "app/app-info.h"
#include "app/atomic-file.h"
#include "app/folders.h"
#include "app/pool-job.h"
#include "app/run-folders.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "app/start-folders.h"
#include "clips/clip-list-file.h"
#include "clips/session-marker.h"
#include "platform/untrusted-input.h"

#include <cstring>
#include <limits>
#include <set>
#include <utility>

using workfiles::ifAlive;
using workfiles::productName;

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
