// The voices: notes in, the block render out to the Sampler bus.
#include "sampler/sample-piano.h"

#include "keys/chord-mapper.h"

#include <cmath>

SampleSource SamplePiano::sourceLocked() const noexcept
{
    SampleSource src;
    src.sample = sample.get();
    src.rate = sampleRate;
    for (int k = 0; k < SampleSource::maxCopies; ++k)
    {
        if (decimated[(size_t)k] == nullptr)
            break;
        src.copies[k] = decimated[(size_t)k].get();
        src.copyCount = k + 1;
    }
    return src;
}

void SamplePiano::installSample (SharedAudioBuffer buffer, DecimatedCopies copies, double rate)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (sample, buffer);
        std::swap (decimated, copies);
        sampleRate = rate;
    }
    // The old buffers go here, after the lock, on the message thread.
    buffer.reset();
    for (auto& c : copies)
        c.reset();
}

bool SamplePiano::hasSample()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return sourceLocked().playable();
}

void SamplePiano::noteOn (int note, float velocity)
{
    if (note > 127)
        return;
    if (auto* mapper = chordMapper.load())
    {
        int start[8], stop[8], stopCount = 0;
        const int n = mapper->noteOn (note, start, stop, &stopCount);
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
            const juce::SpinLock::ScopedLockType ml (mapper->lock);
            n = std::min (8, mapper->noteOff (note, out));
        }
        for (int i = 0; i < n; ++i)
            releaseKey (out[i]);
        return;
    }
    releaseKey (note);
}

void SamplePiano::pressKey (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    bool tookByArp = false;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (arpActive && arpKeys)
        {
            held[note] = true;
            heldFromRoll[note] = false;
            heldVelocity[note] = velocity;
            tookByArp = true;
        }
        else
            startVoice (note, velocity, false, false);
    }
    if (!(tookByArp && rollRecordsArp.load()) && onNoteEvent)
        onNoteEvent (note, velocity, true);
}

void SamplePiano::releaseKey (int note)
{
    if (note < 0 || note > 127)
        return;
    bool tookByArp = false;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (arpActive && arpKeys && !heldFromRoll[note])
        {
            tookByArp = true;
            held[note] = false;
            if (arpNote == note)
            {
                releaseVoicesForNote (note);
                queueNoteEvent (note, 0.0f, false);
                arpNote = -1;
            }
        }
        else
            releaseVoicesForNote (note);
    }
    if (!(tookByArp && rollRecordsArp.load()) && onNoteEvent)
        onNoteEvent (note, 0.0f, false);
}

void SamplePiano::setSustain (bool down)
{
    const juce::SpinLock::ScopedLockType sl (lock);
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

void SamplePiano::startVoice (int note, float velocity, bool quick, bool roll) noexcept
{
    const int n = juce::jlimit (0, 127, note);
    velocity = juce::jlimit (0.0f, 1.0f, velocity);
    const int src = roll ? 1 : 0;
    double glideStart = n;
    if (settings.glide > 0.001f && lastNote[src] >= 0)
        glideStart = lastNote[src];
    lastNote[src] = n;

    if (settings.voiceMode == 1)
    {
        if (!roll)
            for (auto& v : voices)
                if (v.active && v.gate && !v.fromRoll)
                {
                    v.note = n;
                    v.quickRelease = quick;
                    v.velocity = velocity;
                    v.age = ++voiceCounter;
                    if (settings.glide <= 0.001f)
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
                const bool isReleasing = !v.gate || v.pedalHeld;
                const bool isHeld = v.gate && !v.pedalHeld;
                if ((releasing && isReleasing) || (!releasing && isHeld))
                    if (best == nullptr || v.age < best->age)
                        best = &v;
            }
            return best;
        };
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
    chosen->age = ++voiceCounter;
    chosen->stage = 0;
}

void SamplePiano::releaseVoicesForNote (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && !v.fromRoll && v.gate && v.note == note && !v.pedalHeld)
        {
            if (!pedal || v.quickRelease)
            {
                v.gate = false;
                v.stage = 3;
            }
            else
                v.pedalHeld = true;
        }
}

float SamplePiano::nextVoiceSample (double rate, bool roll) noexcept
{
    const auto src = sourceLocked();
    if (!src.playable() || rate < 1000.0)
        return 0.0f;
    const Settings s = settings;
    const auto c = computeVoiceCoefficients (s, rate, src.sample->getNumSamples());
    const double t = tempo.load();
    float sum = 0.0f;
    for (auto& v : voices)
        if (v.active && v.fromRoll == roll)
            sum += renderVoiceSample (v, s, src, rate, c, wheelFactor, t);
    return softClipMix (sum) * (roll ? 1.0f : volume.load()) * juce::jlimit (0.0f, 1.0f, s.level);
}

void SamplePiano::renderSamplePiano (juce::AudioBuffer<float>& buffer, int numSamples, double rate, double bpm) noexcept
{
    tempo.exchange (bpm);
    renderBlock (buffer, numSamples, rate, bpm);
    std::array<SampleNoteEvent, maxEvents> copied;
    int count = 0;
    {
        const juce::SpinLock::ScopedTryLockType sl (lock);
        if (sl.isLocked())
        {
            count = noteEventCount;
            std::copy (noteEvents.begin(), noteEvents.begin() + count, copied.begin());
            noteEventCount = 0;
        }
    }
    if (onNoteEvent)
        for (int i = 0; i < count; ++i)
            onNoteEvent (copied[(size_t)i].note, copied[(size_t)i].velocity, copied[(size_t)i].on);
}

void SamplePiano::renderBlock (juce::AudioBuffer<float>& buffer, int n, double rate, double bpm) noexcept
{
    juce::ignoreUnused (bpm);
    if (n < 1 || rate < 1000.0)
    {
        peak.store (0.0f);
        return;
    }
    const juce::SpinLock::ScopedTryLockType sl (lock);
    if (!sl.isLocked())
    {
        // Busy: this block stays silent and the voices wait for the next one.
        peak.store (0.0f);
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    applyPendingRollNotes();
    const auto src = sourceLocked();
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
    const Settings& s = settings;
    const auto c = computeVoiceCoefficients (s, rate, frames);
    for (int i = 0; i < count; ++i)
    {
        if (arpActive)
        {
            arpSampleIndex = i;
            arpStep (rate, t);
        }
        vibratoPhase += 5.5 / rate;
        if (vibratoPhase >= 1.0)
            vibratoPhase -= 1.0;
        const double vib = m > 0.0f ? std::sin (2.0 * juce::MathConstants<double>::pi * vibratoPhase) * 0.5 * m : 0.0;
        wheelFactor = (p == 0.0f && m <= 0.0f) ? 1.0 : std::pow (2.0, (2.0 * p + vib) / 12.0);
        float sum = 0.0f;
        for (auto& v : voices)
            if (v.active && !v.fromRoll)
                sum += renderVoiceSample (v, s, src, rate, c, wheelFactor, t);
        const float x = softClipMix (sum) * gain * juce::jlimit (0.0f, 1.0f, s.level);
        top = std::max (top, std::fabs (x));
        for (int ch = 0; ch < channels; ++ch)
            buffer.addSample (ch, i, x);
    }
    peak.store (top);

    const SampleVoice* newest = nullptr;
    for (auto& v : voices)
        if (v.active && !v.fromRoll && v.position >= 0.0 && (newest == nullptr || v.age > newest->age))
            newest = &v;
    if (newest == nullptr)
        for (auto& v : voices)
            if (v.active && v.position >= 0.0 && (newest == nullptr || v.age > newest->age))
                newest = &v;
    const double f = std::max (frames, 1);
    playheadPosition = newest != nullptr ? (float)juce::jlimit (0.0, 1.0, newest->position / f) : -1.0f;
    playheadSpeed = newest != nullptr ? rate * newest->increment / f : 0.0;
    playheadTime = juce::Time::getMillisecondCounterHiRes();
}

bool SamplePiano::getPlayhead (double& position, double& speed, double& timeMs)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (playheadPosition >= 0.0f && playheadTime > 0.0)
    {
        position = playheadPosition;
        speed = playheadSpeed;
        timeMs = playheadTime;
        return true;
    }
    return false;
}

int SamplePiano::countActiveVoices (bool roll)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    int n = 0;
    for (auto& v : voices)
        n += (v.active && v.fromRoll == roll) ? 1 : 0;
    return n;
}

bool SamplePiano::isNoteLit (int note)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto& v : voices)
        if (v.active && v.gate && !v.pedalHeld && v.note == note)
            return true;
    return false;
}
