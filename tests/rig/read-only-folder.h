#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rig
{
// A folder in which nothing can be created, renamed or deleted while this lives: its write bits
// are taken away, and where that is not enough (root ignores them) the immutable flag is set,
// which binds root too. isReadOnly() is false when neither holds on this file system; the
// folder's mode and flag come back at destruction.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& folderToLock) : folder (folderToLock)
    {
        struct stat info
        {
        };
        if (::stat (path(), &info) != 0)
            return;
        mode = info.st_mode & 07777;
        ::chmod (path(), mode & ~0222u);
        readOnly = !probeWritable() || (immutable = setImmutable (true));
        if (!readOnly)
            ::chmod (path(), mode);
    }

    ~ReadOnlyFolder()
    {
        if (immutable)
            setImmutable (false);
        if (mode != 0)
            ::chmod (path(), mode);
    }

    bool isReadOnly() const noexcept { return readOnly; }

private:
    const char* path() const { return folder.getFullPathName().toRawUTF8(); }

    bool probeWritable() const
    {
        const auto probe = folder.getChildFile (".write-probe");
        const bool made = probe.create().wasOk();
        probe.deleteFile();
        return made;
    }

    bool setImmutable (bool on) const
    {
        const int fd = ::open (path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close (fd);
        return ok;
    }

    juce::File folder;
    mode_t mode = 0;
    bool readOnly = false, immutable = false;

    JUCE_DECLARE_NON_COPYABLE (ReadOnlyFolder)
};
} // namespace rig
