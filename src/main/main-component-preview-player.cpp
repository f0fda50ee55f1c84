/*
 * Renders a clip through its edits and plays the result through the output stage. load() drops the
 * old preview, renders and writes the new sound, then gives the stage its buffers, envelope and
 * devices before playback starts. Pitch is applied as play rate, so a stage position times
 * previewRatio gives seconds into the unpitched clip; callers pass and receive those clip seconds,
 * except through getSoundPosition(). Pausing or reaching the end keeps the sound loaded for
 * resume() and jumpTo().
 */
#include "main/main-component-preview-player.h"

#include "clips/clip-effect-fields.h"

#include "analysis/sound-file-writers.h"
#include "clips/clip-edit-values.h"
#include "clips/clip-render.h"

#include <algorithm>
#include <cmath>

ClipPreviewPlayer::ClipPreviewPlayer (OutputStage& stageToUse) : stage (stageToUse) {}

// Detaches the stage from the sound before this player's own reference to it goes.
ClipPreviewPlayer::~ClipPreviewPlayer()
{
    stage.setPreviewSource (nullptr, 0.0);
}

// Leaves the preview buffer and the envelope as last published; stop() clears those too. The ratio
// goes back to 1 so that it stays a valid divisor.
void ClipPreviewPlayer::unload()
{
    stage.setPreviewSource (nullptr, 0.0); // stops, and drops a queued seek
    sound.reset();
    clipId = {};
    previewStart = previewLength = 0;
    previewRatio = 1.0;
    paused = ended = previewHasReverse = false;
    looping = false;
    stage.setPreviewLooping (false);
}

// Returns an empty string on success, else the text to show. The old preview is already gone when
// a load fails.
juce::String ClipPreviewPlayer::load (const ClipRecord& clip, double startSeconds, bool play, double deviceRate)
{
    unload();
    if (clip.audio == nullptr)
        return "That clip is not ready to preview yet";
    if (!folder.ensure())
        return folder.getError();

    // The file is written before the audio is moved into the shared buffer, and a failed write
    // returns before the stage gets a source.
    auto render = renderPreviewAudio (clip, deviceRate);
    const auto file = folder.getPreviewFile();
    juce::String error;
    if (!writeWavFile (file, render.audio, render.fileRate, 32, {}, error, ownerOnlyFileMode))
        return error.isNotEmpty() ? error : juce::String ("Could not write the preview");

    looping = clip.loop;
    stage.setPreviewLooping (looping);
    previewRatio = clipPitchRatio (clip);
    clipRate = clip.sampleRate;
    fileRate = render.fileRate > 0.0 ? render.fileRate : clip.sampleRate;
    sound = makeSharedBufferFrom (std::move (render.audio));

    const int start = clipSelectionStart (clip), end = clipSelectionEnd (clip);
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, start, end, previewRatio);
    // A 48000 Hz render at ratio 2 plays at 96000 Hz: an octave up, in half the time.
    stage.setPreviewSource (sound, previewRatio * fileRate);

    clipId = clip.id;
    previewStart = start;
    // Counted in clip samples: a selection of 44100 with editLength 0.5 gives 22050. It is at
    // least 1.
    previewLength = std::max (
        1, (int)std::lround ((double)std::max (1, end - start) * (double)std::clamp (clip.editLength, 0.05f, 1.0f)));
    // Uses previewLength and previewRatio, so both must be set by now.
    publishEnvelope (&clip);
    // Clip seconds to stage seconds: 3 s at ratio 1.5 is 2 s.
    if (startSeconds > 0.0)
        stage.setPreviewPosition (startSeconds / previewRatio);
    publishDevices (clip, true);
    previewHasReverse = clip.devices.glitch.glitchOn && clip.devices.glitch.glitchKind == 2;

    if (play)
        stage.startPreview();
    else
        paused = true;
    return {};
}

void ClipPreviewPlayer::stop()
{
    unload();
    stage.setPreviewBuffer (nullptr, 0.0, 0, 0, 1.0);
    publishEnvelope (nullptr);
}

void ClipPreviewPlayer::pause()
{
    if (!isLoaded())
        return;
    paused = true;
    stage.stopPreview();
}

// A preview that reached its end starts again from 0; a paused one goes on from where it stands.
bool ClipPreviewPlayer::resume()
{
    if (!isLoaded())
        return false;
    if (ended || stage.hasPreviewFinished())
    {
        stage.setPreviewPosition (0.0);
        ended = false;
    }
    paused = false;
    stage.startPreview();
    return true;
}

// Takes clip seconds, with negatives held at 0. While playing, the seek is queued and playback
// goes on; otherwise the position is set at once and the preview stays paused.
void ClipPreviewPlayer::jumpTo (double offsetSeconds)
{
    if (!isLoaded())
        return;
    const double at = std::max (0.0, offsetSeconds) / previewRatio;
    ended = false;
    if (stage.isPreviewPlaying() && !paused)
    {
        stage.setPendingSeek (at); // the stage crossfades to it
        return;
    }
    stage.stopPreview();
    stage.setPreviewPosition (at);
    paused = true;
}

// Changes the rate without a new render and keeps the same place in the clip: 2 s at ratio 1
// becomes 1 s at ratio 2.
void ClipPreviewPlayer::applyPitch (const ClipRecord& clip)
{
    if (!isLoaded() || clip.sampleRate < 1000.0)
        return;
    const double newRatio = clipPitchRatio (clip);
    const double oldRatio = previewRatio > 0.0 ? previewRatio : 1.0;
    const bool wasPlaying = stage.isPreviewPlaying();
    const double position = stage.getPreviewPosition() * oldRatio / newRatio;
    stage.setPreviewRate (fileRate * newRatio);
    stage.setPreviewPosition (std::max (position, 0.0));
    previewRatio = newRatio;
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, clipSelectionStart (clip), clipSelectionEnd (clip), newRatio);
    // Comes after previewRatio is updated, because the envelope is worked out from it.
    publishEnvelope (&clip);
    if (wasPlaying)
        stage.startPreview();
}

void ClipPreviewPlayer::setLooping (bool loop)
{
    looping = loop;
    if (isLoaded())
        stage.setPreviewLooping (loop);
}

// A null clip publishes a played length of 0.
void ClipPreviewPlayer::publishEnvelope (const ClipRecord* clip)
{
    const auto v = previewEnvelopeValues (clip, previewLength, previewRatio);
    stage.setClipFades (v.fadeIn, v.fadeOut, clip != nullptr ? v.playedLength : 0);
    stage.setClipAdsr (v.attack, v.decay, v.sustain, v.release);
    stage.setPreviewGain (v.volume);
    stage.setPan (v.pan);
    stage.setSpread (v.width);
}

void ClipPreviewPlayer::publishDevices (const ClipRecord& c, bool reset)
{
    stage.publishClipDevices (clipDeviceSettings (c), reset);
}

double ClipPreviewPlayer::getPosition() const
{
    if (!isLoaded())
        return 0.0;
    return stage.getPreviewPosition() * previewRatio;
}

double ClipPreviewPlayer::getSoundPosition() const
{
    return isLoaded() ? stage.getPreviewPosition() : 0.0;
}

// Returns true when it stops the preview itself at the edited length. A sound that ran out by
// itself is reported through onEnded and returns false.
bool ClipPreviewPlayer::checkEnd()
{
    if (!isLoaded())
        return false;
    if (!paused && !ended && stage.hasPreviewFinished())
    {
        ended = true; // ran past the end of the sound by itself
        if (onEnded)
            onEnded();
        return false;
    }
    if (looping || !stage.isPreviewPlaying() || !(clipRate > 0.0))
        return false;
    // With previewLength 22050 and a clip rate of 44100, this lets playback run to 0.5 s of the
    // clip.
    if (getPosition() * clipRate < (double)previewLength)
        return false;
    stage.stopPreview();
    ended = true;
    return true;
}
