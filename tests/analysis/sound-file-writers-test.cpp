/*
 * Checks the WAV writer by what ends up on disk: file sizes, error texts and samples read back
 * through JUCE. The tests that write do so in a temporary folder, where a failing write must leave
 * the earlier file as it was and add no other. The last test writes one sound from file-backed
 * storage and again from the heap, compares both files bit for bit with the heap samples, then
 * measures how much of the file-backed sound is still resident.
 */
#include "analysis/sound-file-writers.h"
#include "app/shared-audio.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Mono samples i / frames, from 0 to just below 1: ramp (100) ends at 0.99.
juce::AudioBuffer<float> ramp (int frames)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, (float)i / (float)frames);
    return b;
}

struct Folder
{
    // Must stay declared before dir, which is initialised from it.
    rig::TempFolder temp;
    juce::File dir = temp.get();
};
} // namespace

TEST (SoundFileWriters, OverwriteAndFailuresKeepTheOldFile)
{
    Folder folder;
    const auto file = folder.dir.getChildFile ("a.wav");
    juce::String error;
    ASSERT_TRUE (writeWavFile (file, ramp (48000), 48000.0, 32, {}, error));
    const auto longSize = file.getSize();
    ASSERT_TRUE (writeWavFile (file, ramp (100), 48000.0, 16, {}, error));
    // 48000 samples of 4 bytes make 192000 bytes, 100 of 2 bytes only 200 plus headers, so a file
    // overwritten but not cut short fails here.
    EXPECT_LT (file.getSize(), longSize / 10);
    const auto shortSize = file.getSize();

    EXPECT_FALSE (writeWavFile (file, juce::AudioBuffer<float> (1, 0), 48000.0, 16, {}, error));
    EXPECT_EQ (error, "Clip has no audio");
    EXPECT_FALSE (writeWavFile (file, ramp (100), 48000.0, 12, {}, error));
    EXPECT_EQ (error, "Could not write a.wav");
    EXPECT_EQ (file.getSize(), shortSize);
    // This count leaves hidden files out and the next takes them in, so a hidden leftover shows up
    // there.
    EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary left

    const auto missing = folder.dir.getChildFile ("none/b.wav");
    EXPECT_FALSE (writeWavFile (missing, ramp (10), 48000.0, 16, {}, error));
    EXPECT_EQ (error, "Could not open " + missing.getFullPathName());
}

TEST (SoundFileWriters, MetadataKeepsEveryKey)
{
    juce::StringPairArray tags;
    tags.set ("title", "Kick");
    tags.set ("artist", "Me");
    const auto map = toWriterMetadata (tags);
    EXPECT_EQ (map.size(), 2u);
    EXPECT_EQ (map.at ("title"), "Kick");
}

// Writing a sound held in a file walks it a block at a time and lets each block go behind it:
// the written file holds every sample, and the process holds none of them mapped afterwards,
// a sound on the heap keeping its samples as ever.
TEST (SoundFileWriters, ASoundHeldInAFileIsLetGoBehindTheWriter)
{
    rig::TempFolder folder;
    constexpr int samples = 3 << 20; // 12 MiB a channel
    auto heap = makeSharedBuffer (2, samples);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            heap->setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    const auto sameBits = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t)samples * sizeof (float)) != 0)
                return false;
        return true;
    };
    auto sound = fileBackedCopy (*heap, folder.get());
    ASSERT_NE (sound, nullptr);
    for (const auto* held : {sound.get(), heap.get()})
    {
        const auto file = folder.get().getChildFile (held == sound.get() ? "held.wav" : "heap.wav");
        juce::String error;
        ASSERT_TRUE (writeWavFile (file, *held, 48000.0, 32, {}, error)) << error;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> back (2, samples);
        ASSERT_TRUE (reader->read (&back, 0, samples, 0, true, true));
        EXPECT_TRUE (sameBits (*heap, back));
    }
    // Has to come before the comparison below, which reads the sound's samples and so brings its
    // pages back into memory. Less than 1 MiB of its 24 MiB may be resident here.
    EXPECT_LT (residentSampleBytes (sound), (juce::int64)1 << 20);
    EXPECT_TRUE (sameBits (*heap, *sound));
}
