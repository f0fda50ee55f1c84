#pragma once

#include "clips/autosave.h"
#include "clips/work-file-open.h"
#include "clips/work-file-save.h"
#include "main/main-component-work-files-keys.h"
#include "main/main-component.h"

#include <functional>
#include <memory>
#include <mutex>

// Work files (save, open), autosave, crash restore and the main window keys.
// Message thread; the archive reads and writes run on the disk pool on copies.
class MainComponent::WorkFileControls : private juce::Timer,
                                        private juce::KeyListener,
                                        private LifePart,
                                        private WorkSavePart
{
public:
    explicit WorkFileControls (MainComponent& owner);
    ~WorkFileControls() override;

    // Something the work file holds may have changed: autosave runs once things are quiet
    // for 2000 ms, and only when the list differs from what was last written or opened.
    void noteChange();
    // The window's hotkeys; true when the key was used.
    bool handleKey (const juce::KeyPress& key);
    // Key releases: clears the held play and pen keys.
    void handleKeyStateChanged();
    // Undo and redo as the keys do them (also asked for by the page).
    void undoLastChange();
    void redoLastChange();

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
    void markWorkChanged();
    // Runs the autosave when its delay is over; the timer calls it, tests may too.
    void pollAutosave();
    juce::File getAutosaveTarget() const override;
    void checkSessionMarker();
    void offerRestore (const juce::File& candidate, bool offer);
    bool isAutosavePending() const override;
    bool isRestoreOfferOpen() const noexcept { return restoreOfferOpen; }

    const juce::File& getCurrentWorkFile() const noexcept { return currentWorkFile; }
    bool isWorkJobRunning() const noexcept { return workJobRunning; }
    bool isWorkChooserOpen() const noexcept { return workChooserOpen; }
    static juce::File getSavesFolder();

    // --- what tests and later subsystems put in
    // Milliseconds of a steady clock; the autosave delay is measured on it.
    std::function<double()> clock;
    // An OK/Cancel question; answers true for OK. The default is an asynchronous alert box.
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& okText,
                        const juce::String& cancelText, std::function<void (bool ok)> answer)>
        askUser;
    // Writes clip-list.json and any missing session WAV now; the default uses the library folder.
    std::function<bool()> storeClipList;
    // Whether the clip-folder or the import chooser is open (owned by other concerns).
    std::function<bool()> isOtherChooserOpen;
    // The tempo and key reading of opened clips and their info rows (analysis subsystem).
    std::function<void (ClipRecord&)> analyzeOpenedClip, rebuildInfoRows;
    // Before an opened work file replaces the list: stop takes, previews, arrangement
    // playback and pending captures (filled by their concerns).
    std::function<void()> stopForOpenedWork;
    WorkArchiveWriter writer;
    juce::File readTempRoot; // where opens unpack; the system's temporary folder when empty

    MainWindowKeys keys;

private:
    void runStartStep (StartStep step) override;
    bool isWorkFileWriteRunning() override { return workJobRunning; }
    void clearWorkFileWriteRunning() override { workJobRunning = false; }
    void saveWorkFile (const juce::File& target, juce::ThreadPool&) override { saveWorkFile (target, false); }
    void timerCallback() override;
    // Key releases anywhere in the window reach the held-key flags through this listener.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void runAutosave();
    void finishWorkSave (const WorkSaveResult& result, juce::int64 savedPrint);
    void finishWorkOpen (WorkReadResult result, const juce::File& file);
    void applyOpenedWork (const juce::File& file, WorkReadResult read);
    void setWorkFileSetting (const juce::File& file);
    bool anyChooserOpen() const;
    double now() const;
    // A fingerprint of everything a work file holds of the list; equal prints need no save.
    juce::int64 listPrint() const;
    void takeSteps();
    void wireKeys();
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

    MainComponent& owner;
    std::shared_ptr<LastWrite> lastWrite = std::make_shared<LastWrite>();
    AutosaveDebounce autosave;
    juce::File currentWorkFile;
    bool workJobRunning = false;
    bool saveAgainWhenDone = false;
    bool workChooserOpen = false;
    bool constructed = false;
    bool replacingList = false;
    juce::int64 writtenPrint = 0;     // the list as last written or opened
    juce::StringArray listIdsAtStart; // the clips clip-list.json held before this start read it
    bool restoreOfferOpen = false;
    std::shared_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE (WorkFileControls)
};
