// The Sampler's arpeggiator, the piano roll's voices and the offline render of roll notes.
#include "sampler/sample-piano.h"

#include "audio/metronome.h"
#include "fx/arpeggiator.h"

#include <algorithm>
#include <cmath>

namespace
{
// Step lengths in beats, indexed by arpRate; the last two are triplets. At 48000 Hz and 120 bpm,
// entry 2 (0.25) gives a step of 48000 * 0.25 * 60 / 120 = 6000 samples.
const double arpBeats[6] = {1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};
} // namespace

// Reports a note the arpeggiator plays, but only while rollRecordsArp is set. pressKey, releaseKey
// and applyKey hold back their own reports in that case, so a key the arpeggiator took is not
// recorded beside the notes made from it.
void SamplePiano::queueNoteEvent (int note, float velocity, bool on) noexcept
{
    if (rollRecordsArp.load())
        reportNote (note, velocity, on, true);
}

// Ends the arpeggiator's note. -1 stands for no note, so arpStep can call this on every sample of
// a gap and only the first call reports an end.
void SamplePiano::arpRelease() noexcept
{
    if (arpNote >= 0)
    {
        releaseVoicesForNote (arpNote);
        queueNoteEvent (arpNote, 0.0f, false);
        arpNote = -1;
    }
}

// Ends the arpeggio and turns the notes still held into ordinary voices, so a chord that is down
// keeps sounding.
void SamplePiano::stopArp() noexcept
{
    if (arpNote >= 0)
        releaseVoicesForNote (arpNote);
    arpNote = -1;
    arpActive = false;
    for (int n = 0; n < 128; ++n)
        if (held[n])
        {
            // A held note with next to no velocity would come back inaudible, so it gets 0.85.
            const float v = heldVelocity[n] <= 0.001f ? 0.85f : heldVelocity[n];
            startVoice (n, v, false, heldFromRoll[n]);
            if (heldFromRoll[n])
                rollHeld[n] = true;
        }
    // A heldFromRoll left true would send the later note-off down rollNoteLocked's arpeggiator
    // branch, which would not release the voice just started.
    std::fill (std::begin (held), std::end (held), false);
    std::fill (std::begin (heldFromRoll), std::end (heldFromRoll), false);
}

// Sends the settings as one command, so the voices see them change together when the queue is next
// applied.
void SamplePiano::setArpeggiator (bool on, int pattern, int rate, int octaves, float gate, bool keys, bool roll)
{
    PlayCommand c;
    c.kind = PlayCommand::arpeggiator;
    c.on = on;
    c.pattern = pattern;
    c.rate = rate;
    c.octaves = octaves;
    c.gate = gate;
    c.keys = keys;
    c.roll = roll;
    const juce::SpinLock::ScopedLockType sl (lock);
    // Set here, ahead of the queued command, because pressKey and releaseKey read it under this
    // lock to decide whether a key is reported and shown lit.
    arpTakesKeys = on && keys;
    queueCommand (c);
}

// Runs as a queued command. Pattern, rate, octaves and gate are taken over without a restart; only
// starting, stopping or a change of sources goes further.
void SamplePiano::applyArpeggiator (const PlayCommand& c) noexcept
{
    arpPattern = juce::jlimit (0, 7, c.pattern);
    arpRate = juce::jlimit (0, 5, c.rate);
    arpOctaves = juce::jlimit (1, 4, c.octaves);
    arpGate = juce::jlimit (0.05f, 1.0f, c.gate);
    const bool keys = c.keys, roll = c.roll;
    const bool running = c.on && (keys || roll);
    // Going from pattern 2 to 3 with the same sources returns here, and arpStep uses the new
    // pattern when it next picks a note.
    if (running == arpActive && (!running || (keys == arpKeys && roll == arpRoll)))
        return;
    // Comes before the new sources are stored: the held notes become voices again, and the scan
    // below can take them back if their source is still wanted.
    if (arpActive)
        stopArp();
    arpKeys = keys;
    arpRoll = roll;
    if (!running)
        return;
    std::fill (std::begin (held), std::end (held), false);
    std::fill (std::begin (heldVelocity), std::end (heldVelocity), 0.0f);
    auto taken = [this] (const SampleVoice& v) { return v.fromRoll ? arpRoll : arpKeys; };
    for (auto& v : voices)
        if (v.active && v.gate && taken (v))
        {
            // A note already down joins the arpeggio without being struck again.
            held[v.note] = true;
            heldVelocity[v.note] = v.velocity <= 0.001f ? 0.85f : v.velocity;
            heldFromRoll[v.note] = v.fromRoll;
        }
    for (auto& v : voices)
        if (v.active && taken (v))
        {
            // This pass also covers voices already releasing. quickRelease goes with it so the old
            // sound clears away as the arpeggio begins.
            v.gate = false;
            v.quickRelease = true;
            v.stage = 3;
        }
    // With both at -1, the first arpStep picks a note at once and may line its phase up with the
    // running beat clock.
    arpNote = arpNext = -1;
    arpStepCount = 0;
    arpPhase = 0.0;
    arpActive = true;
}

// Advances the arpeggio by one output sample. renderBlock calls it before mixing, so a note
// started here sounds in that same sample. Ro is the output rate, and arpPhase counts samples
// since the step began.
void SamplePiano::arpStep (double Ro, double bpm) noexcept
{
    int list[128];
    int count = 0;
    for (int n = 0; n < 128; ++n)
        if (held[n])
            list[count++] = n;
    const double B = juce::jlimit (20.0, 300.0, bpm);
    const double beats = arpBeats[juce::jlimit (0, 5, arpRate)];
    // At least one sample, so a step has a length whatever the rate and tempo.
    const double Ls = std::max (1.0, Ro * beats * 60.0 / B);
    const double g = juce::jlimit (0.05, 1.0, (double)arpGate);

    if (count == 0)
    {
        arpRelease();
        // Forgetting the chosen note makes the next key pick afresh instead of waiting for the
        // step to end.
        arpNext = -1;
        arpPhase += 1.0;
        return;
    }
    // Only when nothing is chosen or sounding: the first note joins the beat grid instead of
    // starting its own. At beat 2.3 with steps of 0.25, p is 9.2, so the phase starts a fifth of
    // the way into the step.
    if (arpNext < 0 && arpNote < 0 && BeatClock::runningMask().load() != 0)
    {
        // The clock's beat count is for the block, so the samples already rendered in it are added
        // as beats.
        const double position = arpSampleIndex * B / 60.0 / Ro + BeatClock::beats().load();
        const double p = position / (beats > 0.0 ? beats : 0.25);
        arpPhase = (p - std::floor (p)) * Ls;
    }
    bool newStep = false;
    if (arpPhase >= Ls)
    {
        ++arpStepCount;
        arpPhase = 0.0;
        // Releasing before the choice lets a pattern that repeats a pitch strike it again, since
        // arpNote then differs from arpNext.
        arpRelease();
        newStep = true;
    }
    // Chosen once a step, so keys pressed during a step count from the next one.
    if (newStep || arpNext < 0)
        arpNext = juce::jlimit (0, 127, arpNoteAt (arpPattern, arpOctaves, arpStepCount, arpState, list, count));
    // The note sounds for the gate's share of the step: with 6000 samples and a gate of 0.5,
    // phases 0 to 2999. The rest of the step, or a custom rest, goes to arpRelease.
    if (arpPhase < g * Ls && !isCustomArpRest (arpPattern, arpStepCount))
    {
        if (arpNote != arpNext)
        {
            float velocity = 0.85f;
            // The velocity comes from the highest held note at or below the one played. With 60
            // and 64 held, a 72 from a higher octave takes the velocity of 64.
            for (int i = count - 1; i >= 0; --i)
                if (list[i] <= arpNext)
                {
                    velocity = heldVelocity[list[i]];
                    break;
                }
            arpRelease();
            // Started as a quick voice so its release ignores the pedal, and as a key voice even
            // when the roll holds the note, so renderBlock mixes it.
            startVoice (arpNext, velocity, true, false);
            queueNoteEvent (arpNext, velocity, true);
            arpNote = arpNext;
        }
    }
    else
        arpRelease();
    arpPhase += 1.0;
}

// Applies a roll note to the voices. n indexes arrays of 128, and both the queued and the direct
// path check its range first.
void SamplePiano::rollNoteLocked (int n, float v, bool on) noexcept
{
    // The plain path: the arpeggiator does not take roll notes and is not holding this one for the
    // roll.
    if (!(arpActive && arpRoll) && !heldFromRoll[n])
    {
        if (on)
        {
            startVoice (n, v, false, true);
            rollHeld[n] = true;
        }
        else
        {
            rollHeld[n] = false;
            for (auto& voice : voices)
                if (voice.active && voice.fromRoll && voice.note == n)
                {
                    // Goes through every voice of the pitch, so overlapping starts of one note end
                    // together, whatever the pedal does.
                    voice.gate = false;
                    voice.stage = 3;
                }
        }
        return;
    }
    if (!on)
    {
        heldFromRoll[n] = false;
        held[n] = false;
        // Ends the sounding note at once instead of at the end of its gate.
        if (arpNote == n)
        {
            releaseVoicesForNote (n);
            arpNote = -1;
        }
        return;
    }
    if (arpActive && arpRoll)
    {
        held[n] = true;
        heldVelocity[n] = juce::jlimit (0.0f, 1.0f, v);
        heldFromRoll[n] = true;
    }
    else
    {
        startVoice (n, v, false, true);
        rollHeld[n] = true;
    }
}

// Queues a roll note, which starts or ends when the commands are next taken.
void SamplePiano::playRollNote (int note, float velocity, bool on) noexcept
{
    if (note < 0 || note > 127)
        return;
    PlayCommand c;
    c.kind = PlayCommand::rollNote;
    c.note = note;
    c.velocity = juce::jlimit (0.0f, 1.0f, velocity);
    c.on = on;
    const juce::SpinLock::ScopedLockType sl (lock);
    queueCommand (c);
}

// Skips the queue, so the note takes effect at the point in the render where it is called. It
// changes the voices without taking the lock and belongs on the thread that renders them.
void SamplePiano::playRollNoteFromRender (int note, float velocity, bool on) noexcept
{
    if (note >= 0 && note <= 127)
        rollNoteLocked (note, juce::jlimit (0.0f, 1.0f, velocity), on);
}

// Adds the roll's voices to out, leaving what is there in place. renderBlock leaves these voices
// out, so they are not heard twice.
void SamplePiano::renderRollVoices (float* out, int numSamples, double rate) noexcept
{
    if (rate < 1000.0 || numSamples < 1)
        return;
    const juce::ScopedNoDenormals noDenormals;
    // Before the test for sounding voices, since a queued roll note may start one here.
    tryTakeModel();
    // Only a voice already sounding adds anything; none starts inside the block.
    if (std::none_of (voices.begin(), voices.end(), [] (const SampleVoice& v) { return v.active && v.fromRoll; }))
        return;
    for (int i = 0; i < numSamples; ++i)
        out[i] += nextVoiceSample (rate, true);
}

void SamplePiano::releaseRollVoices() noexcept
{
    PlayCommand c;
    c.kind = PlayCommand::rollRelease;
    const juce::SpinLock::ScopedLockType sl (lock);
    queueCommand (c);
}

void SamplePiano::releaseRollVoicesFromRender() noexcept
{
    releaseRollVoicesLocked();
}

// Lets go of whatever the roll holds, in the arpeggiator and as voices; notes held by keys stay.
void SamplePiano::releaseRollVoicesLocked() noexcept
{
    for (int n = 0; n < 128; ++n)
    {
        if (heldFromRoll[n])
        {
            if (arpNote == n)
            {
                releaseVoicesForNote (n);
                arpNote = -1;
            }
            held[n] = false;
            heldFromRoll[n] = false;
        }
        rollHeld[n] = false;
    }
    for (auto& v : voices)
        if (v.active && v.fromRoll)
        {
            v.gate = false;
            v.stage = 3;
        }
}

namespace
{
// What an offline render plays: shares of the sample and its copies, which never change once
// set, and copies of the settings and the tempo.
struct OfflineSound
{
    // Shared ownership keeps the buffers alive if installSample replaces the sample during a
    // render.
    SharedAudioBuffer sample;
    DecimatedCopies copies;
    SamplerSettings settings;
    // rate belongs to the sample. tempo goes to the voices, while the bpm passed to the render
    // spaces the steps.
    double rate = 0.0, tempo = 120.0;
};

// Renders the roll with a voice pool of its own, so live playing is not disturbed. False means
// only that the job was asked to stop; with nothing to render it returns true and leaves out as it
// was.
bool renderOffline (const OfflineSound& sound, const RollNote* notes, int count, double Ro, double bpm, int division,
                    float level, juce::AudioBuffer<float>& out)
{
    if (notes == nullptr || count < 1 || Ro < 1000.0)
        return true;
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    const auto& s = sound.settings;
    SampleSource src;
    src.sample = sound.sample.get();
    src.rate = sound.rate;
    for (int k = 0; k < SampleSource::maxCopies && sound.copies[(size_t)k] != nullptr; ++k)
    {
        src.copies[k] = sound.copies[(size_t)k].get();
        src.copyCount = k + 1;
    }

    int H = 1;
    for (int i = 0; i < count; ++i)
        H = std::max (H, notes[i].start + notes[i].length);
    // Samples per step, with division steps to four beats. At 48000 Hz, 120 bpm and 16 it is 24000
    // * 4 / 16 = 6000.
    const double Ls = Ro * 60.0 / juce::jlimit (20.0, 300.0, bpm) * 4.0 / std::max (division, 1);
    // One second is added for the release tails: 16 such steps give 96000 + 48000 = 144000
    // samples.
    const int total = std::max (1, (int)std::lround (Ro) + (int)std::lround (H * Ls));
    out.setSize (2, total, false, false, false);
    out.clear();

    std::array<SampleVoice, SamplePiano::numVoices> pool{};
    int counter = 1;
    const auto c = computeVoiceCoefficients (s, Ro, src.sample->getNumSamples());
    const float gain = juce::jlimit (0.0f, 1.0f, level) * juce::jlimit (0.0f, 1.0f, s.level);
    const double t = sound.tempo;
    bool sounding[128]{};

    auto releasePitch = [&pool] (int k)
    {
        for (auto& v : pool)
            if (v.active && v.note == k)
            {
                v.gate = false;
                v.stage = 3;
            }
    };
    auto startPitch = [&] (int k, int velocity)
    {
        SampleVoice* chosen = nullptr;
        for (auto& v : pool)
            if (!v.active)
            {
                chosen = &v;
                break;
            }
        // With the pool full, the voice with the lowest age, the one started first, is replaced.
        if (chosen == nullptr)
            for (auto& v : pool)
                if (chosen == nullptr || v.age < chosen->age)
                    chosen = &v;
        *chosen = SampleVoice{};
        chosen->active = chosen->gate = true;
        chosen->fromRoll = true;
        chosen->note = k;
        chosen->pitch = k;
        chosen->velocity = (float)std::min (velocity, 127) / 127.0f;
        chosen->age = ++counter;
    };

    int step = 0;
    double countdown = 0.0;
    float* left = out.getWritePointer (0);
    float* right = out.getWritePointer (1);
    for (int i = 0; i < total; ++i)
    {
        // A long roll takes a while: a pool that is closing asks its job to stop.
        if ((i & 0xffff) == 0 && job != nullptr && job->shouldExit())
        {
            out.setSize (0, 0);
            return false;
        }
        if (countdown <= 0.0)
        {
            // Adding instead of resetting keeps the fraction: steps of 5512.5 samples come out as
            // 5513 and 5512 in turn, so a long roll does not drift.
            countdown += std::max (Ls, 1.0);
            if (step < H)
            {
                // The velocity that covers each pitch in this step, 0 for none. Velocity 0 counts
                // as 1, so such a note still covers its pitch.
                int cover[128];
                bool starts[128]{};
                std::fill (std::begin (cover), std::end (cover), 0);
                for (int n = 0; n < count; ++n)
                {
                    const auto& note = notes[n];
                    if (note.pitch < 0 || note.pitch > 127 || note.length < 1)
                        continue;
                    if (note.start <= step && step < note.start + note.length)
                    {
                        const bool begins = note.start == step;
                        // A note beginning in this step wins over one still running. If pitch 60
                        // runs from step 0 at 50 and another starts at step 2 at 100, step 2
                        // restarts it at 100.
                        if (begins || !starts[note.pitch])
                        {
                            if (begins || cover[note.pitch] == 0)
                                cover[note.pitch] = std::max (1, (int)note.velocity);
                            starts[note.pitch] = starts[note.pitch] || begins;
                        }
                    }
                }
                for (int k = 0; k < 128; ++k)
                {
                    // Clearing sounding here makes the branch below strike the pitch again, so
                    // notes that touch stay separate.
                    if (starts[k] && sounding[k])
                    {
                        releasePitch (k);
                        sounding[k] = false;
                    }
                    if (cover[k] == 0 && sounding[k])
                    {
                        releasePitch (k);
                        sounding[k] = false;
                    }
                    else if (cover[k] > 0 && !sounding[k])
                    {
                        startPitch (k, cover[k]);
                        sounding[k] = true;
                    }
                }
            }
            else if (step == H)
                for (auto& v : pool)
                    if (v.active)
                    {
                        // The last step is over; what still sounds fades out in the added second.
                        v.gate = false;
                        v.stage = 3;
                    }
            ++step;
        }
        countdown -= 1.0;
        float sum = 0.0f;
        for (auto& v : pool)
            if (v.active)
                sum += renderVoiceSample (v, s, src, Ro, c, 1.0, t);
        const float x = softClipMix (sum) * gain;
        left[i] = x;
        right[i] = x;
    }
    return true;
}
} // namespace

// Takes the sound under the lock and returns a function that renders from it later without this
// object. The function is empty when there is no playable sample, so callers test it first.
RollSampler::OfflineRender SamplePiano::takeOfflineRender()
{
    auto sound = std::make_shared<OfflineSound>();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (!sourceLocked().playable())
            return {};
        sound->sample = sample;
        sound->copies = decimated;
        sound->settings = settings;
        sound->rate = sampleRate;
    }
    sound->tempo = tempo.load();
    return [sound] (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                    juce::AudioBuffer<float>& out)
    { return renderOffline (*sound, notes, count, rate, bpm, division, level, out); };
}

// Renders at once on the calling thread. Unlike the function it uses, it answers false when there
// are no notes.
bool SamplePiano::renderNotes (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                               juce::AudioBuffer<float>& out)
{
    if (notes == nullptr || count < 1 || rate < 1000.0)
        return false;
    const auto render = takeOfflineRender();
    if (!render)
        return false;
    return render (notes, count, rate, bpm, division, level, out);
}
