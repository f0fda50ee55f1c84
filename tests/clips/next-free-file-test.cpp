#include "clips/clip-bounce.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (NextFreeFile, TakesTheFirstFreeNumberAndNeverAnExistingFile)
{
    rig::TempFolder root;
    const auto folder = root.get();
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid").getFileName(), "Piano Roll.mid");
    ASSERT_TRUE (folder.getChildFile ("Piano Roll.mid").create().wasOk());
    ASSERT_TRUE (folder.getChildFile ("Piano Roll 2.mid").create().wasOk());
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid").getFileName(), "Piano Roll 3.mid");
    for (int i = 3; i <= 99; ++i)
        ASSERT_TRUE (folder.getChildFile ("Piano Roll " + juce::String (i) + ".mid").create().wasOk());
    EXPECT_EQ (nextFreeFile (folder, "Piano Roll", ".mid"), juce::File());
}
