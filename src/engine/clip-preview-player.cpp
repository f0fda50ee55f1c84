/*
 * Previews one clip at a time: load gives the stage the clip's settings and renders a copy on the
 * pool, then takeSound hands the result to the stage on the message thread. Until it arrives,
 * playWhenReady and positionWhenReady hold what was asked for, and pause, resume, jumpTo and
 * applyPitch work on those. load and unload raise link->latest, so an older render's result is
 * dropped. Kept positions are in seconds as heard; offsets from callers are divided by
 * previewRatio, and getPosition multiplies it back.
 */
#include "engine/clip-preview-player.h"

#include "clips/clip-edit-values.h"
#include "clips/clip-effect-fields.h"
#include "clips/clip-render.h"

#include <algorithm>
#include <cmath>

// The player's side of its renders: the newest load's number, and the player itself while it
// lives (both read by a render's result on the message thread; the number also by the pool).
struct ClipPreviewPlayer::Link
{
    ClipPreviewPlayer* player = nullptr;
    std::atomic<uint64_t> latest{0};
};

ClipPreviewPlayer::ClipPreviewPlayer (OutputStage& stageToUse, juce::ThreadPool& pool)
    : stage (stageToUse), renderPool (pool), link (std::make_shared<Link>())
{
    link->player = this;
}

ClipPreviewPlayer::~ClipPreviewPlayer()
{
    // A result already queued finds no player, and the raised number lets a job that has not begun
    // rendering return early.
    link->player = nullptr;
    ++link->latest;
    stage.setPreviewSource (nullptr, 0.0);
}

void ClipPreviewPlayer::unload()
{
    ++link->latest;                        // a render still running is dropped when it ends
    stage.setPreviewSource (nullptr, 0.0); // stops, and drops a queued seek
    sound.reset();
    rendering = playWhenReady = false;
    positionWhenReady = 0.0;
    clipId = {};
    previewStart = previewLength = 0;
    previewRatio = 1.0;
    paused = ended = previewHasReverse = false;
    looping = false;
    stage.setPreviewLooping (false);
}

juce::String ClipPreviewPlayer::load (const ClipRecord& clip, double startSeconds, bool play, double deviceRate)
{
    // Comes before the audio check, so a clip that cannot be previewed still ends the previous
    // preview. An empty return means the render was queued.
    unload();
    if (clip.audio == nullptr)
        return "That clip is not ready to preview yet";

    looping = clip.loop;
    stage.setPreviewLooping (looping);
    previewRatio = clipPitchRatio (clip);
    clipRate = clip.sampleRate;
    fileRate = clip.sampleRate;

    const int start = clipSelectionStart (clip), end = clipSelectionEnd (clip);
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, start, end, previewRatio);

    clipId = clip.id;
    previewStart = start;
    // The length is in the clip's own samples: a selection of 48000 with editLength 0.5 gives
    // 24000, and an editLength below 0.05 counts as 0.05. It is at least 1.
    previewLength = std::max (
        1, (int)std::lround ((double)std::max (1, end - start) * (double)std::clamp (clip.editLength, 0.05f, 1.0f)));
    publishEnvelope (&clip);
    publishDevices (clip, true);
    previewHasReverse = clip.devices.glitch.glitchOn && clip.devices.glitch.glitchKind == 2;

    rendering = true;
    playWhenReady = play;
    paused = !play;
    // Seconds of the clip become seconds as heard: a start at 3 s with a ratio of 1.5 waits as 2
    // s.
    positionWhenReady = startSeconds > 0.0 ? startSeconds / previewRatio : 0.0;

    // The copy shares the clip's audio; the render reads only the copy.
    const auto number = ++link->latest;
    std::weak_ptr<Link> weak = link;
    renderPool.addJob (std::function<void()> (
        [weak, number, copy = clip, deviceRate]
        {
            // A load superseded while it waited in the pool costs no render. The number is checked
            // again on the message thread, since another load may come during the render.
            if (auto l = weak.lock(); l == nullptr || l->latest.load() != number)
                return;
            auto render = std::make_shared<PreviewRender> (renderPreviewAudio (copy, deviceRate));
            releaseResidentSamples (copy.audio); // what the render read of a clip held in its file
            juce::MessageManager::callAsync (
                [weak, number, render]
                {
                    auto l = weak.lock();
                    if (l != nullptr && l->player != nullptr && l->latest.load() == number)
                        l->player->takeSound (std::move (*render));
                });
        }));
    return {};
}

void ClipPreviewPlayer::takeSound (PreviewRender render)
{
    rendering = false;
    fileRate = render.fileRate > 0.0 ? render.fileRate : clipRate;
    sound = makeSharedBufferFrom (std::move (render.audio));
    // Pitch is applied through the playback rate: a 48000 Hz render at ratio 2 plays at 96000.
    // That is why applyPitch needs no new render.
    stage.setPreviewSource (sound, previewRatio * fileRate);
    if (positionWhenReady > 0.0)
        stage.setPreviewPosition (positionWhenReady);
    if (playWhenReady)
        stage.startPreview();
    if (onSoundReady)
        onSoundReady();
}

void ClipPreviewPlayer::stop()
{
    // The stopped clip's envelope, volume and pan stay with its sound while that fades out;
    // the next load hands over its own.
    unload();
    stage.setPreviewBuffer (nullptr, 0.0, 0, 0, 1.0);
}

void ClipPreviewPlayer::pause()
{
    if (!isLoaded())
        return;
    paused = true;
    // If the render is still running, this keeps takeSound from starting the sound when it
    // arrives.
    playWhenReady = false;
    stage.stopPreview();
}

bool ClipPreviewPlayer::resume()
{
    if (!isLoaded())
        return false;
    if (rendering)
    {
        paused = false;
        playWhenReady = true;
        return true;
    }
    // ended also covers the stop checkEnd makes at previewLength, which can come before the end of
    // the sound. Either way playback starts again from 0.
    if (ended || stage.hasPreviewFinished())
    {
        stage.setPreviewPosition (0.0);
        ended = false;
    }
    paused = false;
    stage.startPreview();
    return true;
}

void ClipPreviewPlayer::jumpTo (double offsetSeconds)
{
    if (!isLoaded())
        return;
    const double at = std::max (0.0, offsetSeconds) / previewRatio;
    ended = false;
    if (rendering)
    {
        positionWhenReady = at;
        paused = paused || !playWhenReady;
        return;
    }
    if (stage.isPreviewPlaying() && !paused)
    {
        stage.setPendingSeek (at); // the stage crossfades to it
        return;
    }
    // A jump while nothing plays leaves the preview paused at the new place, where resume picks it
    // up.
    stage.stopPreview();
    stage.setPreviewPosition (at);
    paused = true;
}

void ClipPreviewPlayer::applyPitch (const ClipRecord& clip)
{
    if (!isLoaded() || clip.sampleRate < 1000.0)
        return;
    const double newRatio = clipPitchRatio (clip);
    const double oldRatio = previewRatio > 0.0 ? previewRatio : 1.0;
    if (rendering)
    {
        // Keeps the same spot in the clip: 3 s at ratio 1 becomes 2 s at ratio 1.5, and
        // getPosition gives 3 s for both.
        positionWhenReady = positionWhenReady * oldRatio / newRatio;
        previewRatio = newRatio;
        stage.setPreviewBuffer (clip.audio, clip.sampleRate, clipSelectionStart (clip), clipSelectionEnd (clip),
                                newRatio);
        publishEnvelope (&clip);
        return;
    }
    const bool wasPlaying = stage.isPreviewPlaying();
    // Taken before the stage gets its new rate, because the conversion starts from a position at
    // the old ratio.
    const double position = stage.getPreviewPosition() * oldRatio / newRatio;
    stage.setPreviewRate (fileRate * newRatio);
    stage.setPreviewPosition (std::max (position, 0.0));
    previewRatio = newRatio;
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, clipSelectionStart (clip), clipSelectionEnd (clip), newRatio);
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

void ClipPreviewPlayer::publishEnvelope (const ClipRecord* clip)
{
    // Uses previewLength and previewRatio, so callers set both before publishing. A null clip
    // gives the fades a played length of 0.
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

bool ClipPreviewPlayer::isPlaying() const
{
    // During a render the answer is whether the sound will start once it is ready.
    return rendering ? playWhenReady : stage.isPreviewPlaying();
}

double ClipPreviewPlayer::getPosition() const
{
    return getSoundPosition() * previewRatio;
}

double ClipPreviewPlayer::getSoundPosition() const
{
    if (!isLoaded())
        return 0.0;
    return rendering ? positionWhenReady : stage.getPreviewPosition();
}

bool ClipPreviewPlayer::checkEnd()
{
    // An end is told in one of two ways: running out of sound calls onEnded and returns false,
    // while reaching previewLength stops the stage here and returns true without onEnded.
    if (!isLoaded() || rendering)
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
    // Compared in the clip's samples: a length of 24000 at 48000 Hz ends once getPosition reaches
    // 0.5 s, whatever the pitch. A looping preview has already returned above.
    if (getPosition() * clipRate < (double)previewLength)
        return false;
    stage.stopPreview();
    ended = true;
    return true;
}
