#include "app/atomic-file.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST (AtomicFile, WritesPrivatelyAndLeavesTheOldFileWhenItFails)
{
    rig::TempFolder root;
    const auto target = root.get().getChildFile ("list.json");
    ASSERT_TRUE (replaceFileAtomically (target, juce::String ("old")));
    struct stat info
    {
    };
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A writer that never commits leaves the old content and no temporary file.
    {
        AtomicFile file (target);
        ASSERT_TRUE (file.openedOk());
        file.createStream()->writeText ("half", false, false, nullptr);
    }
    EXPECT_EQ (target.loadFileAsString(), "old");

    // The backup is a link to the old content; the new one takes the name.
    {
        AtomicFile file (target);
        file.createStream()->writeText ("new", false, false, nullptr);
        ASSERT_TRUE (file.commit (true, target.getSiblingFile ("list.json.bak")));
    }
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (target.getSiblingFile ("list.json.bak").loadFileAsString(), "old");
    EXPECT_EQ (root.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles),
               2);
    EXPECT_EQ (root.get().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);

    // A folder it cannot write into: the old file stays and the error says so.
    const auto locked = root.get().getChildFile ("locked");
    ASSERT_TRUE (createPrivateFolder (locked));
    ASSERT_EQ (::stat (locked.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    if (::geteuid() != 0)
    {
        const auto inside = locked.getChildFile ("a.json");
        ASSERT_TRUE (replaceFileAtomically (inside, juce::String ("kept")));
        ::chmod (locked.getFullPathName().toRawUTF8(), 0500);
        juce::String error;
        EXPECT_FALSE (replaceFileAtomically (inside, juce::String ("lost"), 0600, true, &error));
        EXPECT_TRUE (error.startsWith ("Could not create a file beside a.json")) << error;
        EXPECT_EQ (inside.loadFileAsString(), "kept");
        ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
    }
}

// A file of many megabytes goes to the disk while it is written; what is committed is the
// whole of it, and one never committed leaves the old file alone.
TEST (AtomicFile, LargeFilesCommitWholeOrNotAtAll)
{
    rig::TempFolder root;
    const auto target = root.get().getChildFile ("large.bin");
    ASSERT_TRUE (replaceFileAtomically (target, juce::String ("old")));

    std::vector<juce::uint32> chunk (1 << 18); // 1 MiB
    const auto writeMegabytes = [&chunk] (AtomicFile& file, int megabytes)
    {
        auto stream = file.createStream();
        for (int m = 0; m < megabytes; ++m)
        {
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = (juce::uint32)m * 2654435761u + (juce::uint32)i;
            if (!stream->write (chunk.data(), chunk.size() * sizeof (chunk[0])))
                return false;
        }
        return true;
    };

    {
        AtomicFile file (target);
        ASSERT_TRUE (writeMegabytes (file, 13));
    }
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (root.get().findChildFiles (juce::File::findFiles, false, "*.tmp", juce::File::FollowSymlinks::no).size(),
               0);

    {
        AtomicFile file (target);
        ASSERT_TRUE (writeMegabytes (file, 13));
        ASSERT_TRUE (file.commit()) << file.getError();
    }
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    ASSERT_EQ (written.getSize(), 13u << 20);
    const auto* words = static_cast<const juce::uint32*> (written.getData());
    size_t wrong = 0;
    for (size_t w = 0; w < written.getSize() / 4; ++w)
        wrong += words[w] != (juce::uint32) (w >> 18) * 2654435761u + (juce::uint32) (w & ((1u << 18) - 1)) ? 1 : 0;
    EXPECT_EQ (wrong, 0u);
}

// What a killed writer leaves goes at the next start; what a running writer holds, in this
// process or another, stays, and so does every file that is not such a temporary file.
TEST (AtomicFile, StaleTemporaryFilesGoAndHeldOnesStay)
{
    rig::TempFolder root;
    const auto folder = root.get();
    const auto target = folder.getChildFile ("Autosave.jx");
    ASSERT_TRUE (replaceFileAtomically (target, juce::String ("saved")));

    // A writer in another process that is killed mid-write, and one that keeps writing.
    const auto writeAndWait = [&target] (bool killed)
    {
        int ready[2];
        EXPECT_EQ (::pipe (ready), 0);
        const pid_t child = ::fork();
        if (child == 0)
        {
            AtomicFile file (target);
            file.createStream()->writeText ("half of it", false, false, nullptr);
            [[maybe_unused]] const auto said = ::write (ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        EXPECT_EQ (::read (ready[0], &byte, 1), 1);
        ::close (ready[0]);
        ::close (ready[1]);
        if (killed)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
        }
        return child;
    };
    writeAndWait (true);
    const auto running = writeAndWait (false);
    AtomicFile ours (target);
    ASSERT_TRUE (ours.openedOk());
    const auto temporaries = [&]
    {
        auto found = folder.findChildFiles (juce::File::findFiles, false, ".Autosave.jx.*.tmp");
        found.removeIf ([] (const juce::File& f) { return f.getFileName() == ".Autosave.jx.xyz.tmp"; });
        return found;
    };
    ASSERT_EQ (temporaries().size(), 3);

    // Names that only look alike, a stale file of another target, and one left by an older writer.
    for (const auto* name :
         {".Autosave.jx.tmp", ".Autosave.jx.xyz.tmp", "Autosave.jx.1f.tmp", ".Autosave.jx.1f.tmp.keep"})
        folder.getChildFile (name).replaceWithText ("not ours to take");
    folder.getChildFile (".clip-list.json.3e8.tmp").replaceWithText ("stale");

    EXPECT_EQ (removeStaleTemporaryFiles (folder, "clip-list.json"), 1);
    EXPECT_EQ (removeStaleTemporaryFiles (folder), 1); // the killed writer's
    const auto left = temporaries();
    EXPECT_EQ (left.size(), 2);
    EXPECT_TRUE (left.contains (ours.getTemporaryFile()));
    for (const auto* name :
         {".Autosave.jx.tmp", ".Autosave.jx.xyz.tmp", "Autosave.jx.1f.tmp", ".Autosave.jx.1f.tmp.keep"})
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    // The running writer ends without a word: its file is left and goes next time; ours commits.
    ::kill (running, SIGKILL);
    ::waitpid (running, nullptr, 0);
    EXPECT_EQ (removeStaleTemporaryFiles (folder), 1);
    ours.createStream()->writeText ("new", false, false, nullptr);
    EXPECT_TRUE (ours.commit());
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_TRUE (temporaries().isEmpty());

    const std::pair<const char*, bool> names[] = {
        {".Autosave.jx.1f.tmp", true},
        {".Autosave.jx.ffffffffffffffff.tmp", true},
        {".Autosave.jx.1ffffffffffffffff.tmp", false},
        {".Autosave.jx.1F.tmp", false},
        {".Autosave.jx..tmp", false},
        {"..1f.tmp", false},
        {".x.1f.tmp.bak", false},
    };
    for (const auto& [name, isTemporary] : names)
        EXPECT_EQ (isAtomicFileTemporaryName (name), isTemporary) << name;
    EXPECT_FALSE (isAtomicFileTemporaryName (".Autosave.jx.1f.tmp", "clip-list.json"));
}
