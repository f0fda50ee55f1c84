#include "keys/keyboard-synth.h"

#include "audio/metronome.h"
#include "fx/arpeggiator.h"
#include "fx/vector-math.h"

#include <cmath>
#include <thread>

#if JUCE_INTEL
#include <xmmintrin.h>
#endif

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Raised for the life of a render.
struct RenderingFlag
{
    explicit RenderingFlag (std::atomic<bool>& f) noexcept : flag (f) { flag.store (true); }
    ~RenderingFlag() { flag.store (false); }
    std::atomic<bool>& flag;
};

// Flush-to-zero and denormals-are-zero for the life of a render, restoring the caller's mode.
struct FlushDenormals
{
#if JUCE_INTEL
    FlushDenormals() : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040);
    }
    ~FlushDenormals()
    {
        _mm_setcsr (saved);
    }
    unsigned int saved;
#else
    juce::ScopedNoDenormals noDenormals;
#endif
};
} // namespace

KeyboardSynth::KeyboardSynth()
{
    std::fill (std::begin (recordStart), std::end (recordStart), -1);
    std::fill (std::begin (pendingStart), std::end (pendingStart), -1);
    rollNotes.reserve (maxNotes);
}

KeyboardSynth::~KeyboardSynth()
{
    samplePiano.store (nullptr);
    if (savePending || rollDirty.load())
        saveRollJson();
}

void KeyboardSynth::clearCallbacks()
{
    onKeyPressed = nullptr;
    onChange = nullptr;
    recordStartHook = nullptr;
    onStatus = nullptr;
    onRollPlayingChanged = nullptr;
    onRecordingChanged = nullptr;
    onBounceRoll = nullptr;
    onPencilChanged = nullptr;
    onGridChosen = nullptr;
    onGridChanged = nullptr;
}

void KeyboardSynth::setSamplePiano (RollSampler* sampler) noexcept
{
    samplePiano.store (sampler);
    // A block that read the old Sampler may run with or without the lock: it ends before the
    // caller lets that Sampler go.
    while (rendering.load())
        std::this_thread::yield();
}

void KeyboardSynth::setDataFolder (const juce::File& folder)
{
    {
        const juce::ScopedLock hold (folderLock);
        dataFolder = folder;
    }
    folder.createDirectory();
}

juce::File KeyboardSynth::getDataFolder() const
{
    const juce::ScopedLock hold (folderLock);
    return dataFolder;
}

void KeyboardSynth::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void KeyboardSynth::refreshPanels()
{
    if (view != nullptr)
        view->refreshPatchList();
    syncRoll();
}

void KeyboardSynth::syncRoll()
{
    if (view != nullptr)
        view->syncRoll();
}

// ---- Notes ----

void KeyboardSynth::noteOn (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    if (auto* mapper = chordMapper.load())
    {
        int start[8], stop[8], stopCount = 0;
        const int n = mapper->noteOn (note, start, stop, &stopCount);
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
    if (auto* mapper = chordMapper.load())
    {
        int out[8];
        int n = 0;
        {
            const juce::SpinLock::ScopedLockType hold (mapper->lock);
            n = mapper->noteOff (note, out);
        }
        for (int i = 0; i < n; ++i)
            releaseKey (out[i]);
        return;
    }
    releaseKey (note);
}

int KeyboardSynth::stepNow (bool ending) const noexcept
{
    const int step = currentRollStep.load();
    if (step >= 0)
        return step;
    const int position = publishedPosition.load();
    return ending ? juce::jmax (position - 1, 0) : juce::jmax (position, 0);
}

bool KeyboardSynth::soundingBit (int note) const noexcept
{
    return note >= 0 && note < 128 && (soundingNotes[note >> 6] >> (note & 63) & 1) != 0;
}

void KeyboardSynth::setSoundingBit (int note, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;
    const uint64_t bit = uint64_t (1) << (note & 63);
    if (on)
        soundingNotes[note >> 6] |= bit;
    else
        soundingNotes[note >> 6] &= ~bit;
}

void KeyboardSynth::pressKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        queueCommand ({PlayCommand::keyDown, note, velocity});
        // Shown sounding at once; the audio thread's next block confirms it.
        soundingBits[note >> 6].fetch_or (uint64_t (1) << (note & 63));
        if (rollRecording && rollPlayingNow() && !(arpOn && rollRecordsArp.load()))
            recordStart[note] = stepNow (false);
    }
    if (onKeyPressed)
        onKeyPressed (note);
}

void KeyboardSynth::releaseKey (int note)
{
    if (note < 0 || note > 127)
        return;
    int start = -1, end = -1;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        queueCommand ({PlayCommand::keyUp, note, 0.0f});
        soundingBits[note >> 6].fetch_and (~(uint64_t (1) << (note & 63)));
        if (rollRecording && recordStart[note] >= 0 && !(arpOn && rollRecordsArp.load()))
        {
            start = recordStart[note];
            recordStart[note] = -1;
            end = stepNow (true);
        }
        // Off the message thread (MIDI input) the note waits for the timer.
        if (start >= 0 && juce::Thread::getCurrentThreadId() != messageThread)
        {
            pushPending (start, end, note);
            start = -1;
        }
    }
    if (start >= 0)
        recordNoteSpan (start, end, note);
}

void KeyboardSynth::pushPending (int start, int end, int pitch) noexcept
{
    if (pendingCount < maxPending)
        pendingNotes[pendingCount++] = {start, end, pitch};
}

void KeyboardSynth::pressRollKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    if (auto* piano = samplePiano.load())
        piano->playRollNote (note, velocity, true);
    const juce::SpinLock::ScopedLockType hold (lock);
    if (rollRecording && rollPlayingNow())
        recordStart[note] = stepNow (false);
}

void KeyboardSynth::releaseRollKey (int note)
{
    if (note < 0 || note > 127)
        return;
    bool held = false;
    int start = -1, end = -1;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        held = isRollHeld (note);
        if (rollRecording && recordStart[note] >= 0)
        {
            start = recordStart[note];
            recordStart[note] = -1;
            end = stepNow (true);
        }
    }
    if (!held)
        if (auto* piano = samplePiano.load())
            piano->playRollNote (note, 0.0f, false);
    if (start >= 0)
        recordNoteSpan (start, end, note);
}

void KeyboardSynth::recordKeyToRoll (int note, bool down) noexcept
{
    if (note >= 0 && note <= 127 && keyRecordCount < maxPending)
        keyRecords[keyRecordCount++] = {note, stepNow (!down), down};
}

void KeyboardSynth::auditionNote (int pitch)
{
    if (!hear || pitch < 0 || pitch >= 128)
        return;
    if (auditionPitch >= 0 && auditionPitch != pitch)
        stopAudition();
    if (auto* piano = samplePiano.load())
        piano->playRollNote (pitch, 0.9f, true);
    auditionPitch = pitch;
    auditionEnds = juce::Time::getMillisecondCounter() + 280;
}

void KeyboardSynth::stopAudition()
{
    const int p = auditionPitch;
    auditionPitch = -1;
    if (p < 0)
        return;
    const juce::SpinLock::ScopedLockType hold (lock);
    if (!isRollHeld (p) && !(rollRecording && recordStart[p] >= 0))
        if (auto* piano = samplePiano.load())
            piano->playRollNote (p, 0.0f, false);
}

bool KeyboardSynth::isVoiceSounding (int note)
{
    return note >= 0 && note <= 127 && (soundingBits[note >> 6].load() >> (note & 63) & 1) != 0;
}

void KeyboardSynth::copySoundingNotes (bool out[128])
{
    const uint64_t bits[2] = {soundingBits[0].load(), soundingBits[1].load()};
    for (int n = 0; n < 128; ++n)
        out[n] = (bits[n >> 6] >> (n & 63) & 1) != 0;
}

void KeyboardSynth::startVoice (int note, float velocity, int source) noexcept
{
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    if (playSettings.model == 2)
        fm.noteOn (note, velocity, source, playSettings.mega);
    else
        analog.noteOn (note, velocity, source, playSettings.sh101);
    setSoundingBit (note, true);
}

void KeyboardSynth::stopVoice (int note) noexcept
{
    analog.noteOff (note, playSettings.sh101);
    fm.noteOff (note, playSettings.mega);
    setSoundingBit (note, false);
}

void KeyboardSynth::applyModel() noexcept
{
    if (playSettings.model == appliedModel)
        return;
    if (appliedModel >= 0)
    {
        analog.silence();
        fm.reset();
    }
    appliedModel = playSettings.model;
}

void KeyboardSynth::queueCommand (const PlayCommand& command) noexcept
{
    if (commandCount < maxCommands)
        commands[(size_t)commandCount++] = command;
}

int KeyboardSynth::playStepCount() const noexcept
{
    return juce::jlimit (1, 32, playLength) * juce::jmax (playStepsPerBar, 1);
}

void KeyboardSynth::takeModel() noexcept
{
    if (rollEnded.load())
    {
        rollPlaying = false;
        rollEnded.store (false);
    }
    // What the Sampler and the arpeggiator played for the roll's take since the last such block.
    for (int i = 0; i < keyRecordCount; ++i)
    {
        const auto& r = keyRecords[i];
        if (!rollRecording)
            break;
        if (r.down && rollPlayingNow())
            recordStart[r.note] = r.step;
        else if (!r.down && recordStart[r.note] >= 0)
        {
            pushPending (recordStart[r.note], r.step, r.note);
            recordStart[r.note] = -1;
        }
    }
    keyRecordCount = 0;
    for (int i = 0; i < arpRecordCount; ++i)
    {
        const auto& r = arpRecords[i];
        if (r.start)
        {
            if (rollRecording && rollPlayingNow() && rollRecordsArp.load())
                pendingStart[r.pitch] = r.step;
        }
        else if (pendingStart[r.pitch] >= 0)
        {
            pushPending (pendingStart[r.pitch], r.step, r.pitch);
            pendingStart[r.pitch] = -1;
        }
    }
    arpRecordCount = 0;

    playSettings = settings;
    applyModel();
    playStepsPerBar = stepsPerBar;
    playGrid = rollGrid;
    playLength = length;
    playLoop = loop;
    arpPatternNow = arpPattern;
    arpRateNow = arpRate;
    arpOctavesNow = arpOctaves;
    arpGateNow = arpGate;
    for (int i = 0; i < commandCount; ++i)
        applyCommand (commands[(size_t)i]);
    commandCount = 0;
    if (playing)
    {
        playNoteCount = juce::jmin ((int)rollNotes.size(), maxNotes);
        std::copy (rollNotes.begin(), rollNotes.begin() + playNoteCount, playNotes.get());
        playDotCount = juce::jmin ((int)transposeDots.size(), maxDots);
        std::copy (transposeDots.begin(), transposeDots.begin() + playDotCount, playDots);
    }
}

void KeyboardSynth::applyCommand (const PlayCommand& c) noexcept
{
    switch (c.kind)
    {
    case PlayCommand::keyDown:
        if (arpRunning)
        {
            arpHeld[c.note] = true;
            arpVelocity[c.note] = juce::jlimit (0.0f, 1.0f, c.velocity);
            setSoundingBit (c.note, true);
        }
        else
            startVoice (c.note, c.velocity, 0);
        break;
    case PlayCommand::keyUp:
        if (arpRunning)
        {
            arpHeld[c.note] = false;
            setSoundingBit (c.note, false);
            if (c.note == arpNote)
            {
                stopVoice (c.note);
                finishPendingNote (c.note);
                arpNote = -1;
            }
        }
        else
            stopVoice (c.note);
        break;
    case PlayCommand::play:
        playing = true;
        rollPosition = 0;
        stepPhase = 0.0;
        startPending = true;
        break;
    case PlayCommand::halt:
        playing = false;
        stopRollNotes();
        break;
    case PlayCommand::rewind:
        rollPosition = 0;
        if (playing && (BeatClock::runningMask().load() & ~BeatClock::pianoRollBit) == 0)
        {
            stepPhase = 0.0;
            BeatClock::beats().store (0.0);
        }
        break;
    case PlayCommand::arpeggiator:
        applyArpeggiator (c.velocity > 0.5f);
        break;
    case PlayCommand::rescale:
        rollPosition = playStepsPerBar * rollPosition / juce::jmax (c.note, 1);
        [[fallthrough]];
    case PlayCommand::wrap:
        if (rollPosition >= playStepCount())
            rollPosition = 0;
        break;
    }
}

void KeyboardSynth::recordArpNote (int pitch, bool start) noexcept
{
    const int step = stepNow (!start);
    if (!holdsLock)
    {
        if (arpRecordCount < maxPending)
            arpRecords[arpRecordCount++] = {pitch, step, start};
        return;
    }
    if (start)
    {
        if (rollRecording && rollPlayingNow() && rollRecordsArp.load())
            pendingStart[pitch] = step;
    }
    else if (pendingStart[pitch] >= 0)
    {
        pushPending (pendingStart[pitch], step, pitch);
        pendingStart[pitch] = -1;
    }
}

// ---- Sound and switches ----

KeyboardSynth::Settings KeyboardSynth::getSettings()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return settings;
}

void KeyboardSynth::setSettings (const Settings& newSettings)
{
    auto copy = newSettings;
    copy.clamp();
    const juce::SpinLock::ScopedLockType hold (lock);
    settings = copy;
}

bool KeyboardSynth::isArpOn()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return arpOn;
}

void KeyboardSynth::setArpeggiator (bool on, int pattern, int rate, int octavesToUse, float gate)
{
    const juce::SpinLock::ScopedLockType hold (lock);
    arpPattern = juce::jlimit (0, 7, pattern);
    arpRate = juce::jlimit (0, 5, rate);
    arpOctaves = juce::jlimit (1, 4, octavesToUse);
    arpGate = juce::jlimit (0.05f, 1.0f, gate);
    if (on == arpOn)
        return;
    arpOn = on;
    queueCommand ({PlayCommand::arpeggiator, 0, on ? 1.0f : 0.0f});
    if (on && rollRecording && rollRecordsArp.load())
        for (int p = 0; p < 128; ++p)
            if (recordStart[p] >= 0)
            {
                pushPending (recordStart[p], juce::jmax (recordStart[p], currentRollStep.load()), p);
                recordStart[p] = -1;
            }
}

void KeyboardSynth::applyArpeggiator (bool on) noexcept
{
    if (on == arpRunning)
        return;
    if (on)
    {
        for (int n = 0; n < 128; ++n)
        {
            arpHeld[n] = soundingBit (n);
            if (arpHeld[n] && arpVelocity[n] <= 0.001f)
                arpVelocity[n] = 0.85f;
        }
        analog.releaseSource (0);
        fm.releaseNote (0);
        arpNote = arpNext = -1;
        arpStep = 0;
        arpElapsed = 0.0;
        arpRunning = true;
        return;
    }
    arpRunning = false;
    if (arpNote >= 0)
    {
        stopVoice (arpNote);
        finishPendingNote (arpNote);
        arpNote = -1;
    }
    for (int p = 0; p < 128; ++p)
        if (arpHeld[p])
            startVoice (p, arpVelocity[p] <= 0.001f ? 0.85f : arpVelocity[p], 0);
}

void KeyboardSynth::setKeysLevel (float level)
{
    performChange ([this, level] { keysLevel.store (juce::jlimit (0.0f, 2.0f, level)); });
}

void KeyboardSynth::setRollLevel (float level)
{
    performChange ([this, level] { rollLevel.store (juce::jlimit (0.0f, 2.0f, level)); });
}

void KeyboardSynth::setKeysOctave (int octave)
{
    performChange ([this, octave] { keysOctave.store (juce::jlimit (1, 7, octave)); });
    if (view != nullptr)
        view->refreshPatchList();
}

void KeyboardSynth::setPencil (bool on)
{
    const bool was = pencil.exchange (on);
    syncRoll();
    if (was != on && onPencilChanged)
        onPencilChanged (on);
}

void KeyboardSynth::setHear (bool on)
{
    if (on == hear)
        return;
    hear = on;
    syncRoll();
    saveRollJson();
    status (on ? "Added notes play." : "Added notes stay quiet.");
}

bool KeyboardSynth::isRollPlaying()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    return rollPlayingNow();
}

bool KeyboardSynth::hasRollNotes()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    const int n = rollStepCount();
    for (const auto& note : rollNotes)
        if (note.pitch >= 0 && note.pitch <= 127 && note.length > 0 && note.start < n)
            return true;
    return false;
}

// ---- Audio thread ----

void KeyboardSynth::readHeldNotes (bool& anyHeld, float& volume) noexcept
{
    volume = keysLevel.load();
    anyHeld = (soundingNotes[0] | soundingNotes[1]) != 0; // the audio thread's own
}

void KeyboardSynth::renderKeyboardSynth (juce::AudioBuffer<float>& keys, juce::AudioBuffer<float>& roll, int numSamples,
                                         double rate, double tempo) noexcept
{
    renderBlock (keys, 0, numSamples, rate, tempo, &keys, &roll);
}

void KeyboardSynth::flushRollVoices (int upTo) noexcept
{
    auto* piano = samplePiano.load();
    while (rollFlushed < upTo)
    {
        const int n = juce::jmin (upTo - rollFlushed, (int)std::size (rollScratch));
        std::fill (rollScratch, rollScratch + n, 0.0f);
        if (piano != nullptr)
            piano->renderRollVoices (rollScratch, n, renderRate);
        const float level = rollLevel.load();
        if (vecmath::isSilent (rollScratch, n))
        {
            rollFlushed += n; // nothing sounded: nothing to add, no peak
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            const float s = rollScratch[i] * level;
            rollBlockPeak = juce::jmax (rollBlockPeak, std::fabs (s));
            if (rollTarget != nullptr)
                for (int c = 0; c < rollTargetChannels; ++c)
                    rollTarget->getWritePointer (c)[rollTargetStart + rollFlushed + i] += s;
        }
        rollFlushed += n;
    }
}

void KeyboardSynth::renderBlock (juce::AudioBuffer<float>& out, int start, int count, double rate, double bpm,
                                 juce::AudioBuffer<float>* keysBus, juce::AudioBuffer<float>* rollBus) noexcept
{
    if (count <= 0 || rate < 1000.0)
    {
        rollPeak.store (0.0f);
        return;
    }
    const RenderingFlag inRender (rendering);
    const juce::SpinLock::ScopedTryLockType hold (lock);
    holdsLock = hold.isLocked();
    if (holdsLock)
        takeModel(); // else a message-thread edit holds the lock: the block plays on from the copy
    FlushDenormals flush;
    blockRate.store (rate);

    const float keysGain = keysLevel.load() * 0.55f;
    const int channels = juce::jmin (out.getNumChannels(), 8);
    monoOut = channels == 1;
    const auto& s = playSettings;
    bool analogRuns = s.model == 1 || analog.activeVoiceCount() > 0;
    bool fmRuns = s.model == 2 || fm.soundingVoiceCount() > 0;
    analog.pitchBend = fm.pitchBend = pitchBend.load();
    analog.modWheel = fm.modWheel = modWheel.load();

    auto* keysOut = keysBus != nullptr ? keysBus : &out;
    const int keysStart = keysBus != nullptr ? 0 : start;
    const int keysChannels = keysBus != nullptr ? juce::jmin (channels, keysBus->getNumChannels()) : channels;
    rollTarget = rollBus != nullptr ? rollBus : &out;
    rollTargetStart = rollBus != nullptr ? 0 : start;
    rollTargetChannels = rollBus != nullptr ? juce::jmin (channels, rollBus->getNumChannels()) : channels;
    rollFlushed = 0;
    renderRate = rate;
    rollBlockPeak = 0.0f;
    float peak = 0.0f;

    // The engines' next piece of up to 16 samples, into the scratch.
    const auto renderPiece = [&] (int n)
    {
        std::fill (scratchL, scratchL + 16, 0.0f);
        std::fill (scratchR, scratchR + 16, 0.0f);
        if (analogRuns)
            analog.render ({scratchL, scratchR}, nullptr, n, rate, s.sh101);
        if (fmRuns)
            fm.renderBlock ({scratchL, scratchR}, nullptr, n, rate, s.mega);
    };
    // Sample k of the scratch at the keys' level, counted in the peak, folded to mono if asked.
    const auto mix = [&] (int k, float& l, float& r)
    {
        l = keysGain * 2.0f * scratchL[k];
        r = keysGain * 2.0f * scratchR[k];
        peak = juce::jmax (peak, std::fabs (l), std::fabs (r));
        if (monoOut)
            l = r = (l + r) * 0.5f;
    };

    if (!playing && !arpRunning)
    {
        // No note can start inside the block: each piece is mixed whole, with the same sums the
        // sample-by-sample loop below makes.
        if (analogRuns || fmRuns)
            for (int i = 0; i < count; i += 16)
            {
                const int n = juce::jmin (16, count - i);
                renderPiece (n);
                float mixL[16], mixR[16];
                for (int k = 0; k < n; ++k)
                    mix (k, mixL[k], mixR[k]);
                for (int c = 0; c < keysChannels; ++c)
                {
                    float* to = keysOut->getWritePointer (c, keysStart + i);
                    const float* from = c % 2 == 0 ? mixL : mixR;
                    for (int k = 0; k < n; ++k)
                        to[k] += from[k];
                }
            }
    }
    else
        for (int i = 0; i < count; ++i)
        {
            renderIndex = i;
            rollTick (rate, bpm);
            arpTick (rate, bpm);
            if (analogRuns || fmRuns)
            {
                const int k = i % 16;
                if (k == 0)
                    renderPiece (juce::jmin (16, count - i));
                float l, r;
                mix (k, l, r);
                for (int c = 0; c < keysChannels; ++c)
                    keysOut->getWritePointer (c)[keysStart + i] += (c % 2 == 0) ? l : r;
            }
        }
    renderIndex = count;
    flushRollVoices (count);
    rollTarget = nullptr;

    rollPeak.store (rollBlockPeak);
    keysPeak.store (peak);
    if (!playing)
        currentRollStep.store (-1);
    publishedPosition.store (rollPosition, std::memory_order_relaxed);
    soundingBits[0].store (soundingNotes[0], std::memory_order_relaxed);
    soundingBits[1].store (soundingNotes[1], std::memory_order_relaxed);
    uint64_t heldBits[2]{};
    for (int p = 0; p < 128; ++p)
        if (rollHeld[p])
            heldBits[p >> 6] |= uint64_t (1) << (p & 63);
    rollHeldBits[0].store (heldBits[0], std::memory_order_relaxed);
    rollHeldBits[1].store (heldBits[1], std::memory_order_relaxed);
    holdsLock = false;
}

void KeyboardSynth::rollNoteOn (int pitch, int velocity) noexcept
{
    if (pitch < 0 || pitch > 127 || rollHeld[pitch])
        return;
    const float v = (float)juce::jlimit (1, 127, velocity) / 127.0f;
    if (auto* piano = samplePiano.load())
    {
        flushRollVoices (renderIndex);
        piano->playRollNoteFromRender (pitch, v, true);
    }
    rollHeld[pitch] = true;
}

void KeyboardSynth::rollNoteOff (int pitch) noexcept
{
    if (pitch < 0 || pitch > 127 || !rollHeld[pitch])
        return;
    if (auto* piano = samplePiano.load())
    {
        flushRollVoices (renderIndex);
        piano->playRollNoteFromRender (pitch, 0.0f, false);
    }
    rollHeld[pitch] = false;
}

void KeyboardSynth::stopRollNotes() noexcept
{
    analog.releaseSource (1);
    fm.releaseNote (1);
    std::fill (std::begin (rollHeld), std::end (rollHeld), false);
    if (auto* piano = samplePiano.load())
    {
        if (rollTarget != nullptr)
            flushRollVoices (renderIndex);
        piano->releaseRollVoicesFromRender();
    }
}

void KeyboardSynth::finishPendingNote (int pitch) noexcept
{
    if (pitch >= 0 && pitch <= 127)
        recordArpNote (pitch, false);
}

void KeyboardSynth::rollTick (double rate, double bpm) noexcept
{
    if (!playing)
        return;
    const double tempo = juce::jlimit (20.0, 300.0, bpm);
    const int grid = juce::jmax (playGrid, 1);
    const double samplesPerStep = (4.0 / grid) * rate * 60.0 / tempo;
    const int steps = playStepCount();

    if (startPending)
    {
        startPending = false;
        if ((BeatClock::runningMask().load() & ~BeatClock::pianoRollBit) != 0)
        {
            int64_t index = 0;
            double wait = 0.0;
            BeatClock::nextGridStart (4.0 / grid, rate, tempo, index, wait);
            stepPhase = wait;
            rollPosition = (int)(((index % steps) + steps) % steps);
        }
        else
            BeatClock::beats().store (0.0);
    }
    if (stepPhase > 0.0)
    {
        stepPhase -= 1.0;
        return;
    }
    if (rollPosition >= steps)
    {
        if (!playLoop)
        {
            playing = false;
            rollEnded.store (true);
            BeatClock::runningMask().fetch_and (~BeatClock::pianoRollBit);
            currentRollStep.store (-1);
            stopRollNotes();
            return;
        }
        rollPosition = 0;
    }
    currentRollStep.store (rollPosition);
    stepStartMs.store (nowMs());
    stepLengthMs.store (samplesPerStep / juce::jmax (rate, 1.0) * 1000.0);

    bool sounding[128]{}, struck[128]{};
    int velocity[128]{};
    for (int k = 0; k < playNoteCount; ++k)
    {
        const auto& n = playNotes[k];
        if (n.start > rollPosition || rollPosition >= n.start + n.length)
            continue;
        const int t = playDotCount == 0 ? 0 : transposeAt (playDots, playDotCount, playStepsPerBar, n.start);
        const int p = n.pitch + t;
        if (p < 0 || p > 127)
            continue;
        const bool strikes = n.start == rollPosition;
        if (strikes)
        {
            struck[p] = true;
            velocity[p] = n.velocity;
        }
        else if (!struck[p])
            velocity[p] = n.velocity;
        sounding[p] = true;
    }
    for (int p = 0; p < 128; ++p)
        if (rollHeld[p] && (struck[p] || !sounding[p]))
            rollNoteOff (p);
    for (int p = 0; p < 128; ++p)
        if (sounding[p] && !rollHeld[p])
            rollNoteOn (p, velocity[p]);

    rollPosition += 1;
    stepPhase += juce::jmax (samplesPerStep, 1.0) - 1.0;
}

void KeyboardSynth::arpTick (double rate, double bpm) noexcept
{
    if (!arpRunning)
        return;
    int held[128];
    int count = 0;
    for (int p = 0; p < 128; ++p)
        if (arpHeld[p])
            held[count++] = p;
    const auto closeNote = [this]
    {
        if (arpNote >= 0)
        {
            stopVoice (arpNote);
            finishPendingNote (arpNote);
            arpNote = -1;
        }
    };
    if (count == 0)
    {
        closeNote();
        arpNext = -1;
        arpElapsed += 1.0;
        return;
    }
    const double stepLength =
        juce::jmax (1.0, rate * arpStepBeats (arpRateNow) * 60.0 / juce::jlimit (20.0, 300.0, bpm));
    const double gateLength = juce::jlimit (0.05f, 1.0f, arpGateNow) * stepLength;
    if (arpElapsed >= stepLength)
    {
        arpStep += 1;
        arpElapsed = 0.0;
        closeNote();
        arpNext = juce::jlimit (0, 127, arpNoteAt (arpPatternNow, arpOctavesNow, arpStep, arpSeed, held, count));
    }
    else if (arpNext < 0)
        arpNext = juce::jlimit (0, 127, arpNoteAt (arpPatternNow, arpOctavesNow, arpStep, arpSeed, held, count));

    if (arpElapsed < gateLength && !isCustomArpRest (arpPatternNow, arpStep))
    {
        if (arpNext != arpNote)
        {
            float v = 0.85f;
            for (int p = arpNext; p >= 0; --p)
                if (arpHeld[p])
                {
                    v = arpVelocity[p];
                    break;
                }
            const bool keep = soundingBit (arpNext) && arpHeld[arpNext];
            startVoice (arpNext, v, 0);
            juce::ignoreUnused (keep);
            arpNote = arpNext;
            recordArpNote (arpNote, true);
        }
    }
    else
        closeNote();
    arpElapsed += 1.0;
}

namespace
{
double blep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

double oscillator (int shape, double& phase, double inc, uint32_t& noise, double width) noexcept
{
    if (shape < 1 || inc <= 0.0)
        return 0.0;
    double v = 0.0;
    switch (shape)
    {
    case 1:
        v = std::sin (2.0 * juce::MathConstants<double>::pi * phase);
        break;
    case 2:
        v = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        break;
    case 3:
        v = 2.0 * phase - 1.0 - blep (phase, inc);
        break;
    case 4:
    {
        const double w = juce::jlimit (0.05, 0.95, width);
        double t2 = phase + 1.0 - w;
        if (t2 >= 1.0)
            t2 -= 1.0;
        v = (phase < w ? 1.0 : -1.0) + blep (phase, inc) - blep (t2, inc);
        break;
    }
    default:
        noise = noise * 1664525u + 1013904223u;
        v = ((double)(noise >> 16) - 32768.0) / 32768.0;
        break;
    }
    phase += inc;
    if (phase >= 1.0)
        phase -= std::floor (phase);
    return v;
}
} // namespace

void KeyboardSynth::renderVocoderCarrier (float* destination, int count, double rate) noexcept
{
    if (destination == nullptr || count <= 0)
        return;
    {
        // The carrier may play on a block in which the synth itself does not render.
        const juce::SpinLock::ScopedTryLockType hold (lock);
        if (hold.isLocked())
            takeModel();
    }
    int notes[3]{60, 0, 0};
    int n = 0;
    for (int p = 0; p < 128 && n < 3; ++p)
        if (soundingBit (p))
            notes[n++] = p;
    if (n == 0)
    {
        notes[0] = 60;
        n = 1;
    }
    KeyboardOscillator a = playSettings.a;
    KeyboardOscillator b = playSettings.b;
    if (a.shape == 0 && b.shape == 0)
        a.shape = 1;
    const double r = juce::jmax (rate, 1000.0);
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const int m = notes[k];
            const double incA = 440.0 * std::pow (2.0, (a.semi + m + a.detune / 100.0 - 69.0) / 12.0) / r;
            const double incB = 440.0 * std::pow (2.0, (b.semi + m + b.detune / 100.0 - 69.0) / 12.0) / r;
            sum += a.level * oscillator (a.shape, carrierPhaseA, incA, carrierNoiseA, 0.5);
            sum += b.level * oscillator (b.shape, carrierPhaseB, incB, carrierNoiseB, 0.5);
        }
        destination[i] = (float)(sum / n);
    }
}

// ---- Timer ----

void KeyboardSynth::tick()
{
    if (auditionPitch >= 0 && (juce::int32) (juce::Time::getMillisecondCounter() - auditionEnds) >= 0)
        stopAudition();

    bool playing = false;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        playing = rollPlayingNow();
    }
    const bool anySounding = (soundingBits[0].load() | soundingBits[1].load()) != 0;
    if (view != nullptr)
        view->refreshSounding (playing || anySounding || currentRollStep.load() >= 0);

    flushPendingNotes();

    if (rollDirty.exchange (false) && !savePending)
    {
        savePending = true;
        savePendingSince = nowMs();
    }
    if (savePending && (!rollRecording || nowMs() - savePendingSince >= 2000.0))
    {
        savePending = false;
        saveRollJson();
    }

    const int s = currentRollStep.load();
    if (playing || s >= 0)
    {
        bool moved = false;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            const int L = juce::jlimit (1, 32, length);
            const int shown = juce::jmin (juce::jmax (bars, 1), L);
            const int maxFirst = juce::jmax (L - shown, 0);
            const int first = juce::jlimit (0, maxFirst, bar);
            if (s >= 0)
            {
                const int b = s / juce::jmax (stepsPerBar, 1);
                if (b >= 0 && b < L && (b < first || b >= first + shown))
                {
                    bar = juce::jmin (maxFirst, b);
                    moved = true;
                }
            }
        }
        if (moved)
            syncRoll();
    }

    if (!playing && rollRecording)
        setRecording (false);

    if (playing != lastSeenPlaying)
    {
        lastSeenPlaying = playing;
        if (view != nullptr)
            view->rollPlayingChanged (playing);
        syncRoll();
        if (onRollPlayingChanged)
            onRollPlayingChanged (playing);
    }
}

void KeyboardSynth::flushPendingNotes()
{
    PendingNote copy[maxPending];
    int n = 0;
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        n = pendingCount;
        std::copy (pendingNotes, pendingNotes + n, copy);
        pendingCount = 0;
    }
    for (int i = 0; i < n; ++i)
        recordNoteSpan (copy[i].start, copy[i].end, copy[i].pitch);
}
