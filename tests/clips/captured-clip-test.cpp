/*
 * Checks the path a captured sound takes into the clip list: its title is cleaned, the sound is
 * compared with those already held, quiet ends are cut and a waiting placeholder is filled. The
 * helpers make tones and noise at 48 kHz, the facts of a capture and a placeholder in a given
 * state. addCapturedClip finds the placeholder by id, so a test puts one into the list before it
 * adds the sound. The checks then read the returned outcome, status and selected id together with
 * the changed list.
 */
#include "clips/captured-clip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// A burst of a few decaying partials, loud from its first to its last sample.
SharedAudioBuffer makeSound (double seconds, int channels = 2, float polarity = 1.0f, double detune = 1.0)
{
    // Rounding to the nearest frame keeps the lengths exact: 0.007 s gives 336 frames even if the
    // product falls just below that.
    const int n = (int)std::lround (seconds * rate);
    auto audio = makeSharedBuffer (channels, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // detune scales both frequencies, so 1.7 gives 187 Hz and 62.9 Hz in place of 110 Hz and
        // 37 Hz. The phase of 0.4 makes the first sample about 0.12 instead of zero, so the sound
        // has no quiet start.
        const double v = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * detune * t) +
                         0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 37.0 * detune * t + 0.4);
        for (int c = 0; c < channels; ++c)
            audio->setSample (c, i, polarity * (float)v);
    }
    return audio;
}

// Decaying noise: no lag lines an inverted copy up with the original.
SharedAudioBuffer makeNoise (double seconds, float polarity)
{
    // The fixed seed yields the same noise on each call, so two calls with opposite polarity
    // differ in sign alone.
    juce::Random random (7);
    const int n = (int)std::lround (seconds * rate);
    auto audio = makeSharedBuffer (1, n);
    for (int i = 0; i < n; ++i)
        audio->setSample (0, i, polarity * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-2.0f * (float)i / (float)n));
    return audio;
}

CaptureFacts entryFor (const juce::String& id, const juce::String& name)
{
    CaptureFacts info;
    info.id = id;
    info.name = name;
    info.sampleRate = rate;
    info.bitDepth = 32;
    info.isFloat = true;
    info.quality = "Page audio 48kHz";
    return info;
}

// The state goes in as text, so a test can also ask for a clip that is finished or incomplete and
// must not be filled.
ClipRecord placeholder (const juce::String& id, const juce::String& state = "capturing")
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "clip";
    setClipStateText (clip, state);
    return clip;
}
} // namespace

TEST (CapturedClip, CleanTitleDropsOnlyALeadingPlayerWord)
{
    // The player word goes when something separates it from a usable name. "Player one" loses just
    // its outer spaces, and "Stop -" stays because nothing would be left of it.
    const std::pair<const char*, const char*> cases[] = {
        {"Play: Door slam", "Door slam"},
        {"  Player one ", "Player one"},
        {"Stop -", "Stop -"},
        {"Preview - Rain on tin", "Rain on tin"},
        {"pause | Kick 09", "Kick 09"},
        {"Play  A", "Play  A"}, // one character left is not a name
        {"Stopwatch", "Stopwatch"},
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ (cleanClipTitle (juce::String::fromUTF8 (in)), juce::String::fromUTF8 (out)) << in;

    // The separator here is a middle dot in UTF-8. The literal is split after it because B and e
    // are hex digits and would otherwise be read as part of the escape.
    EXPECT_EQ (cleanClipTitle (juce::String::fromUTF8 ("Play\xc2\xb7"
                                                       "Bell")),
               "Bell");
}

TEST (CapturedClip, SameSoundNeedsCloseLengthsAndTheSamePolarity)
{
    const auto a = makeSound (2.0);
    EXPECT_TRUE (isSameSound (*a, rate, *makeSound (2.0), rate));
    EXPECT_TRUE (isSameSound (*a, rate, *makeSound (2.05), rate));  // within 0.06 s: compared, same start
    EXPECT_FALSE (isSameSound (*a, rate, *makeSound (2.10), rate)); // too far apart to compare
    EXPECT_TRUE (isSameSound (*makeNoise (2.0, 1.0f), rate, *makeNoise (2.0, 1.0f), rate));
    EXPECT_FALSE (isSameSound (*makeNoise (2.0, 1.0f), rate, *makeNoise (2.0, -1.0f), rate));
    EXPECT_FALSE (isSameSound (*a, rate, *makeSound (2.0, 2, 1.0f, 1.7), rate));
    // 336 frames at 48 kHz come to 56 outline values at 8000 per second, too few to judge, so even
    // equal sounds count as different.
    EXPECT_FALSE (isSameSound (*makeSound (0.007), rate, *makeSound (0.007), rate)); // under 64 outline values
    // Without a sample rate there is no time scale to compare on, so the answer is false even for
    // a buffer against itself.
    EXPECT_FALSE (isSameSound (*a, 0.0, *a, rate));

    // The outline runs at about 8000 values per second and stops at 16000.
    EXPECT_EQ (compareOutline (*a, rate).size(), 16000u);
    EXPECT_EQ (compareOutline (*makeSound (0.5), rate).size(), 4000u);
}

TEST (CapturedClip, ShortSoundsLoseTheirQuietEndsWithAFadeOut)
{
    // 0.5 s of near-silence, 1.5 s of sound, 0.5 s of near-silence.
    const int n = (int)(2.5 * rate);
    auto audio = makeSharedBuffer (1, n);
    const int first = (int)(0.5 * rate), end = (int)(2.0 * rate);
    for (int i = 0; i < n; ++i)
        audio->setSample (0, i, i >= first && i < end ? 0.5f : 0.0001f);

    const auto trimmed = trimQuietEnds (audio, rate);
    // The cut keeps 960 frames before the sound and 5760 after it, so 72000 loud frames become
    // 78720. The tail kept after the sound is the part that fades.
    const int pre = (int)std::round (rate * 0.02), post = (int)std::round (rate * 0.12);
    ASSERT_EQ (trimmed->getNumSamples(), (end - first) + pre + post);
    EXPECT_FLOAT_EQ (trimmed->getSample (0, pre), 0.5f);                          // the sound starts after 20 ms
    EXPECT_FLOAT_EQ (trimmed->getSample (0, trimmed->getNumSamples() - 1), 0.0f); // faded out
    EXPECT_NEAR (trimmed->getSample (0, trimmed->getNumSamples() - post / 2), 0.0001f * 0.5f, 0.0001f);
    EXPECT_FLOAT_EQ (audio->getSample (0, 0), 0.0001f); // the source is left as it was

    // Nothing audible: only the last 20 ms stay, without a fade.
    auto quiet = makeSharedBuffer (1, (int)rate);
    quiet->clear();
    const auto kept = trimQuietEnds (quiet, rate);
    // A silent second shrinks to 960 frames and not to an empty buffer, so callers still get audio
    // to hold.
    EXPECT_EQ (kept->getNumSamples(), pre);

    // Loud from first to last sample: nothing to cut.
    auto loud = makeSound (1.0);
    // This compares the pointers: with nothing to cut, the same buffer comes back and no copy is
    // made.
    EXPECT_EQ (trimQuietEnds (loud, rate), loud);
}

TEST (CapturedClip, AddingFillsThePlaceholderAndReportsIt)
{
    std::vector<ClipRecord> clips{placeholder ("cabc123")};
    auto entry = entryFor ("cabc123", "Kick");
    entry.pageUrl = "https://sounds.example/kick";
    entry.pageTitle = "Drum page";
    entry.description = "A kick\nsecond line";
    // The last two arguments are the captured MP3, absent here, and the length limit in seconds.
    // With 0 the whole second is kept.
    const auto added = addCapturedClip (clips, entry, makeSound (1.0), nullptr, 0.0);

    ASSERT_EQ (added.outcome, AddedCapture::Outcome::added);
    EXPECT_EQ (added.status, "Sampling: Kick (short, 1.00 s)");
    EXPECT_EQ (added.selectId, "cabc123");
    const auto& clip = clips[0];
    EXPECT_EQ (clip.state, ClipState::ready);
    EXPECT_EQ (clip.kind, "short");
    EXPECT_EQ (clip.channels, 2);
    EXPECT_EQ (clip.quality, "Page audio 48kHz");
    // The description joins name, page title and address. The page's own description goes into a
    // file tag instead, cut to its first line.
    EXPECT_EQ (clip.description, "Kick | Drum page | https://sounds.example/kick");
    ASSERT_EQ (clip.fileTags.size(), 1u);
    EXPECT_EQ (clip.fileTags[0].label, "Description");
    EXPECT_EQ (clip.fileTags[0].value, "A kick");
    EXPECT_EQ (clip.audio->getNumSamples(), (int)rate);

    // The same sound again: its placeholder goes and the first clip is named and selected.
    clips.insert (clips.begin(), placeholder ("cdef456"));
    // The second capture has another id and name, so the duplicate is found by its audio. The
    // status names the clip already held, and selectId points at that one because the new
    // placeholder is removed.
    const auto again = addCapturedClip (clips, entryFor ("cdef456", "Kick again"), makeSound (1.0), nullptr, 0.0);
    EXPECT_EQ (again.outcome, AddedCapture::Outcome::duplicate);
    EXPECT_EQ (again.status, "That sound is already in the list as \"Kick\". Play the next one.");
    EXPECT_EQ (again.selectId, "cabc123");
    ASSERT_EQ (clips.size(), 1u);

    // A take is never a duplicate and reads "Ready: ".
    clips.insert (clips.begin(), placeholder ("in-0001"));
    // The take carries the very audio of the clip already in the list and is still added. Its
    // empty quality is filled in as "Recorded 48kHz".
    auto take = entryFor ("in-0001", "Microphone");
    take.quality = {};
    const auto taken = addCapturedClip (clips, take, makeSound (1.0), nullptr, 0.0);
    EXPECT_EQ (taken.outcome, AddedCapture::Outcome::added);
    EXPECT_EQ (taken.status, "Ready: Microphone (short, 1.00 s)");
    EXPECT_EQ (clips[0].quality, "Recorded 48kHz");

    // A page's texts are held to the limits a clip read from a file gets.
    clips.insert (clips.begin(), placeholder ("clong"));
    auto wordy = entryFor ("clong", juce::String::repeatedString ("n", 5000));
    wordy.pageTitle = juce::String::repeatedString ("t", 5000);
    wordy.pageUrl = "https://sounds.example/" + juce::String::repeatedString ("u", 50000);
    // Half a second is too far from the one-second clips in length to count as their duplicate, so
    // the wordy capture is added and its limits can be read.
    addCapturedClip (clips, wordy, makeSound (0.5), nullptr, 0.0);
    EXPECT_EQ (clips[0].name.length(), 200);
    EXPECT_EQ (clips[0].pageTitle.length(), 200);
    EXPECT_EQ (clips[0].pageUrl.length(), 2000);
    // The two 3s are the separators between the parts. The description is built from the shortened
    // texts, which gives 2406 characters.
    EXPECT_EQ (clips[0].description.length(), 200 + 3 + 200 + 3 + 2000);
}

TEST (CapturedClip, TheLengthLimitCutsBeforeTheKindIsDecided)
{
    std::vector<ClipRecord> clips{placeholder ("play-xyz")};
    // The content of these bytes does not matter; the test looks at whether the clip keeps the
    // pointer.
    const auto mp3 = std::make_shared<const juce::MemoryBlock> (16);
    const auto added = addCapturedClip (clips, entryFor ("play-xyz", "Song"), makeSound (95.0, 1), mp3, 30.0);
    ASSERT_EQ (added.outcome, AddedCapture::Outcome::added);
    EXPECT_EQ (clips[0].kind, "long");
    EXPECT_EQ (clips[0].audio->getNumSamples(), (int)(30 * rate));
    // The MP3 still holds all 95 seconds. An unedited capture is exported as its own bytes, so
    // keeping it here would bring back the part that was cut.
    EXPECT_EQ (clips[0].capturedMp3, nullptr);
    EXPECT_TRUE (added.status.endsWith ("Kept the first 30 seconds.")) << added.status;
}

TEST (CapturedClip, OnlyItsOwnPlaceholderIsEverFilled)
{
    // Gone, finished or never a placeholder: nothing changes.
    for (auto state : {"ready", "incomplete capture"})
    {
        std::vector<ClipRecord> clips{placeholder ("c1", state)};
        clips[0].name = "Kept";
        const auto added = addCapturedClip (clips, entryFor ("c1", "Other"), makeSound (1.0), nullptr, 0.0);
        EXPECT_EQ (added.outcome, AddedCapture::Outcome::dropped) << state;
        EXPECT_EQ (clips[0].name, "Kept");
        EXPECT_EQ (clips[0].audio, nullptr);
    }

    std::vector<ClipRecord> clips{placeholder ("c2")};
    // No clip has the id c3, so the sound is dropped and the waiting c2 is not used in its place.
    EXPECT_EQ (addCapturedClip (clips, entryFor ("c3", "x"), makeSound (1.0), nullptr, 0.0).outcome,
               AddedCapture::Outcome::dropped);
    auto noRate = entryFor ("c2", "x");
    noRate.sampleRate = 0.0;
    EXPECT_EQ (addCapturedClip (clips, noRate, makeSound (1.0), nullptr, 0.0).outcome, AddedCapture::Outcome::dropped);
    // A capture refused for its missing rate leaves the placeholder waiting. The next step depends
    // on that, since it fills the same clip.
    EXPECT_EQ (clips[0].state, ClipState::capturing);

    // A name the user edited stays.
    clips[0].name = "My name";
    clips[0].nameEdited = true;
    addCapturedClip (clips, entryFor ("c2", "Page name"), makeSound (1.0), nullptr, 0.0);
    EXPECT_EQ (clips[0].name, "My name");
}

TEST (CapturedClip, ThreeSecondsIsTheLongestSoundThatIsTrimmed)
{
    for (auto [seconds, trimmed] : {std::pair{3.0, true}, std::pair{3.01, false}})
    {
        auto audio = makeSound (seconds, 1);
        // Half a second of silence in front gives the trim something to cut. At 3.0 s the clip
        // gets shorter by about 23040 frames, the 24000 silent ones less the 960 kept before the
        // sound.
        for (int i = 0; i < (int)(0.5 * rate); ++i)
            audio->setSample (0, i, 0.0f);
        std::vector<ClipRecord> clips{placeholder ("c9")};
        addCapturedClip (clips, entryFor ("c9", "Hit"), audio, nullptr, 0.0);
        EXPECT_EQ (clips[0].audio->getNumSamples() < audio->getNumSamples(), trimmed) << seconds;
    }
}

TEST (CapturedClip, CropKeepsTheAudiblePartOfAPageClip)
{
    ClipRecord clip;
    clip.sampleRate = rate;
    auto audio = makeSharedBuffer (1, (int)rate);
    audio->clear();
    for (int i = 12000; i < 36000; ++i)
        audio->setSample (0, i, 0.8f);
    clip.audio = audio;
    clip.cropEnd = audio->getNumSamples();
    cropToAudible (clip);
    // The start moves 96 frames (2 ms) ahead of the first loud sample and the end 480 frames (10
    // ms) past the last, giving 11904 to 36480.
    EXPECT_EQ (clip.cropStart, 12000 - 96);
    EXPECT_EQ (clip.cropEnd, 36000 + 480);
    // Cropping moves the two bounds and leaves the audio alone, so the cut parts stay in the
    // buffer.
    EXPECT_EQ (clip.audio, audio);
}
