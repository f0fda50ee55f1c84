/*
 * Links the clip list to the engine's preview player and turns clip edits into undo steps.
 * Starting, cueing and seeking look up the clip, hand it to the player and run a 16 ms timer while
 * it plays; the timer checks for the end and stops itself. An edit begins with a snapshot, changes
 * the clip and any loaded preview of it live, and is committed as one undo record if the clip then
 * differs. The player is borrowed from the engine, so its callbacks are set here and taken back on
 * destruction.
 */
#include "main/main-component-preview.h"

#include "main/main-component-audio-controls.h"
#include "main/main-component-page.h"

#include "app/session-log.h"
#include "clips/clip-render.h"
#include "clips/preview-log-line.h"

MainComponent::PreviewControls::PreviewControls (MainComponent& ownerToUse)
    : owner (ownerToUse), player (&ownerToUse.engine.getPreviewPlayer())
{
    player->onEnded = [this] { stopTimer(); };
    player->onSoundReady = [this] { soundReady(); };
    // Filled in just when nothing else has taken this seam.
    if (!owner.seams.stopTransport)
        owner.seams.stopTransport = [this] { stopPreview(); };
}

// The callbacks hold this object, so they are cleared before the player is stopped and left to the
// engine.
MainComponent::PreviewControls::~PreviewControls()
{
    stopTimer();
    player->onEnded = nullptr;
    player->onSoundReady = nullptr;
    player->stop();
}

// Looked up by id on each call, so a clip that has left the list gives null instead of a stale
// pointer.
ClipRecord* MainComponent::PreviewControls::previewClip() const
{
    return owner.clipList.find (player->getClipId());
}

// 0 when no device is open.
double MainComponent::PreviewControls::deviceRate() const
{
    if (auto* device = owner.deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    return 0.0;
}

// Shared by playing and cueing. On false the reason is already in the status line.
bool MainComponent::PreviewControls::loadClip (const juce::String& clipId, double seconds, bool play)
{
    const int row = owner.clipList.indexOf (clipId);
    if (row < 0)
    {
        owner.setStatus (owner.clipList.isEmpty() ? "No clips to preview" : "Select a clip to preview");
        return false;
    }
    auto& clip = *owner.clipList.find (clipId);
    if (clip.audio == nullptr)
    {
        owner.setStatus ("That clip is not ready to preview yet");
        return false;
    }
    // A ticked loop box turns on the clip's own loop. This comes before the load because the
    // player takes its looping from the clip; the list is told after the load succeeds.
    const bool loopTicked = loopBox && !clip.loop;
    if (loopTicked)
        clip.loop = true;

    // Stopped for both ways in: a cued clip stays paused and needs no polling, and a playing one
    // starts the timer again below.
    stopTimer();
    const auto error = player->load (clip, seconds, play, deviceRate());
    if (error.isNotEmpty())
    {
        owner.setStatus (error);
        return false;
    }
    if (onClipLoaded)
        onClipLoaded (clip.id);
    if (play)
    {
        startTimer (16);
        owner.setStatus ("Playing: " + clip.name + (clip.loop ? " (loop)" : ""));
    }
    owner.clipList.setCurrentRow (row);
    if (loopTicked)
        owner.clipList.changed (true);
    return true;
}

bool MainComponent::PreviewControls::startPreview (const juce::String& clipId, double fromSeconds)
{
    return loadClip (clipId, fromSeconds, true);
}

// Loads the clip paused at the position, with negative times held at 0.
bool MainComponent::PreviewControls::cuePreview (const juce::String& clipId, double atSeconds)
{
    return loadClip (clipId, std::max (0.0, atSeconds), false);
}

void MainComponent::PreviewControls::soundReady()
{
    // The line names the rate the rendered sound plays at, known once it is rendered.
    if (auto* clip = previewClip(); clip != nullptr && player->isPlaying())
        logPreviewChain (*clip, player->getFileRate());
}

// Collects the levels along the playback path for one log line. Audio and page controls may not
// exist, and their fields then keep the defaults of PreviewLevels.
void MainComponent::PreviewControls::logPreviewChain (const ClipRecord& clip, double playRate)
{
    PreviewLevels levels;
    if (auto* device = owner.deviceManager.getCurrentAudioDevice())
        levels.device = device->getTypeName() + " / " + device->getName() + " / " +
                        juce::String ((juce::int64)std::llround (device->getCurrentSampleRate())) + " Hz / " +
                        juce::String (device->getCurrentBufferSizeSamples()) + " samples";
    if (owner.audioControls != nullptr)
    {
        const auto& audio = owner.getAudioControls();
        const auto& volumes = audio.getSourceVolumes();
        levels.matchOn = volumes.matchOn;
        levels.pageVolume = volumes.page.level;
        levels.outVolume = volumes.out.level;
        levels.outMuted = volumes.out.muted;
        levels.matchTrim = volumes.matchTrim;
        levels.clipGain = audio.getPreviewGain();
        levels.masterVolume = audio.getMasterVolume();
    }
    if (owner.pageControls != nullptr)
    {
        const auto& page = owner.getPageControls();
        // A recording has no site player behind it.
        const bool recording = clip.id.startsWith ("rec-") || clip.id.startsWith ("in-");
        levels.sitePlayerGain = recording ? 1.0 : page.getSitePlayerGain();
        levels.sitePlayerPlaying = !recording && page.isSitePlayerPlaying();
    }
    logInfo (previewLogLine (clip, playRate, levels));
}

void MainComponent::PreviewControls::stopPreview()
{
    stopTimer();
    player->stop();
}

// The box is remembered even with nothing loaded, and loadClip() applies it to the next clip.
// Unticking ends the loop in the player but leaves the clip's own loop flag as it is.
void MainComponent::PreviewControls::setPreviewLoop (bool loop)
{
    loopBox = loop;
    if (!player->isLoaded())
        return;
    player->setLooping (loop);
    if (auto* clip = previewClip(); clip != nullptr && loop && !clip->loop)
    {
        clip->loop = true;
        owner.clipList.changed (true);
    }
}

bool MainComponent::PreviewControls::isPreviewPlaying() const
{
    return player->isLoaded() && player->isPlaying();
}

double MainComponent::PreviewControls::getPreviewPosition() const
{
    return isPreviewPlaying() ? player->getPosition() : 0.0;
}

void MainComponent::PreviewControls::pausePreview()
{
    player->pause();
    stopTimer();
}

// pausePreview() stopped the timer, so it has to run again for the end to be noticed.
bool MainComponent::PreviewControls::resumePreview()
{
    if (!player->resume())
        return false;
    startTimer (16);
    return true;
}

// Takes a position in clip samples, holds it inside the played range and turns it into seconds
// from the range's start. With start 1000, length 44100 and a rate of 44100, sample 23050 gives
// 0.5 s, while 50000 is held at 45099. A clip that is not loaded is cued there, paused.
void MainComponent::PreviewControls::jumpInCurrentClip (int samplePosition)
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr)
        return;
    if (clip->audio == nullptr || !(clip->sampleRate > 0.0) || clip->audio->getNumSamples() < 1)
    {
        owner.setStatus ("That clip is not ready to preview yet");
        return;
    }
    // A loaded preview is measured by the range the player holds, which the edited length may have
    // shortened; otherwise the clip's selection counts.
    const bool loaded = player->isLoaded() && player->getClipId() == clip->id && player->getPlayedLength() > 0;
    const int start = loaded ? player->getStart() : clipSelectionStart (*clip);
    const int length =
        loaded ? player->getPlayedLength() : std::max (1, clipSelectionEnd (*clip) - clipSelectionStart (*clip));
    const double offset = (juce::jlimit (start, start + length - 1, samplePosition) - start) / clip->sampleRate;
    if (!loaded)
    {
        cuePreview (clip->id, offset);
        return;
    }
    // Read before the jump, as jumpTo() leaves a preview that was not playing paused, and that
    // needs no timer.
    const bool wasPlaying = player->isPlaying();
    player->jumpTo (offset);
    if (wasPlaying)
        startTimer (16);
    else
        stopTimer();
}

void MainComponent::PreviewControls::applyPreviewPitch()
{
    if (auto* clip = previewClip())
        player->applyPitch (*clip);
}

// Sends the clip's present values to the stage without a new load. If the clip has left the list,
// the envelope is published for no clip and the devices are left alone.
void MainComponent::PreviewControls::republishPreviewClip()
{
    auto* clip = previewClip();
    player->publishEnvelope (clip);
    if (clip != nullptr)
        player->publishDevices (*clip, false);
}

// checkEnd() may stop the preview, so the player is asked afterwards whether polling is still
// needed.
void MainComponent::PreviewControls::timerCallback()
{
    player->checkEnd();
    if (!player->isPlaying())
        stopTimer();
}

// ---- Edit values ----

void MainComponent::PreviewControls::commitPendingEdit()
{
    // Pushes the state from before the edit as one undo record. The snapshot is taken out first,
    // so it serves once at most; nothing is pushed when the clip is gone or ended up unchanged.
    if (!pendingEdit.has_value())
        return;
    auto before = std::move (*pendingEdit);
    pendingEdit.reset();
    auto* clip = owner.clipList.find (before.id);
    if (clip == nullptr || clipMatchesSnapshot (before, *clip))
        return;
    UndoRecord record;
    record.kind = UndoRecord::clipEdit;
    record.clip = std::move (before);
    owner.clipList.getHistory().push (std::move (record));
}

// An edit still open is committed first, so two edits in a row give two undo steps. A clip without
// an id gets no snapshot, since the commit finds its clip by id.
void MainComponent::PreviewControls::beginSelectedClipEdit()
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    commitPendingEdit();
    if (clip->id.isNotEmpty())
        pendingEdit = makeClipSnapshot (*clip);
}

// With no current clip the open snapshot is dropped without an undo step.
void MainComponent::PreviewControls::commitSelectedClipEdit()
{
    if (owner.clipList.getCurrent() == nullptr)
    {
        pendingEdit.reset();
        return;
    }
    commitPendingEdit();
    owner.clipList.changed (true);
}

// Applies values live and records no undo itself: beginSelectedClipEdit() must come before the
// change and a commit after it.
void MainComponent::PreviewControls::setClipEdit (const ClipSampleEdit& edit)
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr)
        return;
    const auto change = applyClipEdit (*clip, edit);
    if (!change.applied || player->getClipId() != clip->id || !player->isLoaded())
        return;
    // The length goes first because the envelope is worked out from it. applyPitch() publishes the
    // envelope itself, hence one call or the other.
    player->setPlayedLength (previewPlayedLength (*clip, player->getStart()));
    if (change.pitchChanged)
        player->applyPitch (*clip);
    else
        player->publishEnvelope (clip);
}

void MainComponent::PreviewControls::setSelectedClipPitch (int semitones)
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr || !setClipPitchValue (*clip, semitones))
        return;
    if (player->isLoaded() && player->getClipId() == clip->id)
        player->applyPitch (*clip);
}

// Ends a pitch change like commitSelectedClipEdit(), and also says the new pitch in the status
// line.
void MainComponent::PreviewControls::commitPitchEdit()
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr)
    {
        pendingEdit.reset();
        return;
    }
    commitPendingEdit();
    owner.clipList.changed (true);
    owner.setStatus (pitchStatusText (clip->pitch));
}

// Does nothing if the switch already stands that way: on is true while editOff is false. The
// snapshot is taken before the switch, so undo brings back the earlier state.
void MainComponent::PreviewControls::setClipEditOn (bool on)
{
    auto* clip = owner.clipList.getCurrent();
    if (clip == nullptr || !clipTakesEdits (*clip) || clip->editOff != on)
        return;
    beginSelectedClipEdit();
    bool pitchChanged = false;
    switchClipEdit (*clip, on, pitchChanged);
    if (player->isLoaded() && player->getClipId() == clip->id)
    {
        player->setPlayedLength (previewPlayedLength (*clip, player->getStart()));
        if (pitchChanged)
            player->applyPitch (*clip);
        else
            player->publishEnvelope (clip);
    }
    commitSelectedClipEdit();
    owner.setStatus (editSwitchStatus (on));
}

PanMonoWidthView MainComponent::PreviewControls::getPanMonoWidthView() const
{
    return panMonoWidthView (owner.clipList.getCurrent(), -1, false, false, false);
}
