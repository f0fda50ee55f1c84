/*
 * Feeds the chord finder audio whose harmony is known beforehand. Sox writes chords of sine tones
 * to a WAV in a temporary folder, the file is read back into a buffer, and the chords, notes and
 * key found are compared with what was synthesized. Those tests skip when sox cannot make the
 * file; the naming and silence checks need no outside program.
 */
#include "fx/note-grab.h"

#include "finder-test-support.h"

#include <gtest/gtest.h>

using namespace notestest;

namespace
{
// Stays zero, so each search here runs to its end.
NoteGrab::StopFlag clear{0};

// One chord of sine tones made by sox; each chord lasts `seconds`.
bool soxChords (const juce::File& file, const std::vector<std::vector<double>>& chords, double seconds)
{
    juce::StringArray args{"-n", "-r", "44100", "-c", "1", "-b", "16", file.getFullPathName()};
    for (size_t i = 0; i < chords.size(); ++i)
    {
        // A ":" begins a new effects chain, whose sound follows the previous one in the same file.
        if (i > 0)
            args.add (":");
        args.addArray ({"synth", juce::String (seconds)});
        for (double f : chords[i])
            args.addArray ({"sine", juce::String (f)});
        // synth makes one channel per tone, so they are mixed down to one before the level is set.
        args.addArray ({"remix", "-", "vol", "0.3"});
    }
    return runSox (args);
}

// Note 69 is 440 Hz and twelve notes double it: hz (57) is 440 * 2^(-12/12) = 220.
double hz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}
} // namespace

TEST (ChordFinder, HeldCMajorTriadIsOneChordC)
{
    rig::TempFolder folder;
    const auto file = folder / "triad.wav";
    if (!soxChords (file, {{261.63, 329.63, 392.0}}, 3.0))
        GTEST_SKIP() << "sox is not available";
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (readWav (file, buffer, rate));
    const auto r = NoteGrab::findChords (buffer, rate, 0.5f, clear);
    ASSERT_TRUE (r.ok) << r.message;
    ASSERT_EQ (r.chords.size(), 1u);
    EXPECT_EQ (NoteGrab::chordName (r.chords[0]), "C");
    EXPECT_EQ (r.message, "1 chord found.");
    std::vector<int> pitches;
    for (const auto& n : r.notes)
    {
        pitches.push_back (n.pitch);
        EXPECT_EQ (n.velocity, r.notes[0].velocity);
    }
    // These are a voicing of the chord, not the tones played: the file holds 60, 64 and 67, while
    // the result has the G an octave lower at 55 and a bass C at 36.
    EXPECT_EQ (pitches, (std::vector<int>{36, 55, 60, 64}));
}

TEST (ChordFinder, NaturalMinorProgressionIsNamedInItsKey)
{
    rig::TempFolder folder;
    const auto file = folder / "minor.wav";
    // A minor: Am, Dm, Em, Am with a bass note each.
    const std::vector<std::vector<double>> chords{{hz (45), hz (57), hz (60), hz (64)},
                                                  {hz (50), hz (62), hz (65), hz (69)},
                                                  {hz (52), hz (64), hz (67), hz (71)},
                                                  {hz (45), hz (57), hz (60), hz (64)}};
    if (!soxChords (file, chords, 1.5))
        GTEST_SKIP() << "sox is not available";
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (readWav (file, buffer, rate));
    const auto r = NoteGrab::findChords (buffer, rate, 0.5f, clear);
    ASSERT_TRUE (r.ok) << r.message;
    juce::StringArray names;
    for (const auto& c : r.chords)
        names.add (NoteGrab::chordName (c));
    EXPECT_EQ (names.joinIntoString (" "), "Am Dm Em Am");
    ASSERT_FALSE (r.keys.empty());
    EXPECT_EQ (NoteGrab::keyName (r.keys[0]), "A minor");
    EXPECT_EQ (r.scaleIndex, 5);
}

TEST (ChordFinder, NamesAndSilence)
{
    NoteGrab::Chord c;
    c.root = 0;
    c.type = 4;
    c.bass = 3;
    // Root and bass are pitch classes counted from C, so 3 is D#. A bass that differs from the
    // root goes after a slash.
    EXPECT_EQ (NoteGrab::chordName (c), "Cm7/D#");
    c.bass = 0;
    EXPECT_EQ (NoteGrab::chordName (c), "Cm7");
    juce::AudioBuffer<float> silence (1, 44100);
    // A new AudioBuffer does not zero its samples.
    silence.clear();
    EXPECT_EQ (NoteGrab::findChords (silence, 44100.0, 0.5f, clear).message,
               "No chords found. Try a sample with clear harmony.");
}
