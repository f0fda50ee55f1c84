#include "engine/work-files-alive.h"
#include "engine/work-files.h"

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
#include "clips/session-sweep.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

// The start's restore offers, what they keep until they are answered and done, and the list
// kept aside.

using workfiles::ifAlive;
using workfiles::productName;

// ---- start

void WorkFiles::checkSessionMarker()
{
    const auto path = links.getWorkFilePath ? links.getWorkFilePath().trim() : juce::String();
    currentWorkFile = path.isNotEmpty() ? juce::File (path) : juce::File();
    if (links.workFileShown)
        links.workFileShown (currentWorkFile);
    // What a killed writer of an earlier run left (an autosave, the clip list, the settings) goes;
    // beside the work file, only what was left for that file.
    // So do the unpack folders of opens that were killed, and what an export being written left
    // in the export folder.
    addPoolJob (diskPool,
                [workFile = currentWorkFile, sessions = ClipListFile (getLibraryFolder()).sessionFolder(),
                 unpackRoot = readTempRoot != juce::File() ? readTempRoot
                                                           : juce::File::getSpecialLocation (juce::File::tempDirectory)]
                {
                    for (const auto& folder : {getLibraryFolder(), getDataFolder(), getLogsFolder(), sessions})
                        removeStaleTemporaryFiles (folder);
                    if (workFile != juce::File())
                        removeStaleTemporaryFiles (workFile.getParentDirectory(), workFile.getFileName());
                    removeEndedRunFolders (unpackRoot, WorkArchiveReader::workFolderPrefix);
                    const auto exports = loadSaveFolderPath();
                    if (exports.isNotEmpty() && juce::File::isAbsolutePath (exports))
                        removeStaleTemporaryFiles (juce::File (exports));
                    removeStaleTemporaryFiles (getClipsFolder());
                });
    SessionMarker marker (getDataFolder());
    const auto start = marker.open();
    // Session WAVs no stored list names (a capture killed mid-way, a removal stored just before
    // a kill) go, those of before this run only; never while another copy runs, whose clips in
    // memory may name any of them.
    if (!start.otherInstanceRunning)
        addPoolJob (diskPool,
                    [library = getLibraryFolder(), data = getDataFolder(), before = startedAt]
                    {
                        const SessionMarker own (data);
                        sweepUnnamedSessionFiles (library, before, [&own] { return own.othersRunning(); });
                    });
    // A list the start could not read whole was kept aside: the autosave may hold what it lost,
    // and is offered as after an unclean exit before any autosave can write over it. So is one
    // that is not there (missing, empty, a folder) whatever the last run's close.
    const bool listLost = !listReadWholeAtStart || listNotThereAtStart;
    auto asked = start;
    asked.leftBehind = start.leftBehind || listLost;
    auto choice = chooseRestore (asked, getAutosaveTarget(), getDataFolder(), getLibraryFolder(), listIdsAtStart);
    // No list and nothing that holds clips (a first start): nothing was lost.
    if (listNotThereAtStart && listReadWholeAtStart && !start.leftBehind && !choice.offer)
        asked.leftBehind = false;
    writtenPrint = listPrint();
    ++printsSet;
    constructed = true;
    auto why = !listReadWholeAtStart                                        ? RestoreReason::listLost
               : listNotThereAtStart && (choice.offer || !start.leftBehind) ? RestoreReason::listMissing
                                                                            : RestoreReason::uncleanExit;
    // A run that could not store its last changes in the clip list (a full disk), left them in a
    // work file: offered back whether that run closed or not, unless the list was stored after.
    bool beyondList = false;
    if (const auto note = beyondListNote(); note.existsAsFile() && !start.otherInstanceRunning)
    {
        const auto path = note.getSize() < 65536 ? textOfFile (note).trim() : juce::String();
        const juce::File holder (juce::File::isAbsolutePath (path) ? path : juce::String());
        const auto list = getLibraryFolder().getChildFile ("clip-list.json");
        if (holder != juce::File() && holder.existsAsFile() &&
            (!list.existsAsFile() || holder.getLastModificationTime() >= list.getLastModificationTime()))
        {
            choice = {holder, true};
            beyondList = true;
            why = RestoreReason::beyondList;
        }
        else
            note.deleteFile();
    }
    // An offer an earlier run made and that was not answered, or whose restore did not finish,
    // stands until it is.
    bool unfinished = false;
    if (const auto noted = notedFiles (restoreNote()); !noted.empty() && !start.otherInstanceRunning)
    {
        if (!choice.offer && noted[0].existsAsFile())
        {
            choice = {noted[0], true};
            why = RestoreReason::unfinished;
            unfinished = true;
        }
        else if (!noted[0].existsAsFile())
            restoreNote().deleteFile();
    }
    if (!start.otherInstanceRunning)
        keptNoted = notedFiles (keptNote());
    othersRanAtStart = start.otherInstanceRunning;
    if (!asked.leftBehind && !beyondList && !unfinished)
        return;
    restoreAhead = true;
    juce::MessageManager::callAsync (
        [token = std::weak_ptr<WorkFiles*> (self), choice, why]
        { ifAlive (token, [&] (WorkFiles& work) { work.offerRestore (choice.candidate, choice.offer, why); }); });
}

void WorkFiles::offerRestore (const juce::File& candidate, bool offer, RestoreReason why)
{
    restoreAhead = false;
    if (isClosing() || !isRunning())
        return;
    if (!offer)
    {
        // A list that was not read whole has said so, with where it was kept.
        if (why != RestoreReason::listLost && why != RestoreReason::listMissing)
            status.showNotice ("The last session did not close cleanly. The saved list was kept.");
        tryOfferKeptList();
        return;
    }
    // Until the user answers, no autosave may write over the work on offer; and until what it
    // brings is stored, the next start offers it again.
    restoreOfferOpen = true;
    noteFiles (restoreNote(), {candidate});
    // The stored list came in before the question: it is what the user's changes are told from.
    if (listArrived && restoreBase == nullptr && !baseUnderWay)
        takeRestoreBase();
    const auto lacking = [this, &candidate]
    {
        int count = 0;
        for (const auto& id : workFileClipIds (candidate))
            count += listIdsAtStart.contains (id) ? 0 : 1;
        return ClipListFile::countText (count) + (count == 1 ? " clip" : " clips");
    };
    const auto message =
        why == RestoreReason::beyondList
            ? productName() + " could not store its last changes in the clip list. Restore " + candidate.getFileName() +
                  ", which holds them?"
        : why == RestoreReason::listLost
            ? "The stored clip list could not be read whole. Restore the autosaved project? It holds " + lacking() +
                  " the list lacks."
        : why == RestoreReason::listMissing ? "The stored clip list is missing or empty. Restore the work in " +
                                                  candidate.getFileName() + "? It holds " + lacking() + "."
        : why == RestoreReason::unfinished
            ? candidate.getFileName() + " was offered back at an earlier start and is not restored yet. Restore it?"
            : productName() + " did not close cleanly. Restore the autosaved project?";
    if (why == RestoreReason::listMissing)
        status.showNotice ("The stored clip list is missing or empty; " + candidate.getFileName() +
                           " holds work, and waits for your answer.");
    ask ("Restore work", message, "Restore", "Keep list",
         [token = std::weak_ptr<WorkFiles*> (self), candidate] (bool restore)
         {
             ifAlive (token,
                      [&] (WorkFiles& work)
                      {
                          work.restoreOfferOpen = false;
                          if (restore)
                          {
                              // What the user did while the question stood joins what comes back.
                              work.restoring = candidate;
                              work.startRestore();
                          }
                          else
                          {
                              work.status.setStatus (work.keepDeclinedWork (candidate));
                              beyondListNote().deleteFile();
                              restoreNote().deleteFile();
                              work.restoreBase.reset();
                          }
                          // A list kept aside is offered once what the autosave brought is in.
                          work.tryOfferKeptList();
                      });
         });
}

void WorkFiles::startRestore()
{
    if (isClosing() || !isRunning())
        return;
    // The start's list is still being printed: what the user changed is told from it.
    if (baseUnderWay)
    {
        juce::Timer::callAfterDelay (20, [token = std::weak_ptr<WorkFiles*> (self)]
                                     { ifAlive (token, [] (WorkFiles& work) { work.startRestore(); }); });
        return;
    }
    openWorkFile (restoring);
    if (!workJobRunning)
        finishRestore (false, statusText());
}

void WorkFiles::finishRestore (bool done, const juce::String& said)
{
    const auto candidate = restoring;
    restoring = juce::File();
    restoreBase.reset();
    if (done)
    {
        beyondListNote().deleteFile();
        restoreNote().deleteFile();
        heldFromAutosave = juce::File();
        return;
    }
    // The file stays as it is: no autosave writes over it in this run, and the next start offers
    // it again.
    heldFromAutosave = candidate;
    status.showNotice (said.trimCharactersAtEnd (".") + ". " + candidate.getFileName() +
                       " stays as it is, and the next start offers it again.");
}

std::vector<juce::File> WorkFiles::notedFiles (const juce::File& note)
{
    std::vector<juce::File> files;
    if (!note.existsAsFile() || note.getSize() > 65536)
        return files;
    juce::StringArray lines;
    lines.addLines (textOfFile (note));
    for (const auto& line : lines)
        if (juce::File::isAbsolutePath (line.trim()))
            files.push_back (juce::File (line.trim()));
    return files;
}

void WorkFiles::noteFiles (const juce::File& note, const std::vector<juce::File>& files)
{
    if (files.empty())
    {
        note.deleteFile();
        return;
    }
    juce::String text;
    for (const auto& file : files)
        text << file.getFullPathName() << "\n";
    getDataFolder().createDirectory();
    if (!replaceFileAtomically (note, text, ownerOnlyFileMode, true))
        logError ("Could not note what is on offer in " + note.getFullPathName());
}

juce::File WorkFiles::restoreNote()
{
    return getDataFolder().getChildFile (".restore-on-offer");
}

juce::File WorkFiles::keptNote()
{
    return getDataFolder().getChildFile (".kept-list-on-offer");
}

juce::String WorkFiles::keepDeclinedWork (const juce::File& candidate)
{
    // A declined autosave is no longer offered at the next unclean exit: it goes aside under a
    // name of its own, and the next autosave starts from the kept list. A work file the user
    // named stays as it is.
    const bool autosaveFile =
        candidate.getFileName() == "Autosave.jx" &&
        (candidate.getParentDirectory() == getDataFolder() || candidate.getParentDirectory() == getLibraryFolder());
    if (!autosaveFile || !candidate.existsAsFile())
        return "Kept the saved list.";
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    const auto aside = candidate.getSiblingFile ("Autosave-declined-" + stamp + ".jx").getNonexistentSibling (false);
    if (!candidate.moveFileTo (aside))
        return "Kept the saved list.";
    return "Kept the saved list. The autosaved work is kept as " + aside.getFileName() + " in " +
           aside.getParentDirectory().getFullPathName() + ".";
}

// ---- a list kept aside

void WorkFiles::offerKeptList (const juce::File& kept)
{
    // Lists an earlier start kept and whose offer a kill or a close cut short come first.
    auto noted = std::move (keptNoted);
    keptNoted.clear();
    noted.push_back (kept);
    bool added = false;
    for (const auto& file : noted)
        if (file != juce::File() && file.existsAsFile() &&
            std::find (keptOnOffer.begin(), keptOnOffer.end(), file) == keptOnOffer.end())
        {
            keptOnOffer.push_back (file);
            added = true;
        }
    if (!added)
        return;
    // Until each is answered and what it brought is stored, the next start offers it again.
    auto toNote = notedFiles (keptNote());
    for (const auto& file : keptOnOffer)
        if (std::find (toNote.begin(), toNote.end(), file) == toNote.end())
            toNote.push_back (file);
    noteFiles (keptNote(), toNote);
    tryOfferKeptList();
}

void WorkFiles::keptOfferOver (const juce::File& kept, bool done)
{
    keptOfferUnderWay = false;
    restoreOfferOpen = false;
    keptOnOffer.erase (std::remove (keptOnOffer.begin(), keptOnOffer.end(), kept), keptOnOffer.end());
    if (done)
    {
        auto noted = notedFiles (keptNote());
        noted.erase (std::remove (noted.begin(), noted.end(), kept), noted.end());
        noteFiles (keptNote(), noted);
    }
    tryOfferKeptList();
}

void WorkFiles::tryOfferKeptList()
{
    if (keptOnOffer.empty() || keptOfferUnderWay || isClosing() || !isRunning())
        return;
    // One question at a time, and none over a list a job is replacing: it waits its turn.
    if (!constructed || restoreAhead || restoreOfferOpen || workJobRunning || storingOpened || replacingList)
    {
        juce::Timer::callAfterDelay (250, [token = std::weak_ptr<WorkFiles*> (self)]
                                     { ifAlive (token, [] (WorkFiles& work) { work.tryOfferKeptList(); }); });
        return;
    }
    // Another copy's clips in memory may be the kept list's: what to bring back is not this one's to say.
    if (othersRanAtStart || SessionMarker (getDataFolder()).othersRunning())
    {
        keptOnOffer.clear();
        return;
    }
    keptOfferUnderWay = true;
    // Until the answer no autosave writes: the work as it stands may be all the user has.
    restoreOfferOpen = true;
    addPoolJob (diskPool,
                [token = std::weak_ptr<WorkFiles*> (self), kept = keptOnOffer.front(), library = getLibraryFolder()]
                {
                    auto clips = std::make_shared<std::vector<ClipRecord>> (ClipListFile (library).readKept (kept));
                    juce::MessageManager::callAsync (
                        [token, kept, clips]
                        { ifAlive (token, [&] (WorkFiles& work) { work.askKeptList (kept, clips); }); });
                });
}

namespace
{
// The kept clips the list lacks, by id, as many as the list still has room for.
std::vector<ClipRecord> lackingClips (const ClipList& list, std::vector<ClipRecord>& kept)
{
    std::vector<ClipRecord> lacking;
    std::unordered_set<juce::String> taken;
    const auto room = ClipListFile::maxClips - list.size();
    for (auto& clip : kept)
        if ((int)lacking.size() < room && list.indexOf (clip.id) < 0 && taken.insert (clip.id).second)
            lacking.push_back (clip);
    return lacking;
}

juce::String clipCountText (size_t count)
{
    return ClipListFile::countText ((int)count) + (count == 1 ? " clip" : " clips");
}
} // namespace

void WorkFiles::askKeptList (const juce::File& kept, std::shared_ptr<std::vector<ClipRecord>> clips)
{
    const auto over = [this, kept] { keptOfferOver (kept); };
    if (isClosing() || !isRunning())
        return;
    *clips = lackingClips (clipList, *clips);
    if (clips->empty())
    {
        // Every clip it still gives is in the list: the status line has named the file already.
        over();
        return;
    }
    juce::StringArray names;
    for (size_t i = 0; i < std::min<size_t> (clips->size(), 3); ++i)
        names.add ("\"" + (*clips)[i].name + "\"");
    const auto message = "The clip list kept aside as " + kept.getFileName() + " holds " +
                         clipCountText (clips->size()) + " the list lacks (" + names.joinIntoString (", ") +
                         (clips->size() > 3 ? ", ..." : "") + ")" +
                         (clips->size() == 1 ? ". Restore it into the list?" : ". Restore them into the list?");
    ask ("Restore clips", message, "Restore", "Leave it",
         [token = std::weak_ptr<WorkFiles*> (self), kept, clips, over] (bool restore)
         {
             ifAlive (token,
                      [&] (WorkFiles& work)
                      {
                          if (restore)
                          {
                              work.restoreKeptClips (kept, clips);
                              return;
                          }
                          over();
                          work.status.setStatus ("Left " + kept.getFileName() + " as it is in " +
                                                 kept.getParentDirectory().getFullPathName() + ".");
                      });
         });
}

void WorkFiles::restoreKeptClips (const juce::File& kept, std::shared_ptr<std::vector<ClipRecord>> clips)
{
    // The list may have moved while the question stood.
    const auto lacking = lackingClips (clipList, *clips);
    clips->clear();
    for (const auto& clip : lacking)
        clipList.add (clip);
    if (!lacking.empty())
        clipList.changed (true);
    status.setStatus ("Restored " + clipCountText (lacking.size()) + " from " + kept.getFileName() +
                      ", which stays in " + kept.getParentDirectory().getFullPathName() + ".");
    // The offer is over once what it brought is stored: a kill before leaves it for the next start.
    if (!storeClipListInBackground)
    {
        keptOfferOver (kept, storeClipList && storeClipList());
        return;
    }
    storeClipListInBackground ([token = std::weak_ptr<WorkFiles*> (self), kept] (bool stored)
                               { ifAlive (token, [&] (WorkFiles& work) { work.keptOfferOver (kept, stored); }); },
                               nullptr);
}

// ---- what the user did while a restore offer stood

void WorkFiles::takeRestoreBase()
{
    // The list as the start read it: what differs from it when Restore comes is the user's.
    baseUnderWay = true;
    gatherList (false,
                [this] (std::shared_ptr<ListCopy> copy)
                {
                    addPoolJob (
                        diskPool,
                        [token = std::weak_ptr<WorkFiles*> (self), copy, aliases = soundAliases, ids = listIdsAtStart]
                        {
                            std::unordered_set<juce::String> stored (ids.begin(), ids.end());
                            auto base = std::make_shared<std::unordered_map<juce::String, juce::int64>>();
                            const auto identities = identitiesOf (*aliases, copy->clips);
                            for (size_t i = 0; i < copy->clips.size(); ++i)
                                if (stored.count (copy->clips[i].id) > 0)
                                    base->emplace (copy->clips[i].id, clipPrintOf (copy->clips[i], identities[i]));
                            juce::MessageManager::callAsync (
                                [token, base]
                                {
                                    ifAlive (token,
                                             [&] (WorkFiles& work)
                                             {
                                                 work.baseUnderWay = false;
                                                 if (work.restoreAhead || work.restoreOfferOpen ||
                                                     work.restoring != juce::File())
                                                     work.restoreBase = base;
                                             });
                                });
                        });
                });
}

WorkFiles::RestoreMerge WorkFiles::mergeRestored (const std::vector<ClipRecord>& restored,
                                                  const std::vector<ClipRecord>& live, const BasePrints* base,
                                                  const juce::StringArray& startIds, SharedAliases& aliases)
{
    std::unordered_set<juce::String> startSet (startIds.begin(), startIds.end());
    const auto inBase = [&] (const juce::String& id)
    { return base != nullptr ? base->count (id) > 0 : startSet.count (id) > 0; };
    const auto identities = identitiesOf (aliases, live);
    std::unordered_set<juce::String> liveIds;
    std::unordered_map<juce::String, const ClipRecord*> keptById;
    std::vector<const ClipRecord*> kept;
    for (size_t i = 0; i < live.size(); ++i)
    {
        const auto& clip = live[i];
        liveIds.insert (clip.id);
        // Only what holds sound: a take or a capture still under way is stopped by the open.
        if (clip.audio == nullptr || clip.audio->getNumSamples() == 0 || !(clip.sampleRate > 0.0))
            continue;
        const bool added = !inBase (clip.id);
        const bool changed = !added && base != nullptr && base->at (clip.id) != clipPrintOf (clip, identities[i]);
        if ((added || changed) && keptById.emplace (clip.id, &clip).second)
            kept.push_back (&clip);
    }
    std::unordered_set<juce::String> restoredIds;
    for (const auto& clip : restored)
        restoredIds.insert (clip.id);
    RestoreMerge merge;
    merge.kept = (int)kept.size();
    merge.clips.reserve (restored.size() + kept.size());
    // What came meanwhile and the restored list lacks goes first, as a capture does.
    for (const auto* clip : kept)
        if (restoredIds.count (clip->id) == 0)
            merge.clips.push_back (*clip);
    for (const auto& clip : restored)
    {
        // A clip of the start's list that the user removed meanwhile stays removed.
        if (inBase (clip.id) && liveIds.count (clip.id) == 0)
            continue;
        const auto mine = keptById.find (clip.id);
        merge.clips.push_back (mine != keptById.end() ? *mine->second : clip);
    }
    if ((int)merge.clips.size() > ClipListFile::maxClips)
        merge.clips.resize ((size_t)ClipListFile::maxClips);
    merge.copy = std::make_shared<std::vector<ClipRecord>> (merge.clips);
    merge.index = std::make_shared<ClipIdIndex> (merge.clips);
    return merge;
}

void WorkFiles::mergeIntoRestored (std::shared_ptr<WorkReadResult> read, const juce::File& file)
{
    gatherList (true,
                [this, read, file] (std::shared_ptr<ListCopy> live)
                {
                    const auto changesAtCopy = clipList.getChangeCount();
                    addPoolJob (diskPool,
                                [token = std::weak_ptr<WorkFiles*> (self), read, live, file, changesAtCopy,
                                 base = restoreBase, ids = listIdsAtStart, aliases = soundAliases]
                                {
                                    auto merge = std::make_shared<RestoreMerge> (
                                        mergeRestored (read->clips, live->clips, base.get(), ids, *aliases));
                                    juce::MessageManager::callAsync (
                                        [token, read, merge, file, changesAtCopy] {
                                            ifAlive (token, [&] (WorkFiles& work)
                                                     { work.applyRestored (read, merge, file, changesAtCopy); });
                                        });
                                });
                });
}

void WorkFiles::applyRestored (std::shared_ptr<WorkReadResult> read, std::shared_ptr<RestoreMerge> merge,
                               const juce::File& file, juce::uint32 changesAtCopy)
{
    if (isClosing() || !isRunning())
        return;
    // The list moved while the merge ran: it is merged again, so nothing done meanwhile is lost.
    if (clipList.getChangeCount() != changesAtCopy)
    {
        mergeIntoRestored (std::move (read), file);
        return;
    }
    workJobRunning = false;
    // Nothing merges it again now: its fields move over.
    WorkReadResult result = std::move (*read);
    result.clips = std::move (merge->clips);
    result.copy = std::move (merge->copy);
    result.index = std::move (merge->index);
    keptMeanwhile = merge->kept;
    applyOpenedWork (file, std::move (result));
    // The file lacks what was kept: it is written again in its turn.
    if (keptMeanwhile > 0)
        markWorkChanged();
}
