/*
 * Tests the options a clip carries for saving, the reset of clips to their defaults, and the
 * processing of the audio itself. The setters and resetClips find clips by id in a list, record
 * undo steps through a bracket, and return an outcome whose status sentence is compared word for
 * word. Undo counts are checked along with the values, because a call may change a clip without a
 * step or find it with nothing to change. The last test writes WAV files and measures them with
 * the sox program, and is skipped where sox is not installed.
 */
#include "analysis/sound-file-writers.h"
#include "clips/save-options.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds a ready 48 kHz clip with a sine that peaks near 0.2 on the first channel and 0.4 on the
// second, so the channels can be told apart and the loudest level is known. The default 4800
// frames last 0.1 seconds.
ClipRecord optionClip (const juce::String& id, int channels = 1, int frames = 4800)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Clip " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = channels;
    clip.audio = makeSharedBuffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            clip.audio->setSample (c, i, (c + 1) * 0.2f * (float)std::sin (0.02 * i));
    clip.lengthSeconds = frames / 48000.0;
    return clip;
}

// The bracket is given the address of the history beside it, so an OptionList should stay where it
// was built: a copy's bracket would still point at the first one's history.
struct OptionList
{
    std::vector<ClipRecord> clips;
    UndoHistory history;
    ClipEditBracket bracket{&history, false, {}};
};

// Runs a program and gives its stdout and stderr; empty when it could not run.
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    if (!child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};
    // Reading comes before waiting, because a child that fills its output pipe blocks until
    // someone reads it, and the wait would then just time out.
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return text;
}

// Gives the number after the colon on the first line that starts with the label. The -1 for a
// missing label is no possible peak, so output from a failed run cannot pass the check.
double soxStat (const juce::String& output, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (label))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    return -1.0;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream, and the true makes it be deleted even
    // when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> out;
    // The empty buffer has 0 channels, which the caller's check on the channel count catches.
    if (reader == nullptr)
        return out;
    out.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    return out;
}
} // namespace

TEST (PreviewSaveOptions, DitherIsClampedAndNamedInTheSentence)
{
    OptionList list;
    list.clips = {optionClip ("a")};
    // 7 is above the range and is stored as 3, and -1 further down is stored as 0; each of the two
    // calls changes the value and so adds one undo step.
    auto outcome = setClipsDither (list.clips, {"a"}, 7, list.bracket);
    EXPECT_EQ (list.clips[0].dither, 3);
    EXPECT_EQ (outcome.status, "This clip will use noise-shaped dither when you save it as 16-bit or 24-bit.");
    EXPECT_EQ (list.history.undoCount(), 1u);

    outcome = setClipsDither (list.clips, {"a"}, -1, list.bracket);
    EXPECT_EQ (list.clips[0].dither, 0);
    EXPECT_EQ (outcome.status, "This clip will be saved without dither.");
    EXPECT_EQ (list.history.undoCount(), 2u);
}

TEST (PreviewSaveOptions, UnchangedClipsAreCountedWithoutUndoSteps)
{
    OptionList list;
    list.clips = {optionClip ("a"), optionClip ("b"), optionClip ("c")};
    for (auto& c : list.clips)
        c.dither = 2;
    // The id "gone" matches no clip, so 3 of the 4 ids are found. They all have dither 2 already,
    // hence no change and no undo step, yet the sentence still counts the 3 found.
    const auto outcome = setClipsDither (list.clips, {"a", "gone", "b", "c"}, 2, list.bracket);
    EXPECT_EQ (outcome.found, 3);
    EXPECT_EQ (outcome.changed, 0);
    EXPECT_EQ (list.history.undoCount(), 0u);
    EXPECT_EQ (outcome.status, "3 clips will use triangular dither when you save them as 16-bit or 24-bit.");
    // When no id matches there is nothing to report, and the status stays empty.
    EXPECT_TRUE (setClipsNormalize (list.clips, {"nothing"}, true, list.bracket).status.isEmpty());
}

TEST (PreviewSaveOptions, SentencesForEveryOption)
{
    struct Case
    {
        int which; // 0 mono, 1 stereo, 2 normalize
        bool on;
        const char* one;
        const char* two;
    };
    const Case cases[] = {
        {0, true, "This clip will be mixed to mono when you save it.",
         "2 clips will be mixed to mono when you save them."},
        {0, false, "This clip will keep its channels when you save it.",
         "2 clips will keep their channels when you save them."},
        {1, true, "This clip plays in both ears. A single input is copied to both channels.",
         "2 clips play in both ears."},
        {1, false, "This clip keeps the channels it was recorded with.",
         "2 clips keep the channels they were recorded with."},
        {2, true, "This clip will be normalized when you save it.", "2 clips will be normalized when you save them."},
        {2, false, "This clip will be saved without normalizing.", "2 clips will be saved without normalizing."},
    };
    for (const auto& c : cases)
    {
        OptionList list;
        list.clips = {optionClip ("a"), optionClip ("b")};
        // The return type is deduced, which works only while all three setters return the same
        // outcome type.
        const auto run = [&] (const juce::StringArray& ids)
        {
            switch (c.which)
            {
            case 0:
                return setClipsMono (list.clips, ids, c.on, list.bracket);
            case 1:
                return setClipsSpread (list.clips, ids, c.on, list.bracket);
            default:
                return setClipsNormalize (list.clips, ids, c.on, list.bracket);
            }
        };
        EXPECT_EQ (run ({"a"}).status, c.one);
        // The sentence counts the clips named, not those changed: "a" already got its value from
        // the call above, and the text still says 2 clips.
        EXPECT_EQ (run ({"a", "b"}).status, c.two);
    }
}

TEST (PreviewSaveOptions, MonoAndStereoExcludeEachOther)
{
    OptionList list;
    list.clips = {optionClip ("a")};
    auto& clip = list.clips[0];
    // Holds on to the first buffer, so that the test can later tell whether it was altered and
    // whether undo brings back this very one.
    const auto original = clip.audio;

    // Spreading acts on the sound at once: the clip gets a new two-channel buffer and is marked as
    // having unsaved session audio.
    setClipsSpread (list.clips, {"a"}, true, list.bracket);
    EXPECT_TRUE (clip.spread);
    ASSERT_EQ (clip.audio->getNumChannels(), 2);
    EXPECT_EQ (clip.channels, 2);
    EXPECT_TRUE (clip.sessionDirty);
    for (int i = 0; i < clip.audio->getNumSamples(); i += 101)
        EXPECT_EQ (clip.audio->getSample (0, i), clip.audio->getSample (1, i));
    EXPECT_EQ (original->getNumChannels(), 1); // the old buffer is untouched

    setClipsMono (list.clips, {"a"}, true, list.bracket);
    EXPECT_TRUE (clip.mono);
    EXPECT_FALSE (clip.spread);

    setClipsSpread (list.clips, {"a"}, true, list.bracket);
    EXPECT_FALSE (clip.mono);
    const auto first = clip.audio;
    // Cleared by hand, so that the flag can only be true below if the repeated call set it.
    clip.sessionDirty = false;
    setClipsSpread (list.clips, {"a"}, true, list.bracket); // already on: copied again
    EXPECT_NE (clip.audio, first);
    EXPECT_TRUE (clip.sessionDirty);

    // Switching the option off drops the flag but does not bring back the single channel; only
    // undo does that.
    setClipsSpread (list.clips, {"a"}, false, list.bracket);
    EXPECT_FALSE (clip.spread);
    EXPECT_EQ (clip.audio->getNumChannels(), 2);

    // Undo walks back to the one-channel original.
    juce::String status;
    while (list.history.canUndo())
        list.history.undo (list.clips, status);
    // Compares the buffers by identity, not by sample. The reference clip points into list.clips,
    // so this also relies on undo leaving the vector's storage in place.
    EXPECT_EQ (clip.audio, original);
}

TEST (PreviewSaveOptions, CapturingClipTakesTheValueWithoutUndo)
{
    OptionList list;
    list.clips = {optionClip ("a")};
    list.clips[0].state = ClipState::capturing;
    setClipsNormalize (list.clips, {"a"}, true, list.bracket);
    EXPECT_TRUE (list.clips[0].normalize);
    EXPECT_EQ (list.history.undoCount(), 0u);

    list.bracket.applyingUndo = true;
    // The clip is ready again, so applyingUndo alone must be what holds back the undo step.
    list.clips[0].state = ClipState::ready;
    setClipsMono (list.clips, {"a"}, true, list.bracket);
    EXPECT_TRUE (list.clips[0].mono);
    EXPECT_EQ (list.history.undoCount(), 0u);
}

TEST (PreviewSaveOptions, ResetCases)
{
    OptionList list;
    list.clips = {optionClip ("a")};
    // A changed frequency by itself does not count as something to reset: the clip is reported as
    // already reset and keeps the 8000.
    list.clips[0].devices.deEss.deEssFreq = 8000.0f;
    auto outcome = resetClips (list.clips, {"a"}, list.bracket, {}, {}, false);
    EXPECT_EQ (outcome.status, "That clip is already reset.");
    EXPECT_EQ (list.clips[0].devices.deEss.deEssFreq, 8000.0f);

    // The callback returns true for pads that were reset, and that is enough to report a reset
    // although the clip had nothing to change.
    outcome = resetClips (
        list.clips, {"a"}, list.bracket, [] (const ClipRecord&) { return true; }, {}, false);
    EXPECT_EQ (outcome.status, "Reset sample Clip a.");
    EXPECT_EQ (list.history.undoCount(), 0u); // the pads changed, not the clip

    list.clips = {optionClip ("a"), optionClip ("b")};
    for (auto& c : list.clips)
        c.state = ClipState::capturing;
    EXPECT_EQ (resetClips (list.clips, {"a", "b"}, list.bracket, {}, {}, false).status,
               "Those clips are still being captured.");
    // With one clip capturing and one ready at its defaults, the answer turns to "already reset";
    // the capturing sentence needs every named clip to be capturing.
    list.clips[1].state = ClipState::ready;
    EXPECT_EQ (resetClips (list.clips, {"a", "b"}, list.bracket, {}, {}, false).status,
               "Those clips are already reset.");
    EXPECT_EQ (resetClips (list.clips, {"a"}, list.bracket, {}, {}, false).status,
               "That clip is still being captured.");
    // An empty id list gets the singular sentence.
    EXPECT_EQ (resetClips (list.clips, {}, list.bracket, {}, {}, false).status, "That clip is already reset.");
}

TEST (PreviewSaveOptions, ResetRestoresDefaultsAndKeepsIdentity)
{
    OptionList list;
    // 3 * 48000 frames at 48 kHz give the 3.0 seconds expected after the reset, where the kind
    // becomes "short" again.
    auto clip = optionClip ("a", 2, 3 * 48000);
    clip.loop = true;
    clip.kind = "loop";
    clip.normalize = clip.mono = true;
    clip.dither = 2;
    clip.devices.eq.bands[2].on = true;
    clip.devices.limiter.limitOn = true;
    clip.devices.fx.delay.on = true;
    clip.fxExtra = "x";
    clip.devices.glitch.glitchOn = true;
    clip.devices.glitch.glitchKind = 3;
    clip.devices.comp.compOn = true;
    clip.cropStart = 100;
    clip.fadeIn = 50;
    clip.pitch = 5;
    clip.editVolume = 0.3f;
    clip.editOff = true;
    clip.editStash = "1,0,0,1,0,0,1,0,0,0,1,0,0";
    clip.bpm = 128.0;
    clip.key = "Am";
    clip.savedFile = "/music/a.wav";
    clip.state = ClipState::saved;
    list.clips = {clip, optionClip ("b")};

    // Clip "b" is at its defaults already, so only one reset is counted and the sentence names
    // "a", although "b" comes first in the ids.
    const auto outcome = resetClips (list.clips, {"b", "a"}, list.bracket, {}, "a", true);
    EXPECT_EQ (outcome.reset, 1);
    EXPECT_EQ (outcome.status, "Reset sample Clip a.");
    EXPECT_TRUE (outcome.previewAgain);
    const auto& r = list.clips[0];
    EXPECT_TRUE (clipAtResetDefaults (r));
    EXPECT_FALSE (r.loop);
    EXPECT_EQ (r.kind, "short");
    EXPECT_EQ (r.cropEnd, -1);
    EXPECT_TRUE (r.editStash.isEmpty());
    EXPECT_DOUBLE_EQ (r.lengthSeconds, 3.0);
    // From here on come the values a reset must leave alone: name, tempo, key, saved file, state
    // and the audio buffer itself.
    EXPECT_EQ (r.name, "Clip a");
    EXPECT_EQ (r.bpm, 128.0);
    EXPECT_EQ (r.key, "Am");
    EXPECT_EQ (r.savedFile, "/music/a.wav");
    EXPECT_EQ (r.state, ClipState::saved);
    EXPECT_EQ (r.audio, clip.audio);
    ASSERT_EQ (list.history.undoCount(), 1u);

    juce::String status;
    list.history.undo (list.clips, status);
    EXPECT_TRUE (list.clips[0].loop);
    EXPECT_EQ (list.clips[0].pitch, 5);
    EXPECT_EQ (list.clips[0].fxExtra, "x");

    // The kind "LINK" survives a reset, unlike the "loop" above that turned into "short". Setting
    // loop gives this clip something to reset.
    auto linked = optionClip ("l", 1, 48000 * 40);
    linked.kind = "LINK";
    linked.loop = true;
    list.clips = {linked};
    resetClips (list.clips, {"l"}, list.bracket, {}, {}, false);
    EXPECT_EQ (list.clips[0].kind, "LINK");
}

TEST (PreviewSaveOptions, NormalizeAndMonoAgainstSox)
{
    if (!rig::hasProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    rig::TempFolder folder;
    auto clip = optionClip ("a", 2, 48000);
    const auto& source = *clip.audio;

    // The three flags are normalize, mono and stereo, in that order. Normalizing should lift the
    // peak from about 0.4 to 0.999.
    const auto normalized = applySaveOptionsToAudio (source, true, false, false);
    juce::String error;
    ASSERT_TRUE (writeWavFile (folder / "norm.wav", normalized, 48000.0, 32, {}, error)) << error;
    // The -n stands for no output file, so sox only measures. It prints the statistics to stderr,
    // which is why runTool collects both streams.
    const auto stat = runTool ({"sox", (folder / "norm.wav").getFullPathName(), "-n", "stat"});
    EXPECT_NEAR (soxStat (stat, "Maximum amplitude"), 0.999, 1.0e-4) << stat;

    // sox makes the reference by adding half of each channel, so peaks of 0.2 and 0.4 mix to 0.3.
    // Our own mono mix must match it sample by sample.
    ASSERT_TRUE (writeWavFile (folder / "src.wav", source, 48000.0, 32, {}, error)) << error;
    runTool ({"sox", (folder / "src.wav").getFullPathName(), (folder / "sox-mono.wav").getFullPathName(), "remix",
              "1v0.5,2v0.5"});
    const auto reference = readWav (folder / "sox-mono.wav");
    const auto mono = applySaveOptionsToAudio (source, false, true, false);
    ASSERT_EQ (mono.getNumChannels(), 1);
    ASSERT_EQ (reference.getNumChannels(), 1);
    // The loop below reads both buffers up to the length of one, so unequal lengths have to stop
    // the test first.
    ASSERT_EQ (reference.getNumSamples(), mono.getNumSamples());
    // Keeps the largest difference found, so a single bad sample fails the test; the small
    // tolerance leaves room for rounding.
    float worst = 0.0f;
    for (int i = 0; i < mono.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (mono.getSample (0, i) - reference.getSample (0, i)));
    EXPECT_LT (worst, 1.0e-5f);

    // Stereo copies a single channel to both sides.
    auto single = optionClip ("s", 1, 1000);
    const auto both = applySaveOptionsToAudio (*single.audio, false, false, true);
    ASSERT_EQ (both.getNumChannels(), 2);
    EXPECT_EQ (both.getSample (1, 500), single.audio->getSample (0, 500));
}
