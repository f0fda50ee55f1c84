/*
 * Turns the user's preview and edit actions into calls on the clip list and the player, and keeps
 * the status line and a timer in step with them. A load passes its checks, goes to the player and,
 * when it plays, starts the timer that watches for the end. Edits come as gestures: a snapshot is
 * taken at the beginning, quiet updates change the record and the loaded preview, and the commit
 * records the snapshot and tells the list once.
 */
#include "engine/preview-controls.h"

#include "audio/audio-device-setup.h"

#include "app/session-log.h"
#include "audio/transport-commands.h"
#include "clips/clip-render.h"

#include <utility>

namespace
{
juce::String notReadySentence (const ClipRecord& clip)
{
    // Only a failed clip gives its state as the reason; the other states pass an empty one.
    return notReadyToPlaySentence (clip.name, clip.state == ClipState::failed ? clipStateText (clip) : juce::String());
}
} // namespace

PreviewControls::PreviewControls (ClipList& clips, ClipPreviewPlayer& playerToUse, juce::AudioDeviceManager& devices,
                                  StatusSink& statusToUse, LifeSteps& stepsToUse)
    : clipList (clips), player (playerToUse), deviceManager (devices), status (statusToUse), steps (stepsToUse)
{
    player.onEnded = [this]
    {
        stopTimer();
        withdrawPlaying();
    };
    player.onSoundReady = [this] { soundReady(); };
    steps.take (CloseStep::stopTransport, *this);
}

PreviewControls::~PreviewControls()
{
    // The close step and both callbacks lead back to this object, so they are taken away before
    // the player is stopped.
    steps.release (*this);
    stopTimer();
    player.onEnded = nullptr;
    player.onSoundReady = nullptr;
    player.stop();
}

void PreviewControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::stopTransport)
        stopPreview();
}

const ClipRecord* PreviewControls::previewClip() const
{
    // Looked up by id on each call, so no pointer into the list is kept between calls; null once
    // the clip has left it.
    return clipList.find (player.getClipId());
}

double PreviewControls::deviceRate() const
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    // Zero means that no device is open.
    return 0.0;
}

// The checks come before the timer is stopped, so a refused clip leaves a running preview as it
// was. From player.load on the old preview is given up: an error there leaves the player idle.
bool PreviewControls::loadClip (const juce::String& clipId, double seconds, bool play)
{
    const int row = clipList.indexOf (clipId);
    if (row < 0)
    {
        status.setStatus (clipList.isEmpty() ? "No clips to preview" : "Select a clip to preview", StatusKind::failure);
        return false;
    }
    if (const auto* waiting = clipList.find (clipId); waiting->audio == nullptr)
    {
        status.setStatus (notReadySentence (*waiting), StatusKind::failure);
        return false;
    }
    const auto& clip = *clipList.find (clipId);
    // "Playing" is said only of sound that goes out.
    if (const auto silent = silentOutputSentence (deviceManager); play && silent.isNotEmpty())
    {
        status.setStatus (silent, StatusKind::failure);
        return false;
    }

    stopTimer();
    const auto error = player.load (clip, seconds, play, deviceRate());
    if (error.isNotEmpty())
    {
        status.setStatus (error, StatusKind::failure);
        return false;
    }
    if (onClipLoaded)
        onClipLoaded (clip.id);
    if (play)
    {
        // About 60 ticks a second. A cued clip needs none, as it has no end to reach.
        startTimer (16);
        // Kept as they were said, so that withdrawPlaying can take back the same words even after
        // the clip is renamed.
        playingName = clip.name;
        playingSaid = "Playing: " + clip.name + (clip.loop ? " (loop)" : "");
        status.setStatus (playingSaid);
    }
    clipList.setCurrentRow (row);
    return true;
}

bool PreviewControls::startPreview (const juce::String& clipId, double fromSeconds)
{
    return loadClip (clipId, fromSeconds, true);
}

bool PreviewControls::cuePreview (const juce::String& clipId, double atSeconds)
{
    // A negative position cues the start: -0.5 becomes 0.0.
    return loadClip (clipId, std::max (0.0, atSeconds), false);
}

void PreviewControls::soundReady()
{
    // The line names the rate the rendered sound plays at, known once it is rendered.
    if (auto* clip = previewClip(); clip != nullptr && player.isPlaying())
        logPreviewChain (*clip, player.getFileRate());
}

void PreviewControls::logPreviewChain (const ClipRecord& clip, double playRate)
{
    PreviewLevels levels;
    // Reads as type / name / 48000 Hz / 512 samples, with the rate rounded to a whole number. With
    // no device open the field is left as it was.
    if (auto* device = deviceManager.getCurrentAudioDevice())
        levels.device = device->getTypeName() + " / " + device->getName() + " / " +
                        juce::String ((juce::int64)std::llround (device->getCurrentSampleRate())) + " Hz / " +
                        juce::String (device->getCurrentBufferSizeSamples()) + " samples";
    if (readLevels)
        readLevels (clip, levels);
    logInfo (previewLogLine (clip, playRate, levels));
}

void PreviewControls::stopPreview()
{
    stopTimer();
    player.stop();
    // onEnded is for a sound that stops by itself, so a stop made here withdraws the sentence
    // itself.
    withdrawPlaying();
}

// Takes back both wordings: for a looping clip named Kick, "Playing: Kick (loop)" and then
// "Playing: Kick". The exchange empties the members, so a second call finds no name left to
// withdraw.
void PreviewControls::withdrawPlaying()
{
    // The transport's resume says it without the loop's mark.
    const auto name = std::exchange (playingName, {});
    status.withdrawStatus (std::exchange (playingSaid, {}));
    if (name.isNotEmpty())
        status.withdrawStatus ("Playing: " + name);
}

void PreviewControls::setPreviewLoop (bool loop)
{
    if (player.isLoaded())
        player.setLooping (loop);
}

bool PreviewControls::isPreviewPlaying() const
{
    return player.isLoaded() && player.isPlaying();
}

double PreviewControls::getPreviewPosition() const
{
    // Reads 0.0 whenever the preview isn't playing, so it does not tell where a cued or paused one
    // rests.
    return isPreviewPlaying() ? player.getPosition() : 0.0;
}

void PreviewControls::pausePreview()
{
    player.pause();
    stopTimer();
}

bool PreviewControls::resumePreview()
{
    // With nothing loaded the timer stays off.
    if (!player.resume())
        return false;
    startTimer (16);
    return true;
}

void PreviewControls::jumpInCurrentClip (int samplePosition)
{
    const auto* clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr)
        return;
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (clip->audio == nullptr || !(clip->sampleRate > 0.0) || clip->audio->getNumSamples() < 1)
    {
        status.setStatus (notReadySentence (*clip), StatusKind::failure);
        return;
    }
    // A loaded preview is measured by the range the player holds, as the clip's selection may have
    // moved since the load.
    const bool loaded = player.isLoaded() && player.getClipId() == clip->id && player.getPlayedLength() > 0;
    const int start = loaded ? player.getStart() : clipSelectionStart (*clip);
    const int length =
        loaded ? player.getPlayedLength() : std::max (1, clipSelectionEnd (*clip) - clipSelectionStart (*clip));
    // The length is at least 1, so the upper limit never falls below the start. With start 48000,
    // length 96000 and 48000 Hz, position 200000 is held to 143999, which gives 95999 / 48000,
    // just under 2 seconds.
    const double offset = (juce::jlimit (start, start + length - 1, samplePosition) - start) / clip->sampleRate;
    if (!loaded)
    {
        // A jump in a clip that isn't loaded only cues it; it does not start playing.
        cuePreview (clip->id, offset);
        return;
    }
    // Read before the jump, so the timer follows what the preview was doing when the jump was
    // asked for.
    const bool wasPlaying = player.isPlaying();
    player.jumpTo (offset);
    if (wasPlaying)
        startTimer (16);
    else
        stopTimer();
}

void PreviewControls::applyPreviewPitch()
{
    if (const auto* clip = previewClip())
        player.applyPitch (*clip);
}

void PreviewControls::republishPreviewClip()
{
    const auto* clip = previewClip();
    // A null clip is passed on too, which sets the stage's envelope to neutral; the devices need a
    // real clip.
    player.publishEnvelope (clip);
    if (clip != nullptr)
        player.publishDevices (*clip, false);
}

void PreviewControls::timerCallback()
{
    // checkEnd may call onEnded, which already stops the timer and withdraws the sentence. The
    // check after it also catches a preview that was paused or stopped on the player directly.
    player.checkEnd();
    if (!player.isPlaying())
    {
        stopTimer();
        withdrawPlaying();
    }
}

// ---- Edit values ----

void PreviewControls::commitPendingEdit()
{
    if (!pendingEdit.has_value())
        return;
    // Moved out and cleared before the list hears of it, so a call coming back here from
    // recordEdit would find nothing pending and could not record the edit twice.
    auto before = std::move (*pendingEdit);
    pendingEdit.reset();
    clipList.recordEdit (before);
}

void PreviewControls::beginSelectedClipEdit()
{
    const auto* clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    // A gesture still open is recorded first; otherwise the new snapshot would overwrite it.
    commitPendingEdit();
    if (clip->id.isNotEmpty())
        pendingEdit = makeClipSnapshot (*clip);
}

void PreviewControls::commitSelectedClipEdit()
{
    if (std::as_const (clipList).getCurrent() == nullptr)
    {
        // With no current clip the snapshot is dropped unrecorded.
        pendingEdit.reset();
        return;
    }
    commitPendingEdit();
    // The gesture's steps were quiet, so the list is told here, once for all of them.
    clipList.changed (true);
}

void PreviewControls::setClipEdit (const ClipSampleEdit& edit)
{
    const auto id = clipList.getCurrentId();
    ClipEditChange change;
    // A step of the edit gesture that commitSelectedClipEdit ends.
    clipList.update (
        id, [&] (ClipRecord& clip) { change = applyClipEdit (clip, edit); }, ClipList::Change::quiet);
    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr || !change.applied || player.getClipId() != clip->id || !player.isLoaded())
        return;
    // Measured from where the loaded preview starts, not from the clip's new start, because the
    // player still holds the sound it loaded.
    player.setPlayedLength (previewPlayedLength (*clip, player.getStart()));
    if (change.pitchChanged)
        player.applyPitch (*clip);
    else
        player.publishEnvelope (clip);
}

// One step of a pitch gesture: the record changes quietly and a loaded preview of this clip is
// retuned at once. commitPitchEdit ends the gesture and says the pitch.
void PreviewControls::setSelectedClipPitch (int semitones)
{
    const auto id = clipList.getCurrentId();
    bool pitchSet = false;
    clipList.update (
        id, [&] (ClipRecord& clip) { pitchSet = setClipPitchValue (clip, semitones); }, ClipList::Change::quiet);
    const auto* clip = std::as_const (clipList).find (id);
    if (clip == nullptr || !pitchSet)
        return;
    if (player.isLoaded() && player.getClipId() == clip->id)
        player.applyPitch (*clip);
}

void PreviewControls::commitPitchEdit()
{
    const auto* clip = std::as_const (clipList).getCurrent();
    if (clip == nullptr)
    {
        pendingEdit.reset();
        return;
    }
    // Copied first, since the pointer may not outlast the changes to the list below.
    const int pitch = clip->pitch;
    commitPendingEdit();
    clipList.changed (true);
    status.setStatus (pitchStatusText (pitch));
}

void PreviewControls::setClipEditOn (bool on)
{
    const auto* current = std::as_const (clipList).getCurrent();
    // editOff is the opposite of on, so the two are equal just when there is something to switch:
    // on true with editOff true goes ahead, on true with editOff false is already on and returns.
    if (current == nullptr || !clipTakesEdits (*current) || current->editOff != on)
        return;
    const auto id = current->id;
    // The switch is a whole gesture in one call, from snapshot to commit, so it is recorded as one
    // edit.
    beginSelectedClipEdit();
    bool pitchChanged = false;
    clipList.update (
        id, [&] (ClipRecord& clip) { switchClipEdit (clip, on, pitchChanged); }, ClipList::Change::quiet);
    const auto* clip = std::as_const (clipList).find (id);
    if (player.isLoaded() && player.getClipId() == clip->id)
    {
        player.setPlayedLength (previewPlayedLength (*clip, player.getStart()));
        if (pitchChanged)
            player.applyPitch (*clip);
        else
            player.publishEnvelope (clip);
    }
    commitSelectedClipEdit();
    status.setStatus (editSwitchStatus (on));
}

PanMonoWidthView PreviewControls::getPanMonoWidthView() const
{
    // With no current clip null is passed on, and the view is made from that.
    return panMonoWidthView (std::as_const (clipList).getCurrent(), -1, false, false, false);
}
