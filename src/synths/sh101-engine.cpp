/*
 * Plays notes on a pool of subtractive-synth voices, either as one note with last-note priority or
 * as a polyphonic set, with optional unison. Note calls only pick voices and set gates, pitches
 * and envelope stages; the sound is made in the render call. That works in blocks of up to 16
 * samples: it steps the shared LFO, lets each active voice update its controls and write its
 * oscillators into a lane, filters all lanes together, then adds them to the output pairs. Pitch,
 * filter and envelope values therefore hold still within a block.
 */
#include "synths/sh101-engine.h"
#include "synths/poly-blep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#if defined(__SSE__)
#include <immintrin.h>
#endif

namespace Sh101
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A state of 0 would stay 0 for ever, which is why the seeds are made odd in the constructor.
uint32_t xorshift (uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Uses the low 24 bits, which a float holds exactly, so both 0 and 1 can come out.
float randomValue (uint32_t x) noexcept
{
    return (float)(x & 0xFFFFFF) / 16777215.0f;
}

float bipolar (uint32_t x) noexcept
{
    return randomValue (x) * 2.0f - 1.0f;
}

inline float sat (float x) noexcept
{
    x = std::clamp (x, -3.0f, 3.0f);
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

void removeNote (std::vector<int>& list, int note)
{
    list.erase (std::remove (list.begin(), list.end(), note), list.end());
}
} // namespace

Engine::Engine() : Engine ((uint32_t)juce::Random::getSystemRandom().nextInt()) {}

Engine::Engine (uint32_t seed)
{
    // A note is removed before it is added again and only 0..127 get in, so the list never
    // outgrows this and noteOn() does not allocate for it.
    heldNotes.reserve (128);
    juce::Random random ((juce::int64)seed);
    for (auto& v : voiceSlots)
    {
        v.noiseSeed = (uint32_t)random.nextInt() | 1u;
        v.driftSeed = (uint32_t)random.nextInt() | 1u;
        const float u = std::min (random.nextFloat(), 0.9999999f);
        const float u2 = std::min (random.nextFloat(), 0.9999999f);
        // Fixed small differences between voices. Pitch trim is scaled by 0.01 * (drift + 0.25)
        // semitones later, so it reaches 1 cent with drift at 0 and 5 cents at 1. The order of the
        // draws matters: a given seed yields the same voices only while it stays as it is.
        v.pitchTrim = (u * 2.0f - 1.0f) * 4.0f;
        v.cutoffTrim = (u2 * 2.0f - 1.0f) * 0.06f;
    }
}

// Points a voice at a note. A voice that still sounds keeps its oscillator, filter and envelope
// levels, so taking it over does not click; an idle one starts clean at a random phase, so unison
// voices do not begin aligned. Parameter t is the unison position, which spreads detune and pan.
void Engine::startVoice (Voice& v, int note, int source, double t, const double* glideStart, bool restartEnvelopes,
                         const Settings& s)
{
    const bool wasActive = v.active;
    v.active = v.gate = true;
    v.note = note;
    v.source = source;
    v.age = 0;
    v.noteVelocity = lastVelocity;
    v.targetPitch = note;
    v.currentPitch = glideStart != nullptr ? *glideStart : (double)note;
    v.unisonDetune = s.detune * t * 0.5;
    v.pan = (float)(s.spread * t);
    if (!wasActive)
    {
        v.oscPhase = randomValue (xorshift (v.noiseSeed));
        for (auto& st : v.ladder)
            st = 0.0f;
        v.subState = 1.0f;
        v.subCount = 0;
        v.ampEnvelope.level = 0.0f;
        v.filterEnvelope.level = 0.0f;
    }
    // Stage 1 attacks from the present level instead of from 0.
    if (restartEnvelopes)
        v.ampEnvelope.stage = v.filterEnvelope.stage = 1;
}

// Spreads u voices evenly around 0: three sit at -1, 0 and 1. The divisor is at least 1, so two
// voices sit at -0.5 and 0.5, half as wide.
static double unisonPosition (int i, int u)
{
    if (u < 2)
        return 0.0;
    const double half = (u - 1) / 2.0;
    return (i - half) / std::max (half, 1.0);
}

void Engine::noteOn (int note, float velocity, int source, const Settings& s)
{
    if (note < 0 || note > 127)
        return;
    lastVelocity = juce::jlimit (0.0f, 1.0f, velocity);

    if (s.voiceMode == 0)
    {
        // Moving a repeated note to the end makes it the newest, since noteOff() falls back to the
        // last entry.
        removeNote (heldNotes, note);
        heldNotes.push_back (note);
        bool gatedVoice = false;
        for (const auto& v : voiceSlots)
            gatedVoice = gatedVoice || (v.active && v.gate);
        // Legato needs both an older held key and a voice still gated.
        startMonoVoices (note, source, heldNotes.size() >= 2 && gatedVoice, s);
        return;
    }

    const int u = juce::jlimit (1, 8, s.unison);
    // Unison voices share the budget of 16: with three per note at most five notes fit, and the
    // voices setting can lower that further.
    const int maxNotes = s.voices < 1 ? 1 : std::min (std::max (16 / u, 1), s.voices);

    // At the limit the oldest note is let go with all its unison voices. Only their gates drop, so
    // they fade through their release while the new note starts.
    if (gatedNoteCount() >= maxNotes)
    {
        int oldest = -1;
        for (int i = 0; i < numVoices; ++i)
        {
            const auto& v = voiceSlots[(size_t)i];
            if (v.active && v.gate && (oldest < 0 || v.age > voiceSlots[(size_t)oldest].age))
                oldest = i;
        }
        if (oldest >= 0)
        {
            const int stolenNote = voiceSlots[(size_t)oldest].note;
            for (auto& v : voiceSlots)
                if (v.active && v.note == stolenNote)
                    v.gate = false;
        }
    }

    const double glideFrom = (double)lastNote;
    // Only mode 1 glides here; mode 2 asks for legato, which exists in mono mode only.
    const double* glideStart = (s.portaMode == 1 && lastNote >= 0) ? &glideFrom : nullptr;

    for (int i = 0; i < u; ++i)
    {
        // Age counts voice starts, not time, and startVoice() sets the chosen voice back to 0.
        for (auto& v : voiceSlots)
            ++v.age;
        int chosen = -1;
        for (int k = 0; k < numVoices && chosen < 0; ++k)
            if (!voiceSlots[(size_t)k].active)
                chosen = k;
        if (chosen < 0)
        {
            float best = 0.0f;
            for (int k = 0; k < numVoices; ++k)
            {
                const auto& v = voiceSlots[(size_t)k];
                // With no idle voice, the lowest score is taken: the quietest released one, with
                // age as a small bonus. A released voice at level 0.2 and age 8 scores 0.192, a
                // gated one of that age 9.992.
                const float score = (v.gate ? 10.0f : v.ampEnvelope.level) - (float)v.age * 0.001f;
                if (chosen < 0 || score < best)
                {
                    chosen = k;
                    best = score;
                }
            }
        }
        startVoice (voiceSlots[(size_t)chosen], note, source, unisonPosition (i, u), glideStart, true, s);
    }
    lastNote = note;
}

// Mono mode always uses the first u voices and drops the gates of the rest, which also covers a
// unison setting that has just been lowered.
void Engine::startMonoVoices (int note, int source, bool legato, const Settings& s)
{
    const int u = juce::jlimit (1, 8, s.unison);
    const double glideFrom = (double)lastNote;
    const bool hasGlide = s.portaMode != 0 && lastNote >= 0 && (s.portaMode != 2 || legato);
    // Trigger 0 restarts the envelopes on every note; the other values leave them running through
    // legato notes.
    const bool retrigger = !(legato && s.trigger != 0);

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voiceSlots[(size_t)i];
        if (i >= u)
        {
            v.gate = false;
            continue;
        }
        const double current = v.currentPitch;
        const double* glideStart;
        // A legato note glides from where the voice is now, perhaps in the middle of an earlier
        // glide; any other starts from the last note played.
        if (legato && v.active)
            glideStart = hasGlide ? &current : nullptr;
        else
            glideStart = hasGlide ? &glideFrom : nullptr;
        // An idle voice restarts its envelopes even in legato, as it would otherwise stay at stage
        // 0 without sound.
        startVoice (v, note, source, unisonPosition (i, u), glideStart, retrigger || !v.active, s);
    }
    lastNote = note;
}

// Dropping a gate is all that happens here; prepareVoice() turns it into the release stage at the
// next block.
void Engine::noteOff (int note, const Settings& s)
{
    if (s.voiceMode != 0)
    {
        for (auto& v : voiceSlots)
            if (v.active && v.gate && v.note == note)
                v.gate = false;
        return;
    }
    removeNote (heldNotes, note);
    if (heldNotes.empty())
    {
        for (auto& v : voiceSlots)
            v.gate = false;
    }
    else
    {
        // Keys are still down, so the newest of them takes over as a legato note.
        startMonoVoices (heldNotes.back(), 0, true, s);
    }
}

void Engine::releaseSource (int source)
{
    heldNotes.clear();
    for (auto& v : voiceSlots)
        if (v.source == source)
            v.gate = false;
}

// Cuts voices off without a release. Since they are now inactive, the next start resets their
// phase, filter and envelopes.
void Engine::silence()
{
    heldNotes.clear();
    for (auto& v : voiceSlots)
    {
        v.active = false;
        v.gate = false;
    }
}

int Engine::activeVoiceCount() const
{
    int count = 0;
    for (const auto& v : voiceSlots)
        count += v.active ? 1 : 0;
    return count;
}

// Counts distinct notes, so the unison voices of one note count once against the voice limit.
int Engine::gatedNoteCount() const
{
    bool seen[128]{};
    int count = 0;
    for (const auto& v : voiceSlots)
    {
        if (v.active && v.gate && v.note >= 0 && v.note <= 127 && !seen[v.note])
        {
            seen[v.note] = true;
            ++count;
        }
    }
    return count;
}

bool Engine::isNoteGated (int note) const
{
    for (const auto& v : voiceSlots)
        if (v.active && v.gate && v.note == note)
            return true;
    return false;
}

// Advances the LFO by a whole block of m samples and returns one value for it. The rate runs from
// 0.1 to 30 Hz on an exponential scale, with about 1.7 Hz at the middle.
float Engine::stepLfo (int m, const Settings& s)
{
    const double rate = 0.1 * std::pow (300.0, (double)juce::jlimit (0.0f, 1.0f, s.lfoRate));
    lfoWrapped = false;
    lfoPhase += rate * m / sampleRate;
    if (lfoPhase >= 1.0)
    {
        lfoPhase -= std::floor (lfoPhase);
        lfoWrapped = true;
        // Drawn at each wrap whatever the wave, so sample and hold has a value ready when it is
        // selected.
        holdValue = bipolar (xorshift (randomState));
    }

    float value;
    switch (s.lfoWave)
    {
    case 1:
        value = lfoPhase < 0.5 ? 1.0f : -1.0f;
        break;
    case 2:
        value = holdValue;
        break;
    case 3:
        // Random values are smoothed by half per block, so this wave changes with the block rate
        // and not with the LFO rate.
        noiseValue += (bipolar (xorshift (randomState)) - noiseValue) * 0.5f;
        value = noiseValue;
        break;
    default:
        value = (float)(lfoPhase < 0.5 ? 4.0 * lfoPhase - 1.0 : 3.0 - 4.0 * lfoPhase);
        break;
    }

    // Trigger 2 makes every LFO cycle attack the gated voices again, from their present levels.
    if (lfoWrapped && s.trigger == 2)
        for (auto& v : voiceSlots)
            if (v.active && v.gate)
                v.ampEnvelope.stage = v.filterEnvelope.stage = 1;
    return value;
}

// Moves an envelope m samples at once. The exponential factor makes a block of 16 land where 16
// single steps would, so a shorter last block does not bend the curve.
float Engine::stepEnvelope (Envelope& env, double rate, float a, float d, float s, float r, int m) const
{
    a = juce::jlimit (0.0f, 1.0f, a);
    d = juce::jlimit (0.0f, 1.0f, d);
    r = juce::jlimit (0.0f, 1.0f, r);
    auto factor = [&] (double seconds) { return (float)(1.0 - std::exp (-1.6 * m / (seconds * rate))); };

    switch (env.stage)
    {
    case 1:
        // Aiming at 1.3 lets the curve cross 1 in finite time, after about 0.92 of the nominal
        // seconds; aiming at 1 would only creep towards it. Times run from 1.5 ms to about 4 s.
        env.level += (1.3f - env.level) * factor (std::max (0.0015 * std::pow (2700.0, (double)a), 0.0005));
        if (env.level >= 1.0f)
        {
            env.level = 1.0f;
            env.stage = 2;
        }
        break;
    case 2:
        // There is no separate sustain stage: the level keeps approaching s and follows it when
        // the setting moves.
        env.level += (s - env.level) * factor (std::max (0.002 * std::pow (5000.0, (double)d), 0.0005));
        break;
    case 3:
        env.level += (0.0f - env.level) * factor (std::max (0.002 * std::pow (5000.0, (double)r), 0.0005));
        // An exponential never reaches 0, so the release ends at this threshold; the voice can be
        // freed only after that.
        if (env.level < 0.0005f)
        {
            env.level = 0.0f;
            env.stage = 0;
        }
        break;
    default:
        break;
    }
    return env.level;
}

// The voice's analog drift, which wanders towards a new target now and then, and its glide.
void Engine::driftAndGlide (Voice& v, int m, const Settings& s)
{
    const double rate = sampleRate;
    if (--v.driftCountdown <= 0)
    {
        const float r1 = randomValue (xorshift (v.driftSeed));
        // Counts blocks, not samples, hence the 1/16: at 48 kHz it is 1200 blocks, or 0.4 s, plus
        // up to 400 more at random so that voices drift apart.
        v.driftCountdown = (int)(rate * 0.4 * 0.0625) + (int)(r1 * 400.0f);
        v.driftPitchTarget = bipolar (xorshift (v.driftSeed));
        v.driftCutoffTarget = bipolar (xorshift (v.driftSeed));
    }
    v.driftPitch += (v.driftPitchTarget - v.driftPitch) * 0.002f;
    v.driftCutoff += (v.driftCutoffTarget - v.driftCutoff) * 0.002f;

    if (std::abs (v.targetPitch - v.currentPitch) > 0.0001)
    {
        const double p = juce::jlimit (0.0f, 1.0f, s.portaTime);
        // The square gives finer control of short glides: 0.5 means 0.5 s, with a time constant of
        // 0.175 s. Very short times jump straight to the target.
        const double time = 2.0 * p * p;
        const double k = time <= 0.0005 ? 1.0 : 1.0 - std::exp (-m / (rate * time * 0.35));
        v.currentPitch += (v.targetPitch - v.currentPitch) * k;
    }
}

// Updates one voice's controls for the block and fills its lane. Returns false when the voice has
// finished; the caller then reuses the lane for the next voice.
bool Engine::prepareVoice (Voice& v, int m, float lfo, const Settings& s, LadderLane& lane)
{
    const double rate = sampleRate;
    driftAndGlide (v, m, s);

    if (!v.gate)
    {
        if (v.ampEnvelope.stage != 0)
            v.ampEnvelope.stage = 3;
        if (v.filterEnvelope.stage != 0)
            v.filterEnvelope.stage = 3;
    }

    float amp = stepEnvelope (v.ampEnvelope, rate, s.attack, s.decay, s.sustain, s.release, m);
    // Taken before the gate mode below replaces amp, so without its own envelope the filter still
    // follows the amplifier's curve.
    const float filt =
        s.filterEnv ? stepEnvelope (v.filterEnvelope, rate, s.fAttack, s.fDecay, s.fSustain, s.fRelease, m) : amp;

    // Smooths the gate with a 3 ms time constant, so gate mode does not click at either end.
    v.gateLevel += ((v.gate ? 1.0f : 0.0f) - v.gateLevel) * (float)(1.0 - std::exp (-m / (rate * 0.003)));
    if (s.vcaMode == 1)
        amp = v.gateLevel;

    // In gate mode the voice also waits for the smoothed gate to fade, since that is what is
    // heard.
    if (!v.gate && v.ampEnvelope.stage == 0 && (s.vcaMode == 0 || v.gateLevel < 0.0005f))
    {
        v.active = false;
        return false;
    }

    // Pitch bend and mod wheel reach only the voices of source 0.
    const float bend = v.source == 0 ? pitchBend : 0.0f;
    const float mod = v.source == 0 ? modWheel : 0.0f;
    auto unit = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };
    static constexpr double rangeOffset[4] = {-12.0, 0.0, 12.0, 24.0};

    const float vcoMod = unit (s.vcoMod), lfoMod = unit (s.lfoMod), drift = unit (s.drift);
    // A sum in semitones. Squaring the modulation depths gives finer control near 0: a setting of
    // 0.5 swings 3 semitones, not 6.
    const double pitch = v.currentPitch + rangeOffset[juce::jlimit (0, 3, s.range)] + v.unisonDetune +
                         12.0 * vcoMod * vcoMod * lfo + 12.0 * unit (s.bendVco) * bend +
                         12.0 * lfoMod * lfoMod * mod * lfo + 0.12 * drift * v.driftPitch +
                         0.01 * v.pitchTrim * (drift + 0.25);
    // Cycles per sample: note 69 at 48 kHz gives about 0.0092. The cap keeps the pitch below half
    // the sample rate.
    const float w = (float)juce::jlimit (0.0, 0.45, 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0) / rate);

    const float widthAmount = unit (s.pulseWidth) * 0.45f;
    float width;
    switch (s.pwmSource)
    {
    case 0:
        // Maps the LFO from -1..1 to 0..1, so the width moves from a square of 0.5 down to 0.05 at
        // most and never collapses to 0.
        width = 0.5f - (lfo * 0.5f + 0.5f) * widthAmount;
        break;
    case 2:
        width = 0.5f - widthAmount * filt;
        break;
    default:
        width = 0.5f - widthAmount;
        break;
    }

    // Cutoff changes are summed in octaves. Key tracking uses the gliding pitch, so the filter
    // slides along with the note; at full tracking it moves one octave per octave from note 60.
    const double octaves = 8.0 * unit (s.envAmount) * filt + 3.0 * unit (s.lfoAmount) * lfo +
                           unit (s.keyTrack) * (v.currentPitch - 60.0) / 12.0 + 0.08 * drift * v.driftCutoff +
                           3.0 * unit (s.bendVcf) * bend + v.cutoffTrim * (drift + 0.25);
    const double fc =
        juce::jlimit (20.0, 0.45 * rate, 20.0 * std::pow (900.0, (double)unit (s.cutoff)) * std::pow (2.0, octaves));
    // The 2 * rate is the ladder's own rate, as it runs two passes per sample; changing the passes
    // means changing this too. The limit of 0.45 of the sample rate keeps the tangent finite.
    const float g = (float)std::tan (pi * fc / (2.0 * rate));
    const float G = g / (1.0f + g);
    // An ideal four-stage ladder starts to oscillate at a feedback of 4, so the top of the knob
    // goes just past that.
    const float k = unit (s.resonance) * 4.15f;
    // Resonance feedback lowers the level below the cutoff, and this gives part of it back.
    const float makeUp = 1.0f + 0.35f * k;

    const int u = juce::jlimit (1, 8, s.unison);
    // Velocity changes the gain only between 0.75 and 1. Dividing by the root of the unison count
    // keeps the loudness about even as voices are added.
    const float gain = (v.noteVelocity * 0.25f + 0.75f) * amp * unit (s.level) * 0.5f / std::sqrt ((float)u);
    // Equal-power panning: the factor 1.4142 makes both sides about 1 in the centre.
    const double theta = (v.pan + 1.0) * pi / 4.0;
    lane.leftGain = (float)(std::cos (theta) * 1.4142);
    lane.rightGain = (float)(std::sin (theta) * 1.4142);

    lane.g = g;
    lane.G = G;
    lane.k = k;
    lane.outScale = makeUp * gain * 1.6f;
    renderOscillators (v, m, w, width, s, lane);
    return true;
}

// The oscillators and the DC blocker run ahead of the ladder; they share no state with it.
void Engine::renderOscillators (Voice& v, int m, float w, float width, const Settings& s, LadderLane& lane)
{
    auto unit = [] (float x) { return juce::jlimit (0.0f, 1.0f, x); };
    // Pole of a 12 Hz high-pass, which removes the constant offset of narrow pulses before the
    // filter saturates.
    const float R = (float)std::exp (-2.0 * pi * 12.0 / sampleRate);
    const float pulseLevel = unit (s.pulseLevel), sawLevel = unit (s.sawLevel), subLevel = unit (s.subLevel),
                noiseLevel = unit (s.noiseLevel);
    const int divider = s.subMode == 0 ? 2 : 4;
    const int flipEvery = s.subMode == 0 ? 1 : 2;

    // Tells what the sub will be after the next wrap without storing it, because the samples just
    // before a wrap need it too. Mode 0 flips every cycle, an octave down; mode 1 every second
    // cycle, two octaves down; mode 2 is high for one cycle in four.
    auto nextSub = [&] (int& c) -> float
    {
        c = (v.subCount + 1) % divider;
        if (s.subMode == 2)
            return c == 0 ? 1.0f : -1.0f;
        return (c % flipEvery == 0) ? -v.subState : v.subState;
    };

    for (int i = 0; i < m; ++i)
    {
        v.oscPhase += w;
        const bool wrapped = v.oscPhase >= 1.0;
        if (wrapped)
            v.oscPhase -= 1.0;
        const float t = (float)v.oscPhase;

        const float sv = 2.0f * t - 1.0f;
        // The square term bends the ramp slightly; subtracting 1/3 keeps its mean at 0, and both
        // ends shift alike, so the jump stays 2 high, as the correction expects.
        const float saw = sv - (sv * sv - 1.0f / 3.0f) * 0.07f - polyBlep (t, w);

        // Phase measured from the falling edge, so the same correction serves there with the
        // opposite sign.
        float t2 = t - width;
        if (t2 < 0.0f)
            t2 += 1.0f;
        const float pulse = (t < width ? 1.0f : -1.0f) + polyBlep (t, w) - polyBlep (t2, w);

        float sub;
        if (wrapped)
        {
            const float before = v.subState;
            int c;
            const float after = nextSub (c);
            v.subCount = c;
            v.subState = after;
            // The jump is after - before instead of 2, hence the half. Just past the wrap the
            // correction is near -1, giving the midpoint of both states, which the branch below
            // approaches from the other side.
            sub = after + (after - before) * 0.5f * polyBlep (t, w);
        }
        else if (t > 1.0f - w)
        {
            int c;
            const float after = nextSub (c);
            sub = v.subState + (after - v.subState) * 0.5f * polyBlep (t, w);
        }
        else
        {
            sub = v.subState;
        }

        const float noise = bipolar (xorshift (v.noiseSeed));
        const float x = pulse * pulseLevel + saw * sawLevel + sub * subLevel + noise * noiseLevel;

        // A steady input cancels in the difference, so what remains decays by R per sample.
        const float y = (x - v.dcIn + v.dcOut) * R;
        v.dcIn = x;
        v.dcOut = y;
        lane.input[i] = y;
    }
}

namespace
{
// Four lanes of floats, the width of one SSE register.
typedef float Lanes4 __attribute__ ((vector_size (16)));

// The ladder's saturation over four lanes: the very operations of sat () on each lane (the
// clamp's max and min keep std::clamp's order of operands, so even a NaN passes the same).
inline void saturate (Lanes4& x) noexcept
{
#if defined(__SSE__)
    x = _mm_min_ps (_mm_set1_ps (3.0f), _mm_max_ps (_mm_set1_ps (-3.0f), x));
#else
    const Lanes4 low = Lanes4{} - 3.0f, high = Lanes4{} + 3.0f;
    x = x < low ? low : x;
    x = high < x ? high : x;
#endif
    const Lanes4 x2 = x * x;
    x = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}
} // namespace

// The ladder of up to L voices at once. It is the costly part of a voice and one long chain of
// dependent steps per sample (a division in every stage), so voices side by side keep the core
// busy while each chain waits; each voice meets the same operations in the same order as on its
// own, so every sample is the same whatever the width.
template <int L> void Engine::runLadderLanes (LadderLane* const* lanes, int count, int m)
{
    // L voices as L / 4 registers of four, each step taken for every register before the next
    // step, so the registers' chains run side by side.
    constexpr std::size_t R = (std::size_t)L / 4;
    using V = Lanes4;
    // Lanes without a voice stay 0; their divisors below are then 1, so they compute plain zeros.
    // Count must not exceed L, nor m the 16 rows.
    V st[4][R]{}, lastIn[R]{}, G[R]{}, g[R]{}, k[R]{}, outScale[R]{};
    V in[16][R]{}, out[16][R];
    for (int l = 0; l < count; ++l)
    {
        const LadderLane& lane = *lanes[l];
        const Voice& v = *lane.voice;
        const auto r = (std::size_t) (l / 4);
        const auto at = (size_t)(l % 4);
        for (int j = 0; j < 4; ++j)
            st[j][r][at] = v.ladder[j];
        lastIn[r][at] = v.lastInput;
        g[r][at] = lane.g;
        G[r][at] = lane.G;
        k[r][at] = lane.k;
        outScale[r][at] = lane.outScale;
        for (int i = 0; i < m; ++i)
            in[i][r][at] = lane.input[i];
    }
    V G2[R], G3[R], G4[R], onePlusG[R], kDen[R];
    for (std::size_t r = 0; r < R; ++r)
    {
        // Coefficients are fixed for the block, so the powers of G are worked out once.
        G2[r] = G[r] * G[r];
        G3[r] = G2[r] * G[r];
        G4[r] = G3[r] * G[r];
        onePlusG[r] = 1.0f + g[r];
        kDen[r] = 1.0f + k[r] * G4[r];
    }

    for (int i = 0; i < m; ++i)
    {
        V sum[R]{}, z[R];
        // Two passes per sample run the filter at twice the rate, which lowers the aliasing from
        // saturation. The first takes the midpoint between the last input and this one, the second
        // the input itself, and the output is their average.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (std::size_t r = 0; r < R; ++r)
            {
                const V y = in[i][r];
                const V a = (pass == 0 ? (y + lastIn[r]) * 0.5f : y) * 0.6f;
                // The part of the fourth stage's output that comes from the stored states alone.
                // Each stage passes on G times its input plus its state divided by 1 + g.
                const V S = (G3[r] * st[0][r] + G2[r] * st[1][r] + G[r] * st[2][r] + st[3][r]) / onePlusG[r];
                // Solves the feedback loop without a sample of delay: it equals (a - k * S) / (1 +
                // k * G4). The solution treats the stages as linear, although they saturate below.
                z[r] = a - k[r] * (S + G4[r] * a) / kDen[r];
                saturate (z[r]);
            }
            for (int j = 0; j < 4; ++j)
            {
                for (std::size_t r = 0; r < R; ++r)
                {
                    V fromBelow = z[r], fromStage = st[j][r];
                    saturate (fromBelow);
                    saturate (fromStage);
                    // One trapezoidal integrator step. The output is the state plus vv and the new
                    // state adds vv once more, so the state has to be updated before o is passed
                    // on as the next stage's input.
                    const V vv = G[r] * (fromBelow - fromStage);
                    const V o = vv + st[j][r];
                    st[j][r] = o + vv;
                    z[r] = o;
                }
            }
            for (std::size_t r = 0; r < R; ++r)
                sum[r] += z[r] * 0.5f;
        }
        for (std::size_t r = 0; r < R; ++r)
        {
            lastIn[r] = in[i][r];
            // The amplifier gain is applied before this saturation, so louder voices are shaped
            // more. The 0.625 undoes the 1.6 in outScale, which leaves quiet signals at their
            // level.
            V shaped = sum[r] * outScale[r];
            saturate (shaped);
            out[i][r] = shaped * 0.625f;
        }
    }

    // States go back to the voices, which may sit in another lane or width in the next block.
    for (int l = 0; l < count; ++l)
    {
        LadderLane& lane = *lanes[l];
        Voice& v = *lane.voice;
        const auto r = (std::size_t) (l / 4);
        const auto at = (size_t)(l % 4);
        for (int j = 0; j < 4; ++j)
            v.ladder[j] = st[j][r][at];
        v.lastInput = lastIn[r][at];
        for (int i = 0; i < m; ++i)
            lane.output[i] = out[i][r][at];
    }
}

// The narrowest width that takes every sounding voice, so a few voices cost no more than before
// and many run as independent chains side by side.
void Engine::runLadders (LadderLane* const* lanes, int count, int m)
{
    if (count <= 4)
        runLadderLanes<4> (lanes, count, m);
    else if (count <= 8)
        runLadderLanes<8> (lanes, count, m);
    else
        runLadderLanes<16> (lanes, count, m);
}

// Adds to the buffers and does not clear them. Source 1 plays into the second pair, all others
// into the first.
void Engine::render (StereoPair pair1, const StereoPair* pair2, int n, double rate, const Settings& s)
{
    if (n < 1 || rate < 1000.0)
        return;
    // Decaying filter states would otherwise reach denormal floats, which are slow to compute on
    // many processors.
    juce::ScopedNoDenormals noDenormals;
    // Set before the loop because the LFO, envelopes, glide and oscillators all read it.
    sampleRate = rate;

    for (int offset = 0; offset < n; offset += 16)
    {
        const int m = std::min (16, n - offset);
        const float lfo = stepLfo (m, s);
        int sounding = 0;
        for (auto& v : voiceSlots)
        {
            if (!v.active)
                continue;
            const StereoPair* pair = v.source == 1 ? pair2 : &pair1;
            // A voice without a buffer is left out entirely, so its envelopes and phases stand
            // still for the block.
            if (pair == nullptr || pair->left == nullptr)
                continue;
            auto& lane = lanes[(size_t)sounding];
            lane.voice = &v;
            lane.left = pair->left + offset;
            lane.right = pair->right != nullptr ? pair->right + offset : nullptr;
            // The lane index moves on only for a voice that still sounds, so the filled lanes stay
            // contiguous for the ladder.
            if (prepareVoice (v, m, lfo, s, lane))
                ++sounding;
        }

        LadderLane* group[numVoices];
        for (int l = 0; l < sounding; ++l)
            group[l] = &lanes[(size_t)l];
        if (sounding > 0)
            runLadders (group, sounding, m);

        // Into the pairs in voice order, as each voice added its samples before.
        for (int l = 0; l < sounding; ++l)
        {
            const auto& lane = lanes[(size_t)l];
            for (int i = 0; i < m; ++i)
            {
                lane.left[i] += lane.leftGain * lane.output[i];
                if (lane.right != nullptr)
                    lane.right[i] += lane.rightGain * lane.output[i];
            }
        }
    }
}
} // namespace Sh101
