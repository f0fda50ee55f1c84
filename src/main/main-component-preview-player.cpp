#include "main/main-component-preview-player.h"

#include "clips/clip-effect-fields.h"

#include "analysis/sound-file-writers.h"
#include "clips/clip-edit-values.h"
#include "clips/clip-render.h"

#include <algorithm>
#include <cmath>

ClipPreviewPlayer::ClipPreviewPlayer (OutputStage& stageToUse) : stage (stageToUse)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    transport.addChangeListener (this);
    stage.setTransport (&transport);
}

ClipPreviewPlayer::~ClipPreviewPlayer()
{
    transport.removeChangeListener (this);
    transport.stop();
    stage.setTransport (nullptr);
    transport.setSource (nullptr);
    reader.reset();
}

void ClipPreviewPlayer::setSource (juce::PositionableAudioSource* source, double sourceRate)
{
    // Under the stage's seek lock, which also drops a seek queued for the old source. A detached
    // transport is not seen by the audio thread, so it is set directly.
    if (!stage.setPreviewSource (source, sourceRate))
        transport.setSource (source, 0, nullptr, sourceRate, 2);
}

double ClipPreviewPlayer::currentPosition() const
{
    double seconds = 0.0;
    return stage.getPreviewPosition (seconds) ? seconds : transport.getCurrentPosition();
}

void ClipPreviewPlayer::setPosition (double transportSeconds)
{
    if (!stage.setPreviewPosition (transportSeconds))
        transport.setPosition (std::max (0.0, transportSeconds));
}

void ClipPreviewPlayer::unload()
{
    transport.stop();
    setSource (nullptr, 0.0);
    reader.reset();
    clipId = {};
    previewStart = previewLength = 0;
    previewRatio = 1.0;
    paused = ended = previewHasReverse = false;
    looping = false;
}

juce::String ClipPreviewPlayer::load (const ClipRecord& clip, double startSeconds, bool play, double deviceRate)
{
    unload();
    if (clip.audio == nullptr)
        return "That clip is not ready to preview yet";
    if (!folder.ensure())
        return folder.getError();

    auto render = renderPreviewAudio (clip, deviceRate);
    const auto file = folder.getPreviewFile();
    juce::String error;
    if (!writeWavFile (file, render.audio, render.fileRate, 32, {}, error))
        return error.isNotEmpty() ? error : juce::String ("Could not write the preview");

    std::unique_ptr<juce::AudioFormatReader> fileReader (formats.createReaderFor (file));
    if (fileReader == nullptr)
        return "Could not open the preview";
    const double readerRate = fileReader->sampleRate > 0.0 ? fileReader->sampleRate : clip.sampleRate;
    reader = std::make_unique<juce::AudioFormatReaderSource> (fileReader.release(), true);
    looping = clip.loop;
    reader->setLooping (looping);
    previewRatio = clipPitchRatio (clip);
    clipRate = clip.sampleRate;
    fileRate = readerRate;

    const int start = clipSelectionStart (clip), end = clipSelectionEnd (clip);
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, start, end, previewRatio);
    setSource (reader.get(), previewRatio * readerRate);

    clipId = clip.id;
    previewStart = start;
    previewLength = std::max (
        1, (int)std::lround ((double)std::max (1, end - start) * (double)std::clamp (clip.editLength, 0.05f, 1.0f)));
    publishEnvelope (&clip);
    if (startSeconds > 0.0)
        setPosition (startSeconds / previewRatio);
    publishDevices (clip, true);
    previewHasReverse = clip.glitchOn && clip.glitchKind == 2;

    if (play)
        transport.start();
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
    transport.stop();
}

bool ClipPreviewPlayer::resume()
{
    if (!isLoaded())
        return false;
    if (ended)
    {
        setPosition (0.0);
        ended = false;
    }
    paused = false;
    transport.start();
    return true;
}

void ClipPreviewPlayer::jumpTo (double offsetSeconds)
{
    if (!isLoaded())
        return;
    const double at = std::max (0.0, offsetSeconds) / previewRatio;
    ended = false;
    if (transport.isPlaying() && !paused)
    {
        stage.setPendingSeek (at); // the stage crossfades to it
        return;
    }
    transport.stop();
    setPosition (at);
    paused = true;
}

void ClipPreviewPlayer::applyPitch (const ClipRecord& clip)
{
    if (!isLoaded() || clip.sampleRate < 1000.0)
        return;
    const double newRatio = clipPitchRatio (clip);
    const double oldRatio = previewRatio > 0.0 ? previewRatio : 1.0;
    const bool wasPlaying = transport.isPlaying();
    const double position = currentPosition() * oldRatio / newRatio;
    const double readerRate =
        reader->getAudioFormatReader()->sampleRate > 0.0 ? reader->getAudioFormatReader()->sampleRate : clip.sampleRate;
    setSource (reader.get(), readerRate * newRatio);
    setPosition (std::max (position, 0.0));
    previewRatio = newRatio;
    stage.setPreviewBuffer (clip.audio, clip.sampleRate, clipSelectionStart (clip), clipSelectionEnd (clip), newRatio);
    publishEnvelope (&clip);
    if (wasPlaying)
        transport.start();
}

void ClipPreviewPlayer::setLooping (bool loop)
{
    looping = loop;
    if (reader != nullptr)
        reader->setLooping (loop);
}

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
    // The clip's device values as the records the stage takes.
    auto fields = toEffectFields (c);

    auto& eq = fields.eqBands;
    clampToRanges (eq);
    stage.setClipEq (eq, reset);

    auto& drive = fields.drive;
    clampToRanges (drive);
    stage.setClipDriveColor (drive, reset);

    auto& limiter = fields.limiter;
    clampToRanges (limiter);
    stage.setClipLimiter (limiter, reset);

    auto fx = makeClipFxSettings (c);
    clampToRanges (fx);
    stage.setClipFx (fx, reset);

    auto& glitch = fields.glitch;
    clampToRanges (glitch);
    stage.setClipGlitch (glitch, reset);

    auto records = toDeviceRecords (c);
    auto& comp = records.comp;
    auto& deEss = records.deEss;
    clampToRanges (comp);
    clampToRanges (deEss);
    stage.setClipDynamics (comp, deEss, reset);
}

double ClipPreviewPlayer::getPosition() const
{
    if (!isLoaded())
        return 0.0;
    return currentPosition() * previewRatio;
}

bool ClipPreviewPlayer::checkEnd()
{
    if (!isLoaded() || looping || !transport.isPlaying() || !(clipRate > 0.0))
        return false;
    if (getPosition() * clipRate < (double)previewLength)
        return false;
    transport.stop();
    ended = true;
    return true;
}

void ClipPreviewPlayer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (isLoaded() && !transport.isPlaying() && !paused && transport.hasStreamFinished())
    {
        ended = true;
        if (onEnded)
            onEnded();
    }
}
