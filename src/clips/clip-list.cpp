/*
 * Holds the clips as rows of a vector, with an id index, the current row number and the undo
 * history beside it. The index has to match the rows before it can answer, so row changes adjust
 * it, rebuild it or mark it stale for the next lookup. Commands and history steps work on the same
 * vector directly, and the index is rebuilt after them when rows came or went. Methods that do not
 * notify leave the closing changed() to their caller.
 */
#include "clips/clip-list.h"

#include "clips/clip-table-ops.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

ClipList::ClipList() = default;

// The pointer goes into the vector, so it holds only until rows are added, removed or replaced.
const ClipRecord* ClipList::at (int row) const
{
    return juce::isPositiveAndBelow (row, size()) ? &records[(size_t)row] : nullptr;
}

juce::String ClipList::idAt (int row) const
{
    const auto* clip = at (row);
    return clip != nullptr ? clip->id : juce::String();
}

int ClipList::indexOf (const juce::String& id) const
{
    if (id.isEmpty())
        return -1;
    // Rows handed out through editRecords may have changed since the index was made, so it is
    // rebuilt before it answers.
    if (indexStale)
        reindex();
    const int row = idIndex.rowOf (id);
    jassert (row < 0 || records[(size_t)row].id == id);
    return row;
}

ClipRecord* ClipList::find (const juce::String& id)
{
    const int row = indexOf (id);
    return row >= 0 ? &records[(size_t)row] : nullptr;
}

const ClipRecord* ClipList::find (const juce::String& id) const
{
    return at (indexOf (id));
}

ClipRecord* ClipList::getCurrent()
{
    return juce::isPositiveAndBelow (currentRow, size()) ? &records[(size_t)currentRow] : nullptr;
}

const ClipRecord* ClipList::getCurrent() const
{
    return at (currentRow);
}

juce::String ClipList::getCurrentId() const
{
    return idAt (currentRow);
}

void ClipList::setCurrentRow (int row)
{
    currentRow = juce::isPositiveAndBelow (row, size()) ? row : -1;
    changed (false);
}

bool ClipList::selectId (const juce::String& id)
{
    const int row = indexOf (id);
    if (row < 0)
        return false;
    setCurrentRow (row);
    return true;
}

bool ClipList::update (const juce::String& id, const std::function<void (ClipRecord&)>& change, Change how)
{
    return updateEach (juce::StringArray (id), change, how) > 0;
}

void ClipList::insertClip (int position, ClipRecord clip, Change how)
{
    // Negative means the end here, but insert would clamp it to row 0, so it is turned into size()
    // first.
    insert (position < 0 ? size() : position, std::move (clip));
    if (how != Change::quiet)
        changed (how != Change::shown);
}

int ClipList::removeClipsIf (const std::function<bool (const ClipRecord&)>& shouldGo, Change how)
{
    const int removed = removeIf (shouldGo);
    if (removed > 0 && how != Change::quiet)
        changed (how != Change::shown);
    return removed;
}

int ClipList::updateEach (const juce::StringArray& ids, const std::function<void (ClipRecord&)>& change, Change how)
{
    int changedCount = 0;
    for (const auto& id : ids)
    {
        const int row = indexOf (id);
        if (row < 0)
            continue;
        if (how == Change::edit)
        {
            // An open gesture of another part ends here, so this edit is a step of its own.
            history.commitPendingClipEdit (records);
            history.beginClipEdit (records[(size_t)row]);
        }
        change (records[(size_t)row]);
        // The change may not move clips; the id finds its clip again either way.
        if (how == Change::edit)
            if (const auto* clip = find (id))
                history.commitClipEdit (*clip, records);
        // Counts the times change ran, even if the clip ended as it was; an id listed twice counts
        // twice.
        ++changedCount;
    }
    if (changedCount > 0 && how != Change::quiet)
        changed (how != Change::shown);
    return changedCount;
}

bool ClipList::recordEdit (const ClipSnapshot& before)
{
    return history.pushClipEdit (before, records);
}

void ClipList::recordSideChange (const juce::String& id, std::any before)
{
    if (const auto* clip = find (id))
        history.pushClipSideChange (*clip, std::move (before), records);
}

std::optional<ClipRecord> ClipList::copyOf (const juce::String& id) const
{
    if (const auto* clip = find (id))
        return *clip;
    return std::nullopt;
}

void ClipList::beginGesture (const juce::String& id)
{
    const int row = indexOf (id);
    // Returning before the commit leaves a gesture that is already open untouched.
    if (row < 0 || history.isApplyingHistory())
        return;
    history.commitPendingClipEdit (records);
    history.beginClipEdit (records[(size_t)row]);
}

bool ClipList::endGesture (const juce::String& id)
{
    // Closes whichever gesture is open, even one on another clip, before the id is checked.
    history.commitPendingClipEdit (records);
    if (find (id) == nullptr)
        return false;
    changed (true);
    return true;
}

void ClipList::add (ClipRecord clip)
{
    // inserted() adjusts the index for one new row, so the index has to match the rows as they are
    // before the push.
    if (indexStale)
        reindex();
    records.push_back (std::move (clip));
    idIndex.inserted (records, size() - 1);
}

void ClipList::insert (int position, ClipRecord clip)
{
    if (indexStale)
        reindex();
    position = juce::jlimit (0, size(), position);
    records.insert (records.begin() + position, std::move (clip));
    idIndex.inserted (records, position);
    // With row 2 current, a clip put in at 2 pushes it to 3, while one put in at 3 leaves it; -1
    // is below every position and stays.
    if (currentRow >= position)
        ++currentRow;
}

void ClipList::insertCurrent (int position, ClipRecord clip)
{
    // Clamped here as well as in insert because the row is selected afterwards: 9 in a list of 3
    // becomes 3, the new clip's row.
    position = juce::jlimit (0, size(), position);
    insert (position, std::move (clip));
    setCurrentRow (position);
    changed (false);
}

bool ClipList::removeSelectingFirst (const juce::String& id)
{
    if (!remove (id))
        return false;
    setCurrentRow (isEmpty() ? -1 : 0);
    changed (true);
    return true;
}

bool ClipList::remove (const juce::String& id)
{
    return removeIf ([&id] (const ClipRecord& clip) { return clip.id == id; }) > 0;
}

int ClipList::removeIf (const std::function<bool (const ClipRecord&)>& shouldGo)
{
    if (indexStale)
        reindex();
    // Kept as an id, since the row number may name another clip once an earlier row goes.
    const auto keep = getCurrentId();
    std::vector<std::pair<juce::String, int>> gone;
    size_t kept = 0;
    // Survivors close up in one pass and keep their order. With A B C D and B going, kept is 1 at
    // C, so C moves to row 1, D to row 2, and the erase cuts from row 3. Until a row goes, kept
    // equals row and nothing is moved onto itself. gone holds the row numbers from before the
    // removal.
    for (size_t row = 0; row < records.size(); ++row)
    {
        if (shouldGo (records[row]))
            gone.emplace_back (records[row].id, (int)row);
        else if (kept++ != row)
            records[kept - 1] = std::move (records[row]);
    }
    if (gone.empty())
        return 0;
    records.erase (records.begin() + (std::ptrdiff_t)kept, records.end());
    idIndex.removed (records, gone);
    currentRow = indexOf (keep);
    return (int)gone.size();
}

bool ClipList::replace (ClipRecord record)
{
    // Found by the new record's own id, so the id in that row stays the same and the index needs
    // no change.
    auto* clip = find (record.id);
    if (clip == nullptr)
        return false;
    *clip = std::move (record);
    return true;
}

std::vector<ClipRecord> ClipList::replaceAll (std::vector<ClipRecord> newRecords, bool clearHistory)
{
    // Made while newRecords still holds the clips; the next line moves them away.
    ClipIdIndex index (newRecords);
    return replaceAll (std::move (newRecords), clearHistory, std::move (index));
}

std::vector<ClipRecord> ClipList::replaceAll (std::vector<ClipRecord> newRecords, bool clearHistory, ClipIdIndex index)
{
    jassert (index.matches (newRecords));
    auto old = std::exchange (records, std::move (newRecords));
    std::swap (idIndex, index);
    indexStale = false;
    ++replaceCount;
    currentRow = -1;
    if (clearHistory)
        history.clear();
    return old;
}

void ClipList::changed (bool saveList)
{
    // A listener may look clips up by id or read the current row, so both are put right before the
    // first one is told. A current row past the end becomes -1, not the last row.
    if (indexStale)
        reindex();
    ++changeCount;
    if (!juce::isPositiveAndBelow (currentRow, size()))
        currentRow = -1;
    listeners.call ([saveList] (Listener& l) { l.clipListChanged (saveList); });
}

ClipCommandResult ClipList::duplicateClips (const juce::StringArray& ids)
{
    auto result = commands.duplicateClips (ids, currentRow);
    if (!result.newIds.isEmpty())
        reindex();
    return result;
}

ClipCommandResult ClipList::removeClips (const juce::StringArray& ids,
                                         const std::function<void (const ClipRecord&)>& deleteSession)
{
    auto result = commands.removeClips (ids, currentRow, deleteSession);
    if (result.changed)
        reindex();
    return result;
}

ClipCommandResult ClipList::clearClips (const std::function<void (const ClipRecord&)>& deleteSession)
{
    auto result = commands.clearClips (deleteSession);
    reindex();
    currentRow = -1;
    return result;
}

HistoryStep ClipList::historyStep (bool undoing)
{
    if (indexStale)
        reindex();
    const auto keep = getCurrentId();
    auto done = undoing ? history.undoStep (records) : history.redoStep (records);
    // Only a removal's step puts rows back or takes them out; any other leaves them where they are.
    if (!done.restoredIds.isEmpty() || !done.taken.empty())
        reindex();
    jassert (idIndex.size() <= records.size());
    // A removal undone or redone shifts rows, so the number is found again from the id; it is -1
    // if the step took that clip out.
    currentRow = indexOf (keep);
    if (done.applied && !done.restoredIds.isEmpty())
        currentRow = indexOf (done.restoredIds[0]);
    return done;
}

SaveOptionOutcome ClipList::setNormalize (const juce::StringArray& ids, bool on)
{
    // withBracket lends the records and the history for the call but does not rebuild the index,
    // so what runs in it must leave the rows in their places.
    return withBracket ([&] (auto& clips, auto& edit) { return setClipsNormalize (clips, ids, on, edit); });
}

SaveOptionOutcome ClipList::setMono (const juce::StringArray& ids, bool on)
{
    return withBracket ([&] (auto& clips, auto& edit) { return setClipsMono (clips, ids, on, edit); });
}

SaveOptionOutcome ClipList::setSpread (const juce::StringArray& ids, bool on)
{
    return withBracket ([&] (auto& clips, auto& edit) { return setClipsSpread (clips, ids, on, edit); });
}

SaveOptionOutcome ClipList::setDither (const juce::StringArray& ids, int dither)
{
    return withBracket ([&] (auto& clips, auto& edit) { return setClipsDither (clips, ids, dither, edit); });
}

ResetOutcome ClipList::resetClips (const juce::StringArray& ids, const juce::String& currentId, bool transportPlaying)
{
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide.
    return withBracket ([&] (auto& clips, auto& edit)
                        { return ::resetClips (clips, ids, edit, {}, currentId, transportPlaying); });
}

bool ClipList::moveClips (const juce::StringArray& ids, int boundary)
{
    // followingCurrent notes the current id first; its guard rebuilds the index and finds that id
    // again on return, whatever the operation answers. With A B C and A current, moving A to
    // boundary 3 makes row 2 current.
    return followingCurrent ([&] (std::vector<ClipRecord>& list) { return moveClipsToBoundary (list, ids, boundary); });
}

ImportOutcome ClipList::addImported (const std::vector<ImportEntry>& entries, std::vector<DecodedImport>& decoded)
{
    return followingCurrent ([&] (std::vector<ClipRecord>& list)
                             { return finishSoundImport (list, entries, decoded); });
}

bool ClipList::saveTo (ClipListFile& file, ClipListFile::SaveReport* report)
{
    return file.save (records, report, false);
}

bool ClipList::noteWritten (const std::vector<ClipRecord>& written,
                            const std::vector<std::pair<SharedAudioBuffer, SharedAudioBuffer>>& movedSounds)
{
    // The written copy is most often the list as it still is, row for row, and the moved sounds
    // come in its order: the maps are made only once a row or a sound is not where it was.
    std::unordered_map<juce::String, const ClipRecord*> byId;
    // With A B C written and A C left, A matches in place; C meets B at row 1, so the map is made
    // and finds it.
    const auto storedOf = [&] (size_t row, const ClipRecord& clip) -> const ClipRecord*
    {
        if (row < written.size() && written[row].id == clip.id)
            return &written[row];
        if (byId.empty())
        {
            byId.reserve (written.size());
            for (const auto& stored : written)
                byId.emplace (stored.id, &stored);
        }
        const auto found = byId.find (clip.id);
        return found != byId.end() ? found->second : nullptr;
    };
    std::unordered_map<const juce::AudioBuffer<float>*, const juce::AudioBuffer<float>*> movedFrom;
    size_t nextMoved = 0;
    // Takes a sound as written and gives the one it replaced, or null if it was not moved. The
    // cursor steps on only at a hit, so a second clip sharing a moved sound is answered by the
    // map.
    const auto movedFromOf = [&] (const juce::AudioBuffer<float>* sound) -> const juce::AudioBuffer<float>*
    {
        if (nextMoved < movedSounds.size() && movedSounds[nextMoved].second.get() == sound)
            return movedSounds[nextMoved++].first.get();
        if (movedFrom.empty())
        {
            movedFrom.reserve (movedSounds.size());
            for (const auto& [before, after] : movedSounds)
                movedFrom.emplace (after.get(), before.get());
        }
        const auto from = movedFrom.find (sound);
        return from != movedFrom.end() ? from->second : nullptr;
    };
    bool moved = false;
    for (size_t row = 0; row < records.size(); ++row)
    {
        auto& clip = records[row];
        const auto* stored = storedOf (row, clip);
        if (stored == nullptr)
            continue;
        const auto* from = movedSounds.empty() ? nullptr : movedFromOf (stored->audio.get());
        const bool wasMoved = from != nullptr && clip.audio.get() == from;
        // Neither the written sound nor the one it replaced: the clip got other audio since, so
        // its sound, session file and dirty mark stay its own.
        if (clip.audio != stored->audio && !wasMoved)
            continue;
        clip.audio = stored->audio;
        clip.sessionFile = stored->sessionFile;
        // Cleared once the written copy is clean, and never set on a clip that is already clean.
        clip.sessionDirty = clip.sessionDirty && stored->sessionDirty;
        moved = moved || wasMoved;
    }
    return moved;
}

bool ClipList::joinStored (std::vector<ClipRecord> stored)
{
    std::unordered_set<juce::String> storedIds;
    storedIds.reserve (stored.size());
    for (const auto& clip : stored)
        storedIds.insert (clip.id);
    bool joined = false;
    // insert reports true only for an id not seen yet: stored A B and list B C give A B C, with B
    // as stored. Clips are copied, not moved, because records must stay whole until
    // followingCurrent has read the current id.
    for (const auto& clip : records)
        if (storedIds.insert (clip.id).second)
        {
            stored.push_back (clip);
            joined = true;
        }
    followingCurrent ([&stored] (std::vector<ClipRecord>& list) { list = std::move (stored); });
    return joined;
}
