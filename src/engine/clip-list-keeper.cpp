#include "engine/clip-list-keeper.h"

#include "app/folders.h"

ClipListKeeper::ClipListKeeper (ClipList& clips, juce::ThreadPool& diskPool, ClipListLoad& load, Links linksToUse)
    : clipList (clips), listLoad (load), links (std::move (linksToUse)), listFile (getLibraryFolder()),
      listStore (clips, diskPool)
{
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
        [weak, done] (ClipListFile::SaveReport& report, std::vector<ClipRecord>& written)
        {
            const auto keeper = weak.lock();
            if (keeper == nullptr || *keeper == nullptr || (*keeper)->closing())
                return;
            (*keeper)->noteStore (report);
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
    const bool stored = listStore.storeNow (listFile, report);
    noteStore (report);
    if (!closing())
        for (const auto& clip : clipList.getRecords())
            if (clip.audio != nullptr && !clip.sessionDirty && !isFileBacked (clip.audio))
            {
                scheduleSave();
                break;
            }
    return stored;
}

void ClipListKeeper::noteStore (ClipListFile::SaveReport& report)
{
    const bool wasFailing = storeRecord.isFailing();
    if (const auto text = storeRecord.noteSave (report, getLibraryFolder(), clipList.getRecords()); text.isNotEmpty())
        say (text, storeRecord.isFailing() ? StatusKind::failure : StatusKind::news);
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
    return storeRecord.unstoredText (clipList.getRecords());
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
        links.loaded (done.joinedMeanwhile);
}
