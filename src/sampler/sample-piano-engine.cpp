// The voices: notes in, the block render out to the Sampler bus.
#include "sampler/sample-piano.h"

#include "keys/chord-mapper.h"

#include <cmath>

namespace
{
// Holds plain pointers, so the shared buffers must outlive the result. It stops at the first empty
// slot, which keeps the copies it counts contiguous.
SampleSource sourceOf (const SharedAudioBuffer& sample, const DecimatedCopies& decimated, double rate) noexcept
{
    SampleSource src;
    src.sample = sample.get();
    src.rate = rate;
    for (int k = 0; k < SampleSource::maxCopies; ++k)
    {
        if (decimated[(size_t)k] == nullptr)
            break;
        src.copies[k] = decimated[(size_t)k].get();
        src.copyCount = k + 1;
    }
    return src;
}
} // namespace

SamplePiano::SamplePiano()
{
    // Defaults are held to their own range, so a knob starts at a value it can be set to.
    for (int id = 0; id < numKnobs; ++id)
    {
        const auto range = controlRange (id);
        controlValues[(size_t)id] = juce::jlimit (range.minimum, range.maximum, range.defaultValue);
    }
}

SamplePiano::~SamplePiano()
{
    self.reset();
    // Frees the buffers still waiting in the retire queue.
    retired.drain();
}

// Describes the installed sample; the caller holds the lock, since installSample swaps these
// members under it.
SampleSource SamplePiano::sourceLocked() const noexcept
{
    return sourceOf (sample, decimated, sampleRate);
}

// Describes the copy the voices play from, which takeModel updates, so rendering needs no lock.
SampleSource SamplePiano::playSource() const noexcept
{
    return sourceOf (playSample, playDecimated, playRate);
}

// Swaps the new sample in. The previous buffers land in the parameters, which keeps the freeing of
// memory out of the lock the audio thread tries to take.
void SamplePiano::installSample (SharedAudioBuffer buffer, DecimatedCopies copies, double rate)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (sample, buffer);
        std::swap (decimated, copies);
        sampleRate = rate;
    }
    // The old buffers go here, after the lock, on the message thread (the audio thread's copy of
    // them comes back through the retire queue).
    buffer.reset();
    for (auto& c : copies)
        c.reset();
}

bool SamplePiano::hasSample()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return sourceLocked().playable();
}

// The caller holds the lock. When the queue is full the command is dropped, because growing it
// could allocate memory.
void SamplePiano::queueCommand (const PlayCommand& command) noexcept
{
    if (commandCount < maxCommands)
        commands[(size_t)commandCount++] = command;
}

// The audio thread must not wait, so when the lock is taken the queued commands stay for a later
// try.
void SamplePiano::tryTakeModel() noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (sl.isLocked())
        takeModel();
}

// Brings the playing side up to date with what other threads left: commands, sample and settings.
// The caller holds the lock.
void SamplePiano::takeModel() noexcept
{
    // Applied in the order they came, so a key pressed and released between two blocks is started
    // and then released, not left hanging.
    for (int i = 0; i < commandCount; ++i)
        applyCommand (commands[(size_t)i]);
    commandCount = 0;

    // A buffer the copy lets go goes to the retire queue; when the queue is full the copy keeps
    // the old sample whole for another block.
    const auto replace = [this] (SharedAudioBuffer& to, const SharedAudioBuffer& from)
    { return to == from || ((to == nullptr || retired.retire (to)) && ((to = from), true)); };
    bool whole = replace (playSample, sample);
    // The call stands before "&& whole" so that each copy is tried even after an earlier one
    // failed; the other way round, one failure would skip the rest.
    for (int k = 0; k < SampleSource::maxCopies; ++k)
        whole = replace (playDecimated[(size_t)k], decimated[(size_t)k]) && whole;
    if (whole)
        playRate = sampleRate;
    else
        playRate = 0.0; // a sample and another's copies never play together
    playSettings = settings;
}

// Carries out one queued command on the thread that takes the model, so the methods it calls can
// change the voices directly.
void SamplePiano::applyCommand (const PlayCommand& c) noexcept
{
    switch (c.kind)
    {
    case PlayCommand::keyDown:
    case PlayCommand::keyUp:
        applyKey (c.note, c.velocity, c.kind == PlayCommand::keyDown);
        break;
    case PlayCommand::pedal:
        setPedal (c.on);
        break;
    case PlayCommand::rollNote:
        rollNoteLocked (c.note, c.velocity, c.on);
        break;
    case PlayCommand::rollRelease:
        releaseRollVoicesLocked();
        break;
    case PlayCommand::arpeggiator:
        applyArpeggiator (c);
        break;
    case PlayCommand::silence:
        // Cuts the voices off at once, without a release stage.
        for (auto& v : voices)
            v.active = false;
        break;
    }
}

// Tells the roll recorder about a note and, with toWindow, passes it on through the FIFO, which
// needs no lock. deliverNoteEvents empties the FIFO.
void SamplePiano::reportNote (int note, float velocity, bool on, bool toWindow) noexcept
{
    if (auto* recorder = rollRecorder.load())
        recorder->recordKeyToRoll (note, on);
    if (!toWindow)
        return;
    const auto scope = noteFifo.write (1);
    // A full FIFO gives an empty block, and the event is dropped for the window only; the recorder
    // has already had it.
    if (scope.blockSize1 > 0)
        noteEvents[(size_t)scope.startIndex1] = {note, velocity, on};
}

// On the message thread the listener is called straight away. From another thread the event waits
// for deliverNoteEvents, and is dropped if maxEvents are already waiting.
void SamplePiano::reportKey (int note, float velocity, bool on)
{
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        if (onNoteEvent)
            onNoteEvent (note, velocity, on);
        return;
    }
    const juce::SpinLock::ScopedLockType sl (lock);
    if (keyEventCount < maxEvents)
        keyEvents[(size_t)keyEventCount++] = {note, velocity, on};
}

// Passes the waiting events to the listener, first those of keys, then those of the FIFO, and
// frees the buffers the audio thread let go.
void SamplePiano::deliverNoteEvents()
{
    retired.drain();
    std::array<SampleNoteEvent, maxEvents> keys;
    int keyCount = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        keyCount = keyEventCount;
        // Copied out so the listener runs without the lock. It may press a key in turn, and the
        // spin lock cannot be taken twice by one thread.
        std::copy (keyEvents.begin(), keyEvents.begin() + keyCount, keys.begin());
        keyEventCount = 0;
    }
    for (int i = 0; i < keyCount; ++i)
        if (onNoteEvent)
            onNoteEvent (keys[(size_t)i].note, keys[(size_t)i].velocity, keys[(size_t)i].on);
    while (noteFifo.getNumReady() > 0)
    {
        // The inner block ends the read before the listener runs, which gives the slot back to the
        // writer first.
        SampleNoteEvent e;
        {
            const auto scope = noteFifo.read (1);
            e = noteEvents[(size_t)scope.startIndex1];
        }
        if (onNoteEvent)
            onNoteEvent (e.note, e.velocity, e.on);
    }
}

// With a chord mapper one key may stand for up to eight notes; without one the key is played as it
// is.
void SamplePiano::noteOn (int note, float velocity)
{
    if (note > 127)
        return;
    if (auto* mapper = chordMapper.load())
    {
        int start[8], stop[8], stopCount = 0;
        const int n = mapper->noteOn (note, start, stop, &stopCount);
        // Stops come before starts, so a pitch that is in both lists ends up sounding.
        for (int i = 0; i < std::min (stopCount, 8); ++i)
            releaseKey (stop[i]);
        for (int i = 0; i < std::min (n, 8); ++i)
            pressKey (start[i], velocity);
        return;
    }
    pressKey (note, velocity);
}

void SamplePiano::noteOff (int note)
{
    if (note >= 128)
        return;
    if (auto* mapper = chordMapper.load())
    {
        int out[8], n = 0;
        {
            // Held only while the mapper answers, so it is free again before releaseKey takes the
            // sampler's own lock.
            const juce::SpinLock::ScopedLockType ml (mapper->lock);
            n = std::min (8, mapper->noteOff (note, out));
        }
        for (int i = 0; i < n; ++i)
            releaseKey (out[i]);
        return;
    }
    releaseKey (note);
}

// Queues the key for the audio thread and reports it. Notes outside 0 to 127 are ignored, as a
// mapped chord may reach past the ends.
void SamplePiano::pressKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    PlayCommand c;
    c.kind = PlayCommand::keyDown;
    c.note = note;
    c.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    bool report = true;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        queueCommand (c);
        // When the arpeggiator takes the keys and its notes are recorded, arpStep reports those
        // notes instead of the key. Read under the lock because setArpeggiator writes arpTakesKeys
        // there.
        report = !(arpTakesKeys && rollRecordsArp.load());
        // Shown lit at once; the audio thread's next block confirms it.
        if (!arpTakesKeys)
            litNotes[note >> 6].fetch_or (uint64_t (1) << (note & 63));
    }
    // Outside the lock, since reportKey takes the same one when it is not on the message thread.
    if (report)
        reportKey (note, c.velocity, true);
}

void SamplePiano::releaseKey (int note)
{
    if (note < 0 || note > 127)
        return;
    PlayCommand c;
    c.kind = PlayCommand::keyUp;
    c.note = note;
    bool report = true;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        queueCommand (c);
        report = !(arpTakesKeys && rollRecordsArp.load());
        // One bit a note over two words: note 60 is bit 60 of the first, note 64 bit 0 of the
        // second.
        litNotes[note >> 6].fetch_and (~(uint64_t (1) << (note & 63)));
    }
    if (report)
        reportKey (note, 0.0f, false);
}

// Applies a key on the rendering side: the arpeggiator takes it while it runs on keys, otherwise
// it starts or releases a voice.
void SamplePiano::applyKey (int note, float velocity, bool down) noexcept
{
    bool tookByArp = false;
    if (down)
    {
        if (arpActive && arpKeys)
        {
            held[note] = true;
            // The key takes over a note the roll was holding, so that the key's own release ends
            // it.
            heldFromRoll[note] = false;
            heldVelocity[note] = velocity;
            tookByArp = true;
        }
        else
            startVoice (note, velocity, false, false);
    }
    else if (arpActive && arpKeys && !heldFromRoll[note])
    {
        tookByArp = true;
        held[note] = false;
        // The sounding note may be the key just let go; it ends now instead of at the end of its
        // gate.
        if (arpNote == note)
        {
            releaseVoicesForNote (note);
            queueNoteEvent (note, 0.0f, false);
            arpNote = -1;
        }
    }
    else
        releaseVoicesForNote (note);
    if (!(tookByArp && rollRecordsArp.load()))
        reportNote (note, down ? velocity : 0.0f, down, false); // the window heard it from the key
}

void SamplePiano::setSustain (bool down)
{
    PlayCommand c;
    c.kind = PlayCommand::pedal;
    c.on = down;
    const juce::SpinLock::ScopedLockType sl (lock);
    queueCommand (c);
}

// Lifting the pedal releases the voices whose keys were let go while it was down. Voices of keys
// still pressed carry no pedalHeld mark and play on.
void SamplePiano::setPedal (bool down) noexcept
{
    if (down == pedal)
        return;
    pedal = down;
    if (!down)
        for (auto& v : voices)
            if (v.active && v.pedalHeld)
            {
                v.pedalHeld = false;
                v.gate = false;
                v.stage = 3;
            }
}

// Starts a voice, or in single-voice mode bends the one that sounds. quick makes its release
// ignore the pedal; roll sets which source it belongs to.
void SamplePiano::startVoice (int note, float velocity, bool quick, bool roll) noexcept
{
    const int n = juce::jlimit (0, 127, note);
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    // Keys and roll remember their last note separately, so neither glides from a note of the
    // other.
    const int src = roll ? 1 : 0;
    double glideStart = n;
    // With glide on, after 60 a new 67 starts at pitch 60 while its note is already 67.
    if (playSettings.glide > 0.001f && lastNote[src] >= 0)
        glideStart = lastNote[src];
    lastNote[src] = n;

    if (playSettings.voiceMode == 1)
    {
        // A key voice still held moves to the new note and keeps its place in the sample and its
        // stage. Without glide the pitch jumps; with it, the pitch is left where it was, to glide
        // on from there.
        if (!roll)
            for (auto& v : voices)
                if (v.active && v.gate && !v.fromRoll)
                {
                    v.note = n;
                    v.quickRelease = quick;
                    v.velocity = velocity;
                    v.age = ++voiceCounter;
                    if (playSettings.glide <= 0.001f)
                        v.pitch = n;
                    return;
                }
        // With no voice to move, the source's remaining voices are released so that the new one
        // takes over.
        for (auto& v : voices)
            if (v.active && v.fromRoll == roll)
            {
                v.gate = false;
                v.stage = 3;
            }
    }
    // Striking a key again under the pedal releases its earlier voice; otherwise repeats would
    // pile up until the pool is full.
    if (!roll)
        for (auto& v : voices)
            if (v.active && !v.fromRoll && v.note == n && v.pedalHeld)
            {
                v.pedalHeld = false;
                v.gate = false;
                v.stage = 3;
            }

    SampleVoice* chosen = nullptr;
    for (auto& v : voices)
        if (!v.active)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        // Finds the voice with the lowest age in one group. A voice held only by the pedal counts
        // as releasing, since its key is already up.
        auto oldest = [this] (bool sameSource, bool releasing, bool roll2) -> SampleVoice*
        {
            SampleVoice* best = nullptr;
            for (auto& v : voices)
            {
                if (!v.active || (v.fromRoll == roll2) != sameSource)
                    continue;
                const bool isReleasing = !v.gate || v.pedalHeld;
                const bool isHeld = v.gate && !v.pedalHeld;
                if ((releasing && isReleasing) || (!releasing && isHeld))
                    if (best == nullptr || v.age < best->age)
                        best = &v;
            }
            return best;
        };
        // The order of sacrifice when the pool is full: releasing voices of the same source, then
        // of the other, then held ones of the same source, and held ones of the other last.
        chosen = oldest (true, true, roll);
        if (chosen == nullptr)
            chosen = oldest (false, true, roll);
        if (chosen == nullptr)
            chosen = oldest (true, false, roll);
        if (chosen == nullptr)
            chosen = oldest (false, false, roll);
        if (chosen == nullptr)
            chosen = &voices[0];
    }
    *chosen = SampleVoice{};
    chosen->active = true;
    chosen->gate = true;
    chosen->pitch = glideStart;
    chosen->quickRelease = quick;
    chosen->fromRoll = roll;
    chosen->note = n;
    chosen->velocity = velocity;
    // The counter rises with each start, so a lower age means an older voice.
    chosen->age = ++voiceCounter;
    chosen->stage = 0;
}

// Releases the key and arpeggiator voices of a note; roll voices end through their own methods.
void SamplePiano::releaseVoicesForNote (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && !v.fromRoll && v.gate && v.note == note && !v.pedalHeld)
        {
            // With the pedal down an ordinary voice is only marked, and setPedal ends it later.
            // Quick voices end here, or an arpeggio would smear under the pedal.
            if (!pedal || v.quickRelease)
            {
                v.gate = false;
                v.stage = 3;
            }
            else
                v.pedalHeld = true;
        }
}

// Mixes one sample of one source. Roll voices leave out the volume and take only the level of the
// settings. The wheel factor is the last one renderBlock worked out.
float SamplePiano::nextVoiceSample (double rate, bool roll) noexcept
{
    const auto src = playSource();
    if (!src.playable() || rate < 1000.0)
        return 0.0f;
    const Settings& s = playSettings;
    const auto c = computeVoiceCoefficients (s, rate, src.sample->getNumSamples());
    const double t = tempo.load();
    float sum = 0.0f;
    for (auto& v : voices)
        if (v.active && v.fromRoll == roll)
            sum += renderVoiceSample (v, s, src, rate, c, wheelFactor, t);
    return softClipMix (sum) * (roll ? 1.0f : volume.load()) * juce::jlimit (0.0f, 1.0f, s.level);
}

// The Sampler's block. The model is taken before rendering so new notes sound in this block, and
// the voices are published after it so the window sees where they ended up.
void SamplePiano::renderSamplePiano (juce::AudioBuffer<float>& buffer, int numSamples, double rate, double bpm) noexcept
{
    tempo.exchange (bpm);
    tryTakeModel(); // when the lock is busy the voices play on from the copy they have
    renderBlock (buffer, numSamples, rate, bpm);
    publishVoices (rate);
}

void SamplePiano::renderBlock (juce::AudioBuffer<float>& buffer, int n, double rate, double bpm) noexcept
{
    juce::ignoreUnused (bpm);
    if (n < 1 || rate < 1000.0)
    {
        // Without this the meter would stay at the last block's level.
        peak.store (0.0f);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    const auto src = playSource();
    if (!src.playable() || !enabled.load())
    {
        peak.store (0.0f);
        return;
    }
    const int frames = src.sample->getNumSamples();
    const float p = pitchBend.load(), m = modWheel.load();
    const int channels = std::min (2, buffer.getNumChannels());
    // Not beyond what the buffer holds, even if more samples are asked for.
    const int count = std::min (n, buffer.getNumSamples());
    const double t = tempo.load();
    const float gain = volume.load();
    float top = 0.0f;
    const Settings& s = playSettings;
    const auto c = computeVoiceCoefficients (s, rate, frames);
    for (int i = 0; i < count; ++i)
    {
        if (arpActive)
        {
            // arpStep adds this to the block's beat position to find the beat of this very sample.
            arpSampleIndex = i;
            arpStep (rate, t);
        }
        // A 5.5 Hz cycle counted from 0 to 1. At 1000 Hz or more it grows by at most 0.0055 a
        // sample, so one subtraction brings it back.
        vibratoPhase += 5.5 / rate;
        if (vibratoPhase >= 1.0)
            vibratoPhase -= 1.0;
        const double vib = m > 0.0f ? std::sin (2.0 * juce::MathConstants<double>::pi * vibratoPhase) * 0.5 * m : 0.0;
        // Semitones turned into a pitch ratio: a bend of 1 is two semitones, 2^(2/12) or about
        // 1.122, and a full mod wheel adds up to half a semitone either way. With both at rest the
        // power is skipped.
        wheelFactor = (p == 0.0f && m <= 0.0f) ? 1.0 : std::pow (2.0, (2.0 * p + vib) / 12.0);
        float sum = 0.0f;
        for (auto& v : voices)
            if (v.active && !v.fromRoll)
                sum += renderVoiceSample (v, s, src, rate, c, wheelFactor, t);
        const float x = softClipMix (sum) * gain * juce::jlimit (0.0f, 1.0f, s.level);
        // Measured after the gain, so the meter shows what reaches the bus.
        top = std::max (top, std::fabs (x));
        for (int ch = 0; ch < channels; ++ch)
            buffer.addSample (ch, i, x);
    }
    peak.store (top);
}

// Puts the state of the voices into atomics for the window, which can then read it without the
// lock and without touching the voices.
void SamplePiano::publishVoices (double rate) noexcept
{
    uint64_t lit[2]{};
    int keys = 0, roll = 0;
    const SampleVoice* newest = nullptr;
    const SampleVoice* newestAny = nullptr;
    for (auto& v : voices)
    {
        if (!v.active)
            continue;
        (v.fromRoll ? roll : keys) += 1;
        // A note sustained by the pedal alone is not lit, as its key is up.
        if (v.gate && !v.pedalHeld && v.note >= 0 && v.note < 128)
            lit[v.note >> 6] |= uint64_t (1) << (v.note & 63);
        if (v.position >= 0.0)
        {
            // The playhead follows the newest key voice and turns to a roll voice only when no key
            // voice has a position.
            if (!v.fromRoll && (newest == nullptr || v.age > newest->age))
                newest = &v;
            if (newestAny == nullptr || v.age > newestAny->age)
                newestAny = &v;
        }
    }
    litNotes[0].store (lit[0], std::memory_order_relaxed);
    litNotes[1].store (lit[1], std::memory_order_relaxed);
    keyVoices.store (keys, std::memory_order_relaxed);
    rollVoices.store (roll, std::memory_order_relaxed);
    if (newest == nullptr)
        newest = newestAny;
    const auto src = playSource();
    // At least 1, as it divides the position below.
    const double f = src.playable() ? std::max (src.sample->getNumSamples(), 1) : 1.0;
    if (!src.playable() || rate < 1000.0)
        newest = nullptr;
    // Shares of the sample per second: at 48000 Hz an increment of 1 in 96000 frames is 0.5.
    playheadSpeed.store (newest != nullptr ? rate * newest->increment / f : 0.0, std::memory_order_relaxed);
    playheadTime.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    // Stored last, so a reader that sees this position finds a speed and time at least as recent.
    // -1 means that nothing plays.
    playheadPosition.store (newest != nullptr ? (float)juce::jlimit (0.0, 1.0, newest->position / f) : -1.0f);
}

// Reads the position first, the reverse of the order of storing. The time lets a caller move the
// position on by the speed between blocks. When false, the arguments are left as they were.
bool SamplePiano::getPlayhead (double& position, double& speed, double& timeMs)
{
    const float at = playheadPosition.load();
    const double time = playheadTime.load();
    if (at >= 0.0f && time > 0.0)
    {
        position = at;
        speed = playheadSpeed.load();
        timeMs = time;
        return true;
    }
    return false;
}

// The count as of the last published block, so a key pressed since then is not in it yet.
int SamplePiano::countActiveVoices (bool roll)
{
    return (roll ? rollVoices : keyVoices).load();
}

bool SamplePiano::isNoteLit (int note)
{
    // The range is tested first, since the note picks both the word and the bit.
    return note >= 0 && note < 128 && (litNotes[note >> 6].load() >> (note & 63) & 1) != 0;
}
