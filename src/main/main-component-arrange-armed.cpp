// Recording into the armed tracks: the take is started by the recorder, handed over to the
// arrangement, collected every 33 ms and placed as a clip plus regions when a pass ends.

#include "main/main-component-arrange.h"

#include "engine/preview-controls.h"
#include "main/main-component-audio-controls.h"
#include "main/main-component-device-edits.h"

#include <algorithm>

namespace
{
constexpr int armedTickMs = 33;
// Thirty minutes, used when the capture limit setting is zero or less.
constexpr double defaultTakeLimitSeconds = 1800.0;
} // namespace

void MainComponent::ArrangeControls::toggleArmedRecording()
{
    if (armedRecording)
        finishArmedRecording (true);
    else
        startArmedRecording();
}

// Runs the checks that need no cleanup first, then starts the recorder, takes the take over from
// it, and only then starts the engine and the timer.
void MainComponent::ArrangeControls::startArmedRecording()
{
    if (armedRecording)
    {
        finishArmedRecording (true);
        return;
    }
    auto& audio = owner.getAudioControls();
    auto& takes = audio.getTakes();
    // A handed over take still occupies the recorder, so it blocks a new one just as a running
    // take does.
    if (takes.isRunning() || takes.isHandedOver())
    {
        owner.setStatus ("Already recording. Press Stop to finish.");
        return;
    }
    if (std::none_of (model.trackArm.begin(), model.trackArm.end(), [] (bool a) { return a; }))
    {
        owner.setStatus ("Arm a track with R, then Rec.");
        return;
    }
    const auto& input = audio.getChosenInput();
    // Resampling is refused as a source here. An empty input name passes only while Desktop Audio
    // is on.
    if (input == TakeSources::resample || (input.isEmpty() && !audio.isDesktopAudioOn()))
    {
        owner.setStatus ("Pick a microphone or Desktop Audio, arm a track, then Rec.");
        return;
    }

    // Success is read from isRunning afterwards, as the call's result isn't used.
    audio.startRecording();
    if (!takes.isRunning())
        return; // the recorder said why

    // The take is ours from here: the recorder's row goes and its writers keep filling the ring.
    const auto handed = takes.handOver();
    audio.refreshRecordButton();
    // Only a row still in the capturing state is removed; the armed take gets its own clip when it
    // is placed. A preview of that row is stopped before the row goes.
    if (auto* row = owner.clipList.find (handed.clipId); row != nullptr && row->state == ClipState::capturing)
    {
        if (owner.previewControls != nullptr && owner.getPreviewControls().getPreviewClipId() == handed.clipId)
            owner.getPreviewControls().stopPreview();
        owner.clipList.remove (handed.clipId);
        owner.clipList.setCurrentRow (owner.clipList.isEmpty() ? -1 : 0);
        owner.clipList.changed (true);
    }

    // Kept for turning frames into seconds and for the clip's rate.
    armedRate = handed.sampleRate;
    armedTake.begin (handed.channels);
    armedRecording = true;

    auto& engine = getEngine();
    // With a counting loop range the take begins at the loop's start, otherwise at the play
    // position, and never before beat 0.
    const double start = model.loopRangeCounts() ? model.loopFrom : engine.position.load();
    armedTake.startBeat = std::max (0.0, start);
    engine.setPosition (armedTake.startBeat);
    // The model and the loop switch reach the engine before it starts, so playback begins with the
    // current state.
    syncArrangementToEngine();
    engine.loopOn.exchange (model.arrangeLoop);
    engine.start();
    // Gives the first tick this take's start to compare with, not a position left from an earlier
    // take.
    armedTake.lastBeat = armedTake.startBeat;

    armedTimer.tick = [this] { armedRecordingTick(); };
    armedTimer.startTimer (armedTickMs);

    owner.setStatus ("Recording into the armed tracks. Press Rec or Stop to keep the take.");
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

// Moves what the writers have put in the ring into the take. It does nothing once armedRecording
// is false, so a last drain must come before that flag is cleared.
void MainComponent::ArrangeControls::drainArmedRecording()
{
    if (armedRecording)
        armedTake.drain (owner.getInputTap().takeRing);
}

void MainComponent::ArrangeControls::armedRecordingTick()
{
    if (!armedRecording)
    {
        armedTimer.stopTimer();
        return;
    }
    // Drained before the loop check so that a finished pass includes the newest frames. At 48000
    // Hz a tick of 33 ms brings about 1584 frames.
    drainArmedRecording();

    auto& engine = getEngine();
    const double position = engine.position.load();
    if (model.arrangeLoop && engine.playing.load())
    {
        const double base = model.loopRangeCounts() ? model.loopFrom : 0.0;
        // The end of a pass is judged from the last and present positions and the loop's first
        // beat, which is 0 without a counting range.
        if (armedLoopPassEnded (armedTake.lastBeat, position, base))
        {
            // placeArmedTakes has already dropped the frames, so recording ends without keeping.
            // The status is set afterwards, since finishing with keep false reports only through
            // its caller.
            if (placeArmedTakes() == -1)
            {
                finishArmedRecording (false);
                owner.setStatus ("Armed tracks are full.");
                return;
            }
            armedTake.startBeat = model.loopRangeCounts() ? model.loopFrom : position;
        }
    }
    armedTake.lastBeat = position;

    // At 48000 Hz the default limit is reached at 86,400,000 frames.
    const double limit = owner.getMaxCaptureSeconds() > 0.0 ? owner.getMaxCaptureSeconds() : defaultTakeLimitSeconds;
    if (armedRecording && armedRate > 1000.0 && armedTake.getFrames() / armedRate >= limit)
    {
        // Placing comes first to get the count; finishing with false then avoids placing the take
        // a second time.
        const int n = placeArmedTakes();
        finishArmedRecording (false);
        if (n >= 1)
            owner.setStatus ("Recorded the armed tracks.");
        else if (n == -1)
            owner.setStatus ("Armed tracks are full.");
    }
}

// Turns the collected frames into one clip and puts regions of it on the armed tracks. Returns the
// number made, 0 when there was nothing to place or no clip came of it, and -1 when the tracks
// have no room.
int MainComponent::ArrangeControls::placeArmedTakes()
{
    drainArmedRecording();
    if (armedTake.getFrames() <= 0 || armedRate < 1000.0)
    {
        armedTake.dropFrames();
        return 0;
    }
    // Asked before the bounce, so a full arrangement adds no unused clip to the list.
    if (!armedTracksHaveRoom (model))
    {
        armedTake.dropFrames();
        return -1;
    }
    auto frames = armedTake.takeFrames();
    const auto id = owner.bounceToClipList ("Track", std::move (frames), armedRate, false);
    if (id.isEmpty())
        return 0;
    const auto* clip = owner.clipList.find (id);
    const auto name = clip != nullptr ? clip->name : juce::String ("Track");
    const int made = placeArmedRegions (model, id, name, armedTake.startBeat);
    saveArrangement();
    syncArrangementToEngine();
    if (view != nullptr)
        view->repaint();
    return made;
}

void MainComponent::ArrangeControls::finishArmedRecording (bool keep)
{
    if (!armedRecording)
        return;
    // Must run while armedRecording is still true, or the drain inside would skip the last frames
    // in the ring.
    const int n = keep ? placeArmedTakes() : 0;
    armedRecording = false;
    armedTake.dropFrames();
    armedTimer.stopTimer();

    // Stops the writers and the Desktop Audio thread, then lets the input go.
    auto& audio = owner.getAudioControls();
    const auto error = audio.getTakes().releaseHandedOver();
    // The microphone is opened again for device edits that need it, after the take has let go of
    // the input.
    if (owner.deviceEditControls != nullptr && owner.deviceEditControls->needsMicInput())
        owner.deviceEditControls->openMicInput (false);
    audio.refreshRecordButton();

    if (keep)
    {
        // An error from releasing the input takes precedence over the count, even when regions
        // were placed.
        if (error.isNotEmpty())
            owner.setStatus (error);
        else if (n >= 1)
            owner.setStatus ("Recorded the armed tracks.");
        else if (n == -1)
            owner.setStatus ("Armed tracks are full.");
        else
            owner.setStatus ("Nothing was recorded.");
    }
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}
