/*
 * Keeps the undo and redo history of clips and instruments by storing whole states. A gesture
 * opens with beginClipEdit, which stores the clip's state, and ends with a commit that pushes a
 * record only if the clip differs from it. Undo and redo share one routine: it takes a record off
 * one stack, saves the present state, restores the stored one and puts the saved state on the
 * other stack. While a state is being restored, applyingHistory makes the begin, commit and
 * instrument reports do nothing, so a restore does not record itself. Clip edits find their clip
 * by id, removals also use the row.
 */
#include "clips/clip-snapshot.h"

#include "fx/device-fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace
{
// Works in both directions between a record and a snapshot. The field list drives the declaration,
// this copy and the comparison, so a field added to the list is covered in all three. Audio and
// MP3 bytes are left to the callers, because putting new audio into a clip needs more than an
// assignment.
template <typename From, typename To> void copyScalars (const From& from, To& to, bool withId)
{
    // The id is in the field list and gets overwritten with the rest, so it is saved here and put
    // back when the target must keep its own.
    const auto id = to.id;
#define TUNDREL_COPY_FIELD(type, field) to.field = from.field;
    TUNDREL_CLIP_SNAPSHOT_SCALARS (TUNDREL_COPY_FIELD)
#undef TUNDREL_COPY_FIELD
    if (!withId)
        to.id = id;
    to.devices = from.devices;
    to.fileTags = from.fileTags;
}

bool near (double a, double b, double tolerance)
{
    return std::abs (a - b) <= tolerance;
}

// Exact comparison, with one overload for each type the field list uses. Fields without a
// tolerance end up here.
bool same (float a, float b)
{
    return a == b;
}
bool same (double a, double b)
{
    return a == b;
}
bool same (int a, int b)
{
    return a == b;
}
bool same (bool a, bool b)
{
    return a == b;
}
bool same (const juce::String& a, const juce::String& b)
{
    return a == b;
}

// Device values that the panels round; the comparison allows their step.
double toleranceFor (const char* field)
{
    // The names must match the field names in the snapshot list letter for letter, since the macro
    // passes each field's name as text. A field that is not found here is compared exactly.
    static const std::pair<const char*, double> tolerances[] = {
        {"editVolume", 0.0001},  {"editAttack", 0.0001}, {"editDecay", 0.0001}, {"editRelease", 0.0001},
        {"editSustain", 0.0001}, {"editLength", 0.0001}, {"editLow", 0.0001},   {"editHigh", 0.0001},
        {"editPan", 0.0001},     {"editWidth", 0.0001},
    };
    for (const auto& [name, tolerance] : tolerances)
        if (std::strcmp (name, field) == 0)
            return tolerance;
    // Negative means no tolerance.
    return -1.0;
}

template <typename T> bool fieldMatches (const T& a, const T& b, const char* field)
{
    // Only float fields look for a tolerance; a double such as bpm is compared exactly. An
    // editVolume of 0.80004 matches 0.8, while 0.8002 does not. The branch is dropped at compile
    // time for other types, as a string could not be passed to near.
    if constexpr (std::is_same_v<T, float>)
    {
        const double tolerance = toleranceFor (field);
        if (tolerance >= 0.0)
            return near (a, b, tolerance);
    }
    return same (a, b);
}

} // namespace

ClipSnapshot::ClipSnapshot()
{
    // The macro declares the fields without initial values, so the numbers would be undefined
    // without this copy.
    const ClipRecord defaults;
    copyScalars (defaults, *this, true);
}

ClipSnapshot makeClipSnapshot (const ClipRecord& clip)
{
    ClipSnapshot snapshot;
    copyScalars (clip, snapshot, true);
    snapshot.audio = clip.audio;
    snapshot.capturedMp3 = clip.capturedMp3;
    return snapshot;
}

void applyClipSnapshot (ClipRecord& clip, const ClipSnapshot& snapshot)
{
    copyScalars (snapshot, clip, false);

    // A snapshot without audio leaves the clip's present sound in place, and the same buffer keeps
    // its overview and peaks. Only a different buffer makes them stale.
    if (snapshot.audio != nullptr && snapshot.audio != clip.audio)
    {
        clip.audio = snapshot.audio;
        clip.overview.clear();
        clip.livePeaks.clear();
        clip.sessionDirty = true;
        // The channel count is not in the field list, so it is worked out from the new buffer.
        clip.channels = std::max (1, clip.audio->getNumChannels());
    }
    clip.capturedMp3 = snapshot.capturedMp3;
    // Goes up on every apply, even when only settings changed.
    ++clip.analysisTicket;
}

bool clipMatchesSnapshot (const ClipSnapshot& s, const ClipRecord& clip)
{
// Each expansion leaves the function at the first field that differs.
#define TUNDREL_MATCH_FIELD(type, field)                                                                               \
    if (!fieldMatches<type> (s.field, clip.field, #field))                                                             \
        return false;
    TUNDREL_CLIP_SNAPSHOT_SCALARS (TUNDREL_MATCH_FIELD)
#undef TUNDREL_MATCH_FIELD
    if (!sameDeviceSettings (s.devices, clip.devices, clipOwnDevices))
        return false;

    return sameStringEntries (s.fileTags, clip.fileTags) && s.audio == clip.audio && s.capturedMp3 == clip.capturedMp3;
}

void UndoHistory::push (UndoRecord record)
{
    undoStack.push_back (std::move (record));
    // One record is added at a time, so dropping one is enough: the 51st pushes out the first.
    if (undoStack.size() > maxRecords)
        undoStack.erase (undoStack.begin());
    // The redo states belong to a course of changes that this new one has left; restoring them
    // would overwrite it.
    redoStack.clear();
}

void UndoHistory::beginClipEdit (const ClipRecord& clip)
{
    // A second begin is ignored, so the stored state stays the one from before the gesture: a
    // volume dragged from 0.2 through 0.5 to 0.9 goes back to 0.2 in one step. A clip without an
    // id could not be found again at commit or undo.
    if (applyingHistory || editPending || clip.id.isEmpty())
        return;
    editBefore = makeClipSnapshot (clip);
    editPending = true;
}

void UndoHistory::commitClipEdit (const ClipRecord& clip, const std::vector<ClipRecord>& clips)
{
    if (!editPending || applyingHistory)
        return;
    // Closed before the checks below, so that each early return leaves no edit open.
    editPending = false;

    const ClipRecord* judged = &clip;
    // The caller may pass another clip than the one the edit began on. The comparison must use the
    // clip with the stored id, or two different clips would be compared and a false step recorded.
    if (clip.id != editBefore.id)
    {
        auto found =
            std::find_if (clips.begin(), clips.end(), [this] (const ClipRecord& c) { return c.id == editBefore.id; });
        if (found == clips.end())
            return;
        judged = &*found;
    }
    // A gesture that ends where it began adds no step and leaves the redo stack alone.
    if (clipMatchesSnapshot (editBefore, *judged))
        return;

    UndoRecord record;
    record.clip = editBefore;
    push (std::move (record));
}

void UndoHistory::commitPendingClipEdit (const std::vector<ClipRecord>& clips)
{
    if (!editPending)
        return;
    auto found =
        std::find_if (clips.begin(), clips.end(), [this] (const ClipRecord& c) { return c.id == editBefore.id; });
    if (found == clips.end())
        editPending = false;
    else
        commitClipEdit (*found, clips);
}

// For a caller that took its own snapshot, outside the begin and commit bracket.
bool UndoHistory::pushClipEdit (const ClipSnapshot& before, const std::vector<ClipRecord>& clips)
{
    const auto clip =
        std::find_if (clips.begin(), clips.end(), [&before] (const ClipRecord& c) { return c.id == before.id; });
    if (clip == clips.end() || clipMatchesSnapshot (before, *clip))
        return false;
    UndoRecord record;
    record.kind = UndoRecord::clipEdit;
    record.clip = before;
    push (std::move (record));
    return true;
}

void UndoHistory::pushInstrumentChange (int kind, std::any before)
{
    // Other kinds are refused because the step routine takes each kind it has not handled before
    // as a keyboard change, unless it is the drum rack's.
    if (applyingHistory || (kind != UndoRecord::drumRackChange && kind != UndoRecord::keyboardChange))
        return;
    UndoRecord record;
    record.kind = kind;
    record.instrument = std::move (before);
    push (std::move (record));
}

void UndoHistory::pushClipSideChange (const ClipRecord& clip, std::any before, const std::vector<ClipRecord>& clips)
{
    if (applyingHistory || clip.id.isEmpty() || !clipSide.takeSnapshot || !clipSide.restoreSnapshot)
        return;
    // The open edit is older, so it must lie below this record for undo to take the two back in
    // the right order.
    commitPendingClipEdit (clips);
    UndoRecord record;
    record.kind = UndoRecord::clipSideChange;
    // Only the id and name are filled in. The rest of this snapshot holds defaults and must not be
    // applied to a clip.
    record.clip.id = clip.id;
    record.clip.name = clip.name;
    record.instrument = std::move (before);
    push (std::move (record));
}

void UndoHistory::clear()
{
    undoStack.clear();
    redoStack.clear();
    editPending = false;
    // Resetting the snapshot also lets go of the audio and MP3 bytes it held.
    editBefore = ClipSnapshot();
}

bool UndoHistory::undo (std::vector<ClipRecord>& clips, juce::String& status)
{
    const auto done = undoStep (clips);
    status = done.status;
    return done.applied;
}

bool UndoHistory::redo (std::vector<ClipRecord>& clips, juce::String& status)
{
    const auto done = redoStep (clips);
    status = done.status;
    return done.applied;
}

UndoRecord makeRemovalRecord (const std::vector<ClipRecord>& clips, const juce::StringArray& ids)
{
    UndoRecord record;
    record.kind = UndoRecord::clipRemoval;
    const std::unordered_set<juce::String> going (ids.begin(), ids.end());
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = clips[i];
        // The row counts all clips as they stand before the removal: taking B and D out of A, B,
        // C, D stores rows 1 and 3. The record can end up empty when no named clip qualifies.
        if (going.count (clip.id) > 0 && clip.state != ClipState::capturing && clipAudioLength (clip) > 0)
            record.removed.push_back ({(int)i, clip});
    }
    return record;
}

namespace
{
juce::String removalWhat (const std::vector<RemovedClip>& clips)
{
    return clips.size() == 1 ? clips.front().clip.name : juce::String ((int)clips.size()) + " clips";
}

// Puts the clips back at their rows (ascending, so each lands where it stood); a clip whose
// id is in the list again stays out. The record then holds what went back, at its rows.
void putBack (std::vector<ClipRecord>& clips, std::vector<RemovedClip>& removed, HistoryStep& done)
{
    std::unordered_set<juce::String> present;
    for (const auto& clip : clips)
        present.insert (clip.id);
    std::vector<RemovedClip> back;
    for (auto& entry : removed)
    {
        // The insert fails for an id already in the list and also for one that appears twice in
        // the record, so no id is put back double.
        if (!present.insert (entry.clip.id).second)
            continue;
        // A session WAV that went with the removal is written again by the next list save; one
        // still there holds this very sound, and a save writing it anew would count it as changed.
        entry.clip.sessionDirty =
            entry.clip.sessionDirty || entry.clip.sessionFile == juce::File() || !entry.clip.sessionFile.existsAsFile();
        back.push_back (entry);
    }
    // One merge, as inserting each at its row in turn would place them: rows ascend.
    std::vector<ClipRecord> merged;
    merged.reserve (clips.size() + back.size());
    size_t kept = 0;
    for (auto& entry : back)
    {
        // Kept clips fill the list up to the wanted row. With A and C in the list, B at row 1 and
        // D at row 3 give A, B, C, D.
        while ((int)merged.size() < entry.row && kept < clips.size())
            merged.push_back (std::move (clips[kept++]));
        // The row really used is stored, as the list may have become shorter: with only A left, D
        // lands at row 2 instead of 3.
        entry.row = (int)merged.size();
        // Copied, not moved, because the record needs the clip again for the opposite step.
        merged.push_back (entry.clip);
        done.restoredIds.add (entry.clip.id);
    }
    while (kept < clips.size())
        merged.push_back (std::move (clips[kept++]));
    // The list is rebuilt, so references and iterators into the old one are no longer valid.
    clips = std::move (merged);
    removed = std::move (back);
}

// Takes the clips out again; the record then holds them as they stood.
void takeOut (std::vector<ClipRecord>& clips, std::vector<RemovedClip>& removed, HistoryStep& done)
{
    std::unordered_set<juce::String> ids;
    for (const auto& entry : removed)
        ids.insert (entry.clip.id);
    std::vector<RemovedClip> taken;
    std::vector<ClipRecord> kept;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        if (ids.count (clips[i].id) > 0)
        {
            // The copy for the record comes before the move on the next line, which empties the
            // clip. It holds the clip as it is now, edits made since the undo included, with its
            // row before the removal.
            taken.push_back ({(int)i, clips[i]});
            done.taken.push_back (std::move (clips[i]));
        }
        else
            kept.push_back (std::move (clips[i]));
    }
    clips = std::move (kept);
    removed = std::move (taken);
}
} // namespace

HistoryStep UndoHistory::undoStep (std::vector<ClipRecord>& clips)
{
    // An unfinished edit becomes the newest record, so undo takes that one back first.
    commitPendingClipEdit (clips);
    return step (undoStack, redoStack, clips, true);
}

HistoryStep UndoHistory::redoStep (std::vector<ClipRecord>& clips)
{
    // If the open edit changed its clip, committing it empties the redo stack, and this step then
    // finds nothing to redo.
    commitPendingClipEdit (clips);
    return step (redoStack, undoStack, clips, false);
}

// Undo moves a record from the undo stack to the redo stack and redo the other way; neither
// trims or empties a stack, so redo never clears what undo left.
HistoryStep UndoHistory::step (std::vector<UndoRecord>& from, std::vector<UndoRecord>& to,
                               std::vector<ClipRecord>& clips, bool undoing)
{
    HistoryStep done;
    if (from.empty())
    {
        done.status = undoing ? "Nothing to undo." : "Nothing to redo.";
        return done;
    }

    auto record = std::move (from.back());
    from.pop_back();
    done.kind = record.kind;

    if (record.kind == UndoRecord::clipRemoval)
    {
        // Taken before the move, since putBack and takeOut both replace the record's list.
        const auto what = removalWhat (record.removed);
        if (undoing)
            putBack (clips, record.removed, done);
        else
            takeOut (clips, record.removed, done);
        // Such a record goes to neither stack. Each further call takes one more record off, so the
        // search ends at the latest when the stack is empty.
        if (record.removed.empty())
        {
            // Nothing left to move (each clip is back already, or gone): the next record answers.
            return step (from, to, clips, undoing);
        }
        done.applied = true;
        done.clipIndex = record.removed.front().row;
        done.clipId = record.removed.front().clip.id;
        done.status = (undoing ? "Undid the removal of " : "Redid the removal of ") + what + ".";
        // After a redo the clip is out of the list, so its old row would point at another clip or
        // past the end.
        if (!undoing)
            done.clipIndex = -1;
        to.push_back (std::move (record));
        return done;
    }

    if (record.kind == UndoRecord::clipSideChange)
    {
        auto found =
            std::find_if (clips.begin(), clips.end(), [&] (const ClipRecord& c) { return c.id == record.clip.id; });
        if (found == clips.end() || !clipSide.takeSnapshot || !clipSide.restoreSnapshot)
        {
            done.status = record.clip.name + " is no longer in the list.";
            from.push_back (std::move (record));
            return done;
        }
        UndoRecord current;
        current.kind = record.kind;
        current.clip.id = found->id;
        current.clip.name = found->name;
        // The present setting must be read before the restore, or the opposite step would store
        // the value just put in.
        current.instrument = clipSide.takeSnapshot (found->id);
        applyingHistory = true;
        clipSide.restoreSnapshot (found->id, record.instrument);
        applyingHistory = false;
        to.push_back (std::move (current));
        done.applied = true;
        ++stepsApplied;
        done.clipId = found->id;
        done.nameBefore = found->name;
        done.clipIndex = (int)std::distance (clips.begin(), found);
        done.status = (undoing ? "Undid the change to " : "Redid the change to ") + found->name + ".";
        return done;
    }

    if (record.kind != UndoRecord::clipEdit)
    {
        auto& instrument = record.kind == UndoRecord::drumRackChange ? drumRack : keyboardSynth;
        const juce::String what = record.kind == UndoRecord::drumRackChange ? "drum" : "keyboard";
        // Without both callbacks the record, already off its stack, is not put on the other one.
        if (!instrument.takeSnapshot || !instrument.restoreSnapshot)
        {
            done.status = undoing ? "Nothing to undo." : "Nothing to redo.";
            return done;
        }
        UndoRecord current;
        current.kind = record.kind;
        current.instrument = instrument.takeSnapshot();
        applyingHistory = true;
        instrument.restoreSnapshot (record.instrument);
        applyingHistory = false;
        to.push_back (std::move (current));
        done.applied = true;
        ++stepsApplied;
        done.status = (undoing ? "Undid the " : "Redid the ") + what + " change.";
        return done;
    }

    auto found =
        std::find_if (clips.begin(), clips.end(), [&] (const ClipRecord& c) { return c.id == record.clip.id; });
    if (found == clips.end())
    {
        done.status = record.clip.name + " is no longer in the list.";
        // The record returns to the top of the stack it came from, so a missing clip does not lose
        // it.
        from.push_back (std::move (record));
        return done;
    }

    UndoRecord current;
    // The swap in numbers: after a volume change from 0.5 to 0.8 the undo record holds 0.5. Undo
    // stores 0.8 for redo and sets 0.5, and redo stores 0.5 again and sets 0.8.
    current.clip = makeClipSnapshot (*found);
    // Read before the snapshot overwrites the name; the status text below uses the restored one.
    done.nameBefore = found->name;
    applyingHistory = true;
    applyClipSnapshot (*found, record.clip);
    applyingHistory = false;
    to.push_back (std::move (current));

    done.applied = true;
    ++stepsApplied;
    done.clipId = found->id;
    done.clipIndex = (int)std::distance (clips.begin(), found);
    done.status = (undoing ? "Undid the change to " : "Redid the change to ") + found->name + ".";
    return done;
}
