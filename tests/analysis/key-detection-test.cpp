#include "analysis/key-detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

// Chords of harmonic tones (six partials falling as 1/h), one after another, each with a
// short fade at both ends. A chord lists MIDI notes.
juce::AudioBuffer<float> chords (const std::vector<std::vector<int>>& sequence, double secondsEach, double a4 = 440.0)
{
    const int each = (int)(secondsEach * rate);
    juce::AudioBuffer<float> audio (2, each * (int)sequence.size());
    audio.clear();
    for (size_t c = 0; c < sequence.size(); ++c)
        for (int note : sequence[c])
        {
            const double f0 = a4 * std::pow (2.0, (note - 69) / 12.0);
            for (int h = 1; h <= 6; ++h)
            {
                const double f = f0 * h;
                if (f > 0.45 * rate)
                    break;
                for (int i = 0; i < each; ++i)
                {
                    const double fade = std::min ({1.0, i / 441.0, (each - i) / 441.0});
                    const float v =
                        (float)(0.08 / h * fade * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rate));
                    audio.addSample (0, (int)c * each + i, v);
                    audio.addSample (1, (int)c * each + i, v);
                }
            }
        }
    return audio;
}

juce::String keyOf (const juce::AudioBuffer<float>& audio, double a4 = 440.0)
{
    return detectKey (audio, rate, 0, audio.getNumSamples(), a4, 400);
}

// A cadence in the key: I IV V I in major, i iv V i in minor (the dominant with its
// raised third), each chord with its root an octave below.
std::vector<std::vector<int>> cadence (int tonic, bool minor)
{
    const int t = 60 + tonic;
    const int third = minor ? 3 : 4;
    return {{t - 12, t, t + third, t + 7},
            {t - 7, t + 5, t + 5 + third, t + 12},
            {t - 5, t + 7, t + 11, t + 14},
            {t - 12, t, t + third, t + 7}};
}

// The MIREX weighting of a detected key against the true one.
double mirexScore (int truth, int found)
{
    if (found < 0)
        return 0.0;
    const int tt = truth % 12, ft = found % 12;
    const bool tm = truth >= 12, fm = found >= 12;
    if (found == truth)
        return 1.0;
    if (tm == fm && (ft - tt + 12) % 12 == 7)
        return 0.5;
    if (!tm && fm && (ft - tt + 12) % 12 == 9)
        return 0.3;
    if (tm && !fm && (ft - tt + 12) % 12 == 3)
        return 0.3;
    if (tm != fm && ft == tt)
        return 0.2;
    return 0.0;
}

int keyIndex (const juce::String& name)
{
    for (int i = 0; i < 24; ++i)
        if (name == keyNames[i])
            return i;
    return -1;
}
} // namespace

TEST (KeyDetection, TriadsAndCadences)
{
    // A minor triads (A C E) with their harmonics, in two voicings.
    EXPECT_EQ (keyOf (chords ({{57, 60, 64}, {45, 57, 64, 72}, {57, 60, 64}}, 1.0)), "Am");
    EXPECT_EQ (keyOf (chords (cadence (0, false), 1.0)), "C") << "C major cadence";
    // The same cadence a quarter tone flat reads the same key once A4 is given as 427.5 Hz.
    EXPECT_EQ (keyOf (chords (cadence (0, false), 1.0, 427.5), 427.5), "C");
}

TEST (KeyDetection, CadencesInAllKeysScoreWell)
{
    double total = 0.0;
    juce::StringArray misses;
    for (int key = 0; key < 24; ++key)
    {
        const auto found = keyOf (chords (cadence (key % 12, key >= 12), 1.0));
        const double score = mirexScore (key, keyIndex (found));
        total += score;
        if (score < 1.0)
            misses.add (juce::String (keyNames[key]) + " read as " + (found.isEmpty() ? "nothing" : found));
    }
    const double mean = total / 24.0;
    std::printf ("MIREX-weighted score over 24 cadences: %.3f (%s)\n", mean, misses.joinIntoString (", ").toRawUTF8());
    EXPECT_GE (mean, 0.9);
}

TEST (KeyDetection, WeakEvidenceGivesNoKey)
{
    // A pure tone: too few peaks per frame.
    juce::AudioBuffer<float> tone (1, (int)rate * 2);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    EXPECT_EQ (keyOf (tone), "");
    juce::AudioBuffer<float> silence (2, (int)rate);
    silence.clear();
    EXPECT_EQ (keyOf (silence), "");

    const auto cadenceAudio = chords (cadence (0, false), 1.0);
    EXPECT_EQ (detectKey (cadenceAudio, rate, 0, 2047, 440.0, 96), "");
    EXPECT_FALSE (analysePitchClasses (cadenceAudio, rate, 0, 2047, 440.0, 96).valid);
    EXPECT_TRUE (analysePitchClasses (cadenceAudio, rate, 0, 2048, 440.0, 96).valid);
    EXPECT_EQ (detectKey (cadenceAudio, 3999.0, 0, cadenceAudio.getNumSamples(), 440.0, 96), "");
}

TEST (KeyDetection, ParseKeyName)
{
    struct Case
    {
        const char* text;
        int pitchClass;
        bool minor;
    };
    for (const auto& c : {Case{"Am", 9, true}, Case{"  F#m ", 6, true}, Case{"C", 0, false}, Case{"Db", 1, false},
                          Case{"Gb", 6, false}, Case{"Bbm", 10, true}, Case{"m", -1, false}, Case{"bb", -1, false},
                          Case{"H", -1, false}, Case{"", -1, false}, Case{"Cmm", -1, false}})
    {
        const auto parsed = parseKeyName (c.text);
        EXPECT_EQ (parsed.pitchClass, c.pitchClass) << c.text;
        EXPECT_EQ (parsed.minor, c.minor) << c.text;
    }
    for (int i = 0; i < 24; ++i)
    {
        const auto parsed = parseKeyName (keyNames[i]);
        EXPECT_EQ (parsed.pitchClass, i % 12) << keyNames[i];
        EXPECT_EQ (parsed.minor, i >= 12) << keyNames[i];
    }
}
