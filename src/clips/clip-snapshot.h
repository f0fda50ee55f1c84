#pragma once

#include "clips/clip-record.h"

#include <any>
#include <functional>

// The editable settings of one clip, kept for undo. Audio and MP3 bytes are held by shared
// pointer, so a snapshot costs no copy of the sound and keeps a replaced buffer alive.
// Scalar fields, in record order; each carries the ClipRecord field of the same name.
// clang-format off
#define TUNDREL_CLIP_SNAPSHOT_SCALARS(X) \
    X (juce::String, id) \
    X (juce::String, name) \
    X (bool, nameEdited) \
    X (juce::String, description) \
    X (bool, normalize) \
    X (bool, mono) \
    X (bool, spread) \
    X (int, dither) \
    X (float, eqLow) \
    X (float, eqHigh) \
    X (int, eqCurve) \
    X (int, eqPointShown) \
    X (juce::String, fxExtra) \
    X (juce::String, kind) \
    X (bool, kindEdited) \
    X (bool, loop) \
    X (int, cropStart) \
    X (int, cropEnd) \
    X (int, fadeIn) \
    X (int, fadeOut) \
    X (int, pitch) \
    X (float, fine) \
    X (float, editVolume) \
    X (float, editAttack) \
    X (float, editDecay) \
    X (float, editSustain) \
    X (float, editRelease) \
    X (float, editLength) \
    X (float, editLow) \
    X (float, editHigh) \
    X (float, editPan) \
    X (float, editWidth) \
    X (bool, editReverse) \
    X (bool, editOff) \
    X (juce::String, editStash) \
    X (double, lengthSeconds) \
    X (juce::String, lengthText) \
    X (juce::String, rateText) \
    X (juce::String, bitText) \
    X (double, bpm) \
    X (bool, bpmEdited) \
    X (juce::String, key) \
    X (bool, keyEdited) \
    X (bool, analysisDetailed)
// clang-format on

struct ClipSnapshot
{
    ClipSnapshot(); // the defaults of a new ClipRecord

#define TUNDREL_DECLARE_FIELD(type, field) type field;
    TUNDREL_CLIP_SNAPSHOT_SCALARS (TUNDREL_DECLARE_FIELD)
#undef TUNDREL_DECLARE_FIELD

    DeviceSettings devices;

    FileTagList fileTags;
    SharedAudioBuffer audio;
    SharedMemoryBlock capturedMp3;
};

// A clip taken out of the list, whole, with the row it stood in.
struct RemovedClip
{
    int row = 0;
    ClipRecord clip;
};

// One entry of the undo or redo stack: the state from before a change.
struct UndoRecord
{
    enum Kind
    {
        clipEdit = 0,
        drumRackChange = 1,
        keyboardChange = 2,
        clipRemoval = 3,
        clipSideChange = 4 // a clip's setting kept outside its record (its arpeggio)
    };

    int kind = clipEdit;
    ClipSnapshot clip;   // kind 0; kind 4: the clip's id and name
    std::any instrument; // kinds 1 and 2: the instrument's own snapshot (DrumRack::Snapshot, ...); 4: the setting
    // kind 3, in ascending rows: undoing puts these clips back, redoing takes them out again
    std::vector<RemovedClip> removed;
};

// The removal record of clips about to leave the list (rows as they stand now): every clip
// that holds sound; rows still being captured or fetched have nothing to bring back.
UndoRecord makeRemovalRecord (const std::vector<ClipRecord>& clips, const juce::StringArray& ids);

ClipSnapshot makeClipSnapshot (const ClipRecord& clip);
// Writes every snapshot field but the id into the clip; new audio empties the overview and
// live peaks and marks the session WAV stale; the analysis ticket goes up by one.
void applyClipSnapshot (ClipRecord& clip, const ClipSnapshot& snapshot);
// True when nothing the snapshot holds differs from the clip (audio and MP3 by identity).
bool clipMatchesSnapshot (const ClipSnapshot& snapshot, const ClipRecord& clip);

// How the history reaches an instrument that keeps its own state (the drum rack, the
// keyboard synth). Empty until the instrument is wired; its records are then skipped.
struct InstrumentHistory
{
    std::function<std::any()> takeSnapshot;
    std::function<void (const std::any&)> restoreSnapshot;
};

// How the history reaches the settings of a clip that its owner keeps outside the clip record
// (the device panels' arpeggio of each clip), by the clip's id. Empty until wired.
struct ClipSideHistory
{
    std::function<std::any (const juce::String& clipId)> takeSnapshot;
    std::function<void (const juce::String& clipId, const std::any&)> restoreSnapshot;
};

// What one undo or redo did, for the caller's refresh.
struct HistoryStep
{
    bool applied = false;
    int kind = UndoRecord::clipEdit;
    int clipIndex = -1; // the clip's row after a clip step
    juce::String clipId;
    juce::String nameBefore; // the clip's name before the step (a changed name renames its file)
    juce::String status;
    juce::StringArray restoredIds; // a removal step: the clips put back
    std::vector<ClipRecord> taken; // a removal step: the clips taken out again (their WAVs go)
};

// The one undo history of clip edits and instrument changes. Snapshots, not commands: a
// record holds the state from before a change and a step swaps it with the present one.
// At most 50 undo records, newest at the back. Message thread.
class UndoHistory
{
public:
    static constexpr size_t maxRecords = 50;

    // Appends, drops the oldest past the limit and empties the redo stack.
    void push (UndoRecord record);
    // One clip-edit step back to `before`, when the clip with its id is in the list and no
    // longer as it was; true when the step was kept.
    bool pushClipEdit (const ClipSnapshot& before, const std::vector<ClipRecord>& clips);
    bool canUndo() const noexcept { return !undoStack.empty(); }
    bool canRedo() const noexcept { return !redoStack.empty(); }

    // Puts the newest snapshot back into its clip (found by id in the list), moving the clip's
    // current state to the other stack. An open clip edit is committed first. Fills the status.
    bool undo (std::vector<ClipRecord>& clips, juce::String& status);
    bool redo (std::vector<ClipRecord>& clips, juce::String& status);
    HistoryStep undoStep (std::vector<ClipRecord>& clips);
    HistoryStep redoStep (std::vector<ClipRecord>& clips);

    // The edit bracket: the first begin of a gesture wins; a commit records a step only when
    // the clip differs from its state at the begin. Nothing while a step is being applied.
    void beginClipEdit (const ClipRecord& clip);
    void commitClipEdit (const ClipRecord& clip, const std::vector<ClipRecord>& clips);
    // Commits the open edit against the clip its begin named; only closes it when that is gone.
    void commitPendingClipEdit (const std::vector<ClipRecord>& clips);
    bool isEditPending() const noexcept { return editPending; }
    const ClipSnapshot& getEditBefore() const noexcept { return editBefore; }

    // An instrument reports a finished change with its state from before it.
    void pushInstrumentChange (int kind, std::any before);
    // A clip's outside setting changed from `before`: one step on that clip, after the edit
    // still open on another part.
    void pushClipSideChange (const ClipRecord& clip, std::any before, const std::vector<ClipRecord>& clips);
    bool isApplyingHistory() const noexcept { return applyingHistory; }

    // Empties both stacks and closes an open edit (a new clip list replaced the old one).
    void clear();

    size_t undoCount() const noexcept { return undoStack.size(); }
    size_t redoCount() const noexcept { return redoStack.size(); }
    // Counts the undo and redo steps that changed something, so that what shows a clip can tell
    // a step from any other change of the list.
    unsigned getStepsApplied() const noexcept { return stepsApplied; }

    InstrumentHistory drumRack, keyboardSynth;
    ClipSideHistory clipSide;

private:
    HistoryStep step (std::vector<UndoRecord>& from, std::vector<UndoRecord>& to, std::vector<ClipRecord>& clips,
                      bool undoing);

    std::vector<UndoRecord> undoStack, redoStack;
    bool editPending = false;
    ClipSnapshot editBefore;
    bool applyingHistory = false;
    unsigned stepsApplied = 0;
};
