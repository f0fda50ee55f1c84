/*
 * Supports tests that render a KeyboardSynth and examine the audio. A test can hand the fake
 * sampler to the synth and pull sound with renderInto, which asks the synth's player for one block
 * after another. Note calls set gates under the sampler's lock, and its render callback turns
 * those gates into sound and advances a shared sample counter. Offline rendering takes a separate
 * path that works from a note list alone. The remaining helpers manage scratch folders, child
 * processes and WAV files.
 */
#pragma once

#include "keys/keyboard-synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace keystest
{
struct TempFolder
{
    // createTempFile picks an unused name but creates nothing on disk, hence the explicit
    // createDirectory.
    TempFolder() : folder (juce::File::createTempFile ("keys-test")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

inline juce::String run (const juce::StringArray& argv)
{
    juce::ChildProcess p;
    if (!p.start (argv, juce::ChildProcess::wantStdOut))
        return {};
    // Output is drained before the wait, so a child that writes a lot can't block on a full pipe.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return out.trim();
}

inline bool havePython (const char* module)
{
    return run ({"/usr/bin/python3", "-c", juce::String ("import ") + module + "; print('ok')"}) == "ok";
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A stand-in Sampler: each roll voice is a sine at its note's pitch, gated; it counts what it was
// asked and keeps the lock discipline the synth relies on (its lock is only tried on the audio thread).
class FakeSampler : public RollSampler, public RollVoices
{
public:
    bool sample = true;
    juce::SpinLock lock;
    std::atomic<int> ons{0}, offs{0}, releases{0};
    // Clock for the live sines; it advances even when no note is gated, but not for a block
    // skipped because the lock was taken.
    long samplesRendered = 0;
    std::map<int, double> phase; // note -> phase; allocation is fine in a test double off the counted path
    bool gate[128]{};
    double onAtSample[128]{};

    bool hasSample() override { return sample; }
    RollVoices& getRollVoices() noexcept override { return *this; }
    void playRollNote (int note, float, bool on) noexcept override
    {
        if (note < 0 || note > 127)
            return;
        const juce::SpinLock::ScopedLockType hold (lock);
        gate[note] = on;
        if (on)
        {
            onAtSample[note] = (double)samplesRendered;
            ++ons;
        }
        else
            ++offs;
    }
    void playRollNoteFromRender (int note, float velocity, bool on) noexcept override
    {
        playRollNote (note, velocity, on);
    }
    void renderRollVoices (float* out, int n, double rate) noexcept override
    {
        const juce::SpinLock::ScopedTryLockType hold (lock);
        if (!hold.isLocked())
            return;
        for (int p = 0; p < 128; ++p)
            if (gate[p])
            {
                const double hz = 440.0 * std::pow (2.0, (p - 69) / 12.0);
                // Phase follows the running sample count, not the note's start, so a held note
                // continues smoothly across blocks of any size.
                for (int i = 0; i < n; ++i)
                    out[i] += 0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz *
                                                      (samplesRendered + i) / rate);
            }
        samplesRendered += n;
    }
    void releaseRollVoices() noexcept override
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        std::fill (std::begin (gate), std::end (gate), false);
        ++releases;
    }
    void releaseRollVoicesFromRender() noexcept override { releaseRollVoices(); }
    OfflineRender takeOfflineRender() override
    {
        if (!sample)
            return {};
        // The lambda captures nothing, so the returned render does not depend on this sampler
        // staying alive.
        return [] (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                   juce::AudioBuffer<float>& out)
        { return renderTones (notes, count, rate, bpm, division, level, out); };
    }
    // Each note as a sine at its pitch.
    static bool renderTones (const RollNote* notes, int count, double rate, double bpm, int division, float level,
                             juce::AudioBuffer<float>& out)
    {
        if (count <= 0 || rate < 1000.0)
            return true;
        int end = 0;
        for (int i = 0; i < count; ++i)
            end = juce::jmax (end, notes[i].start + notes[i].length);
        // Samples per step, with division counting steps in four beats: 48000 Hz, 120 bpm and
        // division 16 give 24000 * 4 / 16 = 6000.
        const double perStep = rate * 60.0 / juce::jlimit (20.0, 300.0, bpm) * 4.0 / juce::jmax (division, 1);
        // One extra second follows the last note's end, so 16 steps of 6000 samples at 48000 Hz
        // make 144000.
        out.setSize (2, (int)std::round (rate) + (int)std::round (end * perStep));
        out.clear();
        for (int i = 0; i < count; ++i)
        {
            // A note outside the pitch range stays silent, yet its end has already counted towards
            // the length.
            if (notes[i].pitch < 0 || notes[i].pitch > 127)
                continue;
            const double hz = 440.0 * std::pow (2.0, (notes[i].pitch - 69) / 12.0);
            const int from = (int)std::round (notes[i].start * perStep);
            const int to =
                juce::jmin (out.getNumSamples(), (int)std::round ((notes[i].start + notes[i].length) * perStep));
            for (int s = from; s < to; ++s)
                for (int c = 0; c < 2; ++c)
                    out.addSample (
                        c, s,
                        level * 0.5f *
                            (float)std::sin (2.0 * juce::MathConstants<double>::pi * hz * (s - from) / rate));
        }
        return true;
    }
};

// Renders n samples in blocks of `block` into a stereo keys and roll buffer.
inline void renderInto (KeyboardSynth& synth, juce::AudioBuffer<float>& keys, juce::AudioBuffer<float>& roll, int n,
                        int block = 512, double rate = 48000.0, double bpm = 120.0)
{
    keys.setSize (2, n);
    roll.setSize (2, n);
    keys.clear();
    roll.clear();
    juce::AudioBuffer<float> k (2, block), r (2, block);
    for (int at = 0; at < n; at += block)
    {
        // The last block may be short: n = 1000 with block = 512 renders 512, then 488.
        const int m = juce::jmin (block, n - at);
        k.clear();
        r.clear();
        synth.getPlayer().renderKeyboardSynth (k, r, m, rate, bpm);
        for (int c = 0; c < 2; ++c)
        {
            keys.copyFrom (c, at, k, c, 0, m);
            roll.copyFrom (c, at, r, c, 0, m);
        }
    }
}
} // namespace keystest
