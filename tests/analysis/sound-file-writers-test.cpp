#include "analysis/sound-file-writers.h"

#include "rig/test-environment.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> ramp (int frames)
{
    juce::AudioBuffer<float> b (1, frames);
    for (int i = 0; i < frames; ++i)
        b.setSample (0, i, (float)i / (float)frames);
    return b;
}

struct Folder
{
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
    EXPECT_LT (file.getSize(), longSize / 10);
    const auto shortSize = file.getSize();

    EXPECT_FALSE (writeWavFile (file, juce::AudioBuffer<float> (1, 0), 48000.0, 16, {}, error));
    EXPECT_EQ (error, "Clip has no audio");
    EXPECT_FALSE (writeWavFile (file, ramp (100), 48000.0, 12, {}, error));
    EXPECT_EQ (error, "Could not write a.wav");
    EXPECT_EQ (file.getSize(), shortSize);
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
