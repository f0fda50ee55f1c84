// The roll's transport and its take: what keys, the Sampler and the arpeggiator play while the
// roll records becomes notes of the roll, on the message thread.
#include "keys/keyboard-synth.h"

#include "audio/metronome.h"

// Goes through performChange so that the switch is an undo step only when loop really differs from
// before.
void KeyboardSynth::setLoop (bool on)
{
    performChange ([this, on] { loop = on; });
    edited();
}

void KeyboardSynth::setRollPlaying (bool on)
{
    // This only tells the user: the transport still starts without a sample, so a take can run
    // silently.
    if (on && !samplerHasSample())
        say ("Load a sample on the Sampler. The roll plays it from C4.", StatusKind::failure);
    // The take must end before the halt below: setRecording closes held notes at the player's
    // current step, which line order would otherwise have set to -1 already.
    if (!on && rollRecording)
        setRecording (false);
    rollPlaying = on;
    if (on)
    {
        // The run number travels with the play command, so an end reported for an earlier start
        // can be told from this one.
        ++run;
        player.push ({KeyboardCommand::play, run, 0.0f});
        // The mask is shared with other transports, so only the roll's own bit is set here and
        // cleared on stopping.
        BeatClock::runningMask().fetch_or (BeatClock::pianoRollBit);
        player.setCurrentStep (0);
    }
    else
    {
        player.push ({KeyboardCommand::halt, 0, 0.0f});
        BeatClock::runningMask().fetch_and (~BeatClock::pianoRollBit);
        player.setCurrentStep (-1);
    }
    lastSeenPlaying = on;
    wakeTimer();
    if (view != nullptr)
        view->rollPlayingChanged (on);
    rollChanged();
    if (onRollPlayingChanged)
        onRollPlayingChanged (on);
}

void KeyboardSynth::rewindRoll()
{
    player.push ({KeyboardCommand::rewind, 0, 0.0f});
    rollChanged();
}

void KeyboardSynth::setRecording (bool on)
{
    if (rollRecording == on)
        return;
    if (on)
    {
        // With a hook set, nothing starts yet: the hook gets the start as a function to call when
        // it is ready. inRecordHook lets that second call pass this test instead of going back to
        // the hook.
        if (recordStartHook && !inRecordHook)
        {
            recordStartHook (
                [this]
                {
                    inRecordHook = true;
                    setRecording (true);
                    inRecordHook = false;
                    rollChanged();
                });
            return;
        }
        // rollRecording is still false here, so stopping a playing roll does not come back into
        // setRecording. The take then starts with a fresh run below.
        if (isRollPlaying())
            setRollPlaying (false);
        // Held open until the take stops, so edits bracketed inside it join a single undo step.
        beginChange();
        // What other threads kept before this take is not the take's.
        RollTakeEvent stale;
        while (takeEvents.pop (stale))
        {
        }
        rollRecording = true;
        takeOpen.store (true);
        Recording::set (Recording::pianoRoll, true);
        recordingChangeOpen = true;
        // Both arrays are indexed by pitch and hold the step where a note began, -1 for none:
        // recordStart for keys and the Sampler, pendingStart for the arpeggiator.
        std::fill (std::begin (recordStart), std::end (recordStart), -1);
        std::fill (std::begin (pendingStart), std::end (pendingStart), -1);
        setRollPlaying (true);
        say (!samplerHasSample() ? "Load a sample on the Sampler. The roll plays it from C4."
                                 : "Recording the piano roll.");
    }
    else
    {
        // Queued events go in while rollRecording is still true, since key ends are ignored after
        // that.
        takeRecordedNotes();
        const int step = player.getCurrentStep();
        for (int p = 0; p < 128; ++p)
        {
            if (recordStart[p] >= 0)
            {
                const int start = recordStart[p];
                recordStart[p] = -1;
                // A key still held ends at the current step: begun at 12 and stopped at 15, it
                // spans 12 to 15. With no current step (-1) it covers its start step alone.
                recordNoteSpan (start, step >= 0 ? step : start, p);
            }
            if (pendingStart[p] >= 0)
            {
                const int start = pendingStart[p];
                pendingStart[p] = -1;
                recordNoteSpan (start, step >= 0 ? step : juce::jmax (player.getPosition() - 1, 0), p);
            }
        }
        rollRecording = false;
        takeOpen.store (false);
        Recording::set (Recording::pianoRoll, false);
        if (recordingChangeOpen)
        {
            recordingChangeOpen = false;
            endChange();
        }
        saveRollJson();
        say ("Piano roll recording stopped.");
    }
    if (onRecordingChanged)
        onRecordingChanged (on);
    rollChanged();
}

void KeyboardSynth::takeRecordedNotes()
{
    RollTakeEvent event;
    while (takeEvents.pop (event))
        handleTakeEvent (event);
}

void KeyboardSynth::handleTakeEvent (const RollTakeEvent& e)
{
    const int n = e.note;
    // The pitch indexes arrays of 128 entries.
    if (n < 0 || n > 127)
        return;
    // While the arpeggiator plays the take, the synth's own keys are not its notes.
    const bool keysTaken = !(arpOn && rollRecordsArp.load());
    // Empties the slot before entering the note, so a repeated end for the same pitch finds -1 and
    // enters nothing.
    const auto close = [this, &e] (int& start)
    {
        const int from = start;
        start = -1;
        recordNoteSpan (from, e.step, e.note);
    };
    switch (e.kind)
    {
    case RollTakeEvent::keyDown:
        if (rollRecording && rollPlayingNow() && keysTaken)
            recordStart[n] = e.step;
        break;
    case RollTakeEvent::keyUp:
        if (rollRecording && recordStart[n] >= 0 && keysTaken)
            close (recordStart[n]);
        break;
    case RollTakeEvent::samplerKeyDown:
        if (rollRecording && rollPlayingNow())
            recordStart[n] = e.step;
        break;
    case RollTakeEvent::samplerKeyUp:
        if (rollRecording && recordStart[n] >= 0)
            close (recordStart[n]);
        break;
    case RollTakeEvent::arpStart:
        if (rollRecording && rollPlayingNow() && rollRecordsArp.load())
            pendingStart[n] = e.step;
        break;
    case RollTakeEvent::arpEnd:
        // Asks for neither rollRecording nor the arpeggiator switch: a note begun while the switch
        // was on still gets its end after it goes off.
        if (pendingStart[n] >= 0)
            close (pendingStart[n]);
        break;
    }
}
