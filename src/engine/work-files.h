#pragma once

#include "app/life-steps.h"
#include "app/status-sink.h"
#include "clips/autosave.h"
#include "clips/clip-list.h"
#include "clips/work-file-open.h"
#include "clips/work-file-save.h"
#include "engine/list-collector.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// Work files (save, open), autosave and crash restore. It holds the start's
// "checkSessionMarker" step and answers the close's work-file questions. The questions and
// file choices it puts to the user go through callbacks its panel fills. Message thread;
// the archive reads and writes run on the disk pool on copies.
// The window's line naming the work file the changes are written into ("Changes are saved into
// trial.jx"); empty when none is open.
juce::String workFileLine (const juce::File& workFile);

class WorkFiles : private juce::Timer, private LifePart, private WorkSavePart
{
public:
    // What it asks of the other concerns, which the window wires; each may be empty.
    struct Links
    {
        std::function<bool()> isClosing, isRunning;
        std::function<juce::String()> statusText; // the status line as shown now
        // The work file named in the settings, read at the start, and set when one is saved or opened.
        std::function<juce::String()> getWorkFilePath;
        std::function<void (const juce::String& path)> setWorkFilePath;
        // The work file the changes are written into now (at the start, and whenever a save or an
        // open makes another the work's own); none when no work file is open.
        std::function<void (const juce::File& file)> workFileShown;
        // The clips the clip list could not store, as the close says them; empty when none.
        std::function<juce::String()> unstoredClipsText;
        // Where the clip list keeps its session WAVs: an opened work file may take what that disk holds.
        std::function<juce::File()> sessionFolder;
        // Before an opened work file replaces the list, in this order.
        std::function<void()> closeNameEditor, finishArmedRecording;
        std::function<void()> stopPreview; // after stopForOpenedWork
    };

    WorkFiles (ClipList& clips, StatusSink& status, juce::ThreadPool& diskPool, LifeSteps& steps, Links links);
    ~WorkFiles() override;

    // Something the work file holds may have changed: autosave runs once things are quiet
    // for 2000 ms (30 s after the first change at the latest), and only when the list differs
    // from what was last written or opened.
    void noteChange();
    // The stored clips came in after the start: without clips that joined them meanwhile, the
    // list is what was last written.
    void storedListArrived (bool joinedMeanwhile);
    // A list save moved these sounds (before, after) into their files (clip-list-file.h): a clip
    // holding the moved sound prints as it did, so the list as written before stands for the
    // list after, also for a save still writing.
    void soundsMoved (const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& moved);

    // --- commands (the menu's "Save", "Save As..." and "Open...")
    void saveWork();
    void saveWorkAs();
    void chooseWorkToOpen();
    // A file chosen in the Open work dialog: asks before replacing a list that is not empty.
    void confirmOpenWork (const juce::File& chosen);
    // Every save; userInitiated is false for autosave and the save at close.
    void saveWorkFile (const juce::File& target, bool userInitiated);
    // Reads the file on the disk pool and replaces the list with its clips.
    void openWorkFile (const juce::File& file);

    // --- autosave and restore
    // A change of the work: the autosave comes 2000 ms after the last one, and at the latest
    // 30 s after the first the work does not hold yet.
    void markWorkChanged();
    // An autosave that could not run now (a job, a dialog): it waits another 2000 ms.
    void waitToAutosave();
    // Runs the autosave when its delay is over; the timer calls it, tests may too.
    void pollAutosave();
    juce::File getAutosaveTarget() const override;
    void checkSessionMarker();
    // Why the candidate is offered: the last run did not close cleanly; the stored clip list did
    // not read whole at this start (it was kept aside); or the candidate holds changes the clip
    // list could not store (a full disk), offered whether or not the last run closed cleanly.
    // listMissing: the stored list is not there (missing, empty, a folder) while the candidate holds
    // clips; unfinished: an earlier start offered the candidate and it is not restored yet.
    enum class RestoreReason
    {
        uncleanExit,
        listLost,
        beyondList,
        listMissing,
        unfinished
    };
    void offerRestore (const juce::File& candidate, bool offer, RestoreReason why = RestoreReason::uncleanExit);
    // The start kept the stored list aside as this file (it did not read whole): once the
    // autosave's offer is answered and no job replaces the list, the clips it still gives that
    // the list lacks are offered back; Restore adds them, the other answer leaves all as it is.
    // The file stays either way. Not while another copy runs; none for an empty file.
    void offerKeptList (const juce::File& kept);
    bool isKeptListOnOffer() const noexcept { return !keptOnOffer.empty(); }
    bool isAutosavePending() const override;
    bool isRestoreOfferOpen() const noexcept { return restoreOfferOpen; }
    // Before the window closes: when the close would lose work the disk did not take, asks
    // whether to close anyway or to try storing again (asked again while that fails); close runs
    // once nothing would be lost or the user chose to lose it. Closes at once with no one to ask.
    void confirmClose (std::function<void()> close);

    const juce::File& getCurrentWorkFile() const noexcept { return currentWorkFile; }
    bool isWorkJobRunning() const noexcept { return workJobRunning; }
    bool isWorkChooserOpen() const noexcept { return workChooserOpen; }
    static juce::File getSavesFolder();

    // --- what tests and later subsystems put in
    // Milliseconds of a steady clock; the autosave delay is measured on it.
    std::function<double()> clock;
    // An OK/Cancel question; answers true for OK. Unanswered (Cancel) when empty.
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& okText,
                        const juce::String& cancelText, std::function<void (bool ok)> answer)>
        askUser;
    // A file chooser: the title, where it starts, and whether it chooses a file to write; it
    // answers with the chosen file, or an empty one when the user cancelled.
    std::function<void (const juce::String& title, const juce::File& start, bool forSaving,
                        std::function<void (const juce::File& chosen)> answer)>
        chooseFile;
    // Writes clip-list.json and any missing session WAV now.
    std::function<bool()> storeClipList;
    // The same on the disk pool; done is told on the message thread whether all was stored.
    // Saves and an opened work file's clips are stored this way (storeClipList when it is empty
    // and at the close), with listNow a copy of the list as it is at the call, or null.
    std::function<void (std::function<void (bool stored)> done, std::shared_ptr<std::vector<ClipRecord>> listNow)>
        storeClipListInBackground;
    // Whether the clip-folder or the import chooser is open (owned by other concerns).
    std::function<bool()> isOtherChooserOpen;
    // The tempo and key reading of opened clips and their info rows (analysis subsystem).
    std::function<void (ClipRecord&)> analyzeOpenedClip, rebuildInfoRows;
    // Before an opened work file replaces the list: stop takes, previews, arrangement
    // playback and pending captures (filled by their concerns).
    std::function<void()> stopForOpenedWork;
    WorkArchiveWriter writer;
    // The most a turn may spend copying the list for a save, in ms (0: 64 clips a turn).
    double listSliceMs = 4.0;
    juce::File readTempRoot; // where opens unpack; the system's temporary folder when empty
    // Session WAVs written before this are a gone run's; the start's sweep looks at no later one.
    juce::Time startedAt = juce::Time::getCurrentTime();

private:
    void runStartStep (StartStep step) override;
    bool isWorkFileWriteRunning() override { return workJobRunning; }
    void clearWorkFileWriteRunning() override { workJobRunning = false; }
    void saveWorkFile (const juce::File& target, juce::ThreadPool&) override { saveWorkFile (target, false); }
    void timerCallback() override;
    void runAutosave();
    // The disk pool printed the list for an autosave: it is saved when it differs from the list last written.
    void finishAutosaveCheck (const juce::File& target, juce::int64 print);
    // Prints, lays out and writes the list as it is now on the disk pool, then finishWorkSave.
    void writeWorkFile (WorkSaveResult result);
    void writeWorkCopy (std::shared_ptr<list_collect::Copy> copy, const WorkArchiveWriter& archiveWriter,
                        WorkSaveResult result);
    void finishWorkSave (const WorkSaveResult& result, juce::int64 savedPrint);
    void finishWorkOpen (WorkReadResult result, const juce::File& file);
    void applyOpenedWork (const juce::File& file, WorkReadResult read);
    void setWorkFileSetting (const juce::File& file);
    bool anyChooserOpen() const;
    bool isClosing() const;
    bool isRunning() const;
    juce::String statusText() const;
    // A note in the data folder naming the work file that holds changes the clip list lacks.
    static juce::File beyondListNote();
    void noteWorkBeyondList (const juce::File& holder) const;
    // After "Keep list": the declined autosave goes aside; the status sentence.
    juce::String keepDeclinedWork (const juce::File& candidate);
    // Reads the kept list on the disk pool and asks, when nothing else is asked or under way.
    void tryOfferKeptList();
    // The kept list's offer is over; done: answered and what it brought stored, so no later start offers it.
    void keptOfferOver (const juce::File& kept, bool done = true);
    // Notes in the data folder naming what stands on offer (the restore's candidate, the kept lists)
    // until it is answered and done: a kill or a close meanwhile leaves them for the next start.
    static juce::File restoreNote();
    static juce::File keptNote();
    static std::vector<juce::File> notedFiles (const juce::File& note);
    static void noteFiles (const juce::File& note, const std::vector<juce::File>& files);
    void askKeptList (const juce::File& kept, std::shared_ptr<std::vector<ClipRecord>> clips);
    void restoreKeptClips (const juce::File& kept, std::shared_ptr<std::vector<ClipRecord>> clips);
    // What a close now would lose, where no written work file holds it; empty when nothing.
    juce::String unstoredWorkText (juce::File* holder = nullptr) const;
    void ask (const juce::String& title, const juce::String& message, const juce::String& okText,
              const juce::String& cancelText, std::function<void (bool ok)> answer);
    double now() const;
    // A fingerprint of everything a work file holds of the list; equal prints need no save.
    juce::int64 listPrint() const;
    // The sounds a save moved, by the moved buffer: each prints as the sound it was moved from.
    // An address of a sound that went and that a new sound took prints apart from the alias.
    struct SoundAliases
    {
        // A tag and a number: a sound's address, or a new sound's at the address of one that went.
        using Identity = std::pair<char, juce::int64>;
        struct Alias
        {
            std::weak_ptr<juce::AudioBuffer<float>> moved;
            Identity printedAs;
        };
        std::unordered_map<const void*, Alias> byMoved;
        std::unordered_map<juce::int64, std::weak_ptr<juce::AudioBuffer<float>>> originals;

        Identity identityOf (const juce::AudioBuffer<float>* sound) const;
        void add (const SharedAudioBuffer& before, const SharedAudioBuffer& after);
        // Drops the aliases of moved sounds that went, and the originals no alias names.
        void prune();
    };
    // A store's moved sounds are taken into the aliases by the disk pool, whose jobs run one at a
    // time and in order, before any print of a list the store's sounds are in; a print made
    // elsewhere (the start, the close) takes what is still waiting first.
    struct SharedAliases
    {
        using Moved = std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>;
        std::mutex lock;
        SoundAliases aliases;
        std::vector<Moved> waiting; // under the lock
        // Takes what waits into the aliases; under the lock.
        void takeWaiting();
    };
    // What each clip's sound prints as.
    static std::vector<SoundAliases::Identity> identitiesOf (SharedAliases& aliases,
                                                             const std::vector<ClipRecord>& clips);
    // One clip's print, its sound printed as identity.
    static juce::int64 clipPrintOf (const ClipRecord& clip, const SoundAliases::Identity& identity);
    // Without identities (a list just read, off the message thread) every sound prints as itself.
    static juce::int64 printOf (const std::vector<ClipRecord>& clips,
                                const std::vector<SoundAliases::Identity>* identities = nullptr);
    // The print of a copy of the list, with the aliases: on the disk pool.
    static juce::int64 printOf (const std::vector<ClipRecord>& clips, SharedAliases& aliases);
    // A copy of the list for a job on the disk pool: gathered a slice a turn (list-collector.h), or
    // in this one turn at the close, when no turn follows. exact: the list as it is when done is
    // told, for the list store.
    using ListCopy = list_collect::Copy;
    void gatherList (bool exact, std::function<void (std::shared_ptr<ListCopy>)> done);
    // The copy's print made on the disk pool, then handed to `then` on the message thread while
    // the work files live.
    void printOnPool (std::shared_ptr<ListCopy> copy, std::function<void (WorkFiles&, juce::int64 print)> then);
    // Once an opened work file's clips are stored: the old session WAVs go, and the status says it.
    void finishOpenedStore (const juce::File& file, std::shared_ptr<std::vector<ClipRecord>> old,
                            const WorkReadResult& read, bool stored);
    // A restore ends: done when what it brought is in and stored; else the candidate stays on
    // offer for the next start, no autosave writes over it, and said tells why.
    void finishRestore (bool done, const juce::String& said);
    // Opens the candidate once the start's list is printed.
    void startRestore();
    // Each clip's print as the start read the list, by id, made on the disk pool.
    using BasePrints = std::unordered_map<juce::String, juce::int64>;
    void takeRestoreBase();
    // What the user added or changed since the start joins the restored clips; what they removed
    // from the start's list stays removed. Disk pool.
    struct RestoreMerge
    {
        std::vector<ClipRecord> clips;
        std::shared_ptr<std::vector<ClipRecord>> copy;
        std::shared_ptr<ClipIdIndex> index;
        int kept = 0; // clips added or changed meanwhile
    };
    static RestoreMerge mergeRestored (const std::vector<ClipRecord>& restored, const std::vector<ClipRecord>& live,
                                       const BasePrints* base, const juce::StringArray& startIds,
                                       SharedAliases& aliases);
    void mergeIntoRestored (std::shared_ptr<WorkReadResult> read, const juce::File& file);
    void applyRestored (std::shared_ptr<WorkReadResult> read, std::shared_ptr<RestoreMerge> merge,
                        const juce::File& file, juce::uint32 changesAtCopy);
    // What a close would lose: the clips the clip list could not store, unless a work file
    // written from this very list holds them.
    juce::String describeUnstoredWork() const override;

    // The last work-file write, noted by the writing job itself: the close reads it once the
    // disk pool is done, when no completion reaches the message thread any more.
    struct LastWrite
    {
        std::mutex lock;
        juce::File target;
        juce::int64 print = 0;
        bool ok = false;
    };

    ClipList& clipList;
    StatusSink& status;
    juce::ThreadPool& diskPool;
    LifeSteps& steps;
    Links links;
    std::shared_ptr<LastWrite> lastWrite = std::make_shared<LastWrite>();
    AutosaveDebounce autosave;
    juce::File currentWorkFile;
    bool workJobRunning = false;
    bool saveAgainWhenDone = false;
    bool workChooserOpen = false;
    bool constructed = false;
    bool replacingList = false;
    juce::int64 writtenPrint = 0; // the list as last written or opened
    std::shared_ptr<SharedAliases> soundAliases = std::make_shared<SharedAliases>();
    juce::uint32 printsSet = 0;       // how many times writtenPrint was set: a print made meanwhile is older
    juce::StringArray listIdsAtStart; // the clips clip-list.json held before this start read it
    bool listReadWholeAtStart = true;
    bool restoreOfferOpen = false;
    bool restoreAhead = false;           // the autosave's offer is posted and not asked yet
    bool othersRanAtStart = false;       // another copy held a marker when this one started
    bool listArrived = false;            // the stored clips came in
    bool baseUnderWay = false;           // restoreBase is being printed
    bool listNotThereAtStart = false;    // clip-list.json missing, empty or no file, with nothing read instead
    std::vector<juce::File> keptOnOffer; // lists kept aside, the first one asked, until each offer is over
    std::vector<juce::File> keptNoted;   // kept lists an earlier start's offer left, offered once the list is in
    juce::File restoring;                // the candidate a Restore is opening
    juce::File heldFromAutosave;         // a candidate whose restore did not finish: no autosave writes it
    juce::File partOpened;               // a work file opened in part: never the save target unasked
    std::shared_ptr<BasePrints> restoreBase;
    int keptMeanwhile = 0;          // clips the last restore kept of what the user did meanwhile
    bool keptOfferUnderWay = false; // its read or its question
    bool storingOpened = false;     // an opened work file's clips are being stored
    // Cleared when the work files go, so a posted completion or answer finds nobody.
    std::shared_ptr<WorkFiles*> self = std::make_shared<WorkFiles*> (this);

    JUCE_DECLARE_NON_COPYABLE (WorkFiles)
};
