/*
 * Carries out the clip table's commands directly on a clip list and an undo history that it holds
 * by reference. An edit finds its clip by id, takes a snapshot, changes the clip and hands both to
 * record, which pushes an undo record only for a real difference. Removing and clearing first
 * close an open edit, then build one removal record before the clips leave the list. A crop runs
 * as planCrop, renderCrop and finishCrop, where the last step compares snapshots so that a render
 * of outdated settings is dropped. The caller learns from the returned flags what to refresh, save
 * or replay.
 */
#include "clips/clip-table-commands.h"

#include "clips/clip-effect-fields.h"
#include "clips/clip-export.h"
#include "clips/clip-list-ops.h"
#include "clips/clip-table-text.h"
#include "clips/saved-file-rule.h"
#include "clips/waveform-overview.h"

#include <cmath>
#include <set>
#include <unordered_set>

namespace
{
// The session WAVs of gone clips that no kept clip names, each once: clips that hold one sound
// share one file.
void deleteUnnamedSessions (const std::vector<ClipRecord>& gone, const std::vector<ClipRecord>& kept,
                            const std::function<void (const ClipRecord&)>& deleteSession)
{
    // The set starts with the files that kept clips still use, so their insert fails and the file
    // survives. The first gone clip to name any other file inserts it and triggers the deletion;
    // later ones sharing it do not. A clip without a session file is still passed on.
    if (!deleteSession)
        return;
    std::unordered_set<juce::String> named;
    for (const auto& clip : kept)
        if (clip.sessionFile != juce::File())
            named.insert (clip.sessionFile.getFullPathName());
    for (const auto& clip : gone)
        if (clip.sessionFile == juce::File() || named.insert (clip.sessionFile.getFullPathName()).second)
            deleteSession (clip);
}
juce::String savedFileName (const ClipRecord& clip)
{
    // Cuts at both kinds of separator, so a path written with either one works; a text without
    // separators comes back whole.
    return clip.savedFile.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

// Derives the type from the loop flag and the length, so it must run after lengthSeconds is set. A
// type the user typed, or "LINK", is left alone.
void followLength (ClipRecord& clip)
{
    if (!clip.kindEdited && clip.kind != "LINK")
        clip.kind = clipLengthKind (clip.loop, clip.lengthSeconds);
}

const char* fieldLabel (int field)
{
    switch (field)
    {
    case 2:
        return "Type";
    case 3:
        return "Length";
    case 4:
        return "Rate";
    case 5:
        return "Key";
    case 6:
        return "BPM";
    case 8:
        return "Bit";
    case 10:
        return "Description";
    default:
        return "Field";
    }
}
} // namespace

bool clipHasEditChanges (const ClipRecord& clip)
{
    // The tolerances keep tiny float differences from counting as edits: an editLength of 0.9995
    // is neutral, 0.99 is not. Length, sustain and volume count only when below 1, while fine, pan
    // and width count in both directions.
    return clip.pitch != 0 || std::abs (clip.fine) >= 0.5f || clip.editLength < 0.999f || clip.fadeIn > 0 ||
           clip.fadeOut > 0 || clip.editAttack > 0.0005f || clip.editRelease > 0.0005f || clip.editSustain < 0.999f ||
           clip.editVolume < 0.999f || std::abs (clip.editPan) >= 0.0005f || std::abs (clip.editWidth - 1.0f) >= 0.001f;
}

bool clipHasSomethingToCrop (const ClipRecord& clip, const ClipRenderContext& context)
{
    if (clip.audio == nullptr || clip.state == ClipState::capturing || clip.state == ClipState::saving)
        return false;
    // The render job is built last, only when neither a range nor an Edit value has already
    // settled the answer.
    return clip.hasAudioRange() || clipHasEditChanges (clip) || jobRunsDevices (makeClipEditsJob (clip, context));
}

// Both arguments are kept as references, so the list and the history must outlive this object.
ClipCommands::ClipCommands (std::vector<ClipRecord>& clipsToUse, UndoHistory& historyToUse)
    : clips (clipsToUse), history (historyToUse)
{
}

// The pointer leads into the vector, so it must not be kept across a command that adds or removes
// clips. Callers test it for null, as an id may no longer be in the list.
ClipRecord* ClipCommands::find (const juce::String& id)
{
    return findClipById (clips, id);
}

// The snapshot must be taken before the first change to the clip. Nothing is pushed while undo or
// redo is applying, which would otherwise add to the history it is walking through.
void ClipCommands::record (const ClipSnapshot& before, const ClipRecord& after)
{
    if (!applyingUndo && !clipMatchesSnapshot (before, after))
        history.push (UndoRecord{UndoRecord::clipEdit, before, {}, {}});
}

ClipCommandResult ClipCommands::renameClip (const juce::String& id, const juce::String& text)
{
    ClipCommandResult result;
    auto* clip = find (id);
    if (clip == nullptr)
        return result;
    // Trimming comes before the cut to 120 characters, so leading spaces do not use up the limit
    // and a name of spaces counts as empty.
    const auto name = text.trim().substring (0, 120);
    if (name.isEmpty())
    {
        result.status = "Type a name for the clip";
        result.failed = true;
        return result;
    }
    if (name == clip->name)
        return result;

    const auto before = makeClipSnapshot (*clip);
    clip->name = name;
    clip->nameEdited = true;
    // The description is rebuilt from the new name, then the page title and address where present:
    // "Kick | title | address", or just "Kick" when both are empty.
    clip->description = name;
    if (clip->pageTitle.isNotEmpty())
        clip->description << " | " << clip->pageTitle;
    if (clip->pageUrl.isNotEmpty())
        clip->description << " | " << clip->pageUrl;
    record (before, *clip);
    result.changed = true;

    // A running save renames its file itself when it finishes.
    if (clip->state == ClipState::saving)
    {
        // Returns with saveList still false, so this rename asks for a refresh but not for a save
        // of the list.
        result.status = "Renamed to " + name;
        return result;
    }
    juce::String error;
    if (!renameSavedFile (*clip, error, saveFolders.has_value() ? *saveFolders : savedFileFolders()))
    {
        result.status = error;
        result.failed = true;
        return result;
    }
    result.saveList = true;
    // The path is tested for being absolute before a juce::File is made from it, since juce::File
    // expects an absolute path.
    const bool fileThere = clip->savedFile.isNotEmpty() && juce::File::isAbsolutePath (clip->savedFile) &&
                           juce::File (clip->savedFile).existsAsFile();
    result.status = "Renamed to " + (fileThere ? savedFileName (*clip) : clip->name);
    return result;
}

ClipCommandResult ClipCommands::setClipField (const juce::String& id, int field, const juce::String& typed)
{
    ClipCommandResult result;
    auto* clip = find (id);
    if (clip == nullptr)
        return result;
    const auto text = typed.trim();
    // Confirming a cell without changing it ends here, so the displayed text is not parsed back
    // into the clip.
    if (text == clipFieldText (*clip, field))
        return result;
    double bpm = 0.0;
    // Checked before the snapshot and any change, so a refused tempo leaves the clip as it was.
    // Empty text passes and later clears the tempo to 0.
    if (field == 6 && text.isNotEmpty() && !parseBpmText (text, bpm))
    {
        result.status = "Type a tempo from 40 to 240.";
        result.failed = true;
        return result;
    }
    // Lets through 2 to 6, 8 and 10, the columns the switch below handles.
    if (field < 2 || field > 10 || field == 7 || field == 9)
        return result;

    const auto before = makeClipSnapshot (*clip);
    switch (field)
    {
    case 2:
        // Typing "loop" also sets the loop flag, but typing another type does not clear it. Empty
        // text gives the type back to followLength.
        if (text.isNotEmpty())
        {
            clip->kind = text.substring (0, 32);
            clip->kindEdited = true;
            if (text.equalsIgnoreCase ("loop"))
                clip->loop = true;
        }
        else
        {
            clip->kindEdited = false;
            followLength (*clip);
        }
        break;
    case 3:
    {
        // A length that parses moves the crop end and leaves the sound itself untouched. Text that
        // does not parse, or a clip without audio or rate, is kept as a plain note of up to 32
        // characters. Empty text only removes that note.
        double seconds = 0.0;
        if (text.isEmpty())
            clip->lengthText = {};
        else if (parseLengthText (text, seconds) && clip->audio != nullptr && clip->sampleRate > 0.0)
        {
            const int samples = clip->audio->getNumSamples();
            const int start = samples > 0 ? juce::jlimit (0, samples - 1, clip->cropStart) : 0;
            // Computed in 64 bits because a long typed length could overflow an int. The end is
            // held between one sample after the start and the end of the audio. At 44100 Hz with
            // start 22050, typing 1.5 s wants 88200; audio of 66150 samples limits the end to
            // 66150, and lengthSeconds becomes 1.0.
            const auto wanted = (juce::int64)start + (juce::int64)std::llround (seconds * clip->sampleRate);
            const int end =
                (int)juce::jlimit ((juce::int64)start + 1, (juce::int64)std::max (samples, start + 1), wanted);
            clip->lengthText = {};
            clip->cropStart = start;
            clip->cropEnd = end;
            clip->lengthSeconds = (end - start) / clip->sampleRate;
            followLength (*clip);
            result.audioChanged = true;
        }
        else
            clip->lengthText = text.substring (0, 32);
        break;
    }
    case 4:
    {
        double rate = 0.0;
        if (text.isEmpty())
            clip->rateText = {};
        else if (!parseRateText (text, rate))
            clip->rateText = text.substring (0, 32);
        else if (clip->audio == nullptr || std::abs (rate - clip->sampleRate) < 1.0)
            clip->rateText = {};
        else if (auto converted = resampleShared (*clip->audio, clip->sampleRate, rate);
                 converted != nullptr && converted->getNumSamples() > 0)
        {
            // The old rate and sample count are read before the clip is overwritten, because the
            // crop points are scaled by them. Going from 48000 to 24000, a crop of 4800 to 9600
            // becomes 2400 to 4800, still 0.1 s.
            const double old = clip->sampleRate;
            const int oldSamples = clip->audio->getNumSamples();
            const int n = converted->getNumSamples();
            const int start = n < 2 ? 0 : juce::jlimit (0, n - 1, (int)std::llround (clip->cropStart * rate / old));
            const double oldEnd = clip->cropEnd < 0 ? oldSamples : clip->cropEnd;
            const int end = juce::jlimit (start + 1, n, (int)std::llround (rate / old * oldEnd));
            clip->cropStart = start;
            // A negative end means "to the end of the sound" and stays -1, while the limited end
            // is still used for the length.
            clip->cropEnd = clip->cropEnd < 0 ? -1 : end;
            // The clip is pointed at a new buffer; the old one is not written to, so others that
            // share it keep their sound.
            clip->audio = converted;
            clip->sampleRate = rate;
            clip->channels = std::max (1, converted->getNumChannels());
            clip->lengthSeconds = (end - start) / rate;
            clip->rateText = {};
            // The drawn overview belongs to the old samples, and the dirty mark makes the clip
            // count as unstored until its new sound is saved.
            clip->overview.clear();
            clip->sessionDirty = true;
            followLength (*clip);
            result.audioChanged = true;
        }
        break;
    }
    case 5:
        clip->key = text.substring (0, 24);
        clip->keyEdited = true;
        break;
    case 6:
        // Clearing a tempo also counts as an edit, as clearing a key does above: the edited flag
        // is set for empty text too.
        clip->bpm = text.isEmpty() ? 0.0 : bpm;
        clip->bpmEdited = true;
        break;
    case 8:
    {
        int bits = 0;
        bool isFloat = false;
        if (text.isEmpty())
            clip->bitText = {};
        else if (parseBitDepthText (text, bits, isFloat))
        {
            clip->bitDepth = bits;
            clip->bitFloat = isFloat;
            clip->bitText = {};
        }
        else
            clip->bitText = text.substring (0, 32);
        break;
    }
    case 10:
        // The typed description goes into the file tags; clip->description, which renameClip
        // builds, is not changed here.
        setFileTag (clip->fileTags, "Description", toOneLine (text));
        break;
    default:
        return result;
    }
    clipInfoRows (*clip);
    record (before, *clip);
    result.changed = result.saveList = true;
    result.status = juce::String (fieldLabel (field)) + " saved in metadata.";
    return result;
}

ClipCommandResult ClipCommands::duplicateClips (const juce::StringArray& ids, int& currentRow)
{
    ClipCommandResult result;
    // The current clip is remembered by id because the inserted copies shift the rows below them.
    const juce::String currentId =
        juce::isPositiveAndBelow (currentRow, (int)clips.size()) ? clips[(size_t)currentRow].id : juce::String();
    // One pass: the chosen rows, their copies' names (from the last row up, each name then taken)
    // and the new list with each copy below its source.
    const std::unordered_set<juce::String> chosen (ids.begin(), ids.end());
    DuplicateNamer names (clips);
    std::vector<juce::String> copyNames (clips.size());
    int copies = 0;
    // The decrement sits in the condition so that the unsigned index runs down to 0 without
    // wrapping.
    for (size_t i = clips.size(); i-- > 0;)
    {
        const auto& source = clips[i];
        if (chosen.count (source.id) == 0 || source.audio == nullptr || source.audio->getNumSamples() == 0 ||
            source.state == ClipState::capturing || source.state == ClipState::saving)
            continue;
        // An entry left empty marks a row that gets no copy, which the second loop relies on.
        copyNames[i] = names.take (source.name);
        ++copies;
    }
    if (copies > 0)
    {
        std::vector<ClipRecord> joined;
        joined.reserve (clips.size() + (size_t)copies);
        for (size_t i = 0; i < clips.size(); ++i)
        {
            joined.push_back (std::move (clips[i]));
            if (copyNames[i].isEmpty())
                continue;
            // The source has already been moved out of clips[i], so the copy is made from its new
            // place at the end of joined.
            auto copy = makeClipDuplicate (joined.back(), copyNames[i]);
            result.newIds.add (copy.id);
            result.sourceIds.add (joined.back().id);
            joined.push_back (std::move (copy));
        }
        clips = std::move (joined);
    }
    if (result.newIds.isEmpty())
    {
        result.status = "Select a clip to duplicate.";
        result.failed = true;
        return result;
    }
    if (currentId.isNotEmpty())
    {
        // With rows A, B, C and C current at row 2, duplicating A gives A, its copy, B, C, and the
        // current row becomes 3.
        currentRow = -1;
        for (int i = 0; i < (int)clips.size(); ++i)
            if (clips[(size_t)i].id == currentId)
                currentRow = i;
    }
    result.changed = result.saveList = true;
    if (result.newIds.size() == 1)
    {
        auto* copy = find (result.newIds[0]);
        result.status = "Duplicated " + (copy != nullptr ? copy->name : juce::String ("clip")) + ".";
    }
    else
        result.status = "Duplicated " + juce::String (result.newIds.size()) + " clips.";
    return result;
}

// Runs the three steps one after another on the calling thread, so it returns only after the
// render.
ClipCommandResult ClipCommands::cropClips (const juce::StringArray& ids, const ClipRenderContext& context)
{
    auto plan = planCrop (ids, context);
    renderCrop (plan);
    return finishCrop (plan);
}

// Reads the clips without changing them. Clips with no audio, still capturing or saving, or with
// nothing to bake are passed over; if that leaves no items, the status says why.
CropPlan ClipCommands::planCrop (const juce::StringArray& ids, const ClipRenderContext& context)
{
    CropPlan plan;
    if (ids.isEmpty())
    {
        plan.status = "Select a clip to crop.";
        return plan;
    }
    for (auto* clip : findClipsById (clips, ids))
    {
        if (clip == nullptr || clip->audio == nullptr || clip->state == ClipState::capturing ||
            clip->state == ClipState::saving)
            continue;
        CropPlan::Item item;
        item.edits = clipHasEditChanges (*clip);
        item.job = makeClipEditsJob (*clip, context);
        // Kept as a bit mask in an int; finishCrop turns it back into a DeviceMask to see which
        // devices to switch off.
        item.baked = (int)activeDevices (item.job.devices);
        const int n = clip->audio->getNumSamples();
        bool ranged = false;
        // A selection that covers the whole sound is not a crop: 0 to 48000 of 48000 samples
        // leaves ranged false.
        if (n > 0)
            ranged = clipSelectionStart (*clip) > 0 || clipSelectionEnd (*clip) < n;
        if (!ranged && !item.edits && item.baked == 0)
            continue;
        item.id = clip->id;
        // The render works on this copy, so the list may change while it runs; the snapshot beside
        // it later shows whether this clip did.
        item.clip = *clip;
        item.before = makeClipSnapshot (*clip);
        // The sound as an export renders it (a whole-clip reverse first, the devices in their
        // order), without the export's own options: the crop keeps the clip's channels and level.
        item.job.normalize = item.job.mono = item.job.spread = false;
        plan.items.push_back (std::move (item));
    }
    if (plan.items.empty())
        plan.status = "Nothing to crop: no loop set, no Edit changes, and no devices on.";
    return plan;
}

void renderCrop (CropPlan& plan)
{
    for (auto& item : plan.items)
    {
        // The Edit values are rendered first and their result becomes the input of the offline
        // job. If that gives no samples or channels, sound stays null and finishCrop skips the
        // item.
        item.job.audio = renderClipEditsAudio (item.clip);
        auto rendered = renderClipOffline (item.job);
        if (rendered.getNumSamples() == 0 || rendered.getNumChannels() == 0)
            continue;
        item.sound = makeSharedBufferFrom (std::move (rendered));
        // Made here with the render, so that finishCrop only has to copy the points.
        item.overview = makeWaveformPoints (*item.sound);
        // What the render read goes here, not with the plan on the message thread.
        item.job.audio.reset();
        item.clip = {};
    }
}

ClipCommandResult ClipCommands::finishCrop (const CropPlan& plan)
{
    ClipCommandResult result;
    if (plan.items.empty())
    {
        result.status = plan.status;
        result.failed = true;
        return result;
    }
    int count = 0, changedMeanwhile = 0;
    juce::String lastName;
    for (const auto& item : plan.items)
    {
        // Looked up again by id, because the clip may have moved or been removed since the plan
        // was made.
        auto* clip = find (item.id);
        if (item.sound == nullptr || clip == nullptr)
            continue;
        if (!clipMatchesSnapshot (item.before, *clip))
        {
            ++changedMeanwhile;
            continue;
        }
        const auto& sound = item.sound;
        // A second snapshot, taken from the clip as it is now, serves the undo record; item.before
        // only serves the check above.
        const auto before = makeClipSnapshot (*clip);
        clip->audio = sound;
        // The range, fades and Edit values are already in the new sound, so they return to neutral
        // or they would be applied a second time.
        clip->cropStart = 0;
        clip->cropEnd = -1;
        clip->fadeIn = clip->fadeOut = 0;
        if (item.edits)
        {
            clip->pitch = 0;
            clip->fine = 0.0f;
            clip->editLength = clip->editVolume = clip->editSustain = clip->editWidth = 1.0f;
            clip->editAttack = clip->editDecay = clip->editRelease = clip->editPan = 0.0f;
        }
        // What is in the sound now is switched off, its values kept.
        for (const auto device : chainOrder)
            if (((DeviceMask)item.baked & deviceBit (device)) != 0)
                switchClipDeviceOff (*clip, device);
        if (((DeviceMask)item.baked & deviceBit (ChainDevice::arp)) != 0)
            result.arpBaked.add (clip->id);
        clip->channels = std::max (1, sound->getNumChannels());
        // The new length must be set before followLength derives the type from it. A clip without
        // a sample rate keeps its old length, which avoids a division by zero.
        if (clip->sampleRate > 0.0)
            clip->lengthSeconds = sound->getNumSamples() / clip->sampleRate;
        followLength (*clip);
        clip->lengthText = {};
        clip->overview = item.overview;
        clip->livePeaks.clear();
        // The captured MP3 and the saved file hold the sound from before the crop, so the clip
        // lets go of both; nothing here deletes the file on disk.
        clip->capturedMp3.reset();
        clip->savedFile = {};
        clip->sessionDirty = true;
        clipInfoRows (*clip);
        record (before, *clip);
        ++count;
        lastName = clip->name;
    }
    // Reached when renders gave nothing or clips went missing or changed. If at least one crop
    // succeeded, the skipped clips are not mentioned.
    if (count == 0)
    {
        result.status = changedMeanwhile > 0 ? "Nothing cropped: the clip changed while it was being cropped."
                                             : "Nothing to crop: no loop set, no Edit changes, and no devices on.";
        result.failed = true;
        return result;
    }
    result.changed = result.saveList = result.audioChanged = true;
    result.status =
        count == 1
            ? "Cropped " + lastName + ": the loop, Edit, and its devices are in the sound now. Undo brings it back."
            : "Cropped " + juce::String (count) +
                  " clips: each loop, Edit, and the devices are in the sound now. Undo brings them back.";
    return result;
}

ClipCommandResult ClipCommands::removeClips (const juce::StringArray& ids, int& currentRow,
                                             const std::function<void (const ClipRecord&)>& deleteSession)
{
    ClipCommandResult result;
    if (ids.isEmpty())
        return result;
    const juce::String currentId =
        juce::isPositiveAndBelow (currentRow, (int)clips.size()) ? clips[(size_t)currentRow].id : juce::String();
    // An open edit is older than the removal, so it is recorded first.
    history.commitPendingClipEdit (clips);
    // Built while the records are still in the list, because the loop below moves them out.
    auto undo = makeRemovalRecord (clips, ids);
    const std::unordered_set<juce::String> going (ids.begin(), ids.end());
    std::vector<ClipRecord> kept, gone;
    kept.reserve (clips.size());
    for (auto& clip : clips)
        (going.count (clip.id) > 0 ? gone : kept).push_back (std::move (clip));
    const int removed = (int)gone.size();
    // Done even when no id matched, since the loop has moved the records out of the list and they
    // must be put back.
    clips = std::move (kept);
    if (removed == 0)
        return result;
    deleteUnnamedSessions (gone, clips, deleteSession);
    // If the current clip was itself removed, no row matches and currentRow keeps its old number,
    // so the caller has to choose a new one.
    for (int i = 0; i < (int)clips.size(); ++i)
        if (clips[(size_t)i].id == currentId)
            currentRow = i;
    if (!applyingUndo && !undo.removed.empty())
        history.push (std::move (undo));
    result.changed = result.saveList = true;
    result.status = removed == 1 ? juce::String ("Removed from the list")
                                 : "Removed " + juce::String (removed) + " clips from the list";
    return result;
}

ClipCommandResult ClipCommands::clearClips (const std::function<void (const ClipRecord&)>& deleteSession)
{
    ClipCommandResult result;
    if (clips.empty())
        return result;
    history.commitPendingClipEdit (clips);
    juce::StringArray all;
    for (const auto& clip : clips)
        all.add (clip.id);
    auto undo = makeRemovalRecord (clips, all);
    // No clip is kept, so each session file named in the list is passed on once. This has to come
    // before the list is emptied, as it reads the clips there.
    deleteUnnamedSessions (clips, {}, deleteSession);
    clips.clear();
    if (!applyingUndo && !undo.removed.empty())
        history.push (std::move (undo));
    result.changed = result.saveList = true;
    result.status = "Cleared the list. Saved files are still in the folder.";
    return result;
}
