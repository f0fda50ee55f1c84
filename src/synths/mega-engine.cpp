/*
 * Turns notes and a Settings record into register writes for two FM chips and mixes their output
 * into the host's buffers. Voices 0 to 5 sit on chip 0 and 6 to 11 on chip 1, one voice per
 * channel. Note calls pick or release a voice and write its level and pitch, but a key-on is only
 * marked as pending; generate(), which renderBlock runs once per chip sample, sends it.
 * renderBlock also moves glide and vibrato once per block and decides when a released voice counts
 * as silent.
 */
#include "synths/mega-engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace Mega
{
namespace
{
// The chip lays out its operators in the order 1, 3, 2, 4, so settings index 1 goes to offset 8
// and index 2 to offset 4. levelRegister in writeLevels follows the same order.
constexpr int operatorOffset[4] = {0, 8, 4, 12};
constexpr double twoPi = 6.283185307179586476925;
} // namespace

Engine::Engine()
{
    initialiseChips();
}

void Engine::initialiseChips()
{
    for (int c = 0; c < 2; ++c)
    {
        chips[(size_t)c].fm.reset();
        writeChip (c, 0, 0x22, 0);
        writeChip (c, 0, 0x27, 0);
        writeChip (c, 0, 0x2B, 0);
        for (int code : {0, 1, 2, 4, 5, 6})
            writeChip (c, 0, 0x28, code);
    }
}

void Engine::writeChip (int chip, int part, int address, int value)
{
    auto& fm = chips[(size_t)chip].fm;
    // The address must be latched before the value is written to the data port next to it.
    fm.write (part * 2, (uint8_t)address);
    fm.write (part * 2 + 1, (uint8_t)value);
    if (registerTap != nullptr)
        registerTap->registerWritten (chip, part, address, value & 0xFF);
}

// Channel code for register 0x28, which skips 3: voice 10 is channel 4 of its chip, so it gives 1
// | 4 = 5.
int Engine::keyCodeOf (int v) noexcept
{
    const int c = v % 6;
    return c / 3 == 1 ? (c % 3) | 4 : c % 3;
}

// Callers pass the address for the first channel of a part. Voice 10 becomes chip 1, part 1,
// address + 1.
void Engine::writeVoice (int v, int address, int value)
{
    const int c = v % 6;
    writeChip (v / 6, c / 3, address + c % 3, value);
}

void Engine::applySettings (const Settings& s)
{
    // This runs on each note and each block, so an unchanged patch must not rewrite all twelve
    // voices.
    if (hasApplied && s.chipEquals (applied))
        return;
    applied = s;
    hasApplied = true;

    for (int c = 0; c < 2; ++c)
        writeChip (c, 0, 0x22, s.lfo <= 0 ? 0 : (0x08 | (s.lfo - 1)));

    for (int v = 0; v < numVoices; ++v)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto& op = s.operators[(size_t)i];
            const int o = operatorOffset[i];
            // The chip stores detune as sign and size, with 4 as the sign bit: -3 becomes 7 and 3
            // stays 3.
            const int dtCode = op.dt >= 0 ? op.dt : 4 - op.dt;
            writeVoice (v, 0x30 + o, dtCode << 4 | op.mul);
            writeVoice (v, 0x50 + o, op.rs << 6 | op.ar);
            writeVoice (v, 0x60 + o, op.am << 7 | op.d1r);
            writeVoice (v, 0x70 + o, op.d2r);
            writeVoice (v, 0x80 + o, op.sl << 4 | op.rr);
            // Shapes 1..8 become 8..15, which is the enable bit plus shape 0..7.
            writeVoice (v, 0x90 + o, op.ssg <= 0 ? 0 : op.ssg + 7);
        }
        writeVoice (v, 0xB0, s.feedback << 3 | s.algorithm);
        writeVoice (v, 0xB4, 0xC0 | s.ams << 4 | s.fms);
        writeLevels (v, s);
    }
}

void Engine::writeLevels (int v, const Settings& s)
{
    const auto& voice = voiceSlots[(size_t)v];
    const float velocityTerm = (1.0f - voice.noteVelocity) * 48.0f * s.velocity * 2.0f;
    const float keyTerm = std::fmax (0.0f, (float)(voice.note - 48) / 12.0f) * 8.0f;
    static constexpr int levelRegister[4] = {0x40, 0x48, 0x44, 0x4C};
    for (int i = 0; i < 4; ++i)
    {
        const auto& op = s.operators[(size_t)i];
        const float extra = (float)op.vel * velocityTerm / 10.0f + (float)op.ksl * keyTerm / 50.0f;
        const int level = juce::jlimit (0, 127, op.tl + (int)std::nearbyint (extra));
        writeVoice (v, levelRegister[i], level);
    }
}

void Engine::setPitch (int v, const Settings& s)
{
    auto& voice = voiceSlots[(size_t)v];
    const double p = s.octave * 12 + voice.currentPitch + voice.vibratoOffset;
    // Changes too small to hear cost no register writes. Setting writtenPitch to -1000 forces the
    // next write.
    if (std::abs (p - voice.writtenPitch) < 0.002)
        return;
    voice.writtenPitch = p;

    const double f = 440.0 * std::pow (2.0, (p - 69.0) / 12.0);
    int block = 7;
    double fnum = 0.0;
    for (int b = 0; b <= 7; ++b)
    {
        fnum = f * 144.0 * 1048576.0 / Opn2Chip::masterClock / std::pow (2.0, b - 1);
        // The lowest block that fits gives the finest pitch steps. The limit is 2047.5 so that
        // rounding stays within 11 bits; if no block fits, block 7 is kept and the number is
        // capped at 2047.
        if (fnum < 2047.5)
        {
            block = b;
            break;
        }
    }
    const int F = (int)juce::jlimit (0L, 2047L, std::lround (fnum));
    block = juce::jlimit (0, 7, block);
    // The high byte goes first because the chip holds it back until the low byte is written.
    writeVoice (v, 0xA4, block << 3 | F >> 8);
    writeVoice (v, 0xA0, F & 0xFF);
}

int Engine::chooseVoice (int limit) const
{
    limit = juce::jlimit (1, numVoices, limit);
    int best = -1;
    double bestScore = 0.0;
    for (int v = 0; v < numVoices; ++v)
    {
        const auto& voice = voiceSlots[(size_t)v];
        // Voices past the limit may still be used when silent, so with a limit of 6 a new note can
        // take voice 6 while voices 0 to 5 ring out.
        if (v >= limit && voice.sounding)
            continue;
        double score;
        // The lowest score wins: silent voices by index, then the oldest released voice, then the
        // oldest held one.
        if (!voice.sounding)
            score = -1000000.0 + v;
        else if (!voice.active)
            score = (double)voice.age - 500000.0;
        else
            score = (double)voice.age;
        if (best < 0 || score < bestScore)
        {
            best = v;
            bestScore = score;
        }
    }
    return best < 0 ? 0 : best;
}

void Engine::keyOff (int v)
{
    auto& voice = voiceSlots[(size_t)v];
    // Without this, generate() would start a note that was released before its key-on went out.
    voice.keyOnPending = false;
    if (voice.active)
    {
        voice.active = false;
        voice.releasedSamples = 0;
    }
    writeChip (v / 6, 0, 0x28, keyCodeOf (v));
}

void Engine::removeHeld (int note)
{
    int n = 0;
    for (int i = 0; i < heldCount; ++i)
        if (held[i] != note)
            held[n++] = held[i];
    heldCount = n;
}

void Engine::noteOn (int note, float velocity, int source, const Settings& s)
{
    if (note < 0 || note > 127)
        return;
    applySettings (s);
    const int n = juce::jlimit (1, numVoices, s.voices);

    if (n == 1)
    {
        // Removing the note first moves a repeated one to the end of the list, which noteOff
        // treats as the most recent.
        removeHeld (note);
        if (heldCount < 16)
            held[heldCount++] = note;
        // Legato: the voice that is already held takes the new note without a key-on, keeping its
        // velocity and source. With glide on, only the target moves and renderBlock slides towards
        // it.
        if (!s.retrig)
        {
            for (int v = 0; v < numVoices; ++v)
            {
                auto& voice = voiceSlots[(size_t)v];
                if (!voice.active)
                    continue;
                voice.note = note;
                voice.targetPitch = note;
                if (s.glide <= 0.0005f)
                    voice.currentPitch = note;
                writeLevels (v, s);
                setPitch (v, s);
                lastNote = note;
                return;
            }
        }
    }

    // Repeats because the voice limit may have dropped since the last note. With 6 held and a
    // limit of 3, four are released to leave room for this one.
    for (;;)
    {
        int activeCount = 0, oldest = -1;
        for (int v = 0; v < numVoices; ++v)
        {
            const auto& voice = voiceSlots[(size_t)v];
            if (!voice.active)
                continue;
            ++activeCount;
            if (oldest < 0 || voice.age < voiceSlots[(size_t)oldest].age)
                oldest = v;
        }
        if (activeCount < n)
            break;
        keyOff (oldest);
    }

    const int v = chooseVoice (n);
    // A stolen voice may still be keyed on, and the envelope restarts only after a key-off.
    keyOff (v);

    auto& voice = voiceSlots[(size_t)v];
    voice.note = note;
    voice.source = source;
    voice.noteVelocity = juce::jlimit (0.0f, 1.0f, velocity);
    voice.age = ++ageCounter;
    voice.writtenPitch = -1000.0;
    voice.active = voice.sounding = true;
    voice.releasedSamples = 0;
    voice.keyOnPending = true;
    voice.targetPitch = note;
    voice.currentPitch = (s.glide > 0.0005f && lastNote >= 0) ? (double)lastNote : (double)note;

    lastNote = note;
    writeLevels (v, s);
    setPitch (v, s);
}

void Engine::noteOff (int note, const Settings& s)
{
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voiceSlots[(size_t)v];
        if (!voice.active || voice.note != note)
            continue;
        removeHeld (note);
        // In mono mode, releasing the sounding note returns to the latest one still held.
        if (s.voices <= 1 && heldCount > 0)
        {
            const int m = held[heldCount - 1];
            voice.note = m;
            voice.targetPitch = m;
            if (s.glide <= 0.0005f)
                voice.currentPitch = m;
            if (s.retrig)
            {
                writeChip (v / 6, 0, 0x28, keyCodeOf (v));
                voice.keyOnPending = true;
            }
            writeLevels (v, s);
            setPitch (v, s);
            lastNote = m;
        }
        else
        {
            keyOff (v);
        }
    }
    // Covers a held note that no voice is playing, so a later release cannot return to it.
    removeHeld (note);
}

void Engine::releaseNote (int source)
{
    heldCount = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voiceSlots[(size_t)v];
        if (!voice.active || voice.source != source)
            continue;
        voice.keyOnPending = false;
        voice.active = false;
        voice.releasedSamples = 0;
        writeChip (v / 6, 0, 0x28, keyCodeOf (v));
    }
}

void Engine::reset()
{
    initialiseChips();
    for (auto& voice : voiceSlots)
        voice = Voice{};
    heldCount = 0;
    lastNote = -1;
    // The chips have lost their registers, so the next applySettings must write everything again.
    hasApplied = false;
    for (int line = 0; line < 4; ++line)
    {
        for (auto& h : history[line])
            h = 0.0f;
        smoothed[line] = dcIn[line] = dcOut[line] = 0.0f;
    }
}

int Engine::soundingVoiceCount() const
{
    int count = 0;
    for (const auto& voice : voiceSlots)
        count += voice.sounding ? 1 : 0;
    return count;
}

void Engine::generate()
{
    float lines[4]{0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 2; ++c)
    {
        auto& fm = chips[(size_t)c].fm;
        fm.clock();
        const uint32_t mask = fm.activeChannelMask();
        for (int ch = 0; ch < 6; ++ch)
        {
            float sample = 0.0f;
            if ((mask >> ch) & 1)
            {
                int32_t left = 0, right = 0;
                if (lofi)
                {
                    fm.addChannelOutput (ch, left, right, 5, 256);
                    // Shifts negative samples down by 7/256, which leaves a step at zero.
                    if (left < 0)
                        left -= 7;
                    sample = (float)left / 256.0f;
                }
                else
                {
                    fm.addChannelOutput (ch, left, right, 0, 8192);
                    sample = (float)left / 8192.0f;
                }
            }
            const int firstLine = voiceSlots[(size_t)(c * 6 + ch)].source == 1 ? 2 : 0;
            lines[firstLine] += sample;
            lines[firstLine + 1] += sample;
        }
    }

    // Keys are sent after the clock, so a key-off written since the last sample is seen by the
    // chip for one clock before the key-on.
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voiceSlots[(size_t)v];
        if (!voice.keyOnPending)
            continue;
        voice.keyOnPending = false;
        writeChip (v / 6, 0, 0x28, 0xF0 | keyCodeOf (v));
    }

    for (int line = 0; line < 4; ++line)
    {
        const float x = lines[line];
        // One-pole high-pass that removes any constant offset before interpolation.
        const float y = x - dcIn[line] + 0.9994f * dcOut[line];
        dcIn[line] = x;
        dcOut[line] = y;
        auto& h = history[line];
        h[0] = h[1];
        h[1] = h[2];
        h[2] = h[3];
        h[3] = y;
    }
}

void Engine::renderBlock (StereoPair pair1, const StereoPair* pair2, int numSamples, double sampleRate,
                          const Settings& s)
{
    if (numSamples <= 0 || sampleRate < 1000.0)
        return;
    juce::ScopedNoDenormals noDenormals;
    applySettings (s);

    vibratoPhase += numSamples * 5.5 / sampleRate;
    vibratoPhase -= std::floor (vibratoPhase);
    // In semitones: up to 0.6 from vibrato, and a bend of 0.17 gives about 2 at full wheel.
    const double vib = std::sin (twoPi * vibratoPhase) * modWheel * s.vibrato * 0.6 + s.bend * 12.0 * pitchBend;

    const double g = s.glide;
    // Share of the remaining distance covered in this block, worked out from its length so that
    // glide speed doesn't depend on block size. A glide of 0.5 has a time constant of 0.175 s;
    // very small values jump at once.
    const double k = 2.0 * g * g <= 0.001 ? 1.0 : 1.0 - std::exp (-numSamples / (2.0 * g * g * sampleRate * 0.35));

    int lowestRelease = 15;
    const int mask = carrierMask[juce::jlimit (0, 7, s.algorithm)];
    for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1)
            lowestRelease = juce::jmin (lowestRelease, s.operators[(size_t)i].rr);
    // Estimates the tail from the slowest carrier, as modulators are not heard directly. A rate of
    // 7 gives 2^6 * 0.01 = 0.64 s.
    const double releaseTime = juce::jlimit (0.05, 12.0, std::pow (2.0, (15 - lowestRelease) * 0.75) * 0.01);
    const int releaseEnd = (int)(releaseTime * sampleRate);

    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voiceSlots[(size_t)v];
        if (!voice.sounding)
            continue;
        voice.vibratoOffset = voice.source == 0 ? vib : 0.0;
        voice.currentPitch += (voice.targetPitch - voice.currentPitch) * k;
        setPitch (v, s);
        if (!voice.active)
        {
            voice.releasedSamples += numSamples;
            if (voice.releasedSamples > releaseEnd)
                voice.sounding = false;
        }
    }

    lofi = s.tone == 2;
    const float k2 = s.tone >= 1 ? 1.0f - (float)std::exp (-twoPi * 3390.0 / sampleRate) : 1.0f;
    const float gain = s.level * 0.45f;
    const double chipStep = chipRate / sampleRate;

    float* out[4] = {pair1.left, pair1.right, pair2 != nullptr ? pair2->left : nullptr,
                     pair2 != nullptr ? pair2->right : nullptr};

    for (int i = 0; i < numSamples; ++i)
    {
        chipPhase += chipStep;
        // One host sample may need no chip sample, one or several, depending on the two rates.
        while (chipPhase >= 1.0)
        {
            chipPhase -= 1.0;
            generate();
        }
        const float t = (float)chipPhase;
        for (int line = 0; line < 4; ++line)
        {
            const float* h = history[line];
            const float c1 = 0.5f * (h[2] - h[0]);
            const float c2 = h[0] - 2.5f * h[1] + 2.0f * h[2] - 0.5f * h[3];
            const float c3 = 1.5f * (h[1] - h[2]) + 0.5f * (h[3] - h[0]);
            // Cubic through four points, running from h[1] at t = 0 to h[2] at t = 1; h[0] and
            // h[3] shape the slopes.
            const float interp = h[1] + t * (c1 + t * (c2 + t * c3));
            smoothed[line] += (interp - smoothed[line]) * k2;
            // Adds to the buffer, so the caller must have filled or cleared it. Without pair 2,
            // voices of source 1 still run but are not heard.
            if (out[line] != nullptr)
                out[line][i] += smoothed[line] * gain;
        }
    }
}
} // namespace Mega
