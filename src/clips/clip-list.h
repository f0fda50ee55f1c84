#pragma once

#include "clips/clip-id-index.h"
#include "clips/clip-import.h"
#include "clips/clip-list-file.h"
#include "clips/clip-record.h"
#include "clips/clip-snapshot.h"
#include "clips/clip-table-commands.h"
#include "clips/save-options.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The clip list of the program: its records, the current row, the undo history of clip edits
// and the table's commands. Every change ends with changed(), which tells each listener once.
// Message thread.
class ClipList
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The list or one of its clips changed; saveList asks for the list file to be written.
        virtual void clipListChanged (bool saveList) = 0;
    };

    ClipList();

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // --- reading
    const std::vector<ClipRecord>& getRecords() const noexcept { return records; }
    int size() const noexcept { return (int)records.size(); }
    bool isEmpty() const noexcept { return records.empty(); }
    // The clip of a row, or null outside the list.
    const ClipRecord* at (int row) const;
    juce::String idAt (int row) const; // empty outside the list
    // -1 when no clip has this id. One probe of the id index, which every change of the rows
    // keeps current: no walk of the list.
    int indexOf (const juce::String& id) const;
    // The clip with this id, or null (also for an empty id).
    ClipRecord* find (const juce::String& id);
    const ClipRecord* find (const juce::String& id) const;

    // --- the current row (-1 for none)
    int getCurrentRow() const noexcept { return currentRow; }
    ClipRecord* getCurrent();
    const ClipRecord* getCurrent() const;
    juce::String getCurrentId() const;
    // Clamped to the list (outside it: -1); listeners are told without a list save.
    void setCurrentRow (int row);
    // Selects the clip with this id; false (and nothing changes) when there is none.
    bool selectId (const juce::String& id);

    // --- the one way to change a clip from outside the list's own code
    // How a change made through update is kept and told.
    enum class Change
    {
        edit,  // an edit of the user's: one undo step (none when the clip ends as it was), then changed (true)
        state, // what undo does not keep (state, arriving audio, file names): changed (true)
        shown, // what only the display shows (progress, live peaks): changed (false)
        quiet  // a step of a gesture the caller ends itself, or a cached value: no undo, nobody told
    };
    // Runs change on the clip with this id, then keeps and tells as `how` says, once. The clip is
    // lent for the call only. False, with nothing run, kept or told, when no clip has the id.
    bool update (const juce::String& id, const std::function<void (ClipRecord&)>& change, Change how = Change::edit);
    // The same for each clip of ids that is in the list (an edit is one undo step per clip), told
    // once at the end; how many were changed.
    int updateEach (const juce::StringArray& ids, const std::function<void (ClipRecord&)>& change,
                    Change how = Change::edit);
    // A gesture made of quiet steps ends: one undo step back to `before` when the clip with its id
    // is no longer as it was; nobody told (the gesture's end tells with changed). True when a
    // step was kept.
    bool recordEdit (const ClipSnapshot& before);
    // A setting of the clip that its owner keeps outside the record changed from `before` (see
    // ClipSideHistory): one undo step on that clip; nothing when the clip is gone.
    void recordSideChange (const juce::String& id, std::any before);
    // A copy of the clip with this id, to read across calls; empty when there is none.
    std::optional<ClipRecord> copyOf (const juce::String& id) const;
    // A new row at a position clamped to 0..size (-1: the end), and the rows shouldGo picks
    // dropped; told as `how` says, once. Rows come and go without an undo step, so an edit is
    // told as a state change.
    void insertClip (int position, ClipRecord clip, Change how);
    int removeClipsIf (const std::function<bool (const ClipRecord&)>& shouldGo, Change how);
    // A gesture (a knob's drag) on one clip is one undo step: begin keeps the clip as it was (a
    // gesture still open on another clip is recorded first; nothing opens while the history
    // applies), its steps go through update (…, Change::quiet), and end records the step (none
    // when the clip ends as it was) and tells the listeners with a list save. End on a clip that
    // is gone, or with no id, only closes the open gesture; false then.
    void beginGesture (const juce::String& id);
    bool endGesture (const juce::String& id);

    // A clip that is not yet a user's edit (a take that starts), at a position clamped to
    // 0..size, made current; listeners are told, without a list save. No undo step.
    void insertCurrent (int position, ClipRecord clip);
    // Takes the clip with this id out with no undo step (a take that ended empty or went
    // elsewhere), makes the first row current (none when the list is empty) and tells with a
    // list save; false, with nothing changed or told, when there is no such clip.
    bool removeSelectingFirst (const juce::String& id);

    // --- changes; none of them notifies: the caller ends its change with changed()
    void add (ClipRecord clip);
    // At a position clamped to 0..size; the current row follows its clip.
    void insert (int position, ClipRecord clip);
    // The current row follows its clip, and is -1 when that clip went.
    bool remove (const juce::String& id);
    int removeIf (const std::function<bool (const ClipRecord&)>& shouldGo);
    // The record of the clip with the record's id; false when there is none.
    bool replace (ClipRecord record);
    // A new list (loaded, opened): no current row, and the history is emptied when asked.
    // Returns the records it replaced.
    std::vector<ClipRecord> replaceAll (std::vector<ClipRecord> newRecords, bool clearHistory);
    // The same with the new list's id index, made where the list was (an opened work file's
    // thousands of clips are indexed on the disk pool, not here).
    std::vector<ClipRecord> replaceAll (std::vector<ClipRecord> newRecords, bool clearHistory, ClipIdIndex index);
    // How many times replaceAll ran: a reader that started before a replace can tell.
    juce::uint32 getReplaceCount() const noexcept { return replaceCount; }
    // How many times the listeners were told of a change (changed()) or the list was replaced:
    // a reader working over several turns can tell that the list moved meanwhile.
    juce::uint32 getChangeCount() const noexcept { return changeCount + replaceCount; }

    // --- the table's edits over ids; ids not in the list are skipped, each changed clip is one
    // undo step (none while the history applies). None of them notifies: the caller ends with changed().
    SaveOptionOutcome setNormalize (const juce::StringArray& ids, bool on);
    SaveOptionOutcome setMono (const juce::StringArray& ids, bool on);
    SaveOptionOutcome setSpread (const juce::StringArray& ids, bool on);
    SaveOptionOutcome setDither (const juce::StringArray& ids, int dither);
    // Reset sample; currentId and transportPlaying say which clip plays now.
    ResetOutcome resetClips (const juce::StringArray& ids, const juce::String& currentId, bool transportPlaying);
    // Moves the clips of ids, in list order, before row boundary; the current row follows its clip.
    bool moveClips (const juce::StringArray& ids, int boundary);
    // Appends the decoded clips of an import (see finishSoundImport); the ids that came in
    // are in the outcome's order of the list.
    ImportOutcome addImported (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded);

    // --- the list file
    // Writes the list through file, moving no samples; false when it could not be stored.
    bool saveTo (ClipListFile& file, ClipListFile::SaveReport* report);
    // A save wrote `written`: each clip whose audio is still what was written (or the sound that
    // save moved into its file, movedSounds holding before and after) takes the written sound and
    // session file. Found by id, in time linear in the list. True when a sound was moved.
    bool noteWritten (const std::vector<ClipRecord>& written,
                      const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& movedSounds);
    // The stored clips arrived: they become the list, followed by every clip that joined
    // meanwhile (true then). The current clip stays current; the history keeps its steps.
    bool joinStored (std::vector<ClipRecord> stored);

    // The list or a clip changed: the current row is clamped and every listener is told once.
    void changed (bool saveList);

    // --- commands and history
    ClipCommands& getCommands() noexcept { return commands; }
    ClipCommandResult duplicateClips (const juce::StringArray& ids);
    ClipCommandResult removeClips (const juce::StringArray& ids,
                                   const std::function<void (const ClipRecord&)>& deleteSession);
    ClipCommandResult clearClips (const std::function<void (const ClipRecord&)>& deleteSession);

    UndoHistory& getHistory() noexcept { return history; }
    const UndoHistory& getHistory() const noexcept { return history; }
    // One undo or redo step over the records; the current row follows its clip (a removal undone
    // makes the first clip put back current). The caller refreshes with changed().
    HistoryStep undoStep() { return historyStep (true); }
    HistoryStep redoStep() { return historyStep (false); }
    // Closes an open edit gesture against this list.
    void commitPendingEdit() { history.commitPendingClipEdit (records); }
    void commitEdit (const ClipRecord& clip) { history.commitClipEdit (clip, records); }

    // The records themselves, for the tests that build a list by hand: the program changes rows
    // only through the methods above, which keep the id index; rows changed here are indexed
    // anew at the next lookup or changed().
    std::vector<ClipRecord>& editRecords() noexcept
    {
        indexStale = true;
        return records;
    }

private:
    HistoryStep historyStep (bool undoing);
    // Runs edit over the records with the bracket that records its undo steps in this history.
    template <typename Edit> auto withBracket (Edit&& edit)
    {
        ClipEditBracket bracket;
        bracket.history = &history;
        bracket.applyingUndo = commands.applyingUndo;
        return edit (records, bracket);
    }
    // Runs operation over the records; the current row follows its clip.
    template <typename Operation>
    auto followingCurrent (Operation&& operation) -> decltype (operation (std::declval<std::vector<ClipRecord>&>()))
    {
        const auto keep = getCurrentId();
        struct Follow
        {
            ClipList& list;
            const juce::String& id;
            ~Follow()
            {
                list.reindex();
                list.currentRow = list.indexOf (id);
            }
        } follow{*this, keep};
        return operation (records);
    }
    // The rows changed all over (a move, an import, a command that made or took clips): the
    // index is made again now, with the change, never at a lookup.
    void reindex() const
    {
        idIndex.rebuild (records);
        indexStale = false;
    }

    std::vector<ClipRecord> records;
    mutable ClipIdIndex idIndex;
    mutable bool indexStale = false; // rows were handed out through editRecords
    int currentRow = -1;
    juce::uint32 replaceCount = 0, changeCount = 0;
    UndoHistory history;
    ClipCommands commands{records, history};
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (ClipList)
};
