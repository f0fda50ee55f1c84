/*
 * Fills the clip list from page captures and linked downloads. A pending row goes in at index 0
 * first; once its sound is decoded, addCapturedClip has it read by prepare, on the pool when there
 * is one, and fillRow puts the result into the row on the message thread. Rows are looked up by id
 * at each step instead of being held, because a row can be gone by the time its sound is ready.
 */
#include "page/capture-rows.h"

#include "clips/clip-text-limits.h"

namespace page
{
ClipListRows::ClipListRows (ClipList& listToUse, Hooks hooksToUse, juce::ThreadPool* pool)
    : list (listToUse), hooks (std::move (hooksToUse)), preparePool (pool)
{
}

ClipListRows::~ClipListRows()
{
    *self = nullptr;
}

void ClipListRows::setStatus (const juce::String& text, StatusKind kind) const
{
    if (hooks.setStatus)
        hooks.setStatus (text, kind);
}

juce::String ClipListRows::rowState (const juce::String& id)
{
    if (const auto* clip = std::as_const (list).find (id))
        return clipStateText (*clip);
    return {};
}

void ClipListRows::insertPendingRow (const CaptureInfo& info, ClipState state, bool knowsFormat)
{
    ClipRecord clip;
    clip.id = info.id;
    clip.name = info.name;
    clip.pageUrl = info.pageUrl;
    clip.pageTitle = info.pageTitle;
    clip.loop = info.loop;
    clip.state = state;
    holdClipTexts (clip);
    // A capture brings the page's own rate and channel count. For a download they are not known
    // yet, so its record keeps its defaults.
    if (knowsFormat)
    {
        clip.sampleRate = info.sampleRate;
        clip.channels = info.channels;
    }
    // Selecting the new row is what tells the list's listeners.
    list.insertClip (0, std::move (clip), ClipList::Change::quiet);
    list.setCurrentRow (0);
}

void ClipListRows::insertCapturingRow (const CaptureInfo& info)
{
    insertPendingRow (info, ClipState::capturing, true);
}

void ClipListRows::insertDownloadingRow (const CaptureInfo& info)
{
    insertPendingRow (info, ClipState::downloading, false);
}

void ClipListRows::setRowState (const juce::String& id, const juce::String& state)
{
    // The name is copied out during the update because the status text is built after it. For a
    // row named "Kick" and the state "could not decode", the line reads "Could not add Kick (could
    // not decode)"; other states change the row only.
    juce::String name;
    const auto changeState = [&] (ClipRecord& clip)
    {
        setClipStateText (clip, state);
        name = clip.name;
    };
    // A capture that failed says so, rather than leaving "Capturing …" or "Downloading …" standing.
    if (list.update (id, changeState, ClipList::Change::shown) && state.startsWithIgnoreCase ("could not"))
        setStatus ("Could not add " + name + " (" + state + ")", StatusKind::failure);
}

void ClipListRows::failDownload (const juce::String& id, const juce::String& error)
{
    // An empty error means the transfer itself reported nothing wrong but brought no bytes, so the
    // row and the status line each get a text of their own.
    const auto fail = [&error] (ClipRecord& clip)
    { setClipFailed (clip, error.isNotEmpty() ? error : juce::String ("empty download")); };
    if (list.update (id, fail, ClipList::Change::shown))
        setStatus (error.isNotEmpty() ? error : juce::String ("Download was empty"), StatusKind::failure);
}

void ClipListRows::captureStarted (const CaptureInfo& info)
{
    setStatus ("Capturing " + info.name);
    if (hooks.captureStarted)
        hooks.captureStarted();
}

juce::String ClipListRows::cleanClipTitle (const juce::String& text)
{
    // The leading :: reaches the free function; without it this method would call itself forever.
    return ::cleanClipTitle (text);
}

juce::int64 ClipListRows::roomForSound()
{
    // Without a budget the base class answers with the largest int64, which no sound exceeds.
    if (!hooks.soundBudget)
        return CaptureRows::roomForSound();
    // Both the budget and the bytes already held are taken afresh on each call, so the answer
    // follows the clips as they come and go.
    return hooks.soundBudget().roomForOneSound (heldSoundBytes (list.getRecords()));
}

void ClipListRows::soundTooLarge (const CaptureInfo& info, juce::int64 neededBytes)
{
    juce::String name;
    const auto refuse = [&name] (ClipRecord& clip)
    {
        name = clip.name;
        setClipStateText (clip, tooLargeState);
    };
    // The row may have been removed while the capture was decoded; then there is nothing to
    // report.
    if (!list.update (info.id, refuse, ClipList::Change::shown))
        return;
    // The sound has been refused already, so a default budget serves here only to word the
    // message.
    const auto budget = hooks.soundBudget ? hooks.soundBudget() : SoundBudget{};
    setStatus (budget.refusal (name, neededBytes, heldSoundBytes (list.getRecords())), StatusKind::failure);
}

void ClipListRows::addCapturedClip (const CaptureInfo& info, SharedAudioBuffer audio,
                                    std::shared_ptr<const juce::MemoryBlock> mp3Bytes,
                                    const juce::StringPairArray& metadata)
{
    // Checked before any work is queued, and again in fillRow, since the window may begin to close
    // in between.
    if (hooks.accepting && !hooks.accepting())
        return;

    const auto limit = hooks.maxCaptureSeconds ? hooks.maxCaptureSeconds() : 0.0;
    // The name the row will carry, which the file's own title tag is compared with.
    auto clipName = info.name;
    // The row's name wins when it was edited or the capture has none: a capture "loop1" whose row
    // was renamed "Intro" is prepared as "Intro".
    if (const auto* clip = std::as_const (list).find (info.id);
        clip != nullptr && (clip->nameEdited || clipName.isEmpty()))
        clipName = clip->name;
    if (preparePool == nullptr)
        return fillRow (info, prepare (info, std::move (audio), std::move (mp3Bytes), metadata, limit, clipName),
                        limit);

    // Raised here and lowered in the callback, both on the message thread, so a plain int is
    // enough.
    ++preparing;
    std::weak_ptr<ClipListRows*> weakSelf = self;
    // The job holds copies, since info and metadata are the caller's references and may be gone
    // when it runs. It calls only the static prepare and never uses this object directly.
    preparePool->addJob (
        [weakSelf, info, audio, mp3Bytes, metadata, limit, clipName]
        {
            // Held by shared pointer so that copying the callback copies a pointer and not the
            // prepared sound.
            auto prepared = std::make_shared<Prepared> (prepare (info, audio, mp3Bytes, metadata, limit, clipName));
            juce::MessageManager::callAsync (
                [weakSelf, info, prepared, limit]
                {
                    // This runs on the message thread, where the rows are also destroyed, so they
                    // cannot vanish between this check and the calls below.
                    if (const auto rows = weakSelf.lock(); rows != nullptr && *rows != nullptr)
                    {
                        // Lowered before the row is filled, so whatever fillRow sets off no longer
                        // counts this sound as being prepared.
                        --(*rows)->preparing;
                        (*rows)->fillRow (info, std::move (*prepared), limit);
                    }
                });
        });
}

ClipListRows::Prepared ClipListRows::prepare (const CaptureInfo& info, SharedAudioBuffer audio,
                                              std::shared_ptr<const juce::MemoryBlock> mp3Bytes,
                                              const juce::StringPairArray& metadata, double maxSeconds,
                                              const juce::String& clipName)
{
    return readCapturedSound (info, std::move (audio), std::move (mp3Bytes), metadata, maxSeconds, clipName);
}

void ClipListRows::fillRow (const CaptureInfo& info, Prepared prepared, double maxSeconds)
{
    if (hooks.accepting && !hooks.accepting())
        return;

    const auto added = ::addCapturedClip (list, info, std::move (prepared.sound), maxSeconds);
    // Told below, with the rest of the capture.
    const auto completeRow = [&prepared] (ClipRecord& clip) { completeCapturedRow (clip, prepared); };
    // Only a newly added clip is completed with its readings. This happens quietly and before
    // list.changed below, so listeners meet a row that is already complete.
    if (added.outcome == AddedCapture::Outcome::added && list.update (info.id, completeRow, ClipList::Change::quiet) &&
        hooks.clipAdded)
        hooks.clipAdded (info.id);
    switch (added.outcome)
    {
    // Nothing was taken into the list, so the selection and the status line stay as they are.
    case AddedCapture::Outcome::dropped:
        return;
    case AddedCapture::Outcome::duplicate:
        list.changed (false);
        break;
    case AddedCapture::Outcome::added:
        list.changed (true);
        break;
    }
    if (added.selectId.isNotEmpty())
        list.selectId (added.selectId);
    setStatus (added.status);
}

juce::StringArray ClipListRows::pendingRowIds() const
{
    juce::StringArray ids;
    // The "in-" prefix marks takes, which are left out while capturing; a downloading row counts
    // whatever its id. Of "in-3" and "c7", both capturing, only "c7" is returned.
    for (const auto& clip : list.getRecords())
        if ((clip.state == ClipState::capturing && !clip.id.startsWith ("in-")) || clip.state == ClipState::downloading)
            ids.add (clip.id);
    return ids;
}

void ClipListRows::dropRows (const juce::StringArray& ids)
{
    // With no ids, the list is not asked to remove anything or signal a change.
    if (ids.isEmpty())
        return;
    list.removeClipsIf ([&ids] (const ClipRecord& clip) { return ids.contains (clip.id); }, ClipList::Change::state);
}
} // namespace page
