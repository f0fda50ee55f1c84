// The Sampler player's arpeggiator and the piano roll's voices.
#include "sampler/sampler-player.h"

#include "audio/metronome.h"
#include "fx/arpeggiator.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns held keys and roll notes into a timed run of single notes, and plays the roll's own notes
// as separate voices. applyArpeggiator gathers gated voices into the held table and stopArp turns
// that table back into voices. In between, arpStep runs once per sample of the key render, picks a
// note from the table and starts or ends its voice, while rollNote sends a roll note to the table
// or straight to a voice. The state is plain members shared with the block render, so these
// methods must stay on the audio thread.
const double arpBeats[6] = {1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};
} // namespace

void SamplerPlayer::queueNoteEvent (int note, float velocity, bool on) noexcept
{
    if (rollRecordsArp.load())
        reportNote (note, velocity, on, true);
}

void SamplerPlayer::arpRelease() noexcept
{
    // The off is reported while arpNote still holds the number arpStep reported as on. Setting it
    // to -1 makes a second call do nothing.
    if (arpNote >= 0)
    {
        releaseVoicesForNote (arpNote);
        queueNoteEvent (arpNote, 0.0f, false);
        arpNote = -1;
    }
}

void SamplerPlayer::stopArp() noexcept
{
    if (arpNote >= 0)
        releaseVoicesForNote (arpNote);
    arpNote = -1;
    arpActive = false;
    // Notes still held carry on as ordinary voices on the side they came from, so stopping the
    // arpeggiator does not cut a chord. A near-zero stored velocity becomes 0.85.
    for (int n = 0; n < 128; ++n)
        if (held[n])
        {
            const float v = heldVelocity[n] <= 0.001f ? 0.85f : heldVelocity[n];
            startVoice (n, v, false, heldFromRoll[n]);
            if (heldFromRoll[n])
                rollHeld[n] = true;
        }
    std::fill (std::begin (held), std::end (held), false);
    std::fill (std::begin (heldFromRoll), std::end (heldFromRoll), false);
}

void SamplerPlayer::applyArpeggiator (const SamplerCommand& c) noexcept
{
    arpPattern = juce::jlimit (0, 7, c.pattern);
    arpRate = juce::jlimit (0, 5, c.rate);
    arpOctaves = juce::jlimit (1, 4, c.octaves);
    arpGate = juce::jlimit (0.05f, 1.0f, c.gate);
    const bool keys = c.keys, roll = c.roll;
    const bool running = c.on && (keys || roll);
    // The new pattern, rate, octaves and gate are already stored, so a change to those alone
    // returns here and the step count and phase run on undisturbed.
    if (running == arpActive && (!running || (keys == arpKeys && roll == arpRoll)))
        return;
    // Must precede the gathering below: it turns held notes back into gated voices, which is where
    // the loop looks for them.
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
            held[v.note] = true;
            heldVelocity[v.note] = v.velocity <= 0.001f ? 0.85f : v.velocity;
            heldFromRoll[v.note] = v.fromRoll;
        }
    for (auto& v : voices)
        if (v.active && taken (v))
        {
            v.gate = false;
            v.quickRelease = true;
            v.stage = 3;
        }
    arpNote = arpNext = -1;
    arpStepCount = 0;
    arpPhase = 0.0;
    arpActive = true;
}

void SamplerPlayer::arpStep (double Ro, double bpm) noexcept
{
    int list[128];
    int count = 0;
    for (int n = 0; n < 128; ++n)
        if (held[n])
            list[count++] = n;
    const double B = juce::jlimit (20.0, 300.0, bpm);
    const double beats = arpBeats[juce::jlimit (0, 5, arpRate)];
    // Step length in samples: at 48000 Hz, 120 bpm and rate 2, 48000 * 0.25 * 60 / 120 gives 6000.
    const double Ls = std::max (1.0, Ro * beats * 60.0 / B);
    const double g = juce::jlimit (0.05, 1.0, (double)arpGate);

    if (count == 0)
    {
        arpRelease();
        arpNext = -1;
        arpPhase += 1.0;
        return;
    }
    // The first note after silence joins the running beat clock's grid. At beat 2.1 with
    // quarter-beat steps p is 8.4, so the phase starts 0.4 into the step, at 2400 of 6000 samples.
    if (arpNext < 0 && arpNote < 0 && BeatClock::runningMask().load() != 0)
    {
        const double position = arpSampleIndex * B / 60.0 / Ro + BeatClock::beats().load();
        const double p = position / (beats > 0.0 ? beats : 0.25);
        arpPhase = (p - std::floor (p)) * Ls;
    }
    bool newStep = false;
    if (arpPhase >= Ls)
    {
        ++arpStepCount;
        arpPhase = 0.0;
        // Without this, a repeated note at full gate would find arpNote equal to arpNext below and
        // be held on instead of struck again.
        arpRelease();
        newStep = true;
    }
    if (newStep || arpNext < 0)
        arpNext = juce::jlimit (0, 127, arpNoteAt (arpPattern, arpOctaves, arpStepCount, arpState, list, count));
    if (arpPhase < g * Ls && !isCustomArpRest (arpPattern, arpStepCount))
    {
        if (arpNote != arpNext)
        {
            float velocity = 0.85f;
            // The velocity comes from the highest held note at or below the one played: with 60
            // and 64 held, 72 takes that of 64.
            for (int i = count - 1; i >= 0; --i)
                if (list[i] <= arpNext)
                {
                    velocity = heldVelocity[list[i]];
                    break;
                }
            arpRelease();
            // Started as a key voice even when the roll holds the note, because
            // releaseVoicesForNote skips roll voices. The quick flag lets it end at its gate with
            // the pedal down.
            startVoice (arpNext, velocity, true, false);
            queueNoteEvent (arpNext, velocity, true);
            arpNote = arpNext;
        }
    }
    else
        arpRelease();
    arpPhase += 1.0;
}

void SamplerPlayer::rollNote (int n, float v, bool on) noexcept
{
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
                    // Released directly rather than through releaseVoice, so the sustain pedal
                    // does not hold roll notes.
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

void SamplerPlayer::playRollNoteFromRender (int note, float velocity, bool on) noexcept
{
    if (note >= 0 && note <= 127)
        rollNote (note, juce::jlimit (0.0f, 1.0f, velocity), on);
}

void SamplerPlayer::renderRollVoices (float* out, int numSamples, double rate) noexcept
{
    if (rate < 1000.0 || numSamples < 1)
        return;
    const juce::ScopedNoDenormals noDenormals;
    takeModel();
    // Only a voice already sounding adds anything; none starts inside the block.
    if (std::none_of (voices.begin(), voices.end(), [] (const SampleVoice& v) { return v.active && v.fromRoll; }))
        return;
    const SamplerSettings& s = sound->settings;
    const bool playable = span.playable;
    const auto c = playable ? computeVoiceCoefficients (s, rate, span.levels[0].frames) : VoiceCoefficients{};
    const double t = tempo.load();
    float mix[maxRun];
    for (int at = 0; at < numSamples; at += maxRun)
    {
        const int n = std::min (maxRun, numSamples - at);
        std::fill (mix, mix + n, 0.0f);
        if (playable)
            for (auto& v : voices)
                if (v.active && v.fromRoll)
                    renderVoiceRun (v, s, span, rate, c, nullptr, t, mix, n);
        // Added to what is already in out. The level setting applies here, but the volume that
        // scales the keys does not.
        for (int i = 0; i < n; ++i)
            out[at + i] += playable ? softClipMix (mix[i]) * 1.0f * juce::jlimit (0.0f, 1.0f, s.level) : 0.0f;
    }
}

void SamplerPlayer::endRollVoices() noexcept
{
    for (int n = 0; n < 128; ++n)
    {
        if (heldFromRoll[n])
        {
            // An arpeggiator note sounding under a roll-held number is a key voice, so the loop
            // over roll voices below would miss it.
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

void SamplerPlayer::releaseRollVoicesFromRender() noexcept
{
    endRollVoices();
}
