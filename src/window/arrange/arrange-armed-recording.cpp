// Recording into the armed tracks: the take is started by the recorder, handed over to the
// arrangement, collected every 33 ms and placed as a clip plus regions when a pass ends.

#include "window/arrange/arrange-controls.h"

#include "audio/source-volumes.h"

#include <algorithm>

namespace
{
constexpr int armedTickMs = 33;
// Applies when no capture limit is linked, or the linked one is zero or less.
constexpr double defaultTakeLimitSeconds = 1800.0;
} // namespace

void ArrangeControls::toggleArmedRecording()
{
    if (armedRecording)
        finishArmedRecording (true);
    else
        startArmedRecording();
}

// Checks everything that can refuse a take before asking the recorder for one. The recording
// itself begins in armedTakeRuns, which the recorder calls back.
void ArrangeControls::startArmedRecording()
{
    if (armedRecording)
    {
        finishArmedRecording (true);
        return;
    }
    // A take that is still opening, or already handed over, blocks a new one just as a running one
    // does.
    if (takes.isRunning() || takes.isOpening() || takes.isHandedOver())
    {
        status.setStatus ("Already recording. Press Stop to finish.", StatusKind::failure);
        return;
    }
    const auto& model = getModel();
    if (std::none_of (model.trackArm.begin(), model.trackArm.end(), [] (bool a) { return a; }))
    {
        status.setStatus ("Arm a track with R, then Rec.", StatusKind::failure);
        return;
    }
    const auto input = links.chosenInput ? links.chosenInput() : juce::String();
    // An empty input name passes only while Desktop Audio is on; the resample source is refused in
    // either case.
    if (input == TakeSources::resample || (input.isEmpty() && !(links.isDesktopAudioOn && links.isDesktopAudioOn())))
    {
        status.setStatus ("Pick a microphone or Desktop Audio, arm a track, then Rec.", StatusKind::failure);
        return;
    }

    // The recorder says why when its take does not start, and that its input opens meanwhile.
    if (links.startRecording)
        links.startRecording (
            [this, alive = std::weak_ptr<int> (aliveToken)]
            {
                // The weak token guards against an answer that arrives after these controls are
                // gone.
                if (alive.lock() != nullptr)
                    armedTakeRuns();
            });
}

void ArrangeControls::armedTakeRuns()
{
    // The take may have ended before this call, and a second call must not take over again.
    if (armedRecording || !takes.isRunning())
        return;
    // The take is ours from here: the recorder's row goes and its writers keep filling the ring.
    const auto handed = takes.handOver();
    if (links.refreshRecordButton)
        links.refreshRecordButton();
    // Only a row still in the capturing state is removed; its preview is stopped first.
    if (const auto row = clipList.copyOf (handed.clipId); row && row->state == ClipState::capturing)
    {
        if (links.stopPreviewOf)
            links.stopPreviewOf (handed.clipId);
        clipList.removeSelectingFirst (handed.clipId);
    }

    armedRate = handed.sampleRate;
    armedTake.begin (handed.channels);
    armedRecording = true;
    armedSoundHeard = false;

    const auto& model = getModel();
    // The take starts at the loop's beginning when a loop range counts, otherwise at the playhead,
    // and never before beat 0.
    const double start = model.loopRangeCounts() ? model.loopFrom : engine.getPosition();
    armedTake.startBeat = std::max (0.0, start);
    engine.playFrom (armedTake.startBeat);
    // The first tick compares its position with this beat, so it must match where playback began.
    armedTake.lastBeat = armedTake.startBeat;

    armedTimer.tick = [this] { armedRecordingTick(); };
    armedTimer.startTimer (armedTickMs);

    status.setStatus ("Recording into the armed tracks. Press Rec or Stop to keep the take.");
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void ArrangeControls::drainArmedRecording()
{
    // Does nothing once armedRecording is false, so a last drain has to come before the flag is
    // cleared.
    if (armedRecording)
        armedTake.drain (inputTap.takeRing);
}

void ArrangeControls::armedRecordingTick()
{
    if (!armedRecording)
    {
        armedTimer.stopTimer();
        return;
    }
    drainArmedRecording();

    const auto& model = getModel();
    const double position = engine.getPosition();
    if (model.arrangeLoop && engine.isPlaying())
    {
        const double base = model.loopRangeCounts() ? model.loopFrom : 0.0;
        // A pass end is found by comparing the last tick's beat with the present one, which is why
        // lastBeat is updated only after this test.
        if (armedLoopPassEnded (armedTake.lastBeat, position, base))
        {
            // The finished pass is placed at the old startBeat; only then does startBeat move on
            // for the next pass.
            if (placeArmedTakes() == -1)
            {
                // Finishing with false sets no status, so the message that follows is the one that
                // stays.
                finishArmedRecording (false);
                status.setStatus ("Armed tracks are full.", StatusKind::failure);
                return;
            }
            armedTake.startBeat = model.loopRangeCounts() ? model.loopFrom : position;
        }
    }
    armedTake.lastBeat = position;

    const double chosen = links.maxCaptureSeconds ? links.maxCaptureSeconds() : 0.0;
    const double limit = chosen > 0.0 ? chosen : defaultTakeLimitSeconds;
    // Frames divided by the rate give seconds: at 48000 Hz the default limit of 1800 seconds is
    // reached at 86,400,000 frames. The rate test also keeps a zero rate out of the division.
    if (armedRecording && armedRate > 1000.0 && armedTake.getFrames() / armedRate >= limit)
    {
        const int n = placeArmedTakes();
        finishArmedRecording (false);
        if (n >= 1)
            status.setStatus (recordedSentence());
        else if (n == -1)
            status.setStatus ("Armed tracks are full.", StatusKind::failure);
    }
}

juce::String ArrangeControls::recordedSentence() const
{
    juce::String sentence ("Recorded the armed tracks.");
    // The reason for silence is added only if no placed pass rose above silentLevel.
    if (!armedSoundHeard && links.silentTakeReason)
        sentence << " " << links.silentTakeReason();
    return sentence;
}

// Turns the collected frames into one clip and lays regions of it on the armed tracks. Returns -1
// when the tracks have no room, 0 when there was nothing to place or the bounce gave no clip, and
// otherwise the engine's count of regions made.
int ArrangeControls::placeArmedTakes()
{
    drainArmedRecording();
    if (armedTake.getFrames() <= 0 || armedRate < 1000.0)
    {
        armedTake.dropFrames();
        return 0;
    }
    if (!armedTracksHaveRoom (getModel()))
    {
        // The frames are dropped here too, so a refused pass cannot run into a later one.
        armedTake.dropFrames();
        return -1;
    }
    auto frames = armedTake.takeFrames();
    // Measured before the frames are moved into the bounce. The flag stays set for the whole
    // recording, so one audible pass is enough.
    if (frames.getMagnitude (0, frames.getNumSamples()) > (float)silentLevel)
        armedSoundHeard = true;
    const auto id = links.bounce ? links.bounce ("Track", std::move (frames), armedRate) : juce::String();
    if (id.isEmpty())
        return 0;
    const auto clip = clipList.copyOf (id);
    const auto name = clip ? clip->name : juce::String ("Track");
    const int made = engine.placeArmedRegions (id, name, armedTake.startBeat);
    if (view != nullptr)
        view->repaint();
    return made;
}

// Ends the recording, placing what is left when keep is true and discarding it otherwise. With
// keep false it reports nothing, not even an error from the release; callers set their own
// message.
void ArrangeControls::finishArmedRecording (bool keep)
{
    if (!armedRecording)
        return;
    // Must run while armedRecording is still true, since the drain inside it checks that flag, and
    // before the release below stops the writers.
    const int n = keep ? placeArmedTakes() : 0;
    armedRecording = false;
    armedTake.dropFrames();
    armedTimer.stopTimer();

    // Stops the writers and the Desktop Audio thread, then lets the input go.
    const auto error = takes.releaseHandedOver();
    if (links.reopenMicInput)
        links.reopenMicInput();
    if (links.refreshRecordButton)
        links.refreshRecordButton();

    if (keep)
    {
        if (error.isNotEmpty())
            status.setStatus (error, StatusKind::failure);
        else if (n >= 1)
            status.setStatus (recordedSentence());
        else if (n == -1)
            status.setStatus ("Armed tracks are full.", StatusKind::failure);
        else
            status.setStatus ("Nothing was recorded.", StatusKind::failure);
    }
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}
