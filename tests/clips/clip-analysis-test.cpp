/*
 * Checks how tempo and key are read from a clip and stored in it. startClipReading takes a request
 * from the clip, with its audio, range and ticket; runClipAnalysis works from that request; and
 * applyClipReading stores the result if the clip still matches the request. The order matters,
 * because the clip may change between the first and the last step. describeAnalysisChange puts old
 * and new values into a sentence, and ClipAnalysisBatch gathers such sentences for several clips
 * into one summary.
 */
#include "clips/clip-analysis.h"

#include "app/shared-audio.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
// True when the program started, ended within 60 s and returned 0. The exit code is looked at last
// because it means nothing before the process has ended.
bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    return process.start (arguments, juce::ChildProcess::wantStdErr) && process.waitForProcessToFinish (60000) &&
           process.getExitCode() == 0;
}

// Eight seconds of 4 ms clicks at 119.5 BPM under a held A-minor triad, made with sox.
SharedAudioBuffer soxClickLoop (const rig::TempFolder& folder, bool withChord)
{
    const auto beat = folder / "beat.wav", clicks = folder / "clicks.wav", chord = folder / "chord.wav",
               loop = folder / "loop.wav";
    // One beat is a 4 ms click of 1500 Hz padded with silence to 60 / 119.5 = 0.502 s. Repeating
    // it 15 times gives 16 beats or 8.03 s, which the trim cuts to 8 s.
    bool made = runTool ({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", beat.getFullPathName(), "synth", "0.004",
                          "sine", "1500", "pad", "0", juce::String (60.0 / 119.5 - 0.004, 6)}) &&
                runTool ({"sox", beat.getFullPathName(), clicks.getFullPathName(), "repeat", "15", "trim", "0", "8"});
    // The three sawtooth tones are A, C and E. They are mixed to one channel and lowered to 0.3 so
    // that the clicks stand out above them.
    if (withChord)
        made = made && runTool ({"sox",      "-n",       "-r",
                                 "44100",    "-c",       "1",
                                 "-b",       "16",       chord.getFullPathName(),
                                 "synth",    "8",        "sawtooth",
                                 "220",      "sawtooth", "261.63",
                                 "sawtooth", "329.63",   "remix",
                                 "-",        "vol",      "0.3"}) &&
               runTool ({"sox", "-m", clicks.getFullPathName(), chord.getFullPathName(), loop.getFullPathName()});
    const auto file = withChord ? loop : clicks;
    juce::WavAudioFormat wav;
    // The stream is released to the reader, which then owns it; the true has it deleted if no
    // reader can be made. A failed tool leaves the reader null, and the test stops at its check
    // for missing audio.
    std::unique_ptr<juce::AudioFormatReader> reader (
        made ? wav.createReaderFor (file.createInputStream().release(), true) : nullptr);
    if (reader == nullptr)
        return nullptr;
    auto buffer = makeSharedBuffer ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (buffer.get(), 0, (int)reader->lengthInSamples, 0, true, true);
    return buffer;
}

// The rate and the single channel match what sox was told to write. The crop end is left unset, so
// a reading covers the whole buffer.
ClipRecord clipOf (SharedAudioBuffer audio, const juce::String& id = "loop")
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Loop";
    clip.audio = std::move (audio);
    clip.sampleRate = 44100.0;
    clip.channels = 1;
    return clip;
}
} // namespace

TEST (ClipAnalysis, TheFullReadingOfAClickLoopUnderATriadIsStoredInTheUnchangedClip)
{
    rig::TempFolder folder;
    auto audio = soxClickLoop (folder, true);
    ASSERT_NE (audio, nullptr);
    auto clip = clipOf (audio);
    const auto request = startClipReading (clip, 0);
    ASSERT_EQ (request.audio, audio);
    EXPECT_EQ (request.ticket, clip.analysisTicket);
    EXPECT_EQ (request.end, audio->getNumSamples());

    const auto reading = runClipAnalysis (request);
    // The clicks run at 119.5 BPM, and a reading from 119 to 121 passes. The tag checked below
    // must read exactly 120.
    EXPECT_NEAR (reading.bpm, 120.0, 1.0);
    EXPECT_EQ (reading.key, "Am");

    ASSERT_TRUE (applyClipReading (clip, request, reading));
    EXPECT_EQ (clip.bpm, reading.bpm);
    EXPECT_EQ (clip.key, "Am");
    EXPECT_TRUE (clip.analysisDetailed);
    const auto bpmTag =
        std::find_if (clip.fileTags.begin(), clip.fileTags.end(), [] (const FileTag& t) { return t.label == "BPM"; });
    // Stops the test before the iterator is read if the clip has no BPM tag.
    ASSERT_NE (bpmTag, clip.fileTags.end());
    EXPECT_EQ (bpmTag->value, "120");
}

TEST (ClipAnalysis, AStaleReadingIsDroppedAndTypedValuesAreKept)
{
    auto audio = makeSharedBuffer (1, 44100);
    audio->clear();
    // A ready-made result stands in for the analysis, so this test is about the storing alone and
    // silent audio is enough.
    const ClipAnalysisReading reading{128.0, "D"};

    struct Case
    {
        const char* what;
        std::function<void (ClipRecord&)> change;
    };
    // Each change is made after the request was taken. A newer reading moves the clip's ticket on,
    // and the new audio has the same length as the old, so the buffer itself must be compared and
    // not its size.
    const Case cases[] = {
        {"a newer reading", [] (ClipRecord& c) { startClipReading (c, 0); }},
        {"a crop", [] (ClipRecord& c) { c.cropStart = 100; }},
        {"a crop end", [] (ClipRecord& c) { c.cropEnd = 20000; }},
        {"new audio", [] (ClipRecord& c) { c.audio = makeSharedBuffer (1, 44100); }},
    };
    for (const auto& c : cases)
    {
        auto clip = clipOf (audio);
        clip.bpm = 90.0;
        clip.key = "C";
        const auto request = startClipReading (clip, 0);
        c.change (clip);
        // A refused reading changes nothing: the earlier tempo and key stay, and the clip is not
        // marked as analysed in detail.
        EXPECT_FALSE (applyClipReading (clip, request, reading)) << c.what;
        EXPECT_EQ (clip.bpm, 90.0) << c.what;
        EXPECT_EQ (clip.key, "C") << c.what;
        EXPECT_FALSE (clip.analysisDetailed) << c.what;
    }

    // Tempo and key are guarded separately: the typed 97 BPM stays while the key, which nobody
    // typed, is taken from the reading.
    auto typed = clipOf (audio);
    typed.bpm = 97.0;
    typed.bpmEdited = true;
    const auto request = startClipReading (typed, 0);
    ASSERT_TRUE (applyClipReading (typed, request, reading));
    EXPECT_EQ (typed.bpm, 97.0);
    EXPECT_EQ (typed.key, "D");

    ClipRecord silent;
    silent.id = "empty";
    silent.analysisDetailed = true;
    // A clip without audio gives a request without audio. Starting still clears the detailed mark,
    // and applying fails even though the clip has not changed since.
    const auto none = startClipReading (silent, 3);
    EXPECT_EQ (none.audio, nullptr);
    EXPECT_FALSE (silent.analysisDetailed);
    EXPECT_FALSE (applyClipReading (silent, none, reading));
}

TEST (ClipAnalysis, ChangeSentences)
{
    const struct
    {
        // A tempo of 0 stands for none found and an empty key for no key, on the old and the new
        // side alike. A found value that goes missing is reported as cleared.
        double oldBpm;
        const char* oldKey;
        double newBpm;
        const char* newKey;
        const char* sentence;
    } cases[] = {
        {120, "Am", 121, "Am", "Key stayed Am. Tempo changed from 120 to 121 BPM"},
        {100, "C", 100, "Am", "Key changed from C to Am, its relative minor. Tempo stayed 100 BPM"},
        {80, "Em", 160, "Em", "Key stayed Em. Tempo changed from 80 to 160 BPM, double the earlier tempo"},
        {140, "Em", 70, "Em", "Key stayed Em. Tempo changed from 140 to 70 BPM, half the earlier tempo"},
        {96, "Em", 96, "Em", "Em at 96 BPM. Nothing new"},
        {0, "", 0, "", "No tempo or key found"},
        {128, "", 128, "", "128 BPM. No key found"},
        {0, "G", 0, "G", "Key stayed G. No tempo found"},
        {0, "", 128.4, "F#", "New key F#. New tempo 128.4 BPM"},
        {90, "D", 0, "", "No key found. Cleared D. No tempo found. Cleared 90 BPM"},
        {90, "Am", 90, "A", "Key changed from Am to A, its parallel major. Tempo stayed 90 BPM"},
        {90, "Am", 90, "C", "Key changed from Am to C, its relative major. Tempo stayed 90 BPM"},
        {90, "C", 90, "D", "Key changed from C to D. Tempo stayed 90 BPM"},
        {0, "", 90, "", "No key found. New tempo 90 BPM"},
    };
    // The rows cover the named relations: C to Am is the relative minor, Am to A the parallel
    // major, 80 to 160 BPM the double tempo. C to D has no such relation and gets the plain
    // sentence.
    for (const auto& c : cases)
        EXPECT_EQ (describeAnalysisChange (c.oldBpm, c.oldKey, c.newBpm, c.newKey), c.sentence)
            << c.oldBpm << " " << c.oldKey << " -> " << c.newBpm << " " << c.newKey;
}

TEST (ClipAnalysis, ABatchSumsUpItsResultsOnceTheLastArrives)
{
    ClipAnalysisBatch batch;
    juce::String summary;

    const int first = batch.start (2);
    // The last field says whether the reading was stored. One that was not still counts as
    // arrived, or the batch would never end, but adds no sentence of its own.
    EXPECT_FALSE (batch.collect (first, {"Gone", 0, {}, 100, "C", false}, summary));
    EXPECT_EQ (batch.getRemaining(), 1);
    ASSERT_TRUE (batch.collect (first, {"Kept", 128, "D", 128, "D", true}, summary));
    EXPECT_EQ (summary, "Kept: D at 128 BPM. Nothing new. 1 clip changed before the reading finished");

    const int second = batch.start (3);
    EXPECT_NE (second, first);
    // Results are matched by batch id, so a late one from the earlier batch is ignored and the new
    // batch still waits for 3.
    EXPECT_FALSE (batch.collect (first, {"Old", 0, {}, 0, {}, true}, summary)); // an older batch
    EXPECT_EQ (batch.getRemaining(), 3);
    EXPECT_FALSE (batch.collect (second, {"One", 0, {}, 120, "Am", true}, summary));
    EXPECT_FALSE (batch.collect (second, {"Two", 80, "C", 160, "C", true}, summary));
    ASSERT_TRUE (batch.collect (second, {"Three", 0, {}, 0, {}, false}, summary));
    // Stored results are joined by a middle dot in order of arrival, and those not stored are
    // counted at the end.
    EXPECT_EQ (summary, juce::String::fromUTF8 ("One: New key Am. New tempo 120 BPM \xc2\xb7 Two: Key stayed C. "
                                                "Tempo changed from 80 to 160 BPM, double the earlier tempo. 1 clip "
                                                "changed before the reading finished"));
    EXPECT_EQ (batch.getAppliedCount(), 2);
    // The batch is complete, so another result with its id does not produce a second summary.
    EXPECT_FALSE (batch.collect (second, {"Late", 0, {}, 0, {}, true}, summary));

    const int third = batch.start (2);
    EXPECT_FALSE (batch.collect (third, {"A", 0, {}, 0, {}, false}, summary));
    ASSERT_TRUE (batch.collect (third, {"B", 0, {}, 0, {}, false}, summary));
    EXPECT_EQ (summary, "The clip changed before the reading finished");

    batch.start (1);
    ASSERT_TRUE (batch.collect (batch.getBatchId(), {"Solo", 120, "Am", 121, "Am", true}, summary));
    // A batch of one leaves out the clip's name. The first batch above shows that it is the size
    // of the batch that counts, since there the only stored result is still named.
    EXPECT_EQ (summary, "Key stayed Am. Tempo changed from 120 to 121 BPM");
}
