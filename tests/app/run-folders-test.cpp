/*
 * Fills one temporary parent folder with entries that look alike, runs the clean-up on it once,
 * and checks a table that says which of them should be gone. Two helpers supply the difficult
 * cases: a process id known to have ended, and a run folder renamed to carry a chosen pid and
 * start ticks. The entries are filled, then one is aged, then the clean-up runs, and that order
 * matters.
 */
#include "app/run-folders.h"
#include "platform/process-info.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The id of a process that has ended.
int endedProcessId()
{
    // The child leaves by _exit, so it runs none of the exit handlers it inherited from the test
    // program.
    const pid_t child = fork();
    if (child == 0)
        _exit (0);
    int status = 0;
    // Until it is waited for, an ended child remains as a zombie and its pid still exists.
    waitpid (child, &status, 0);
    return (int)child;
}

// A folder of this run renamed to name another run: the pid and start ticks given.
juce::File folderOfRun (const juce::File& parent, const juce::String& prefix, int pid, juce::int64 ticks)
{
    const auto made = makeRunFolder (parent, prefix);
    // The part after the last dash is kept, so the new name differs just in pid and ticks.
    const auto random = made.getFileName().fromLastOccurrenceOf ("-", false, false);
    const auto renamed = parent.getChildFile (prefix + juce::String (pid) + "-" + juce::String (ticks) + "-" + random);
    // A failed move gives an empty File, which the exists() check on the table then reports.
    return made.moveFileTo (renamed) ? renamed : juce::File();
}
} // namespace

// The start's clean-up takes the folders of runs that ended, with whatever is in them, and no
// other: a live run's, another prefix's, a link's target, a file, and an earlier form not yet old.
TEST (RunFolders, TheFoldersOfEndedRunsGoAndNoOther)
{
    rig::TempFolder root;
    const auto parent = root / "tmp";
    const auto outside = root / "outside";
    outside.createDirectory();
    outside.getChildFile ("keep.wav").replaceWithText ("mine");
    const int pid = platform::currentProcessId();
    const auto ticks = (juce::int64)platform::processStartTime (pid);

    const auto ours = makeRunFolder (parent, "jx-");
    ASSERT_TRUE (ours.isDirectory());
    int ourPid = 0;
    std::uint64_t ourTicks = 0;
    ASSERT_TRUE (readRunFolderName (ours.getFileName(), "jx-", ourPid, ourTicks));
    EXPECT_EQ (ourPid, pid);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (ours.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    struct Case
    {
        const char* what;
        juce::File folder;
        bool goes;
    };
    const auto oldForm = parent.getChildFile ("jx-0123456789abcdef0123456789abcdef");
    const auto freshOldForm = parent.getChildFile ("jx-fedcba9876543210fedcba9876543210");
    oldForm.createDirectory();
    freshOldForm.createDirectory();
    const auto link = parent.getChildFile ("jx-1-1-abcdef");
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto file = parent.getChildFile ("jx-2-2-abcdef");
    file.replaceWithText ("not a folder");
    const Case cases[] = {
        {"this run", ours, false},
        {"an ended run", folderOfRun (parent, "jx-", endedProcessId(), 12345), true},
        {"a pid given to another process since", folderOfRun (parent, "jx-", pid, ticks + 1), true},
        {"another prefix's ended run", folderOfRun (parent, "other-", endedProcessId(), 1), false},
        {"the earlier form, two days old", oldForm, true},
        {"the earlier form, fresh", freshOldForm, false},
        {"a link named like an ended run", link, false},
        {"a file named like an ended run", file, false},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.folder.exists()) << c.what;
        // The link is left out because a write through it would land in the outside folder.
        if (c.folder.isDirectory() && !c.folder.isSymbolicLink())
        {
            c.folder.getChildFile ("part.wav").replaceWithText ("left");
            ::symlink (outside.getChildFile ("keep.wav").getFullPathName().toRawUTF8(),
                       c.folder.getChildFile ("link.wav").getFullPathName().toRawUTF8());
        }
    }

    // Must follow the loop above: adding entries to a folder renews its modification time.
    oldForm.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2));

    // Three rows of the table have goes set to true.
    EXPECT_EQ (removeEndedRunFolders (parent, "jx-"), 3);
    // exists() follows links, so a link whose target had been deleted would look gone without the
    // second test.
    for (const auto& c : cases)
        EXPECT_EQ (!c.folder.exists() && !c.folder.isSymbolicLink(), c.goes) << c.what;
    EXPECT_EQ (outside.getChildFile ("keep.wav").loadFileAsString(), "mine");
}
