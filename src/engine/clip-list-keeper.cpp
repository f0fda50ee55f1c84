#include "engine/clip-list-keeper.h"

#include "app/folders.h"
#include "app/pool-job.h"

#include <unordered_set>

ClipListKeeper::ClipListKeeper (ClipList& clips, juce::ThreadPool& diskPool, ClipListLoad& load, Links linksToUse)
    : clipList (clips), listLoad (load), links (std::move (linksToUse)), listFile (getLibraryFolder()),
      listStore (clips, diskPool), pool (diskPool)
{
}

void ClipListKeeper::releaseSessionFile (const ClipRecord& clip)
{
    if (clip.sessionFile != juce::File())
        released.insert (clip.sessionFile.getFullPathName());
}

void ClipListKeeper::deleteReleased (const std::vector<ClipRecord>& written, bool onPool)
{
    if (released.empty())
        return;
    const auto namesOf = [] (const std::vector<ClipRecord>& clips)
    {
        std::unordered_set<juce::String> names;
        for (const auto& clip : clips)
            if (clip.sessionFile != juce::File())
                names.insert (clip.sessionFile.getFullPathName());
        return names;
    };
    const auto namedNow = namesOf (clipList.getRecords());
    const auto namedStored = &written == &clipList.getRecords() ? namedNow : namesOf (written);
    std::vector<juce::File> going;
    for (auto path = released.begin(); path != released.end();)
    {
        // A clip of the list names it again (put back): it is no longer released.
        if (namedNow.count (*path) > 0)
            path = released.erase (path);
        // The stored list still names it: it waits for the next store.
        else if (namedStored.count (*path) > 0)
            ++path;
        else
        {
            going.emplace_back (*path);
            path = released.erase (path);
        }
    }
    if (going.empty())
        return;
    auto job = [library = getLibraryFolder(), going = std::move (going)]
    {
        const ClipListFile files (library);
        for (const auto& file : going)
            files.deleteSessionFile (file);
    };
    if (onPool)
        addPoolJob (pool, std::move (job));
    else
        job();
}

void ClipListKeeper::keepReplaced (const ClipListFile::SaveReport& report)
{
    // A session WAV a changed sound left, which the stored list may still name: it goes with the
    // released ones, once a stored list names it no more.
    for (const auto& file : report.replacedFiles)
        released.insert (file.getFullPathName());
}

ClipListKeeper::~ClipListKeeper()
{
    *self = nullptr;
    listLoad.onArrived = nullptr;
    stopTimer();
}

void ClipListKeeper::say (const juce::String& text, StatusKind kind) const
{
    if (links.setStatus)
        links.setStatus (text, kind);
}

void ClipListKeeper::scheduleSave()
{
    ++changeNumber;
    startTimer (saveDelayMs);
}

void ClipListKeeper::timerCallback()
{
    stopTimer();
    // Until the stored clips are in, a save would write a list without them.
    if (listLoad.isLoading())
    {
        saveAfterLoad = true;
        return;
    }
    storeOnDiskPool (true, {});
}

void ClipListKeeper::saveInBackground (std::function<void (bool stored)> done,
                                       std::shared_ptr<std::vector<ClipRecord>> listNow)
{
    stopTimer();
    if (listLoad.isLoading())
    {
        // Until the stored clips are in, a save would write a list without them.
        const bool stored = saveNow();
        if (done)
            done (stored);
        return;
    }
    storeOnDiskPool (false, std::move (done), std::move (listNow));
}

void ClipListKeeper::storeOnDiskPool (bool skipWhenSuperseded, std::function<void (bool stored)> done,
                                      std::shared_ptr<std::vector<ClipRecord>> listNow)
{
    std::weak_ptr<ClipListKeeper*> weak = self;
    listStore.storeOnPool (
        getLibraryFolder(), skipWhenSuperseded,
        [weak, done, held = changeNumber] (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)
        {
            const auto keeper = weak.lock();
            if (keeper == nullptr || *keeper == nullptr || (*keeper)->closing())
                return;
            (*keeper)->noteStore (report, held);
            (*keeper)->keepReplaced (report);
            if (report.listWritten)
                (*keeper)->deleteReleased (written, true);
            (*keeper)->takeWrittenClips (written, report, done);
        },
        std::move (listNow));
}

void ClipListKeeper::takeWrittenClips (std::vector<ClipRecord>& written, ClipListFile::SaveReport& report,
                                       std::function<void (bool stored)> done)
{
    // Thousands of clips take a while to take back: the moved sounds are told to the work files
    // now, and the rows take their written sounds in a turn of the window of their own.
    if (!report.movedSounds.empty() && links.soundsMoved)
        links.soundsMoved (report.movedSounds);
    struct Taken
    {
        std::vector<ClipRecord> written;
        std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>> moved;
    };
    auto taken = std::make_shared<Taken>();
    taken->written = std::move (written);
    taken->moved = std::move (report.movedSounds);
    std::weak_ptr<ClipListKeeper*> weak = self;
    juce::MessageManager::callAsync (
        [weak, taken, done, stored = report.error.isEmpty()]() mutable
        {
            const auto keeper = weak.lock();
            if (keeper == nullptr || *keeper == nullptr || (*keeper)->closing())
                return;
            auto& owner = **keeper;
            if (owner.clipList.noteWritten (taken->written, taken->moved))
            {
                const juce::ScopedValueSetter<bool> taking (owner.takingWritten, true);
                owner.clipList.changed (false);
            }
            owner.listStore.release (std::move (taken));
            if (done)
                done (stored);
        });
}

bool ClipListKeeper::saveNow()
{
    stopTimer();
    if (listLoad.isLoading())
    {
        // The stored clips come in first (this save writes them with the rest); a read that does
        // not end in time leaves the stored list as it is.
        const juce::ScopedValueSetter<bool> inSave (savingNow, true);
        if (!listLoad.finishNow (loadWaitMs))
            return false;
    }
    ClipListFile::SaveReport report;
    const auto held = changeNumber;
    const bool stored = listStore.storeNow (listFile, report);
    noteStore (report, held);
    keepReplaced (report);
    if (report.listWritten)
        deleteReleased (clipList.getRecords(), false); // the store itself held this thread
    if (!closing())
        for (const auto& clip : clipList.getRecords())
            if (clip.audio != nullptr && !clip.sessionDirty && !isFileBacked (clip.audio))
            {
                scheduleSave();
                break;
            }
    return stored;
}

void ClipListKeeper::noteStore (ClipListFile::SaveReport& report, juce::uint64 held)
{
    if (report.notice.isNotEmpty())
        say (report.notice, StatusKind::failure); // another copy's list, and where it was kept
    const bool wasFailing = storeRecord.isFailing();
    if (report.listWritten)
        storedChange = std::max (storedChange, held);
    if (const auto text = storeRecord.noteSave (report, getLibraryFolder(), clipList.getRecords()); text.isNotEmpty())
        say (text, storeRecord.isFailing() ? StatusKind::failure : StatusKind::news);
    else if (!report.listWritten && storeRecord.isFailing() && held > saidChange)
        // A change made while storing fails (a rename, a removal): said, kept, tried again.
        say (storeRecord.unstoredChangeText(), StatusKind::failure);
    saidChange = std::max (saidChange, held);
    if (storeRecord.isFailing())
    {
        // Kept in memory meanwhile; the next change or this retry, whichever comes first, stores it.
        if (!isTimerRunning() && !closing())
            startTimer (storeRetryMs);
    }
    else if (wasFailing && links.storedAgain)
        links.storedAgain();
}

juce::String ClipListKeeper::unstoredClipsText() const
{
    const auto clips = storeRecord.unstoredText (clipList.getRecords());
    if (clips.isNotEmpty() || storedChange >= changeNumber)
        return clips;
    return storeRecord.lostChangesText();
}

void ClipListKeeper::load()
{
    listLoad.onArrived = [this] (const ClipListLoad::Arrived& done) { arrived (done); };
    listLoad.start (getLibraryFolder());
}

void ClipListKeeper::arrived (const ClipListLoad::Arrived& done)
{
    if (done.dropped)
    {
        // A work file took the list's place meanwhile; a save held back for the read still
        // stores the list that is there now.
        if (std::exchange (saveAfterLoad, false) && !savingNow)
            saveNow();
        return;
    }
    storeRecord.noteLoaded (clipList.getRecords());
    const bool save = done.loaded.needsSave || done.joinedMeanwhile || saveAfterLoad;
    saveAfterLoad = false;
    if (save && !savingNow)
        saveNow();
    // A read the close waited for only needs writing: nothing shows the clips any more.
    if (closing())
        return;
    {
        const juce::ScopedValueSetter<bool> telling (arriving, true);
        clipList.changed (false);
    }
    if (links.analyzeClip)
        for (const auto& id : done.loaded.unreadIds)
            links.analyzeClip (id);
    if (done.loaded.notice.isNotEmpty())
        say (done.loaded.notice, StatusKind::failure); // the stored list was not read whole: where it was kept
    if (links.loaded)
        links.loaded (done.joinedMeanwhile, done.loaded.keptAside);
}
