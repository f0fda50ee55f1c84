/*
 * Renders the keys, the roll and the arpeggiator into the output's blocks. Commands and a
 * published sound wait until takeModel picks them up at the start of a block; renderBlock then
 * runs rollTick and arpTick for each sample, or mixes larger pieces when neither clock runs. Keys
 * and arpeggiator notes sound through the two engines, while roll notes go to the sampler held in
 * samplePiano. publishBlock then copies the audio thread's own state into atomics for the other
 * threads. While taking is set, key and arpeggiator notes are also queued for the take with the
 * step they fell on.
 */
#include "keys/keyboard-player.h"

#include "audio/metronome.h"
#include "fx/arpeggiator.h"
#include "fx/vector-math.h"
#include "keys/chord-mapper.h"
#include "keys/note-bits.h"
#include "keys/roll-transpose.h"
#include "platform/message-wake.h"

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
    // setSampler spins on this flag, so the destructor lowers it on whichever path the render
    // leaves by.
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
        // The two bits are added to the mode already set, so the caller's rounding and exception
        // masks stay as they were during the render.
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

KeyboardPlayer::KeyboardPlayer (RollTakeEvents& takeEvents, const std::atomic<bool>& takingNow,
                                platform::MessageWake* keysHeard)
    : take (takeEvents), taking (takingNow), heardWake (keysHeard)
{
    // Points at the built-in sound from the start, so the render code can read sound without a
    // null check before anything is published.
    sound = &silence;
}

void KeyboardPlayer::midiNoteOn (int note, float velocity) noexcept
{
    // The mapper gets a release callback for a press as well, since it may have keys to let go
    // when a new note comes in.
    ChordMapper::playMidiNoteOn (
        chordMapper.load(), note, [this, velocity] (int key) { midiKeyDown (key, velocity); },
        [this] (int key) { midiKeyUp (key); });
}

void KeyboardPlayer::midiNoteOff (int note) noexcept
{
    ChordMapper::playMidiNoteOff (chordMapper.load(), note, [this] (int key) { midiKeyUp (key); });
}

void KeyboardPlayer::midiKeyDown (int note, float velocity) noexcept
{
    if (note < 0 || note > 127)
        return;
    // The voice starts when the next block takes this command; the lines below show the key and
    // record it without waiting for that block.
    push ({KeyboardCommand::keyDown, note, velocity});
    showSounding (note, true);
    if (taking.load())
        take.push ({RollTakeEvent::keyDown, note, stepNow (false)});
    if (heardKeys.push (note) && heardWake != nullptr)
        heardWake->wake();
}

void KeyboardPlayer::midiKeyUp (int note) noexcept
{
    if (note < 0 || note > 127)
        return;
    push ({KeyboardCommand::keyUp, note, 0.0f});
    showSounding (note, false);
    // Asks for the ending step, so that a key let go while no step sounds ends on the step before
    // the roll's position.
    if (taking.load())
        take.push ({RollTakeEvent::keyUp, note, stepNow (true)});
}

void KeyboardPlayer::recordKeyToRoll (int note, bool down) noexcept
{
    if (note >= 0 && note <= 127 && taking.load())
        take.push ({down ? RollTakeEvent::samplerKeyDown : RollTakeEvent::samplerKeyUp, note, stepNow (!down)});
}

void KeyboardPlayer::setSampler (RollVoices* sampler) noexcept
{
    // The pointer is stored before the flag is read, and a render raises the flag before it loads
    // the pointer. With the default sequential ordering, either the render sees the new sampler or
    // this loop sees the render. Swapping the two steps here would lose that.
    samplePiano.store (sampler);
    // A block that read the old Sampler ends before the caller lets that Sampler go.
    while (rendering.load())
        std::this_thread::yield();
}

void KeyboardPlayer::followMidiWheels (const std::atomic<float>* bend, const std::atomic<float>* wheel) noexcept
{
    midiWheels.follow (bend, wheel);
}

bool KeyboardPlayer::isSounding (int note) const noexcept
{
    return noteBit (soundingBits, note);
}

void KeyboardPlayer::copySounding (bool out[128]) const noexcept
{
    // Each word is loaded once, so the notes in one half come from the same moment. Note 70 is bit
    // 6 of word 1.
    const uint64_t bits[2] = {soundingBits[0].load(), soundingBits[1].load()};
    for (int n = 0; n < 128; ++n)
        out[n] = (bits[n >> 6] >> (n & 63) & 1) != 0;
}

bool KeyboardPlayer::isRollHeld (int note) const noexcept
{
    return noteBit (rollHeldBits, note);
}

void KeyboardPlayer::showSounding (int note, bool on) noexcept
{
    setNoteBit (soundingBits, note, on);
}

int KeyboardPlayer::stepNow (bool ending) const noexcept
{
    const int step = currentRollStep.load();
    if (step >= 0)
        return step;
    // With no step sounding and the roll at 8, a start falls on 8 and an end on 7; at 0 both give
    // 0.
    const int position = publishedPosition.load();
    return ending ? juce::jmax (position - 1, 0) : juce::jmax (position, 0);
}

bool KeyboardPlayer::soundingBit (int note) const noexcept
{
    return note >= 0 && note < 128 && (soundingNotes[note >> 6] >> (note & 63) & 1) != 0;
}

void KeyboardPlayer::setSoundingBit (int note, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;
    // soundingNotes is the audio thread's own plain mask. publishBlock copies it to soundingBits,
    // which is what other threads read.
    const uint64_t bit = uint64_t (1) << (note & 63);
    if (on)
        soundingNotes[note >> 6] |= bit;
    else
        soundingNotes[note >> 6] &= ~bit;
}

void KeyboardPlayer::startVoice (int note, float velocity, int source) noexcept
{
    // Callers pass source 0 for keys and arpeggiator notes alike, so applyArpeggiator can let the
    // keys' voices go as a group.
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    if (sound->settings.model == 2)
        fm.noteOn (note, velocity, source, sound->settings.mega);
    else
        analog.noteOn (note, velocity, source, sound->settings.sh101);
    setSoundingBit (note, true);
}

void KeyboardPlayer::stopVoice (int note) noexcept
{
    // Both engines get the release, so the caller need not know which of them started the note.
    analog.noteOff (note, sound->settings.sh101);
    fm.noteOff (note, sound->settings.mega);
    setSoundingBit (note, false);
}

void KeyboardPlayer::applyModel() noexcept
{
    if (sound->settings.model == appliedModel)
        return;
    // Before the first sound appliedModel is -1 and there is nothing to silence; later a change of
    // model cuts the voices of both engines.
    if (appliedModel >= 0)
    {
        analog.silence();
        fm.reset();
    }
    appliedModel = sound->settings.model;
}

int KeyboardPlayer::playStepCount() const noexcept
{
    // The length counts bars: 32 bars of 16 steps make 512 steps. The floor of 1 on both factors
    // keeps the result usable as a divisor in rollTick.
    return juce::jlimit (1, 32, sound->length) * juce::jmax (sound->stepsPerBar, 1);
}

void KeyboardPlayer::takeModel() noexcept
{
    // The commands first, then the sound: a command pushed after a publish never meets the
    // sound from before it.
    KeyboardCommand waiting[maxCommandsPerBlock];
    int count = 0;
    // Stops at 256 commands; further ones stay in the queue for the next block.
    while (count < maxCommandsPerBlock && commands.pop (waiting[count]))
        ++count;
    if (const auto* next = sounds.acquire())
        sound = next;
    applyModel();
    // Releases held over from the last block come before this block's commands. The other way
    // round, a key pressed again now would be cut off by its old release.
    for (int half = 0; half < 2; ++half)
    {
        // Visits the set bits from the lowest, clearing one per turn: bit 5 in the second half is
        // note 69.
        for (uint64_t bits = releaseNextBlock[half]; bits != 0; bits &= bits - 1)
            stopVoice (half * 64 + __builtin_ctzll (bits));
        releaseNextBlock[half] = 0;
        pressedThisBlock[half] = 0;
    }
    for (int i = 0; i < count; ++i)
        applyCommand (waiting[i]);

    midiWheels.take (pitchBend, modWheel);
}

void KeyboardPlayer::takeModelOutsideRender() noexcept
{
    // A halt among the commands can reach the sampler through stopRollNotes, so setSampler has to
    // wait for this path too.
    const RenderingFlag inRender (rendering);
    takeModel();
}

void KeyboardPlayer::applyCommand (const KeyboardCommand& c) noexcept
{
    switch (c.kind)
    {
    case KeyboardCommand::keyDown:
        if (arpRunning)
        {
            // No voice starts here: arpTick picks from the held keys. The sounding bit is still
            // set, so the key counts as held in anyKeyHeld.
            arpHeld[c.note] = true;
            arpVelocity[c.note] = juce::jlimit (0.0f, 1.0f, c.velocity);
            setSoundingBit (c.note, true);
        }
        else
        {
            startVoice (c.note, c.velocity, 0);
            if (c.note >= 0 && c.note < 128)
            {
                const uint64_t bit = uint64_t (1) << (c.note & 63);
                pressedThisBlock[c.note >> 6] |= bit;
                releaseNextBlock[c.note >> 6] &= ~bit; // pressed again: held, not let go
            }
        }
        break;
    case KeyboardCommand::keyUp:
        if (arpRunning)
        {
            arpHeld[c.note] = false;
            setSoundingBit (c.note, false);
            // If the key let go is the one the arpeggiator is sounding, it ends now and its end is
            // reported to the take, without waiting for the gate.
            if (c.note == arpNote)
            {
                stopVoice (c.note);
                closeArpNote (c.note);
                arpNote = -1;
            }
        }
        else if (c.note >= 0 && c.note < 128 && (pressedThisBlock[c.note >> 6] >> (c.note & 63) & 1) != 0)
            releaseNextBlock[c.note >> 6] |= uint64_t (1) << (c.note & 63); // a tap: it sounds one block first
        else
            stopVoice (c.note);
        break;
    case KeyboardCommand::play:
        playing = true;
        // Kept so that rollTick can report through endedRun which start has run out.
        run = c.note;
        rollPosition = 0;
        stepPhase = 0.0;
        // Lining up with the beat clock needs the rate and tempo, so it is left to the first
        // rollTick.
        startPending = true;
        break;
    case KeyboardCommand::halt:
        playing = false;
        stopRollNotes();
        break;
    case KeyboardCommand::rewind:
        rollPosition = 0;
        // The beat clock is shared. It goes back to zero only when nothing but the roll runs on
        // it; otherwise stepPhase is kept too, and step 0 comes at the next step already due.
        if (playing && (BeatClock::runningMask().load() & ~BeatClock::pianoRollBit) == 0)
        {
            stepPhase = 0.0;
            BeatClock::beats().store (0.0);
        }
        break;
    case KeyboardCommand::arpeggiator:
        applyArpeggiator (c.note != 0);
        break;
    case KeyboardCommand::rescale:
        // The sound already has the new steps per bar and the command brings the old. Step 8 of 16
        // becomes 32 * 8 / 16 = 16. Multiplying first keeps the integer division from losing the
        // place inside a bar.
        rollPosition = sound->stepsPerBar * rollPosition / juce::jmax (c.note, 1);
        [[fallthrough]];
    case KeyboardCommand::wrap:
        // A shorter roll or bar can leave the position beyond the last step; it then starts over.
        if (rollPosition >= playStepCount())
            rollPosition = 0;
        break;
    }
}

void KeyboardPlayer::reportArpNote (int pitch, bool start) noexcept
{
    if (taking.load())
        take.push ({start ? RollTakeEvent::arpStart : RollTakeEvent::arpEnd, pitch, stepNow (!start)});
}

void KeyboardPlayer::closeArpNote (int pitch) noexcept
{
    if (pitch >= 0 && pitch <= 127)
        reportArpNote (pitch, false);
}

void KeyboardPlayer::applyArpeggiator (bool on) noexcept
{
    if (on == arpRunning)
        return;
    if (on)
    {
        for (int n = 0; n < 128; ++n)
        {
            // Keys already sounding become the arpeggiator's held keys. arpVelocity is filled only
            // while the arpeggiator runs, so a key without one gets 0.85.
            arpHeld[n] = soundingBit (n);
            if (arpHeld[n] && arpVelocity[n] <= 0.001f)
                arpVelocity[n] = 0.85f;
        }
        analog.releaseSource (0);
        fm.releaseNote (0);
        // With arpNext at -1, the next arpTick picks a note at once instead of waiting for a full
        // step.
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
        closeArpNote (arpNote);
        arpNote = -1;
    }
    // The held keys restart after the arpeggiator's note has stopped. In the reverse order,
    // stopping that note would also silence a held key of the same pitch and clear its sounding
    // bit.
    for (int p = 0; p < 128; ++p)
        if (arpHeld[p])
            startVoice (p, arpVelocity[p] <= 0.001f ? 0.85f : arpVelocity[p], 0);
}

// Renders the sampler's roll voices from where the last flush ended up to upTo, so a note change
// can land on its exact sample. A stretch of 300 samples goes through the 256-sample scratch as
// 256 and 44.
void KeyboardPlayer::flushRollVoices (int upTo) noexcept
{
    auto* piano = samplePiano.load();
    while (rollFlushed < upTo)
    {
        const int n = juce::jmin (upTo - rollFlushed, (int)std::size (rollScratch));
        std::fill (rollScratch, rollScratch + n, 0.0f);
        // Without a sampler the scratch stays zero, and the silent path below still moves
        // rollFlushed on, so the loop ends.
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
            // The roll is mono: the same sample is added to every target channel, after the level
            // and the peak.
            if (rollTarget != nullptr)
                for (int c = 0; c < rollTargetChannels; ++c)
                    rollTarget->getWritePointer (c)[rollTargetStart + rollFlushed + i] += s;
        }
        rollFlushed += n;
    }
}

void KeyboardPlayer::renderBlock (juce::AudioBuffer<float>& out, int start, int count, double rate, double bpm,
                                  juce::AudioBuffer<float>* keysBus, juce::AudioBuffer<float>* rollBus) noexcept
{
    // Returns before takeModel, so waiting commands stay queued for the next usable block.
    if (count <= 0 || rate < 1000.0)
    {
        rollPeak.store (0.0f);
        return;
    }
    // Raised before takeModel, because a halt taken there already touches the sampler.
    const RenderingFlag inRender (rendering);
    takeModel();
    if (playing || startPending || arpRunning || anyKeyHeld())
        platform::soundRest::holdAwake(); // the roll and the arpeggiator count time between notes
    FlushDenormals flush;

    const float keysGain = keysLevel.load() * 0.55f;
    const int channels = juce::jmin (out.getNumChannels(), 8);
    const bool monoOut = channels == 1;
    const auto& s = sound->settings;
    // An engine runs when its model is chosen or while it has voices left. This is read after
    // takeModel, so keys pressed for this block are counted.
    bool analogRuns = s.model == 1 || analog.activeVoiceCount() > 0;
    bool fmRuns = s.model == 2 || fm.soundingVoiceCount() > 0;
    analog.pitchBend = fm.pitchBend = pitchBend.load();
    analog.modWheel = fm.modWheel = modWheel.load();

    // A separate bus is written from its sample 0, while the shared output is written from start.
    // The roll's target below follows the same rule.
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
        // Cleared first because both engines can render into the same pair of buffers for one
        // piece.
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
        // The peak is taken from both sides before the mono fold, so sides that cancel each other
        // still show. At a keysLevel of 0.75 the gain is 0.75 * 0.55 * 2 = 0.825.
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
                // The last piece takes what is left: 40 samples go as 16, 16 and 8.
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
            // Tells rollNoteOn and rollNoteOff how far to flush the roll voices before they change
            // a note.
            renderIndex = i;
            rollTick (rate, bpm);
            arpTick (rate, bpm);
            if (analogRuns || fmRuns)
            {
                const int k = i % 16;
                // The engines render 16 samples ahead, so an arpeggiator note started at sample 20
                // is heard from the piece at 32. Roll notes are not bound to these pieces, since
                // the flush splits at their sample.
                if (k == 0)
                    renderPiece (juce::jmin (16, count - i));
                float l, r;
                mix (k, l, r);
                for (int c = 0; c < keysChannels; ++c)
                    keysOut->getWritePointer (c)[keysStart + i] += (c % 2 == 0) ? l : r;
            }
        }
    renderIndex = count;
    // Renders the roll from its last note change to the end of the block. It must come before
    // rollTarget is cleared, or the samples would have nowhere to go.
    flushRollVoices (count);
    rollTarget = nullptr;
    publishBlock (peak);
}

// What the block leaves for the other threads: the peaks, the roll's place and the held notes.
void KeyboardPlayer::publishBlock (float keysBlockPeak) noexcept
{
    rollPeak.store (rollBlockPeak);
    keysPeak.store (keysBlockPeak);
    // With no step sounding, stepNow falls back to the position published below.
    if (!playing)
        currentRollStep.store (-1);
    publishedPosition.store (rollPosition, std::memory_order_relaxed);
    soundingBits[0].store (soundingNotes[0], std::memory_order_relaxed);
    soundingBits[1].store (soundingNotes[1], std::memory_order_relaxed);
    // Gathered in a local first, so a reader never sees a word half filled.
    uint64_t heldBits[2]{};
    for (int p = 0; p < 128; ++p)
        if (rollHeld[p])
            heldBits[p >> 6] |= uint64_t (1) << (p & 63);
    rollHeldBits[0].store (heldBits[0], std::memory_order_relaxed);
    rollHeldBits[1].store (heldBits[1], std::memory_order_relaxed);
}

void KeyboardPlayer::rollNoteOn (int pitch, int velocity) noexcept
{
    // A pitch already held is ignored, so a note struck again must pass through rollNoteOff first,
    // as rollTick arranges.
    if (pitch < 0 || pitch > 127 || rollHeld[pitch])
        return;
    const float v = (float)juce::jlimit (1, 127, velocity) / 127.0f;
    if (auto* piano = samplePiano.load())
    {
        // The samples before this one are rendered without the new note. Without this flush it
        // would sound from the end of the last flush, which is too early.
        flushRollVoices (renderIndex);
        piano->playRollNoteFromRender (pitch, v, true);
    }
    rollHeld[pitch] = true;
}

void KeyboardPlayer::rollNoteOff (int pitch) noexcept
{
    if (pitch < 0 || pitch > 127 || !rollHeld[pitch])
        return;
    if (auto* piano = samplePiano.load())
    {
        // The samples up to here are rendered with the note still on, so it does not end early.
        flushRollVoices (renderIndex);
        piano->playRollNoteFromRender (pitch, 0.0f, false);
    }
    rollHeld[pitch] = false;
}

void KeyboardPlayer::stopRollNotes() noexcept
{
    analog.releaseSource (1);
    fm.releaseNote (1);
    std::fill (std::begin (rollHeld), std::end (rollHeld), false);
    if (auto* piano = samplePiano.load())
    {
        // A halt arrives from takeModel, before the block has a target, and then there is nothing
        // to flush. When the roll ends inside rollTick, the samples before the end are rendered
        // first.
        if (rollTarget != nullptr)
            flushRollVoices (renderIndex);
        piano->releaseRollVoicesFromRender();
    }
}

void KeyboardPlayer::rollTick (double rate, double bpm) noexcept
{
    if (!playing)
        return;
    const double tempo = juce::jlimit (20.0, 300.0, bpm);
    const int grid = juce::jmax (sound->grid, 1);
    // A grid of 16 at 48000 Hz and 120 bpm gives 0.25 * 48000 * 60 / 120 = 6000 samples a step.
    const double samplesPerStep = (4.0 / grid) * rate * 60.0 / tempo;
    const int steps = playStepCount();

    if (startPending)
    {
        startPending = false;
        // If something else runs on the beat clock, the roll waits for the next grid line and
        // takes its position from that line's index, so it joins in time. Otherwise it starts the
        // clock from zero.
        if ((BeatClock::runningMask().load() & ~BeatClock::pianoRollBit) != 0)
        {
            int64_t index = 0;
            double wait = 0.0;
            BeatClock::nextGridStart (4.0 / grid, rate, tempo, index, wait);
            stepPhase = wait;
            // The second modulo keeps a negative index in range: with 64 steps, -1 gives 63.
            rollPosition = (int)(((index % steps) + steps) % steps);
        }
        else
            BeatClock::beats().store (0.0);
    }
    // Counts the samples left before the next step; all the work below happens only on the sample
    // where a step begins.
    if (stepPhase > 0.0)
    {
        stepPhase -= 1.0;
        return;
    }
    // Checked when the step after the last one is due, so the last step keeps its full length
    // before the roll ends or loops.
    if (rollPosition >= steps)
    {
        if (!sound->loop)
        {
            playing = false;
            // Reports the run that ended and takes the roll off the shared clock, so others on it
            // no longer count the roll as running.
            endedRun.store (run);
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
    const auto* notes = sound->notes.data();
    const int noteCount = juce::jmin ((int)sound->notes.size(), KeyboardSound::maxNotes);
    const auto* dots = sound->dots.data();
    const int dotCount = juce::jmin ((int)sound->dots.size(), KeyboardSound::maxDots);
    for (int k = 0; k < noteCount; ++k)
    {
        const auto& n = notes[k];
        if (n.start > rollPosition || rollPosition >= n.start + n.length)
            continue;
        // The transposition is read at the note's start, so a note held across a later dot keeps
        // the pitch it began with.
        const int t = dotCount == 0 ? 0 : transposeAtStep (dots, dotCount, sound->stepsPerBar, n.start);
        const int p = n.pitch + t;
        if (p < 0 || p > 127)
            continue;
        // Two notes can land on one pitch after transposing. The velocity of one that starts here
        // wins over that of one held through the step.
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
    // Releases come before starts. A struck pitch that is still held is let go here, or rollNoteOn
    // below would ignore it and the note would not sound again.
    for (int p = 0; p < 128; ++p)
        if (rollHeld[p] && (struck[p] || !sounding[p]))
            rollNoteOff (p);
    for (int p = 0; p < 128; ++p)
        if (sounding[p] && !rollHeld[p])
            rollNoteOn (p, velocity[p]);

    rollPosition += 1;
    // This call used up one sample, hence the 1 taken off. The remainder is added rather than set,
    // so a step of 5512.5 samples alternates between 5513 and 5512 and does not drift.
    stepPhase += juce::jmax (samplesPerStep, 1.0) - 1.0;
}

void KeyboardPlayer::arpTick (double rate, double bpm) noexcept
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
            closeArpNote (arpNote);
            arpNote = -1;
        }
    };
    // Time goes on counting with no key held. A key pressed after a full step has passed starts
    // the next step at once; one pressed earlier joins the current step.
    if (count == 0)
    {
        closeNote();
        arpNext = -1;
        arpElapsed += 1.0;
        return;
    }
    const double stepLength =
        juce::jmax (1.0, rate * arpStepBeats (sound->arpRate) * 60.0 / juce::jlimit (20.0, 300.0, bpm));
    // The gate is the sounding part of a step: 0.7 of 6000 samples sounds for 4200 and leaves 1800
    // silent.
    const double gateLength = juce::jlimit (0.05f, 1.0f, sound->arpGate) * stepLength;
    if (arpElapsed >= stepLength)
    {
        arpStep += 1;
        arpElapsed = 0.0;
        // Closing sets arpNote to -1, so the same pitch chosen twice in a row still counts as a
        // new note below and is struck again.
        closeNote();
        arpNext =
            juce::jlimit (0, 127, arpNoteAt (sound->arpPattern, sound->arpOctaves, arpStep, arpSeed, held, count));
    }
    else if (arpNext < 0)
        arpNext =
            juce::jlimit (0, 127, arpNoteAt (sound->arpPattern, sound->arpOctaves, arpStep, arpSeed, held, count));

    if (arpElapsed < gateLength && !isCustomArpRest (sound->arpPattern, arpStep))
    {
        if (arpNext != arpNote)
        {
            float v = 0.85f;
            // A note shifted up by octaves has no key of its own, so it takes the velocity of the
            // nearest held key at or below it. With 60 and 64 held, note 72 uses the velocity of
            // 64.
            for (int p = arpNext; p >= 0; --p)
                if (arpHeld[p])
                {
                    v = arpVelocity[p];
                    break;
                }
            startVoice (arpNext, v, 0);
            arpNote = arpNext;
            reportArpNote (arpNote, true);
        }
    }
    else
        closeNote();
    arpElapsed += 1.0;
}
