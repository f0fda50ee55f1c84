#include "analysis/key-detection.h"

#include "analysis-fixtures.h"
#include "rig/test-environment.h"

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

// One harmonic tone (six partials falling as 1/h) added into the buffer, with a 10 ms fade
// at both ends.
void addNote (juce::AudioBuffer<float>& audio, int note, int start, int length, double amplitude)
{
    const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    for (int h = 1; h <= 6 && f0 * h <= 0.45 * rate; ++h)
        for (int i = 0; i < length && start + i < audio.getNumSamples(); ++i)
        {
            const double fade = std::min ({1.0, i / 441.0, (length - i) / 441.0});
            const auto v =
                (float)(amplitude / h * fade * std::sin (2.0 * juce::MathConstants<double>::pi * f0 * h * i / rate));
            for (int c = 0; c < audio.getNumChannels(); ++c)
                audio.addSample (c, start + i, v);
        }
}

// A tune of notes 0.3 s each at amplitude 0.08, over notes held all through at droneLevel.
juce::AudioBuffer<float> overDrone (const std::vector<int>& drone, double droneLevel, const std::vector<int>& tune)
{
    const int each = (int)(0.3 * rate);
    juce::AudioBuffer<float> audio (2, each * (int)tune.size());
    audio.clear();
    for (int note : drone)
        addNote (audio, note, 0, audio.getNumSamples(), droneLevel);
    for (size_t i = 0; i < tune.size(); ++i)
        addNote (audio, tune[i], (int)i * each, each, 0.08);
    return audio;
}

std::vector<int> transposed (std::vector<int> notes, int semitones)
{
    for (auto& n : notes)
        n += semitones;
    return notes;
}

// The key that a Krumhansl-Kessler profile names from the plain spectrum of each file:
// the magnitudes of 8192-point frames from 50 Hz to 5 kHz folded onto pitch classes and
// correlated with the 24 rotated profiles. Empty when numpy is missing.
juce::StringArray krumhanslKeys (const juce::StringArray& wavPaths)
{
    // Debian's interpreter carries python3-numpy; one first on PATH may not.
    static const char* script = R"(
import sys, wave, numpy as np
names = sys.argv[1].split(',')
major = np.array([6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88])
minor = np.array([6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17])
for path in sys.argv[2:]:
    w = wave.open(path)
    rate, channels = w.getframerate(), w.getnchannels()
    x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).reshape(-1, channels).mean(axis=1)
    n = 8192
    f = np.fft.rfftfreq(n, 1.0 / rate)
    band = (f >= 50) & (f <= 5000)
    classes = np.mod(np.round(69 + 12 * np.log2(f[band] / 440.0)).astype(int), 12)
    chroma = np.zeros(12)
    for s in range(0, len(x) - n + 1, n // 4):
        np.add.at(chroma, classes, np.abs(np.fft.rfft(x[s:s + n] * np.hanning(n)))[band])
    scores = [np.corrcoef(chroma, np.roll(p, k))[0, 1] for p in (major, minor) for k in range(12)]
    print(names[int(np.argmax(scores))])
)";
    juce::StringArray args{"/usr/bin/python3", "-c", script, juce::StringArray (keyNames, 24).joinIntoString (",")};
    args.addArray (wavPaths);
    juce::String output;
    if (!juce::File ("/usr/bin/python3").existsAsFile() || !fixtures::run (args, &output))
        return {};
    return juce::StringArray::fromLines (output.trim());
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

// One pitch class outweighs the rest in these, so that at most two are strong: a drone
// under a tune, or a chord whose root is doubled below. The key is the one that the tune
// (or the chord) alone names to a Krumhansl-Kessler reading. A held note, a fifth or an
// octave with nothing moving above names no key.
TEST (KeyDetection, ADroneOrADoubledRootStillNamesTheKey)
{
    const std::vector<int> majorTune{60, 64, 67, 69, 67, 65, 64, 62, 60, 62, 64, 65, 67, 71, 72, 67, 65, 64, 62, 60};
    // A harmonic minor tune: its drone's fifth harmonic (a major third) leans a plain
    // reading of the whole to A major.
    const std::vector<int> minorTune{69, 72, 76, 74, 72, 71, 69, 71, 72, 74, 76, 77, 76, 74, 72, 71, 68, 69};
    // A C major chord with its root doubled below, struck four times.
    const std::vector<std::vector<int>> struckChord (4, std::vector<int>{48, 60, 64, 67});

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        juce::AudioBuffer<float> movingVoice; // no channels: nothing moves
        const char* key;
    };
    const std::vector<Case> cases{
        {"C major tune over a C drone", overDrone ({36, 48}, 0.2, majorTune), overDrone ({}, 0, majorTune), "C"},
        {"the same, drone louder", overDrone ({36, 48}, 0.5, majorTune), overDrone ({}, 0, majorTune), "C"},
        {"G major tune over a G drone", overDrone ({43, 55}, 0.3, transposed (majorTune, 7)),
         overDrone ({}, 0, transposed (majorTune, 7)), "G"},
        {"A minor tune over an A drone", overDrone ({45, 57}, 0.3, minorTune), overDrone ({}, 0, minorTune), "Am"},
        {"C major chord, root doubled", chords (struckChord, 1.0), chords (struckChord, 1.0), "C"},
        {"a lone C", overDrone ({48}, 0.2, std::vector<int> (8, 0)), {}, ""},
        {"a fifth C G", overDrone ({48, 55}, 0.2, std::vector<int> (8, 0)), {}, ""},
        {"an octave C C", overDrone ({48, 60}, 0.2, std::vector<int> (8, 0)), {}, ""},
    };

    rig::TempFolder temp;
    juce::StringArray voices;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        const auto& audio = cases[i].audio;
        EXPECT_EQ (keyOf (audio), cases[i].key);
        if (cases[i].movingVoice.getNumChannels() > 0)
        {
            voices.add ((temp / ("voice-" + juce::String ((int)i) + ".wav")).getFullPathName());
            ASSERT_TRUE (fixtures::writeWav (juce::File (voices[voices.size() - 1]), cases[i].movingVoice, rate));
        }
    }

    const auto independent = krumhanslKeys (voices);
    if (independent.isEmpty())
        GTEST_SKIP() << "python3-numpy is not installed";
    ASSERT_EQ (independent.size(), voices.size());
    for (int i = 0; i < voices.size(); ++i)
        EXPECT_EQ (independent[i], cases[(size_t)i].key) << cases[(size_t)i].what;
}

namespace
{
// A piece in chords of two seconds (a root in the bass, the triad above it, held), a voice
// above them that holds one class while the chord has it, and a tune of quarter-second notes
// over it all, walking the scale from its tonic.
juce::AudioBuffer<float> padPiece (const std::vector<std::vector<int>>& progression, int heldNote,
                                   const std::vector<int>& scale, int repeats)
{
    const int each = (int)(2.0 * rate), note = each / 8;
    juce::AudioBuffer<float> audio (1, each * (int)progression.size() * repeats);
    audio.clear();
    int at = 0, step = 0;
    for (int r = 0; r < repeats; ++r)
        for (const auto& chord : progression)
        {
            addNote (audio, chord[0] - 12, at, each, 0.1);
            bool holds = false;
            for (int n : chord)
            {
                addNote (audio, n, at, each, 0.05);
                holds = holds || (n - heldNote) % 12 == 0;
            }
            if (holds)
                addNote (audio, heldNote, at, each, 0.06);
            for (int i = 0; i < 8; ++i, ++step)
            {
                const int degree = (step * 3) % 9; // up in thirds, round again
                addNote (audio, 72 + scale[(size_t)degree % 7] + (degree >= 7 ? 12 : 0), at + i * note, note, 0.07);
            }
            at += each;
        }
    return audio;
}
} // namespace

// A drone is a class that is the lowest of nearly every frame and sounds in nearly all of them at
// a steady level. A chord tone that a pad holds over a moving bass is none, whether it leaves for
// a chord without it or stays in every chord; and such a piece is read as any other, in its key.
TEST (KeyDetection, OnlyAHeldDroneIsReadAsOne)
{
    const std::vector<int> major{0, 2, 4, 5, 7, 9, 11}, minor{0, 2, 3, 5, 7, 8, 10};
    const std::vector<int> cMajorTune{60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 72, 67, 64, 62, 60};
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        int drone;       // the class read as held under the tune, -1 for none
        const char* key; // empty: not judged
    };
    const Case cases[] = {
        {"a C drone under a C major tune", overDrone ({36, 48}, 0.2, cMajorTune), 0, "C"},
        {"a C and G drone under it", overDrone ({36, 43}, 0.2, cMajorTune), 0, "C"},
        {"a G drone under a G minor tune",
         overDrone ({43}, 0.3, transposed ({60, 62, 63, 65, 67, 65, 63, 62, 60, 63, 67, 72, 67, 63, 62, 60}, 7)), 7,
         "Gm"},
        // F Dm Bb C, the pad's top voice on F in three of the four chords.
        {"F held over F Dm Bb C",
         padPiece ({{53, 57, 60}, {50, 53, 57}, {58, 62, 65}, {48, 52, 55}}, 77, transposed (major, 5), 3), -1, "F"},
        // C Am F C, the top voice on C in every chord, the bass moving below it.
        {"C held over C Am F C", padPiece ({{48, 52, 55}, {45, 48, 52}, {53, 57, 60}, {48, 52, 55}}, 72, major, 3), -1,
         "C"},
        // Gm Eb Bb F, the top voice on Bb in three chords.
        {"Bb held over Gm Eb Bb F",
         padPiece ({{55, 58, 62}, {51, 55, 58}, {58, 62, 65}, {53, 57, 60}}, 70, transposed (minor, 7), 3), -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int length = c.audio.getNumSamples();
        EXPECT_EQ (analysePitchClasses (c.audio, rate, 0, length, 440.0, 400).droneClass, c.drone);
        if (juce::String (c.key).isNotEmpty())
        {
            EXPECT_EQ (detectKey (c.audio, rate, 0, length, 440.0, 400), c.key);
            EXPECT_EQ (detectKey (c.audio, rate, 0, length, 440.0, 96), c.key);
        }
    }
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
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, (int)rate * 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    EXPECT_EQ (keyOf (noise), "") << "white noise";
    juce::AudioBuffer<float> offset (2, (int)rate * 4);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (offset.getWritePointer (c), 0.3f, offset.getNumSamples());
    EXPECT_EQ (keyOf (offset), "") << "a DC offset";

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

namespace
{
// Melodies over a held drone, written by numpy as 16-bit WAVs: the drone (its root, with the
// fifth when asked) in one timbre, well above a tune in another, and the tune alone beside it.
// One argument per case: "mix path:tune path:tonic:minor:drone timbre:tune timbre:fifth:level".
constexpr const char* droneScript = R"(
import sys, wave, numpy as np
rate = 44100
timbres = {'saw': [(h, 1.0 / h) for h in range(1, 16)], 'square': [(h, 1.0 / h) for h in range(1, 16, 2)],
           'organ': [(1, 1), (2, 0.7), (3, 0.5), (4, 0.4), (6, 0.25), (8, 0.2)], 'flute': [(1, 1), (2, 0.3), (3, 0.12)],
           'reed': [(1, 0.6), (2, 1.0), (3, 0.8), (4, 0.5), (5, 0.4), (6, 0.3), (7, 0.2), (8, 0.15)]}
major = [0, 2, 4, 5, 7, 9, 11, 12, 14]; minor = [0, 2, 3, 5, 7, 8, 10, 12, 14]
# Scale degrees and lengths in eighths: a phrase that opens on the triad, runs up and down the
# scale and comes home, twice.
phrase = [(0, 2), (2, 1), (4, 1), (7, 2), (4, 1), (5, 1), (4, 2), (3, 1), (2, 1), (1, 2), (0, 2),
          (4, 1), (5, 1), (6, 1), (7, 1), (8, 2), (7, 1), (6, 1), (5, 1), (4, 1), (3, 1), (2, 1), (1, 2), (0, 4)]
def write(path, x):
    w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    s = (x * 32767).astype(np.int16); w.writeframes(np.stack([s, s], 1).tobytes()); w.close()
def tone(f, n, timbre, rng, vibrato=0.0):
    t = np.arange(n) / rate; phase = 2 * np.pi * f * t + vibrato * np.sin(2 * np.pi * 5.5 * t)
    y = sum(a * np.sin(h * phase + rng.uniform(0, 6.3)) for h, a in timbres[timbre] if f * h < 0.45 * rate)
    k = min(n, int(0.01 * rate)); y[:k] *= np.linspace(0, 1, k); y[-k:] *= np.linspace(1, 0, k)
    return y / np.max(np.abs(y))
for spec in sys.argv[1:]:
    mix, alone, tonic, is_minor, drone_timbre, tune_timbre, fifth, level = spec.split(':')
    tonic = int(tonic); rng = np.random.default_rng(tonic * 7 + len(drone_timbre))
    scale = minor if is_minor == '1' else major
    eighth = int(0.21 * rate); notes = phrase * 2
    n = eighth * sum(length for _, length in notes)
    root = 36 + tonic + (12 if tonic < 4 else 0)
    f0 = 440 * 2 ** ((root - 69) / 12)
    drone = tone(f0, n, drone_timbre, rng)
    if fifth == '1': drone = drone + 0.7 * tone(f0 * 1.4983, n, drone_timbre, rng)
    tune = np.zeros(n); at = 0
    for degree, length in notes:
        m = eighth * length; pitch = 60 + tonic - (12 if tonic > 5 else 0) + scale[degree]
        tune[at:at + m] += tone(440 * 2 ** ((pitch - 69) / 12), m, tune_timbre, rng, 0.004); at += m
    both = float(level) * drone / np.max(np.abs(drone)) + tune
    write(mix, 0.8 * both / np.max(np.abs(both)))
    write(alone, 0.8 * tune / np.max(np.abs(tune)))
)";
} // namespace

// A tune over a loud held drone, in keys and timbres of every kind: the drone's overtones lean
// the whole reading and leave one or two strong classes, yet a key is named, and it is the key
// a Krumhansl-Kessler reading of the tune alone names.
TEST (KeyDetection, TunesOverALoudDroneNameTheTunesKey)
{
    struct Case
    {
        int tonic;
        bool minor;
        const char *drone, *tune;
        bool fifth;
        double level; // the drone's peak over the tune's
    };
    const Case cases[] = {
        {0, false, "saw", "flute", false, 2.5},   {2, true, "organ", "saw", true, 2.0},
        {4, false, "reed", "square", false, 3.0}, {5, true, "square", "reed", true, 2.5},
        {7, false, "flute", "saw", false, 2.0},   {9, true, "saw", "organ", false, 3.0},
        {10, false, "organ", "flute", true, 2.5}, {11, true, "reed", "saw", false, 2.0},
        {1, false, "square", "organ", true, 3.0}, {3, true, "flute", "square", false, 2.5},
        {6, false, "saw", "reed", true, 1.5},     {8, true, "organ", "flute", false, 2.0},
    };
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
    rig::TempFolder temp;
    juce::StringArray args{"/usr/bin/python3", "-c", droneScript}, mixes, tunes;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        mixes.add ((temp / ("mix-" + juce::String ((int)i) + ".wav")).getFullPathName());
        tunes.add ((temp / ("tune-" + juce::String ((int)i) + ".wav")).getFullPathName());
        args.add (mixes[(int)i] + ":" + tunes[(int)i] + ":" + juce::String (c.tonic) + ":" + (c.minor ? "1" : "0") +
                  ":" + c.drone + ":" + c.tune + ":" + (c.fifth ? "1" : "0") + ":" + juce::String (c.level));
    }
    juce::String output;
    if (!fixtures::run (args, &output))
        GTEST_SKIP() << "numpy could not make the tunes: " << output;
    const auto independent = krumhanslKeys (tunes);
    ASSERT_EQ (independent.size(), tunes.size());
    double tunesInKey = 0.0;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (juce::String (keyNames[c.tonic + (c.minor ? 12 : 0)]) + " tune in " + c.tune + " over a " +
                      c.drone + " drone");
        double r = 0.0;
        const auto audio = fixtures::readSound (juce::File (mixes[(int)i]), r);
        const juce::String truth = keyNames[c.tonic + (c.minor ? 12 : 0)];
        const auto full = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 400);
        const auto quick = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 96);
        std::printf ("%-4s tune alone %-4s  ours %-4s quick %-4s\n", truth.toRawUTF8(), independent[(int)i].toRawUTF8(),
                     full.toRawUTF8(), quick.toRawUTF8());
        tunesInKey += mirexScore (c.tonic + (c.minor ? 12 : 0), keyIndex (independent[(int)i]));
        EXPECT_EQ (full, truth);
        EXPECT_EQ (quick, truth);
    }
    // The tunes are in their keys to an independent reading of them alone (MIREX-weighted).
    EXPECT_GE (tunesInKey / (double)std::size (cases), 0.8);
}

namespace
{
// A tune that walks the scale an octave above a drone on its tonic, written by numpy as 16-bit
// WAVs, the mix and the tune alone. The drone is held all through (its root, or its root and
// fifth) or is a pedal that moves between its root and the octave below every 2 to 4 s.
// One argument per file: "mix path:tune path:tonic:mode:drone kind:seconds:drone timbre:tune
// timbre:drone level:seed"; a tune timbre of "none" leaves the drone alone.
constexpr const char* walkingTuneScript = R"(
import sys, wave, numpy as np
rate = 44100
timbres = {'saw': [(h, 1.0 / h) for h in range(1, 16)], 'square': [(h, 1.0 / h) for h in range(1, 16, 2)],
           'organ': [(1, 1), (2, 0.7), (3, 0.5), (4, 0.4), (6, 0.25), (8, 0.2)],
           'reed': [(1, 0.6), (2, 1.0), (3, 0.8), (4, 0.5), (5, 0.4), (6, 0.3), (7, 0.2), (8, 0.15)],
           'sine': [(1, 1)], 'harm': [(h, 1.0 / h) for h in range(1, 7)]}
modes = {'major': [0, 2, 4, 5, 7, 9, 11], 'minor': [0, 2, 3, 5, 7, 8, 10], 'harmonic': [0, 2, 3, 5, 7, 8, 11]}
# Phrases in scale degrees: runs up and down from the tonic, turns about the fifth and home.
shapes = [[0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 0], [0, 2, 4, 7, 4, 2, 0], [4, 5, 4, 3, 2, 1, 0],
          [0, 1, 2, 1, 0, -1, -2, -3, -2, -1, 0], [7, 6, 5, 4, 3, 2, 1, 0], [0, 2, 1, 3, 2, 4, 3, 1, 0],
          [4, 3, 4, 5, 4, 2, 0]]
def write(path, x):
    w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    s = (np.clip(x, -1, 1) * 32767).astype(np.int16); w.writeframes(np.stack([s, s], 1).tobytes()); w.close()
def tone(f, n, timbre, rng):
    t = np.arange(n) / rate; phase = 2 * np.pi * f * t
    y = sum(a * np.sin(h * phase + rng.uniform(0, 6.3)) for h, a in timbres[timbre] if f * h < 0.45 * rate)
    k = min(n // 2, int(0.01 * rate)); y[:k] *= np.linspace(0, 1, k); y[-k:] *= np.linspace(1, 0, k)
    return y / np.max(np.abs(y))
for spec in sys.argv[1:]:
    mix, alone, tonic, mode, kind, seconds, dt, tt, level, seed = spec.split(':')
    tonic = int(tonic); level = float(level); rng = np.random.default_rng(int(seed))
    n = int(float(seconds) * rate); scale = modes[mode]
    tune_root = 60 + tonic - (12 if tonic > 5 else 0)
    f0 = 440 * 2 ** ((tune_root - 12 - 69) / 12)
    if kind == 'octaves':
        drone = np.zeros(n); at = 0; octave = 0
        while at < n:
            m = min(n - at, int(rng.uniform(2, 4) * rate))
            drone[at:at + m] += tone(f0 * 2 ** octave, m, dt, rng); at += m; octave = -1 if octave == 0 else 0
    else:
        drone = tone(f0, n, dt, rng)
        if kind == 'fifth': drone = drone + 0.7 * tone(f0 * 1.4983, n, dt, rng)
    drone /= np.max(np.abs(drone))
    tune = np.zeros(n); at = 0
    while tt != 'none' and at < n - int(0.3 * rate):
        for degree in shapes[rng.integers(len(shapes))]:
            m = min(int((0.5 if degree == 0 else rng.choice([0.2, 0.25, 0.3, 0.4])) * rate), n - at)
            if m < int(0.05 * rate): break
            pitch = tune_root + 12 * (degree // 7) + scale[degree % 7]
            tune[at:at + m] += tone(440 * 2 ** ((pitch - 69) / 12), m, tt, rng); at += m
    both = level * drone + tune
    write(mix, 0.8 * both / np.max(np.abs(both)))
    if tt != 'none': write(alone, 0.8 * tune / np.max(np.abs(tune)))
)";
} // namespace

// A tune walking its scale over a drone on its tonic, the drone of every kind (held, held with
// its fifth, a pedal changing octave), the keys in major, minor and harmonic minor, 8 to 40 s
// long. The whole reading and the reading above the drone lean apart by the drone's overtones,
// and many lead their runners-up by a hair; the key is named all the same, in the full reading
// and the quick one, and it is the key a Krumhansl-Kessler reading of the tune alone names.
// A drone with nothing above it names none.
TEST (KeyDetection, ATuneOverEveryKindOfDroneIsNamed)
{
    struct Case
    {
        int tonic;
        const char *mode, *kind;
        int seconds;
        const char *drone, *tune;
        double level; // the drone's peak over the tune's
        int seed;
    };
    const Case cases[] = {
        {10, "harmonic", "tonic", 40, "saw", "square", 1.5, 1111},
        {11, "minor", "tonic", 15, "saw", "square", 2.0, 2105},
        {2, "major", "tonic", 20, "harm", "harm", 1.4, 3102},
        {11, "minor", "tonic", 20, "harm", "harm", 0.6, 3107},
        {11, "harmonic", "fifth", 40, "reed", "saw", 2.0, 1223},
        {2, "harmonic", "fifth", 8, "harm", "harm", 0.6, 3125},
        {3, "minor", "fifth", 15, "saw", "square", 2.0, 1117},
        {2, "minor", "fifth", 25, "saw", "square", 2.0, 1318},
        {3, "major", "fifth", 40, "harm", "harm", 0.6, 3119},
        {10, "major", "fifth", 25, "sine", "saw", 1.0, 1214},
        {8, "harmonic", "octaves", 30, "harm", "harm", 1.4, 3143},
        {2, "minor", "octaves", 15, "saw", "square", 0.5, 1329},
        {5, "major", "octaves", 30, "harm", "harm", 1.4, 3133},
        {6, "major", "octaves", 40, "organ", "saw", 1.5, 1127},
        {11, "harmonic", "octaves", 15, "sine", "square", 0.5, 2133},
        // Plain sines over a sine drone: two or three peaks a frame.
        {9, "major", "tonic", 12, "sine", "sine", 2.6, 4101},
        {8, "harmonic", "fifth", 24, "sine", "sine", 0.5, 4102},
        {6, "harmonic", "tonic", 45, "sine", "sine", 1.2, 4103},
        {3, "major", "octaves", 18, "sine", "sine", 1.4, 4104},
    };
    // Drones alone, of each kind.
    const Case drones[] = {{9, "major", "tonic", 15, "saw", "none", 1.0, 1},
                           {9, "major", "fifth", 15, "reed", "none", 1.0, 2},
                           {9, "major", "octaves", 15, "harm", "none", 1.0, 3}};
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
    rig::TempFolder temp;
    juce::StringArray args{"/usr/bin/python3", "-c", walkingTuneScript}, mixes, tunes;
    int n = 0;
    for (const auto& set : {std::vector<Case> (std::begin (cases), std::end (cases)),
                            std::vector<Case> (std::begin (drones), std::end (drones))})
        for (const auto& c : set)
        {
            mixes.add ((temp / ("mix-" + juce::String (n) + ".wav")).getFullPathName());
            tunes.add ((temp / ("tune-" + juce::String (n++) + ".wav")).getFullPathName());
            args.add (mixes[mixes.size() - 1] + ":" + tunes[tunes.size() - 1] + ":" + juce::String (c.tonic) + ":" +
                      c.mode + ":" + c.kind + ":" + juce::String (c.seconds) + ":" + c.drone + ":" + c.tune + ":" +
                      juce::String (c.level) + ":" + juce::String (c.seed));
        }
    juce::String output;
    if (!fixtures::run (args, &output))
        GTEST_SKIP() << "numpy could not make the tunes: " << output;
    tunes.removeRange ((int)std::size (cases), (int)std::size (drones));
    const auto alone = krumhanslKeys (tunes);
    const auto plain = krumhanslKeys (mixes);
    ASSERT_EQ (alone.size(), tunes.size());

    for (int i = 0; i < mixes.size(); ++i)
    {
        const bool droneOnly = i >= (int)std::size (cases);
        const auto& c = droneOnly ? drones[(size_t)i - std::size (cases)] : cases[(size_t)i];
        const juce::String truth =
            droneOnly ? juce::String() : juce::String (keyNames[c.tonic + (juce::String (c.mode) == "major" ? 0 : 12)]);
        SCOPED_TRACE (juce::String (c.mode) + " tune on " + keyNames[c.tonic] + " in " + c.tune + " over a " + c.kind +
                      " drone in " + c.drone + ", " + juce::String (c.seconds) + " s");
        double r = 0.0;
        const auto audio = fixtures::readSound (juce::File (mixes[i]), r);
        const auto full = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 400);
        const auto quick = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 96);
        std::printf ("%-4s plain reading of the mix %-4s, of the tune alone %-4s; ours %-4s quick %-4s\n",
                     truth.toRawUTF8(), plain[i].toRawUTF8(), droneOnly ? "" : alone[i].toRawUTF8(), full.toRawUTF8(),
                     quick.toRawUTF8());
        EXPECT_EQ (full, truth);
        EXPECT_EQ (quick, truth);
        if (!droneOnly)
            EXPECT_EQ (alone[i], truth) << "the tune alone names another key";
    }
}

namespace
{
// Tunes over drones of another make than the walking tunes above, written by numpy as 16-bit
// WAVs, the mix and the tune alone: the tune a random walk on its scale with leaps to the
// triad (melodic minor rising on its raised sixth and seventh, falling on the natural ones),
// plucked, bowed with vibrato, a flute or a reed, each note enveloped; the drone an octave
// below with a tremolo, its root alone, with its fifth, or a pedal that jumps an octave down
// or up every 1.5 to 5 s (to 49 Hz for G), with 6 or 14 partials. A tune that all but leaves
// out its third tells no mode, and is made again. One argument per file: "mix path:tune
// path:tonic:mode:drone kind:voice:seconds:drone level:partials:seed".
constexpr const char* droneSetScript = R"(
import sys, wave, numpy as np
rate = 44100
modes = {'major': ([0, 2, 4, 5, 7, 9, 11], None), 'minor': ([0, 2, 3, 5, 7, 8, 10], None),
         'harmonic': ([0, 2, 3, 5, 7, 8, 11], None), 'melodic': ([0, 2, 3, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10])}
def write(path, x):
    x = 0.85 * x / np.max(np.abs(x)); s = (np.clip(x, -1, 1) * 32767).astype(np.int16)
    w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(np.stack([s, s], 1).tobytes()); w.close()
def additive(f, n, rng, partials, tilt, detune, vibrato=0.0):
    t = np.arange(n) / rate
    v = 1 + vibrato * np.sin(2 * np.pi * rng.uniform(4.5, 6) * t + rng.uniform(0, 6))
    y = np.zeros(n)
    for h in range(1, partials + 1):
        fh = f * h * (1 + detune * rng.standard_normal())
        if fh > 0.4 * rate: break
        y += h ** -tilt * np.sin(2 * np.pi * fh * np.cumsum(v) / rate + rng.uniform(0, 6))
    return y
def pluck(f, n, rng):
    p = max(2, int(round(rate / f))); buf = rng.uniform(-1, 1, p); y = np.zeros(n)
    for i in range(n):
        y[i] = buf[i % p]; buf[i % p] = 0.996 * 0.5 * (buf[i % p] + buf[(i + 1) % p])
    return y
def envelope(n, attack=0.02, release=0.06):
    e = np.ones(n); a = min(n // 3, int(attack * rate)); r = min(n // 3, int(release * rate))
    e[:a] = np.linspace(0, 1, a); e[n - r:] = np.linspace(1, 0, r); return e
def melody(tonic, mode, n, voice, rng):
    up, down = modes[mode]; root = 60 + tonic - (12 if tonic > 6 else 0)
    y = np.zeros(n); at = 0; degree = 0; previous = 0; third = 0
    while at < n - int(0.2 * rate):
        if rng.uniform() > 0.15:
            degree += rng.choice([-2, -1, 1, 2, 4, -3, 0], p=[.1, .2, .2, .2, .13, .12, .05])
        else:
            degree = rng.choice([0, 2, 4, 7])
        degree = int(np.clip(degree, -3, 10))
        scale = up if down is None or degree >= previous else down; previous = degree
        pitch = root + 12 * (degree // 7) + scale[degree % 7]
        m = min(int(rng.choice([0.15, 0.2, 0.3, 0.45, 0.6]) * (1.6 if degree % 7 == 0 else 1) * rate), n - at)
        f = 440 * 2 ** ((pitch - 69) / 12)
        s = (pluck(f, m, rng) if voice == 'pluck' else additive(f, m, rng, 12, 0.9, 0.002, 0.006) if voice == 'bowed'
             else additive(f, m, rng, 3, 2.5, 0.001, 0.004) if voice == 'flute' else additive(f, m, rng, 8, 1.5, 0.004))
        y[at:at + m] += s * envelope(m) / max(1e-9, np.max(np.abs(s))) * rng.uniform(0.7, 1.0); at += m
        third += m if degree % 7 == 2 else 0
        if rng.uniform() < 0.2: at += int(rng.uniform(0.05, 0.25) * rate)
    return y, third / n
def drone(tonic, kind, n, partials, rng):
    f0 = 440 * 2 ** ((48 + tonic - (12 if tonic > 6 else 0) - 69) / 12)
    t = np.arange(n) / rate; tremolo = 1 + 0.15 * np.sin(2 * np.pi * rng.uniform(0.2, 0.6) * t)
    if kind == 'pedal':
        y = np.zeros(n); at = 0; k = 0
        while at < n:
            m = min(n - at, int(rng.uniform(1.5, 5) * rate))
            y[at:at + m] += additive(f0 * 2 ** [0, -1, 1, 0, -1][k % 5], m, rng, partials, 1.0, 0.001) * envelope(m, 0.05, 0.05)
            at += m; k += 1
    else:
        y = additive(f0, n, rng, partials, 1.0, 0.001)
        if kind == 'fifth': y = y + 0.8 * additive(f0 * 1.5, n, rng, partials, 1.0, 0.001)
    return y * tremolo / np.max(np.abs(y))
for spec in sys.argv[1:]:
    mix, alone, tonic, mode, kind, voice, seconds, level, partials, seed = spec.split(':')
    rng = np.random.default_rng(int(seed)); n = int(float(seconds) * rate); tonic = int(tonic)
    tune, third = melody(tonic, mode, n, voice, rng)
    while third < 0.06:
        tune, third = melody(tonic, mode, n, voice, rng)
    tune /= np.max(np.abs(tune))
    write(mix, float(level) * drone(tonic, kind, n, int(partials), rng) + tune)
    write(alone, tune)
)";
} // namespace

// The key of a tune over a drone of another make, in keys, modes and lengths of every kind, in
// the full reading and the quick one. The drone's overtones waver with it, and its fifth
// harmonic leans the whole to the major key of its root: these all read major (or nothing)
// before the drone's wavering overtones counted as held. The plain Krumhansl-Kessler reading of
// the mix and of the tune alone stand beside, to compare.
TEST (KeyDetection, TunesOverDronesOfAnotherMakeAreNamed)
{
    struct Case
    {
        int tonic;
        const char *mode, *kind, *voice;
        int seconds;
        double level;
        int partials, seed;
    };
    const Case cases[] = {
        {0, "melodic", "pedal", "bowed", 23, 1.6, 6, 6380},   {1, "melodic", "fifth", "flute", 8, 1.6, 14, 2719},
        {5, "melodic", "fifth", "flute", 12, 0.6, 14, 4830},  {7, "minor", "fifth", "flute", 23, 1.6, 14, 5571},
        {10, "melodic", "pedal", "flute", 8, 1.6, 6, 4837},   {0, "harmonic", "tonic", "pluck", 31, 2.4, 14, 2580},
        {7, "harmonic", "pedal", "bowed", 8, 1.6, 6, 7378},   {9, "harmonic", "pedal", "pluck", 17, 2.4, 14, 6364},
        {4, "melodic", "fifth", "bowed", 8, 2.4, 14, 6790},   {7, "harmonic", "fifth", "flute", 17, 1.6, 14, 2628},
        {11, "melodic", "fifth", "bowed", 31, 2.4, 14, 4029}, {3, "major", "fifth", "flute", 8, 2.4, 6, 2205},
        {5, "major", "pedal", "bowed", 8, 1.6, 14, 7425},     {10, "major", "pedal", "pluck", 17, 0.6, 14, 365},
        {9, "major", "tonic", "reed", 31, 0.6, 14, 6212},
    };
    if (!juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "needs /usr/bin/python3 with numpy";
    rig::TempFolder temp;
    juce::StringArray args{"/usr/bin/python3", "-c", droneSetScript}, mixes, tunes;
    for (const auto& c : cases)
    {
        const auto n = juce::String (mixes.size());
        mixes.add ((temp / ("mix-" + n + ".wav")).getFullPathName());
        tunes.add ((temp / ("tune-" + n + ".wav")).getFullPathName());
        args.add (mixes[mixes.size() - 1] + ":" + tunes[tunes.size() - 1] + ":" + juce::String (c.tonic) + ":" +
                  c.mode + ":" + c.kind + ":" + c.voice + ":" + juce::String (c.seconds) + ":" +
                  juce::String (c.level) + ":" + juce::String (c.partials) + ":" + juce::String (c.seed));
    }
    juce::String output;
    if (!fixtures::run (args, &output))
        GTEST_SKIP() << "numpy could not make the tunes: " << output;
    const auto plain = krumhanslKeys (mixes);
    const auto alone = krumhanslKeys (tunes);
    for (int i = 0; i < mixes.size(); ++i)
    {
        const auto& c = cases[(size_t)i];
        const juce::String truth = keyNames[c.tonic + (juce::String (c.mode) == "major" ? 0 : 12)];
        SCOPED_TRACE (juce::String (c.mode) + " " + c.voice + " tune on " + keyNames[c.tonic] + " over a " + c.kind +
                      " drone, " + juce::String (c.seconds) + " s");
        double r = 0.0;
        const auto audio = fixtures::readSound (juce::File (mixes[i]), r);
        const auto full = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 400);
        const auto quick = detectKey (audio, r, 0, audio.getNumSamples(), 440.0, 96);
        std::printf ("%-4s plain reading of the mix %-4s, of the tune alone %-4s; ours %-4s quick %-4s\n",
                     truth.toRawUTF8(), plain[i].toRawUTF8(), alone[i].toRawUTF8(), full.toRawUTF8(),
                     quick.toRawUTF8());
        EXPECT_EQ (full, truth);
        EXPECT_EQ (quick, truth);
    }
}

namespace
{
// A groove in the key: its cadence as chords of a bar each (four beats at 120 bpm) twice, over
// drums: a kick of a falling sine on beats 1 and 3, a snare of noise and a body on 2 and 4, and
// hats of noise on every eighth. The drums' noise is in tune with nothing.
juce::AudioBuffer<float> groove (int tonic, bool minor, double drumLevel)
{
    auto sequence = cadence (tonic, minor);
    const auto once = sequence;
    sequence.insert (sequence.end(), once.begin(), once.end());
    auto audio = chords (sequence, 2.0);
    juce::Random noise (11 + tonic + (minor ? 12 : 0));
    const int beat = (int)(0.5 * rate);
    for (int b = 0; b * beat < audio.getNumSamples(); ++b)
        for (int half = 0; half < 2; ++half)
        {
            const int at = b * beat + half * beat / 2;
            double phase = 0.0;
            for (int i = 0; i < beat / 2 && at + i < audio.getNumSamples(); ++i)
            {
                const double t = i / rate;
                double v = 0.0;
                if (half == 0 && b % 2 == 0) // kick
                {
                    phase += 2.0 * juce::MathConstants<double>::pi * (45.0 + 90.0 * std::exp (-t * 30.0)) / rate;
                    v += 0.9 * std::exp (-t * 12.0) * std::sin (phase);
                }
                if (half == 1 && b % 4 == 3) // a tom on the last offbeat of the bar, tuned to no note
                    v += 0.6 * std::exp (-t * 9.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 118.0 * t);
                if (half == 0 && b % 2 == 1) // snare
                    v += std::exp (-t * 18.0) * (0.5 * (noise.nextFloat() * 2.0 - 1.0) +
                                                 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 185.0 * t));
                // A hat of noise and of six square waves at no notes' pitches, as an analogue
                // drum machine's: partials that stand in the spectrum as long as it rings.
                double metal = 0.0;
                for (double f : {205.3, 304.4, 369.6, 522.7, 540.0, 800.0})
                    metal += std::sin (2.0 * juce::MathConstants<double>::pi * f * t) >= 0.0 ? 1.0 : -1.0;
                v += std::exp (-t * 25.0) * (0.15 * (noise.nextFloat() * 2.0 - 1.0) + 0.15 * metal);
                for (int c = 0; c < audio.getNumChannels(); ++c)
                    audio.addSample (c, at + i, (float)(drumLevel * v));
            }
        }
    return audio;
}
} // namespace

// A clear key under drums is named: the drums' noise and a hat's partials at no notes' pitches
// lower the measure of how well the peaks sit on a tuning (to 0.4-0.5 at the loudest here, where
// the chords still name their key), and no gate on that measure may refuse the key the chords
// name. In every key, major and minor. Louder still, the drums' partials outweigh the chords
// (the measure near 0.3): a key may go unnamed there, or be read as a neighbour where a hat partial
// stands on its third, but none is named that is no kin of it.
TEST (KeyDetection, ClearKeysUnderDrumsAreNamed)
{
    for (double drums : {1.0, 2.0, 2.25, 2.5, 3.0, 4.0})
    {
        const bool overwhelmed = drums > 2.25;
        double total = 0.0, leastTuning = 1.0;
        juce::StringArray misses, wrong;
        for (int key = 0; key < 24; ++key)
        {
            const auto audio = groove (key % 12, key >= 12, drums);
            const auto found = keyOf (audio);
            const auto profile = analysePitchClasses (audio, rate, 0, audio.getNumSamples(), 440.0, 400);
            leastTuning = std::min (leastTuning, profile.tuningConfidence);
            const double score = mirexScore (key, keyIndex (found));
            total += score;
            const auto miss = juce::String (keyNames[key]) + "->" + (found.isEmpty() ? juce::String ("none") : found);
            if (score < 1.0)
                misses.add (miss);
            if (found.isNotEmpty() && score == 0.0)
                wrong.add (miss);
        }
        std::printf ("drums at %.1f: MIREX-weighted score over 24 grooves %.3f, least tuning measure %.2f (%s)\n",
                     drums, total / 24.0, leastTuning, misses.joinIntoString (", ").toRawUTF8());
        if (!overwhelmed)
            EXPECT_EQ (misses.size(), 0) << drums << ": " << misses.joinIntoString (", ");
        EXPECT_EQ (wrong.size(), 0) << drums << ": " << wrong.joinIntoString (", ");
    }
}

// Over a held drone the key named is on the drone's root or a fifth from it, or none: a tune whose
// own key the drone is the third of (Eb major over a G drone, Eb minor over an F# one) or another
// note of may not name that key, which takes the drone's overtones for the tune's notes.
TEST (KeyDetection, AKeyOverADroneIsOnTheDrone)
{
    const std::vector<int> majorTune{63, 65, 67, 68, 70, 72, 74, 75, 74, 70, 67, 63, 65, 70, 67, 63},
        minorTune{63, 65, 66, 68, 70, 71, 73, 75, 73, 70, 66, 63, 65, 70, 66, 63};
    struct Case
    {
        int drone;                    // its root, a MIDI note, held an octave and two below the tune
        const std::vector<int>& tune; // in Eb
    };
    const Case cases[] = {{43, majorTune}, {42, minorTune},     {43, minorTune},
                          {42, majorTune}, {39 + 5, majorTune}, {36 + 10, minorTune}};
    for (const auto& c : cases)
        for (double level : {0.2, 0.5})
            for (int shift : {0, 5})
            {
                const int root = (c.drone + shift) % 12;
                const auto audio =
                    overDrone ({c.drone + shift, c.drone + shift + 12}, level, transposed (c.tune, shift));
                const auto found = keyOf (audio);
                SCOPED_TRACE (juce::String ("drone ") + keyNames[root] + " at " + juce::String (level) + ": " +
                              (found.isEmpty() ? juce::String ("none") : found));
                if (found.isEmpty())
                    continue;
                const int interval = (parseKeyName (found).pitchClass - root + 12) % 12;
                EXPECT_TRUE (interval == 0 || interval == 5 || interval == 7);
            }
}
