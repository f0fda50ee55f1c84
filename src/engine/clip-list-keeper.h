#pragma once

#include "app/status-sink.h"
#include "clips/clip-list-file.h"
#include "clips/clip-store-record.h"
#include "engine/clip-list-load.h"
#include "engine/clip-list-store.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// clip-list.json and the session sounds kept in step with the clip list: a burst of changes is
// written once on the disk pool, a failed store is said once and tried again, the start's read
// of the stored list is merged in, and the close writes what is left. Message thread.
class ClipListKeeper : private juce::Timer
{
public:
    // A burst of changes (a drag, a run of commands) is written once, this long after its last change.
    static constexpr int saveDelayMs = 400;
    // How long a save (the close's) waits for the start's read of the list.
    static constexpr int loadWaitMs = 8000;

    struct Links
    {
        StatusHook setStatus;
        // True once the window closes: what a store wrote is no longer taken back.
        std::function<bool()> isClosing;
        // A store moved these sounds into their session files (the old buffer, the new one).
        std::function<void (const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& moved)> soundsMoved;
        // The store works again after failing (the autosave that failed beside it goes too).
        std::function<void()> storedAgain;
        // A clip read at the start has no tempo and key readings yet.
        std::function<void (const juce::String& id)> analyzeClip;
        // The clips read at the start are in the list; true when clips joined them meanwhile.
        // keptAside: where the stored list went when it did not read whole (none when it did).
        std::function<void (bool joinedMeanwhile, const juce::File& keptAside)> loaded;
    };

    ClipListKeeper (ClipList& clips, juce::ThreadPool& diskPool, ClipListLoad& load, Links links);
    ~ClipListKeeper() override;

    // Writes clip-list.json (on the disk pool) once the current burst of changes is over.
    void scheduleSave();
    // Writes the session WAVs and clip-list.json now, after any save the pool still holds;
    // false when a WAV or the list could not be written. While the start's read of the list is
    // still running it waits for that read first (up to loadWaitMs, else the stored list stays).
    bool saveNow();
    // Writes them on the disk pool now, whatever burst of changes is under way, and tells done
    // (on the message thread, while this lives) whether everything was stored.
    // listNow: a copy of the list as it is at the call (made elsewhere), or null for one made here.
    void saveInBackground (std::function<void (bool stored)> done,
                           std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr);
    // Rebuilds the list from clip-list.json (start-up, with the list empty): the list and its
    // sounds are read on the disk pool, and the clips join the list when they are read.
    void load();
    bool isLoading() const noexcept { return listLoad.isLoading(); }
    // The list is telling its listeners that the stored clips came in.
    bool isArriving() const noexcept { return arriving; }
    // The rows are taking back what a store wrote: their session files and clean state, no change of the work.
    bool isTakingWritten() const noexcept { return takingWritten; }

    // What a save stored: a failure is shown once and the store tried again after
    // storeRetryMs; a store that works again says so.
    // held: the number of the latest change the stored list copy holds (changeNumber).
    void noteStore (ClipListFile::SaveReport& report, juce::uint64 held);
    // What a close now would lose (see ClipStoreRecord): the clips not stored, else the changes
    // of the list the stored one lacks; empty when the list on the disk holds everything.
    juce::String unstoredClipsText() const;
    int storeRetryMs = ClipStoreRecord::retryMs;

    ClipListFile& getListFile() noexcept { return listFile; }
    // The session WAV of a clip that left the list goes once a stored list no longer names it
    // and no clip of the list does: until then the list on the disk still brings the clip back
    // (a store that fails, the disk full, keeps it), and a clip put back by undo still has it.
    void releaseSessionFile (const ClipRecord& clip);
    // Session WAVs released and not deleted yet (tests).
    size_t releasedSessionFiles() const noexcept { return released.size(); }

private:
    void timerCallback() override;
    // Writes a copy of the list on the disk pool; a timed save gives way to a newer one.
    void storeOnDiskPool (bool skipWhenSuperseded, std::function<void (bool stored)> done,
                          std::shared_ptr<std::vector<ClipRecord>> listNow = nullptr);
    // After a save on the disk pool: the clips whose sound is still what was written take its
    // session file, clean state and, where the save moved the samples to their file, that sound;
    // then done is told.
    void takeWrittenClips (std::vector<ClipRecord>& written, ClipListFile::SaveReport& report,
                           std::function<void (bool stored)> done);
    void arrived (const ClipListLoad::Arrived& arrived);
    // After a list was stored that holds `written`: the released WAVs neither it nor the list
    // names are deleted (on the disk pool, or here when the pool is not to be waited for).
    void deleteReleased (const std::vector<ClipRecord>& written, bool onPool);
    void keepReplaced (const ClipListFile::SaveReport& report);
    bool closing() const { return links.isClosing && links.isClosing(); }
    void say (const juce::String& text, StatusKind kind = StatusKind::news) const;

    ClipList& clipList;
    ClipListLoad& listLoad;
    Links links;
    ClipListFile listFile;
    ClipStoreRecord storeRecord;
    ClipListStore listStore;
    bool saveAfterLoad = false; // a change while the list was read saves it once it is in
    bool savingNow = false;
    bool arriving = false;
    bool takingWritten = false;
    std::set<juce::String> released; // session WAV paths of clips that left the list
    // Changes of the list are numbered: the latest, the latest a stored list holds, and the
    // latest a failure sentence covered.
    juce::uint64 changeNumber = 0, storedChange = 0, saidChange = 0;
    juce::ThreadPool& pool;
    // What the pool's answers hold: they find this object only while it lives.
    std::shared_ptr<ClipListKeeper*> self = std::make_shared<ClipListKeeper*> (this);

    JUCE_DECLARE_NON_COPYABLE (ClipListKeeper)
};
