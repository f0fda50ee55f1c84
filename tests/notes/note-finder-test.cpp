/*
 * Checks the note finder from its parts up to a whole melody. Decimation, the Fourier transform,
 * tuning, input limits and key estimation get small inputs whose answers can be worked out
 * directly. Then a melody written by sox is read back and analysed, and its notes are compared
 * with the frequencies and times it was made from, and with aubionotes where that program is
 * installed.
 */
#include "fx/note-grab.h"

#include "finder-test-support.h"

#include <gtest/gtest.h>

using namespace notestest;

namespace
{
NoteGrab::StopFlag clear{0};
}

TEST (NoteAnalysis, DecimationFollowsTheRate)
{
    // The factors bring 44.1, 48 and 96 kHz down to 22.05 or 24 kHz, while 32 kHz and below stay
    // as they are.
    for (const auto& [rate, q] : {std::pair{44100.0, 2}, {48000.0, 2}, {96000.0, 4}, {32000.0, 1}, {4000.0, 1}})
        EXPECT_EQ (NoteGrab::decimationFactor (rate), q) << rate;
    juce::AudioBuffer<float> b (2, 9600);
    b.clear();
    const auto s = NoteGrab::prepareSignal (b, 96000.0);
    EXPECT_EQ (s.length, 2400);
    EXPECT_DOUBLE_EQ (s.rate, 24000.0);
    // The length counts only the decimated sound, 9600 / 4 = 2400; the vector holds 8192 samples
    // more, so a loop over the sound must go by the length and not by the vector's size.
    EXPECT_EQ ((int)s.samples.size(), 2400 + 8192);
}

TEST (NoteAnalysis, TransformMatchesTheDirectSum)
{
    std::vector<float> re (16), im (16, 0.0f);
    for (int i = 0; i < 16; ++i)
        re[(size_t)i] = (float)std::sin (i * 0.7) + 0.25f * (float)(i % 3);
    // The transform overwrites its arrays, so the direct sum needs a copy of what went in.
    const auto input = re;
    NoteGrab::fft (re, im);
    for (int k = 0; k < 16; ++k)
    {
        double sr = 0.0, si = 0.0;
        for (int n = 0; n < 16; ++n)
        {
            // The imaginary input is zero, so each output is the real input times cos and sin of
            // the negative angle. A transform with the opposite sign would fail on the imaginary
            // parts.
            sr += input[(size_t)n] * std::cos (-2.0 * juce::MathConstants<double>::pi * k * n / 16.0);
            si += input[(size_t)n] * std::sin (-2.0 * juce::MathConstants<double>::pi * k * n / 16.0);
        }
        EXPECT_NEAR (re[(size_t)k], sr, 1e-4);
        EXPECT_NEAR (im[(size_t)k], si, 1e-4);
    }
}

TEST (NoteAnalysis, TuningOfSines)
{
    // 446 Hz is about 23.4 cents above A, less than half a semitone, so the tuning shows the
    // offset while the pitch must still be 69.
    for (const auto& [hz, cents] : {std::pair{440.0, 0.0}, {446.0, 1200.0 * std::log2 (446.0 / 440.0)}})
    {
        const auto r = NoteGrab::findNotes (sine (hz, 44100.0, 1.0), 44100.0, 0.5f, true, clear);
        EXPECT_NEAR (r.tuningCents, cents, 1.5) << hz;
        ASSERT_TRUE (r.ok) << r.message;
        for (const auto& n : r.notes)
            EXPECT_EQ (n.pitch, 69) << hz;
    }
}

TEST (NoteAnalysis, InputChecksAndFailures)
{
    // One sample under a tenth of a second at 44.1 kHz. The 4410 silent samples below pass this
    // check and fail later, with the other message.
    EXPECT_EQ (NoteGrab::findNotes (juce::AudioBuffer<float> (1, 4409), 44100.0, 0.5f, true, clear).message,
               "That sample is too short to read.");
    // A rate under 4000 Hz is turned away with the same message, even though the sound lasts a
    // full second.
    EXPECT_EQ (NoteGrab::findNotes (sine (440.0, 3999.0, 1.0), 3999.0, 0.5f, true, clear).message,
               "That sample is too short to read.");
    EXPECT_TRUE (NoteGrab::findNotes (sine (440.0, 4000.0, 1.0), 4000.0, 0.5f, true, clear).ok);
    juce::AudioBuffer<float> silence (1, 4410);
    silence.clear();
    const auto quiet = NoteGrab::findNotes (silence, 44100.0, 0.5f, true, clear);
    EXPECT_FALSE (quiet.ok);
    EXPECT_EQ (quiet.message, "No notes found. Try a sample with a clear melody or chords.");
    EXPECT_EQ (quiet.scaleIndex, -1);
    EXPECT_TRUE (quiet.keys.empty());

    // Set before the search begins, so both finders must notice it and report the stop instead of
    // a result.
    NoteGrab::StopFlag stopped{1};
    EXPECT_EQ (NoteGrab::findNotes (sine (440.0, 44100.0, 1.0), 44100.0, 0.5f, true, stopped).message, "Stopped.");
    EXPECT_EQ (NoteGrab::findChords (sine (440.0, 44100.0, 1.0), 44100.0, 0.5f, stopped).message, "Stopped.");
}

TEST (NoteAnalysis, KeyAndScaleFromNotes)
{
    NoteGrab::Result r;
    NoteGrab::Result::clear (r);
    // C major and A minor share these seven pitch classes; the second 57, 60 and 64 give the A
    // minor triad more weight.
    for (int p : {57, 59, 60, 62, 64, 65, 67, 57, 60, 64})
        r.notes.push_back ({0.0, 0.5, p, 100});
    NoteGrab::estimateKeyAndScale (r);
    ASSERT_EQ (r.keys.size(), 3u);
    EXPECT_EQ (NoteGrab::keyName (r.keys[0]), "A minor");
    EXPECT_EQ (r.scaleIndex, 5);
    // The mask counts from C and not from the key found: bits 0, 2, 4, 5, 7, 9 and 11 make 0xab5.
    EXPECT_EQ (r.pitchClassMask, 0xab5);
}

// A melody made by sox: the notes, their pitches and their onsets as aubionotes hears them.
TEST (NoteFinder, SoxMelodyAgreesWithAubio)
{
    rig::TempFolder folder;
    const auto file = folder / "melody.wav";
    const double hz[] = {440.0, 493.88, 554.37, 587.33, 659.26, 587.33};
    // A sine of 0 Hz is silence, so the first note starts at 0.3 s and note i at 0.3 + 0.5 * i,
    // the third at 1.3 s.
    juce::StringArray args{"-n",    "-r",  "44100", "-c", "1", "-b", "16", file.getFullPathName(),
                           "synth", "0.3", "sine",  "0"};
    for (double f : hz)
        args.addArray ({":", "synth", "0.5", "sine", juce::String (f)});
    if (!runSox (args))
        GTEST_SKIP() << "sox is not available";
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    ASSERT_TRUE (readWav (file, buffer, rate));
    const auto r = NoteGrab::findNotes (buffer, rate, 0.5f, true, clear);
    ASSERT_TRUE (r.ok) << r.message;
    ASSERT_EQ (r.notes.size(), 6u) << r.message;
    const int pitches[] = {69, 71, 73, 74, 76, 74};
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (r.notes[i].pitch, pitches[i]) << i;
        EXPECT_NEAR (r.notes[i].startSeconds, 0.3 + 0.5 * (double)i, 0.03) << i;
    }
    EXPECT_EQ (r.message, "6 notes found.");

    // The checks against the known melody have already run, so without aubionotes the test ends as
    // passed and not as skipped.
    if (!rig::hasProgram ("aubionotes"))
        return;
    juce::ChildProcess aubio;
    ASSERT_TRUE (
        aubio.start (juce::StringArray{"aubionotes", "-i", file.getFullPathName()}, juce::ChildProcess::wantStdOut));
    const auto lines = juce::StringArray::fromLines (aubio.readAllProcessOutput().trim());
    std::vector<std::pair<int, double>> heard;
    for (const auto& line : lines)
    {
        const auto parts = juce::StringArray::fromTokens (line, "\t ", "");
        // A note line holds pitch, onset and end; lines with fewer fields are not notes and would
        // upset the count.
        if (parts.size() >= 3)
            heard.push_back ({juce::roundToInt (parts[0].getDoubleValue()), parts[1].getDoubleValue()});
    }
    ASSERT_EQ (heard.size(), r.notes.size());
    // aubionotes reports each onset late by its own fixed detection delay: that delay is taken
    // out as the mean of the differences, and every onset must then agree within one analysis
    // frame (256 samples at 22.05 kHz).
    std::vector<double> differences;
    double delay = 0.0;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        differences.push_back (heard[i].second - r.notes[i].startSeconds);
        delay += differences.back() / (double)heard.size();
    }
    // The delay is removed from the comparison below, so it needs a limit of its own, or onsets
    // that are all equally wrong would pass.
    EXPECT_LT (std::abs (delay), 0.06);
    const double frame = 256.0 / 22050.0;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        EXPECT_EQ (r.notes[i].pitch, heard[i].first) << i;
        EXPECT_NEAR (differences[i], delay, frame) << i;
    }
}
