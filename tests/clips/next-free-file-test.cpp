/*
 * Checks how a free file name is found for a MIDI file: the plain name first, then numbered names
 * up to 99, and an empty juce::File when all are taken. The tests create real files in a temporary
 * folder, since a name counts as taken once a file has it. The second test calls
 * freeMidiBounceFile, which also picks the folder and reports a failure through its error
 * argument.
 */
#include "clips/clip-bounce.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (NextFreeFile, TakesTheFirstFreeNumberAndNeverAnExistingFile)
{
    rig::TempFolder root;
    const auto folder = root.get();
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid").getFileName(), "Piano Roll.mid");
    // With the plain name and 2 taken the answer is 3, so the numbering skips 1.
    ASSERT_TRUE (folder.getChildFile ("Piano Roll.mid").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Piano Roll 2.mid").create().wasOk());
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid").getFileName(), "Piano Roll 3.mid");
    for (int i = 3; i <= 99; ++i)
        ASSERT_TRUE (folder.getChildFile ("Piano Roll " + juce::String (i) + ".mid").create().wasOk());
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid"), juce::File());
}

TEST (NextFreeFile, AMidiBounceGoesToTheSaveFolderElseTheFallbackAndSaysWhyWhenItCannot)
{
    rig::TempFolder root;
    const auto save = root.get().getChildFile ("Saves");
    const auto fallback = root.get().getChildFile ("Clips").getChildFile ("Tundrel");
    juce::String error;

    // No save folder: the fallback, made on the way.
    auto file = freeMidiBounceFile (save, fallback, "Sequence", error);
    EXPECT_EQ (file, fallback.getChildFile ("Sequence.mid"));
    EXPECT_TRUE (fallback.isDirectory());
    EXPECT_TRUE (error.isEmpty());

    ASSERT_TRUE (save.createDirectory().wasOk());
    ASSERT_TRUE (save.getChildFile ("Piano Roll.mid").create().wasOk());
    // Both folders exist by now, and the save folder wins.
    file = freeMidiBounceFile (save, fallback, "Piano Roll", error);
    EXPECT_EQ (file, save.getChildFile ("Piano Roll 2.mid"));
    EXPECT_FALSE (file.exists()) << "finding the name writes nothing";

    for (int i = 2; i <= 99; ++i)
        ASSERT_TRUE (save.getChildFile ("Piano Roll " + juce::String (i) + ".mid").create().wasOk());
    EXPECT_EQ (freeMidiBounceFile (save, fallback, "Piano Roll", error), juce::File());
    EXPECT_EQ (error, "Could not find a free name for Piano Roll.mid up to Piano Roll 99.mid in " +
                          save.getFullPathName() + ".");

    // A fallback that cannot be a folder (a file stands in its place).
    const auto blocked = root.get().getChildFile ("plain-file");
    ASSERT_TRUE (blocked.create().wasOk());
    // The text of the failure above is still held here, so it is cleared to let the last check see
    // only a new message.
    error.clear();
    EXPECT_EQ (
        freeMidiBounceFile (root.get().getChildFile ("missing"), blocked.getChildFile ("sub"), "Sequence", error),
        juce::File());
    EXPECT_EQ (error, "Could not create " + blocked.getChildFile ("sub").getFullPathName());
}
