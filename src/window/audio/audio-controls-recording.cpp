/*
 * Carries out the transport, recording and input commands: it gathers the state, hands it to
 * commands, transport or takes, shows the text they return and redraws the buttons. A take goes
 * from startRecording to takeStarted, which adds a capturing row to the clip list and starts the
 * timer. Each tick drains new frames and updates that row, and finishRecording turns it into a
 * ready clip or removes it. The row is looked up by its clip id, since it can be deleted
 * meanwhile. The input and the desktop switch decide which kind of take starts, and cannot be
 * changed while isRecording() holds.
 */
#include "window/audio/audio-controls.h"

#include "app/session-log.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "engine/preview-controls.h"

#include "app/settings-store.h"
#include "audio/input-choice.h"
#include "ui/icons.h"
#include "ui/repeat-icon.h"

#include <utility>

namespace
{
// About 30 ticks a second, each of which drains the take and refreshes its row.
constexpr int takeTimerMs = 33;
const juce::Colour iconGrey{0xff9197a1};

// The clip is whole: it has audio of at least one frame.
bool clipIsReady (const ClipRecord& clip)
{
    return clip.audio != nullptr && clipAudioLength (clip) > 0 && clip.state != ClipState::capturing;
}
} // namespace

juce::String AudioControls::silentTakeReason() const
{
    const bool loopback = TakeSources::isLoopbackInput (chosenInput, desktopSwitch);
    const auto input = chosenInput.isEmpty() ? TakeSources::desktop : chosenInput;
    // The leading :: reaches the free function; the plain name would find this member, which takes
    // no arguments.
    return ::silentTakeReason (volumes.input, volumes.desktop, input, loopback);
}

// With no current clip the id stays empty, which play() tests before it compares ids. The last
// field carries a text for a failed clip only.
SelectedClip AudioControls::selectedClip()
{
    SelectedClip selected;
    if (auto* clip = clipList.getCurrent())
        selected = {clip->id, clip->name, clipIsReady (*clip),
                    clip->state == ClipState::failed ? clipStateText (*clip) : juce::String()};
    return selected;
}

// ---- Transport

bool AudioControls::play()
{
    if (refuseWhileInputOpens())
        return false;
    // The pad transport is asked before the clip commands, and true means it took the command. The
    // number tells it which one: 0 here, 1 for pause, 3 for previewing the selected clip.
    if (padTransport && padTransport (0))
        return true;
    const auto selected = selectedClip();
    const auto text = commands.play (selected, clipList.isEmpty());
    if (text.isNotEmpty())
        status.setStatus (text, commands.lastWasRefused() ? StatusKind::failure : StatusKind::news);
    auto* p = preview();
    // The result comes from the preview itself, not from the text: true only if it holds the
    // selected clip and is playing it. A command that was accepted but started nothing gives
    // false.
    return p != nullptr && selected.id.isNotEmpty() && p->getPreviewClipId() == selected.id && p->isPreviewPlaying();
}

// The device thread drives the device manager while a take's input opens, and a preview asks it
// for the device: the preview waits for the take.
bool AudioControls::refuseWhileInputOpens()
{
    if (!takes.isOpening())
        return false;
    status.setStatus ("The input is still opening. Play once the recording runs.", StatusKind::failure);
    return true;
}

void AudioControls::previewSelectedClip()
{
    if (refuseWhileInputOpens())
        return;
    if (padTransport && padTransport (3))
        return;
    const auto text = commands.previewSelected (selectedClip(), clipList.isEmpty());
    if (text.isNotEmpty())
        status.setStatus (text, commands.lastWasRefused() ? StatusKind::failure : StatusKind::news);
}

void AudioControls::togglePause()
{
    // A take's pause comes first; else the shown pad or beat takes it.
    if (!takes.isRunning() && padTransport && padTransport (1))
        return;
    // Pause concerns the clip the preview holds, which need not be the selected one. If that clip
    // has left the list, its id is passed with an empty name.
    SelectedClip playing;
    if (auto* p = preview())
    {
        playing.id = p->getPreviewClipId();
        if (auto* clip = clipList.find (playing.id))
            playing.name = clip->name;
    }
    const auto text = commands.togglePause (takes, false, playing);
    // Pausing a take turns the dot grey and resuming it turns it red again, so the button is
    // redrawn after the command.
    refreshRecordButton();
    if (text.isNotEmpty())
        status.setStatus (text, commands.lastWasRefused() ? StatusKind::failure : StatusKind::news);
}

void AudioControls::stopTransport()
{
    transport.stop();
}

void AudioControls::transportStopped (const Transport::Stopped& stopped)
{
    // Read before finishRecording, which can end the take; afterwards commands.stop could no
    // longer be told that one was running. An input still opening counts as a take, so Stop
    // cancels it too.
    const bool takeWasRunning = takes.isRunning() || takes.isOpening();
    if (takeWasRunning)
        finishRecording();
    const auto text = commands.stop (takeWasRunning, stopped.anyPlayer());
    // The recording into the armed tracks said its own; a stop of the arrangement playing
    // alone says "Stopped" like any other, so no "playing" sentence outlives it.
    if (text.isNotEmpty() && !stopped.armedTracks)
        status.setStatus (text);
}

void AudioControls::toggleLoop()
{
    // The strip's Loop box holds the loop of what it shows; this button mirrors it.
    const bool loopable = links.toggleShownLoop && links.toggleShownLoop();
    if (!loopable)
        status.setStatus ("Pick a clip to loop it.", StatusKind::failure);
    refreshLoopButton();
}

void AudioControls::refreshLoopButton()
{
    const bool on = links.isLoopShown && links.isLoopShown();
    auto normal = makeRepeatIcon (on ? juce::Colour (0xffe7e9ea) : iconGrey);
    auto over = makeRepeatIcon (juce::Colours::white);
    if (normal != nullptr)
        getTransportButton (loopButton).setImages (normal.get(), over.get());
    // Set without a notification, so that mirroring the state does not act as a click on the
    // button. It is set even if no icon could be made.
    getTransportButton (loopButton).setToggleState (on, juce::dontSendNotification);
}

void AudioControls::refreshRecordButton()
{
    // A running take lights the dot red, a lighter red under the mouse; otherwise grey, white under it.
    const bool lit = (takes.isRunning() || takes.isOpening() || takes.isHandedOver()) && !takes.isPaused();
    auto normal = recolourSvg ("circle.svg", lit ? juce::Colour (0xffef0101) : iconGrey, false);
    // Without the icon the button keeps the images it has.
    if (normal == nullptr)
        return;
    auto over = recolourSvg ("circle.svg", lit ? juce::Colour (0xffff5a5a) : juce::Colours::white, false);
    const auto* hover = over != nullptr ? over.get() : normal.get();
    getTransportButton (recordButton).setImages (normal.get(), hover, hover);
}

// ---- Takes

void AudioControls::recordCommand()
{
    if (takes.isRunning() || takes.isOpening())
    {
        status.setStatus ("Already recording. Press Stop to finish.", StatusKind::failure);
        return;
    }
    if (chosenInput.isNotEmpty() || desktopSwitch)
    {
        startRecording();
        return;
    }
    status.setStatus ("Play a sound on the page to capture it. Pick an input, then Record, for a microphone or "
                      "other source.");
}

// Picks the kind of take from the chosen input and the desktop switch. Resample, loopback and
// stream takes start at once and go through takeStarted at the end. A device take returns early,
// and its callback calls takeStarted later. whenRunning runs only after a take has started, so a
// caller must not count on it after a failure.
void AudioControls::startRecording (std::function<void()> whenRunning)
{
    const auto maxSeconds = (links.maxCaptureSeconds ? links.maxCaptureSeconds() : 0.0);
    RecordingTakes::Started started;
    if (chosenInput == TakeSources::resample)
    {
        // Playback goes on: it is what the take records.
        started = takes.startResampleTake (outputStage.getSampleRate(), maxSeconds);
    }
    else if (chosenInput.isEmpty() && !desktopSwitch)
    {
        status.setStatus ("Pick a microphone or other input, then Record.", StatusKind::failure);
        return;
    }
    else
    {
        // The preview is stopped before any input is opened, because both need the device. The
        // resample branch above skips this on purpose: it records what is playing.
        if (auto* p = preview())
            p->stopPreview();
        commands.forgetPause();
        takes.loopbackSource = loopbackSource();
        // The order of the tests matters: loopback is tried first, then a stream without the
        // desktop switch, and whatever is left opens a device. A stream input with the switch on
        // therefore never takes the stream branch.
        if (TakeSources::isLoopbackInput (chosenInput, desktopSwitch))
            started = takes.startLoopbackTake (chosenInput, maxSeconds);
        else if (takes.streams (chosenInput) && !desktopSwitch)
        {
            // A stream of the sound server's: the take is its frames from the one of the press, at once.
            keepChosenInputOpen();
            const auto vocoderOnMic = outputStage.vocoderUsesMic() != 0;
            started = takes.startInputTake (chosenInput, false, maxSeconds, vocoderOnMic);
            if (started.ok)
                micTakeInput = chosenInput;
        }
        else
        {
            // The device opens on its own thread; the take begins once the input runs.
            const auto input = chosenInput;
            // The callback holds its own copy of the input's name, so micTakeInput gets the input
            // asked for at the press, whatever chosenInput holds by then.
            const auto opening = takes.openInputTake (input, desktopSwitch, maxSeconds,
                                                      [this, input, whenRunning] (const RecordingTakes::Started& ran)
                                                      {
                                                          if (ran.ok)
                                                              micTakeInput = input;
                                                          takeStarted (ran, whenRunning);
                                                      });
            // The take is not running yet, but isOpening() already lights the dot.
            refreshRecordButton();
            status.setStatus (opening.status, opening.ok ? StatusKind::news : StatusKind::failure);
            return;
        }
    }
    takeStarted (started, whenRunning);
}

void AudioControls::takeStarted (const RecordingTakes::Started& started, const std::function<void()>& whenRunning)
{
    if (started.ok)
    {
        // The row goes in before the timer starts, so that the first drain finds it in the list.
        // On a failed start neither happens, and only the button and the status change.
        insertTakeClip (started.clipName);
        startTimer (takeTimerMs);
    }
    refreshRecordButton();
    status.setStatus (started.status, started.ok ? StatusKind::news : StatusKind::failure);
    if (started.ok && whenRunning)
        whenRunning();
}

void AudioControls::insertTakeClip (const juce::String& clipName)
{
    const auto& builder = takes.getBuilder();
    ClipRecord clip;
    // The builder's id links the row to the take: drainTake and finishRecording find the row by
    // it.
    clip.id = builder.getClipId();
    clip.name = clipName;
    // Keeps clipIsReady false until finishRecording sets the audio and the ready state.
    clip.state = ClipState::capturing;
    clip.sampleRate = builder.getSampleRate();
    clip.channels = builder.getChannels();
    clipList.insertCurrent (0, std::move (clip));
}

void AudioControls::timerCallback()
{
    if (!takes.isRunning())
    {
        stopTimer();
        return;
    }
    // Drained before the stop check, so that finishRecording sees the frames that came in since
    // the last tick.
    drainTake();
    reportTakeStart();
    // After a Stop that came back pending, each tick tries again here until finish() no longer
    // reports it.
    if (takes.isStopping())
        finishRecording();
}

void AudioControls::reportTakeStart()
{
    const auto late = takes.takeStartLateness();
    // A negative value means there is no start to report.
    if (late < 0.0)
        return;
    // The lateness is in milliseconds. 12 is only logged, as 0.012 s; 350 is logged as 0.350 s and
    // also shown to the user as 0.35 s.
    if (late <= 20.0)
    {
        logInfo ("The take of " + micTakeInput + " starts at the frame the sound server dates at Record (" +
                 juce::String (late / 1000.0, 3) + " s after it).");
        return;
    }
    logInfo ("The take of " + micTakeInput + " starts " + juce::String (late / 1000.0, 3) +
             " s after Record: the sound server handed over nothing from before then.");
    status.setStatus ("Recording " + micTakeInput + ". It starts " + juce::String (late / 1000.0, 2) +
                      " s after Record: the sound server handed over nothing from before then.");
}

void AudioControls::drainTake()
{
    const auto drained = takes.drain();
    const auto& builder = takes.getBuilder();
    if (drained.framesRead > 0)
    {
        // The take's buffer grows ahead of what it holds, so the row gets no audio until the
        // take ends: its length and the strip come from the frames recorded and the live peaks.
        clipList.update (
            builder.getClipId(),
            [&builder] (ClipRecord& clip)
            {
                clip.audio = nullptr;
                clip.lengthSeconds = builder.getLengthSeconds();
                clip.livePeaks = builder.getLivePeaks();
            },
            ClipList::Change::shown);
    }
    // Tested apart from framesRead, so a full buffer ends the take even on a tick that read
    // nothing.
    if (drained.full)
        finishRecording();
}

// Ends the take, and can be called again at any time: with no take running or opening it does
// nothing. It is reached from Stop, from a full buffer and from the timer, and a pending take
// needs several calls. Only the call that gets the finished audio goes on to the clip.
void AudioControls::finishRecording()
{
    if (!takes.isRunning())
    {
        if (takes.isOpening())
        {
            // Stopped before the input ran: nothing was taken, and the input goes once it opened.
            takes.finish();
            refreshRecordButton();
            status.setStatus ("Nothing was recorded", StatusKind::failure);
        }
        return;
    }
    const auto finished = takes.finish();
    if (finished.pending)
    {
        // The sound server still holds the last of the take: the timer ends it once that is in.
        if (!isTimerRunning())
            startTimer (takeTimerMs);
        return;
    }
    // From here the take is over, so the timer, the input's name and the button are reset before
    // the early returns below, which would otherwise leave them as they were during the take.
    stopTimer();
    micTakeInput = {};
    refreshRecordButton();

    if (clipList.indexOf (finished.clipId) < 0)
        return; // the user deleted the take's clip while it recorded

    // A take without a single frame leaves no clip behind: its row is removed rather than marked
    // as failed.
    if (finished.audio == nullptr || finished.audio->getNumSamples() < 1)
    {
        clipList.removeSelectingFirst (finished.clipId);
        status.setStatus ("Nothing was recorded", StatusKind::failure);
        return;
    }

    const auto& source = *finished.audio;
    auto stereo = toStereoBuffer (source);
    juce::String name;
    clipList.update (
        finished.clipId,
        [&] (ClipRecord& clip)
        {
            // True if the conversion added a channel, as for a mono take, or if it changed the
            // right side of a take with two or more channels. The latter compares peaks: a right
            // peak of 0 that became 0.5 counts, 0.4 against 0.4 does not. The left side must hold
            // sound.
            clip.spread = stereo->getNumChannels() > source.getNumChannels() ||
                          (source.getNumChannels() >= 2 && stereo->getNumChannels() >= 2 &&
                           stereo->getMagnitude (0, 0, stereo->getNumSamples()) > 0.0f &&
                           std::abs (stereo->getMagnitude (1, 0, stereo->getNumSamples()) -
                                     source.getMagnitude (1, 0, source.getNumSamples())) > 0.0001f);
            clip.audio = stereo;
            clip.sampleRate = finished.sampleRate;
            clip.channels = stereo->getNumChannels();
            // The rate is tested first to avoid a division by zero. 96000 frames at 48000 give 2
            // s.
            clip.lengthSeconds = finished.sampleRate > 0 ? stereo->getNumSamples() / finished.sampleRate : 0.0;
            clip.bitDepth = 32;
            clip.bitFloat = true;
            // The live peaks stood in for the audio while it was null; the row now has the audio
            // itself.
            clip.livePeaks.clear();
            clip.state = ClipState::ready;
            clip.sessionDirty = true;
            reclassClip (clip);
            // Taken from the row, not from the start of the take, so the status shows the name the
            // clip has now.
            name = clip.name;
        },
        ClipList::Change::state);
    // A take of an input (not of the program's own output) that holds no sound says why.
    const bool silent =
        chosenInput != TakeSources::resample && source.getMagnitude (0, source.getNumSamples()) <= (float)silentLevel;
    // Silence is judged on the frames as recorded, before the stereo conversion. The whole take
    // counts, so one sample above silentLevel is enough for a plain "Ready".
    status.setStatus ("Ready: " + name + (silent ? ". " + silentTakeReason() : juce::String()));
    // Set last so that it replaces the "Ready" text: the clip is kept, but the user learns that
    // the input was not released properly.
    if (finished.releaseError.isNotEmpty())
        status.setStatus (finished.releaseError, StatusKind::failure);
}

// Drops the take without making a clip. Unlike finishRecording, it sets no status and does not
// touch the row in the clip list.
void AudioControls::abortRecording()
{
    micTakeInput = {};
    stopTimer();
    takes.abort();
    refreshRecordButton();
}

// ---- Input choice

void AudioControls::selectInput (const juce::String& text)
{
    if (isRecording())
    {
        status.setStatus ("Stop the recording before changing the source.", StatusKind::failure);
        // Puts the shown choice back to the input in use after the refused pick.
        refreshInputChoices();
        return;
    }
    const auto name = InputChoice::normalise (text);
    // Resample and the desktop switch exclude each other, so picking resample turns the switch off
    // and stores that. It has to happen before statusFor, which describes the two together.
    if (name == TakeSources::resample && desktopSwitch)
    {
        desktopSwitch = false;
        settings.setBool (InputChoice::desktopSwitchKey, false);
    }
    chosenInput = name;
    InputChoice::storeInputSetting (name);
    refreshInputChoices();
    status.setStatus (InputChoice::statusFor (name, desktopSwitch));
    // Comes last, once chosenInput and the switch hold their new values.
    keepChosenInputOpen();
}

void AudioControls::setRecordDesktopAudio (bool on)
{
    if (isRecording())
    {
        status.setStatus ("Stop the recording before changing Desktop Audio.", StatusKind::failure);
        refreshInputChoices(); // the combo keeps showing the input in use
        return;
    }
    const auto change = InputChoice::setDesktopSwitch (on, chosenInput, desktopSwitch);
    if (change.switchOn != desktopSwitch || change.inputChanged)
    {
        // Updated before selectInput below, which reads the switch for its resample test and its
        // status text.
        desktopSwitch = change.switchOn;
        settings.setBool (InputChoice::desktopSwitchKey, desktopSwitch);
    }
    // selectInput refreshes the choices itself, so the other branch does it only when the input
    // stays the same.
    if (change.inputChanged)
        selectInput (change.newInput);
    else
        refreshInputChoices();
    // Shown after selectInput has set its own status, so this text replaces it.
    if (change.status.isNotEmpty())
        status.setStatus (change.status);
}

// ---- Count-in

void AudioControls::toggleCountIn (int kind, std::function<void()> action)
{
    // The action is handed over to transport, which may run it later from a poll. If nothing is
    // waiting after the call, the poll timer is stopped, which also covers a press that ended a
    // running count-in.
    const auto text = transport.toggleCountIn (kind, std::move (action), countInEnabled);
    if (transport.isCountInWaiting())
    {
        countInPoll.onTick = [this] { pollCountIn(); };
        // A poll every 16 ms, about 60 a second, bounds how late the end of the count-in is
        // noticed.
        countInPoll.startTimer (16);
    }
    else
        countInPoll.stopTimer();
    if (text.isNotEmpty())
        status.setStatus (text);
}

void AudioControls::pollCountIn()
{
    // The count-in may have ended by another way since the last tick; then there is nothing to
    // poll and no text to show.
    if (!transport.isCountInWaiting())
    {
        countInPoll.stopTimer();
        return;
    }
    const auto text = transport.pollCountIn();
    if (!transport.isCountInWaiting()) // ended, unless its action asked for another
        countInPoll.stopTimer();
    if (text.isNotEmpty())
        status.setStatus (text);
}
