// The Sampler's player: commands in, the voices, the block render to the Sampler bus, and what a
// block leaves for the window.
#include "sampler/sampler-player.h"

#include "keys/chord-mapper.h"
#include "keys/note-bits.h"
#include "platform/message-wake.h"

#include <algorithm>
#include <cmath>

// Carries notes from other threads to the audio thread and renders them as voices. MIDI keys, the
// pedal and queued roll notes become commands; takeModel applies them at the start of a render and
// then takes the newest published sound. renderKeys mixes the key voices and steps the
// arpeggiator, and publishVoices leaves lit keys, counts and the playhead in atomics for other
// threads to read. Voices, held notes and the current sound belong to the audio thread alone, so a
// new control from elsewhere has to go through the command queue or an atomic.
SampleSource SamplerSound::source() const noexcept
{
    SampleSource src;
    src.sample = sample.get();
    src.rate = rate;
    for (int k = 0; k < SampleSource::maxCopies; ++k)
    {
        // The copies must be filled without gaps: the first null ends the list, and any copy after
        // it would be ignored.
        if (copies[(size_t)k] == nullptr)
            break;
        src.copies[k] = copies[(size_t)k].get();
        src.copyCount = k + 1;
    }
    return src;
}

SamplerPlayer::SamplerPlayer (SampleNoteEvents& windowNotes, platform::MessageWake* noteWake)
    : notesForWindow (windowNotes), windowWake (noteWake)
{
    // Points at the player's own empty sound, so sound can be dereferenced before the first
    // publish; takeModel replaces it only with a non-null one.
    sound = &nothing;
}

// ---- The MIDI input's keys and the roll's queued notes

namespace
{
// A key's or a roll note's command, its velocity held to 0..1.
SamplerCommand noteCommand (SamplerCommand::Kind kind, int note, float velocity) noexcept
{
    SamplerCommand c;
    c.kind = kind;
    c.note = note;
    c.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    return c;
}
} // namespace

void SamplerPlayer::midiNoteOn (int note, float velocity) noexcept
{
    ChordMapper::playMidiNoteOn (
        chordMapper.load(), note, [this, velocity] (int key) { midiKeyDown (key, velocity); },
        [this] (int key) { midiKeyUp (key); });
}

void SamplerPlayer::midiNoteOff (int note) noexcept
{
    ChordMapper::playMidiNoteOff (chordMapper.load(), note, [this] (int key) { midiKeyUp (key); });
}

void SamplerPlayer::midiKeyDown (int note, float velocity) noexcept
{
    if (note < 0 || note > 127)
        return;
    const auto c = noteCommand (SamplerCommand::keyDown, note, velocity);
    push (c);
    const bool byArp = arpTakesKeys.load();
    // Shown lit at once; the audio thread's next block confirms it.
    if (!byArp)
        showLit (note, true);
    // When the arpeggiator takes the keys and the roll records it, the window hears the notes
    // arpStep plays instead of the key, or both would be reported.
    if (!(byArp && rollRecordsArp.load()))
        tellWindow (note, c.velocity, true);
}

void SamplerPlayer::midiKeyUp (int note) noexcept
{
    if (note < 0 || note > 127)
        return;
    push (noteCommand (SamplerCommand::keyUp, note, 0.0f));
    showLit (note, false);
    if (!(arpTakesKeys.load() && rollRecordsArp.load()))
        tellWindow (note, 0.0f, false);
}

void SamplerPlayer::tellWindow (int note, float velocity, bool on) noexcept
{
    // Pushed before the wake, so the woken thread finds the event waiting.
    notesForWindow.push ({note, velocity, on});
    if (windowWake != nullptr)
        windowWake->wake();
}

void SamplerPlayer::midiSustain (bool down) noexcept
{
    SamplerCommand c;
    c.kind = SamplerCommand::pedal;
    c.on = down;
    push (c);
}

void SamplerPlayer::playRollNote (int note, float velocity, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;
    auto c = noteCommand (SamplerCommand::rollNote, note, velocity);
    c.on = on;
    push (c);
}

void SamplerPlayer::releaseRollVoices() noexcept
{
    SamplerCommand c;
    // Queued rather than done here, so it takes effect after the roll notes already waiting and
    // stays off the audio thread's voices.
    c.kind = SamplerCommand::rollRelease;
    push (c);
}

void SamplerPlayer::followMidiWheels (const std::atomic<float>* bend, const std::atomic<float>* wheel) noexcept
{
    midiWheels.follow (bend, wheel);
}

void SamplerPlayer::takeModel() noexcept
{
    SamplerCommand c;
    // At most 256 commands are taken per call, and the rest wait in order for the next. The count
    // is tested before pop, so reaching the limit does not remove a command and lose it.
    for (int i = 0; i < maxCommandsPerBlock && commands.pop (c); ++i)
        applyCommand (c);
    if (const auto* next = sounds.acquire())
        sound = next;
    // Both refer to the current sound's buffers, so they are rebuilt after any change of sound and
    // before a voice reads them.
    source = sound->source();
    span = SampleSpan (source);

    midiWheels.take (pitchBend, modWheel);
}

void SamplerPlayer::applyCommand (const SamplerCommand& c) noexcept
{
    switch (c.kind)
    {
    case SamplerCommand::keyDown:
    case SamplerCommand::keyUp:
        applyKey (c.note, c.velocity, c.kind == SamplerCommand::keyDown);
        break;
    case SamplerCommand::pedal:
        setPedal (c.on);
        break;
    case SamplerCommand::rollNote:
        rollNote (c.note, c.velocity, c.on);
        break;
    case SamplerCommand::rollRelease:
        endRollVoices();
        break;
    case SamplerCommand::arpeggiator:
        applyArpeggiator (c);
        break;
    case SamplerCommand::silence:
        // Cuts voices off at once, with no release stage.
        for (auto& v : voices)
            v.active = false;
        break;
    }
}

void SamplerPlayer::reportNote (int note, float velocity, bool on, bool toWindow) noexcept
{
    if (auto* recorder = rollRecorder.load())
        recorder->recordKeyToRoll (note, on);
    if (!toWindow)
        return;
    notesForWindow.push ({note, velocity, on});
}

void SamplerPlayer::applyKey (int note, float velocity, bool down) noexcept
{
    bool tookByArp = false;
    if (down)
    {
        if (arpActive && arpKeys)
        {
            held[note] = true;
            // The key takes the note over from the roll, so that its own key-up passes the test
            // below.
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
        // Only a sounding note with the key's own number is cut here. If 60 is let go while its
        // octave 72 sounds, 72 plays to the end of its gate as long as another note is held; with
        // none left, arpStep ends it at the next sample.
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

void SamplerPlayer::setPedal (bool down) noexcept
{
    if (down == pedal)
        return;
    pedal = down;
    // Ends just the voices whose keys are already up; those still under a finger keep sounding.
    if (!down)
        for (auto& v : voices)
            if (v.active && v.pedalHeld)
            {
                v.pedalHeld = false;
                v.gate = false;
                v.stage = 3;
            }
}

void SamplerPlayer::startVoice (int note, float velocity, bool quick, bool roll) noexcept
{
    const int n = juce::jlimit (0, 127, note);
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    const int src = roll ? 1 : 0;
    double glideStart = n;
    // Glide starts from the last note of the same source, so keys and roll do not slide into each
    // other. After 60, a 67 starts at pitch 60 with 67 as its note; -1 means nothing has played
    // yet.
    if (sound->settings.glide > 0.001f && lastNote[src] >= 0)
        glideStart = lastNote[src];
    lastNote[src] = n;

    if (sound->settings.voiceMode == 1)
    {
        // In this mode a key played over a gated key voice retunes that voice instead of starting
        // another, so its position in the sample and its stage carry on. With glide off the pitch
        // jumps at once.
        if (!roll)
            for (auto& v : voices)
                if (v.active && v.gate && !v.fromRoll)
                {
                    v.note = n;
                    v.quickRelease = quick;
                    v.velocity = velocity;
                    v.age = ++voiceCounter;
                    if (sound->settings.glide <= 0.001f)
                        v.pitch = n;
                    return;
                }
        for (auto& v : voices)
            if (v.active && v.fromRoll == roll)
            {
                v.gate = false;
                v.stage = 3;
            }
    }
    // Striking a note again while the pedal sustains it releases the old voice, so repeats do not
    // pile up under the pedal.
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
        auto oldest = [this] (bool sameSource, bool releasing, bool roll2) -> SampleVoice*
        {
            SampleVoice* best = nullptr;
            for (auto& v : voices)
            {
                if (!v.active || (v.fromRoll == roll2) != sameSource)
                    continue;
                // A tap already let go counts as released: a flood of taps before a block
                // would otherwise look held and leave a held roll note the one to take.
                const bool isReleasing = !v.gate || v.pedalHeld || v.releaseOnceHeard;
                const bool isHeld = !isReleasing;
                if ((releasing && isReleasing) || (!releasing && isHeld))
                    if (best == nullptr || v.age < best->age)
                        best = &v;
            }
            return best;
        };
        // With all 32 voices busy, the one to lose is the oldest of the first group that has any:
        // released voices of the same source, released ones of the other, held ones of the same,
        // then held ones of the other. A new key thus takes a held roll note last.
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
    // The pitch begins at the glide's start, while note already holds the target.
    chosen->pitch = glideStart;
    chosen->quickRelease = quick;
    chosen->fromRoll = roll;
    chosen->note = n;
    chosen->velocity = velocity;
    chosen->age = ++voiceCounter;
    chosen->stage = 0;
}

void SamplerPlayer::releaseVoicesForNote (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && !v.fromRoll && v.gate && v.note == note && !v.pedalHeld)
        {
            // A key tapped and let go before the next block would be released before its first
            // sample, from silence: it is heard for one block first.
            if (v.position < 0.0)
                v.releaseOnceHeard = true;
            else
                releaseVoice (v);
        }
}

void SamplerPlayer::releaseVoice (SampleVoice& v) noexcept
{
    v.releaseOnceHeard = false;
    // With the pedal down the gate stays open and the voice is only marked, for setPedal to
    // release later. Quick voices, such as the arpeggiator's, ignore the pedal.
    if (!pedal || v.quickRelease)
    {
        v.gate = false;
        v.stage = 3;
    }
    else
        v.pedalHeld = true;
}

void SamplerPlayer::render (juce::AudioBuffer<float>& buffer, int numSamples, double rate, double bpm) noexcept
{
    tempo.store (bpm);
    takeModel();
    renderKeys (buffer, numSamples, rate);
    // Runs after renderKeys, so a tap gets its one block of sound, and before publishVoices, so
    // the key is not shown lit afterwards.
    for (auto& v : voices)
        if (v.active && v.releaseOnceHeard && v.gate)
            releaseVoice (v);
    publishVoices (rate);
    // Held keys and the arpeggiator between its notes keep the output awake.
    if (pedal || keyVoices.load (std::memory_order_relaxed) > 0 || rollVoices.load (std::memory_order_relaxed) > 0 ||
        (arpActive && std::any_of (std::begin (held), std::end (held), [] (bool h) { return h; })))
        platform::soundRest::holdAwake();
}

void SamplerPlayer::renderKeys (juce::AudioBuffer<float>& buffer, int n, double rate) noexcept
{
    if (n < 1 || rate < 1000.0)
    {
        peak.store (0.0f);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    const auto& src = source;
    // While disabled or without a sample, voices and arpeggiator stand still where they are,
    // though takeModel has already applied the commands.
    if (!src.playable() || !enabled.load())
    {
        peak.store (0.0f);
        return;
    }
    const int frames = src.sample->getNumSamples();
    const float p = pitchBend.load(), m = modWheel.load();
    const int channels = std::min (2, buffer.getNumChannels());
    const int count = std::min (n, buffer.getNumSamples());
    const double t = tempo.load();
    const float gain = volume.load();
    float top = 0.0f;
    const SamplerSettings& s = sound->settings;
    const auto c = computeVoiceCoefficients (s, rate, frames);
    const float level = juce::jlimit (0.0f, 1.0f, s.level);
    float* out[2] = {buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr};
    // The arpeggiator starts and ends voices at any sample: with it on, every run is one sample.
    const int runLength = arpActive ? 1 : maxRun;
    double wheels[maxRun];
    float mix[maxRun];
    for (int at = 0; at < count; at += runLength)
    {
        const int len = std::min (runLength, count - at);
        for (int i = 0; i < len; ++i)
        {
            if (arpActive)
            {
                // The offset within the block lets arpStep work out the beat position of this very
                // sample.
                arpSampleIndex = at + i;
                arpStep (rate, t);
            }
            // The 5.5 Hz phase runs even with the wheel down, so raising the wheel joins a moving
            // sine.
            vibratoPhase += 5.5 / rate;
            if (vibratoPhase >= 1.0)
                vibratoPhase -= 1.0;
            const double vib =
                m > 0.0f ? std::sin (2.0 * juce::MathConstants<double>::pi * vibratoPhase) * 0.5 * m : 0.0;
            // Full bend is two semitones and full wheel adds up to half a semitone of vibrato
            // either way. Bend 1 with no vibrato gives 2^(2/12), about 1.122; with both at rest
            // pow is skipped.
            wheels[i] = (p == 0.0f && m <= 0.0f) ? 1.0 : std::pow (2.0, (2.0 * p + vib) / 12.0);
            mix[i] = 0.0f;
        }
        wheelFactor = wheels[len - 1];
        for (auto& v : voices)
            if (v.active && !v.fromRoll)
                renderVoiceRun (v, s, span, rate, c, wheels, t, mix, len);
        for (int i = 0; i < len; ++i)
        {
            // The clip acts on the sum of the voices before volume and level, so turning those
            // down does not change its character.
            const float x = softClipMix (mix[i]) * gain * level;
            top = std::max (top, std::fabs (x));
            for (int ch = 0; ch < channels; ++ch)
                out[ch][at + i] += x;
        }
    }
    peak.store (top);
}

void SamplerPlayer::publishVoices (double rate) noexcept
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
        // A note held by the pedal alone still counts as a voice but is not lit. Note 69 goes to
        // word 1, bit 5.
        if (v.gate && !v.pedalHeld && v.note >= 0 && v.note < 128)
            lit[v.note >> 6] |= uint64_t (1) << (v.note & 63);
        if (v.position >= 0.0)
        {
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
    const auto& src = source;
    const double f = src.playable() ? std::max (src.sample->getNumSamples(), 1) : 1.0;
    if (!src.playable() || rate < 1000.0)
        newest = nullptr;
    // Speed is in sample lengths per second: at 48000 Hz, an increment of 1 over 96000 frames
    // gives 0.5.
    playheadSpeed.store (newest != nullptr ? rate * newest->increment / f : 0.0, std::memory_order_relaxed);
    playheadTime.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    // Stored last, and getPlayhead loads it first, so a reader that sees this position sees a
    // speed and time at least as new. -1 means no playhead.
    playheadPosition.store (newest != nullptr ? (float)juce::jlimit (0.0, 1.0, newest->position / f) : -1.0f);
}

bool SamplerPlayer::getPlayhead (double& position, double& speed, double& timeMs) const noexcept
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

bool SamplerPlayer::isLit (int note) const noexcept
{
    return noteBit (litNotes, note);
}

void SamplerPlayer::showLit (int note, bool on) noexcept
{
    // Provisional: the next publishVoices overwrites both words from the voices themselves.
    setNoteBit (litNotes, note, on);
}
