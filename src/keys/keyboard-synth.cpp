// The keyboard synth's model: wiring, the keys, the sound and its switches, what it publishes to
// its player, and the housekeeping of its timer.
#include "keys/keyboard-synth.h"

#include "app/atomic-file.h"
#include "keys/roll-transpose.h"

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

KeyboardSynth::KeyboardSynth()
{
    // -1 marks a key with no recording under way; 0 would not do, since step 0 is a real start.
    std::fill (std::begin (recordStart), std::end (recordStart), -1);
    std::fill (std::begin (pendingStart), std::end (pendingStart), -1);
    notes.reserve (maxNotes);
    // Gives the player a sound to work from before the first edit.
    publishSound();
}

KeyboardSynth::~KeyboardSynth()
{
    // The timer stops first so that tick() cannot run while the rest is taken down. Any roll still
    // waiting to be saved is written last.
    stopTimer();
    player.setSampler (nullptr);
    flushRollJson();
}

void KeyboardSynth::clearCallbacks()
{
    onKeyPressed = nullptr;
    onChange = nullptr;
    recordStartHook = nullptr;
    onStatus = nullptr;
    onRollPlayingChanged = nullptr;
    onRecordingChanged = nullptr;
    onGridChanged = nullptr;
}

void KeyboardSynth::setDataFolder (const juce::File& folder)
{
    dataFolder = folder;
    // The user's alone, as the library it lies in.
    keepFolderPrivate (folder);
}

juce::File KeyboardSynth::getDataFolder() const
{
    return dataFolder;
}

void KeyboardSynth::say (const juce::String& text, StatusKind kind)
{
    if (onStatus)
        onStatus (text, kind);
}

void KeyboardSynth::refreshPanels()
{
    if (view != nullptr)
        view->soundChanged();
    rollChanged();
}

void KeyboardSynth::rollChanged()
{
    if (view != nullptr)
        view->rollChanged();
}

void KeyboardSynth::publishSound()
{
    // Each publish builds a full copy, so later edits to notes or dots do not reach the one handed
    // over. The player owns it after the move. Lists longer than the limits are cut to their first
    // entries.
    auto sound = std::make_unique<KeyboardSound>();
    sound->settings = settings;
    sound->notes.assign (notes.begin(), notes.begin() + juce::jmin ((int)notes.size(), maxNotes));
    sound->dots.assign (dots.begin(), dots.begin() + juce::jmin ((int)dots.size(), maxDots));
    sound->stepsPerBar = stepsPerBar;
    sound->grid = rollGrid;
    sound->length = length;
    sound->loop = loop;
    sound->arpPattern = arpPattern;
    sound->arpRate = arpRate;
    sound->arpOctaves = arpOctaves;
    sound->arpGate = arpGate;
    player.publish (std::move (sound));
}

void KeyboardSynth::edited()
{
    publishSound();
    saveRollJson();
}

// ---- The timer ----

bool KeyboardSynth::wantsTimer() const noexcept
{
    // Names the work tick() still has to do. Anything new that relies on the timer needs a term
    // here, or tick() will stop it too soon. The last term keeps it running until a change in
    // playing has been reported.
    return rollDue || !files.isIdle() || rollPlaying || rollRecording || auditionPitch >= 0 ||
           lastSeenPlaying != rollPlayingNow();
}

void KeyboardSynth::wakeTimer()
{
    // Starting a running timer would restart its countdown, so frequent wakes could keep putting
    // the tick off.
    if (!isTimerRunning())
        startTimer (50);
}

void KeyboardSynth::tick()
{
    // The millisecond counter wraps round, so the difference is read as signed: with the end at 10
    // and the time at 4294967290 it is -16, not yet due.
    if (auditionPitch >= 0 && (juce::int32) (juce::Time::getMillisecondCounter() - auditionEnds) >= 0)
        stopAudition();
    // Taken in before the lines below may end the recording, so notes already waiting are handled
    // while it is still open.
    takeRecordedNotes();
    if (rollPlaying && player.getEndedRun() == run)
        rollPlaying = false;
    // A due save waits for the file work to be idle. While recording it also waits until 2 seconds
    // after rollDueSince, which keeps a take from being written out at each note.
    if (rollDue && files.isIdle() && (!rollRecording || nowMs() - rollDueSince >= 2000.0))
        writeRollFile();
    const bool playing = rollPlayingNow();
    // Recording does not outlast playing: when the roll ends, the take ends too.
    if (!playing && rollRecording)
        setRecording (false);
    if (playing != lastSeenPlaying)
        notePlaying (playing);
    player.collect();
    if (!wantsTimer())
        stopTimer();
}

void KeyboardSynth::notePlaying (bool playing)
{
    // Set before the view and the callback run, so whatever they call finds this change already
    // noted.
    lastSeenPlaying = playing;
    if (view != nullptr)
        view->rollPlayingChanged (playing);
    rollChanged();
    if (onRollPlayingChanged)
        onRollPlayingChanged (playing);
}

bool KeyboardSynth::rollPlayingNow() const noexcept
{
    // The flag alone lags behind, as tick() clears it only later. Comparing the player's ended run
    // with the present one gives the right answer in between.
    return rollPlaying && player.getEndedRun() != run;
}

bool KeyboardSynth::isRollPlaying() const noexcept
{
    return rollPlayingNow();
}

// ---- Notes ----

void KeyboardSynth::noteOn (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    if (auto* mapper = chordMapper)
    {
        // Each list has room for 8 notes, so the mapper must not write more than that.
        int start[8], stop[8], stopCount = 0;
        const int n = mapper->noteOn (note, start, stop, &stopCount);
        // Releases go before presses, so a note in both lists ends up held.
        for (int i = 0; i < stopCount; ++i)
            releaseKey (stop[i]);
        for (int i = 0; i < n; ++i)
            pressKey (start[i], velocity);
        return;
    }
    pressKey (note, velocity);
}

void KeyboardSynth::noteOff (int note)
{
    if (note < 0 || note > 127)
        return;
    if (auto* mapper = chordMapper)
    {
        int out[8];
        const int n = mapper->noteOff (note, out);
        for (int i = 0; i < n; ++i)
            releaseKey (out[i]);
        return;
    }
    releaseKey (note);
}

void KeyboardSynth::pressKey (int note, float velocity)
{
    // Checked again because notes from the chord mapper come here without passing noteOn()'s test.
    if (note < 0 || note > 127)
        return;
    player.push ({KeyboardCommand::keyDown, note, velocity});
    player.showSounding (note, true);
    takeKey ({RollTakeEvent::keyDown, note, player.stepNow (false)});
    if (onKeyPressed)
        onKeyPressed (note);
}

void KeyboardSynth::deliverPressedKeys()
{
    int note = 0;
    // The player's list is emptied even when no callback is set, so old keys are not reported to
    // one set later.
    while (player.takeHeardKey (note))
        if (onKeyPressed)
            onKeyPressed (note);
}

void KeyboardSynth::releaseKey (int note)
{
    if (note < 0 || note > 127)
        return;
    player.push ({KeyboardCommand::keyUp, note, 0.0f});
    player.showSounding (note, false);
    takeKey ({RollTakeEvent::keyUp, note, player.stepNow (true)});
}

void KeyboardSynth::takeKey (const RollTakeEvent& event)
{
    // Notes already waiting are taken in first, so the new key event comes after them in the take.
    takeRecordedNotes();
    handleTakeEvent (event);
}

void KeyboardSynth::pressRollKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    if (auto* piano = player.getSampler())
        piano->playRollNote (note, velocity, true);
    if (rollRecording && rollPlayingNow())
        recordStart[note] = player.stepNow (false);
}

void KeyboardSynth::releaseRollKey (int note)
{
    if (note < 0 || note > 127)
        return;
    int start = -1, end = -1;
    if (rollRecording && recordStart[note] >= 0)
    {
        start = recordStart[note];
        // Cleared at once so the key no longer counts as being recorded, while the local copy
        // serves the note written at the end.
        recordStart[note] = -1;
        end = player.stepNow (true);
    }
    // If the roll itself is holding this pitch, the sound goes on and only the recording ends.
    if (!player.isRollHeld (note))
        if (auto* piano = player.getSampler())
            piano->playRollNote (note, 0.0f, false);
    if (start >= 0)
        recordNoteSpan (start, end, note);
}

void KeyboardSynth::auditionNote (int pitch)
{
    if (pitch < 0 || pitch >= 128)
        return;
    // Only one pitch is auditioned at a time. The same pitch again is struck anew and its 280 ms
    // start over.
    if (auditionPitch >= 0 && auditionPitch != pitch)
        stopAudition();
    if (auto* piano = player.getSampler())
        piano->playRollNote (pitch, 0.9f, true);
    auditionPitch = pitch;
    auditionEnds = juce::Time::getMillisecondCounter() + 280;
    // tick() is what ends the audition, so the timer must be running.
    wakeTimer();
}

void KeyboardSynth::stopAudition()
{
    const int p = auditionPitch;
    auditionPitch = -1;
    if (p < 0)
        return;
    // The pitch may also be held by the roll or by a key being recorded; then it is left sounding
    // for them to release.
    if (!player.isRollHeld (p) && !(rollRecording && recordStart[p] >= 0))
        if (auto* piano = player.getSampler())
            piano->playRollNote (p, 0.0f, false);
}

// ---- Sound and switches ----

void KeyboardSynth::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    settings.clamp();
    edited();
}

void KeyboardSynth::setArpeggiator (bool on, int pattern, int rate, int octavesToUse, float gate)
{
    arpPattern = juce::jlimit (0, 7, pattern);
    arpRate = juce::jlimit (0, 5, rate);
    arpOctaves = juce::jlimit (1, 4, octavesToUse);
    arpGate = juce::jlimit (0.05f, 1.0f, gate);
    // Published before the early return, so a new pattern, rate or gate takes effect even when the
    // switch itself stays as it was.
    publishSound();
    if (on == arpOn)
        return;
    takeRecordedNotes();
    arpOn = on;
    player.push ({KeyboardCommand::arpeggiator, on ? 1 : 0, 0.0f});
    // From now on the arpeggiator's notes are the take's: the keys held end here.
    if (on && rollRecording && rollRecordsArp.load())
        for (int p = 0; p < 128; ++p)
            if (recordStart[p] >= 0)
            {
                const int start = recordStart[p];
                recordStart[p] = -1;
                // The jmax keeps the end from falling before the start, which recordNoteSpan()
                // would read as going round: start 14 with the roll now at step 2 gives the single
                // step 14.
                recordNoteSpan (start, juce::jmax (start, player.getCurrentStep()), p);
            }
}

void KeyboardSynth::setKeysLevel (float level)
{
    // The level is stored straight in the player, outside the published sound, so no
    // publishSound() is needed.
    performChange ([this, level] { player.keysLevel.store (juce::jlimit (0.0f, 2.0f, level)); });
}

void KeyboardSynth::setRollLevel (float level)
{
    performChange ([this, level] { player.rollLevel.store (juce::jlimit (0.0f, 2.0f, level)); });
}

void KeyboardSynth::setKeysOctave (int octave)
{
    performChange ([this, octave] { keysOctave = juce::jlimit (1, 7, octave); });
    if (view != nullptr)
        view->soundChanged();
}

bool KeyboardSynth::hasRollNotes() const
{
    // Notes past the end of a shortened roll stay in the list, so only those starting within the
    // present length count.
    const int n = rollStepCount();
    for (const auto& note : notes)
        if (note.pitch >= 0 && note.pitch <= 127 && note.length > 0 && note.start < n)
            return true;
    return false;
}

bool KeyboardSynth::samplerHasSample() const
{
    return samplePiano != nullptr && samplePiano->hasSample();
}

int KeyboardSynth::transposeAtStep (int step) const noexcept
{
    // The leading :: is needed: without it the member's own name would hide the free function.
    return ::transposeAtStep (dots.data(), (int)dots.size(), stepsPerBar, step);
}
