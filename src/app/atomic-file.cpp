/*
 * Writes new content to a locked temporary file, renames it over the target, and clears away such
 * files left by stopped writers. Bytes pass from a Stream's buffer through writeAll to the
 * descriptor, while a Flusher syncs them in the background once enough have gathered. Failures on
 * the way are noted in the object, and commit refuses when it finds one. A Stream must be flushed
 * or deleted before commit, which closes the descriptor. The remaining functions make folders and
 * files private to their owner.
 */
#include "app/atomic-file.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// Flushes a large file to the disk on a thread of its own while the rest is still being made,
// each time it is asked, so the flush of the commit is left with the last few megabytes
// instead of all of them (a virtual disk may hold everything until a flush asks for it).
class AtomicFile::Flusher
{
public:
    explicit Flusher (int fileToFlush) : fd (fileToFlush), thread ([this] { run(); }) {}

    ~Flusher() { finish(); }

    void request()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending = true;
        }
        wake.notify_one();
    }

    // Stops the thread (a flush asked for and not begun is left to the commit's); gives the
    // first error a flush met, or 0.
    int finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_one();
        // The destructor calls finish again after stopFlusher has, so a second call must find
        // nothing to join. Once joined, failure can be read without the lock.
        if (thread.joinable())
            thread.join();
        return failure;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return pending || stopping; });
            if (stopping)
                return;
            // Cleared before the flush, so requests made during it bring one more round, which
            // covers them all. Unlocking lets request() return without waiting for the disk.
            pending = false;
            lock.unlock();
            // An error is told to one flush only, so it is kept for the commit.
            if (::fdatasync (fd) != 0 && failure == 0)
                failure = errno;
            lock.lock();
        }
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false, stopping = false;
    int failure = 0;
    // Declared last: the thread starts during construction and uses the members above at once, so
    // they must exist first.
    std::thread thread;
};

class AtomicFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (AtomicFile& fileToUse) : file (fileToUse) {}
    ~Stream() override { flush(); }

    void flush() override
    {
        if (used > 0 && !file.writeAll (buffer, used))
            ok = false;
        used = 0;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        flush();
        if (file.fd < 0 || ::lseek (file.fd, (off_t)newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t size) override
    {
        if (file.fd < 0 || !ok)
            return false;
        position += (juce::int64)size;
        if (used + size <= sizeof (buffer))
        {
            std::memcpy (buffer + used, data, size);
            used += size;
            return true;
        }
        // Held bytes go out first to keep the order. With 30000 held, 5000 more would pass 32768,
        // so the 30000 are written and the 5000 start a new buffer; 40000 would go straight to the
        // file.
        flush();
        if (size <= sizeof (buffer))
        {
            std::memcpy (buffer, data, size);
            used = size;
            return ok;
        }
        ok = ok && file.writeAll (data, size);
        return ok;
    }

private:
    AtomicFile& file;
    char buffer[32768];
    size_t used = 0;
    juce::int64 position = 0;
    bool ok = true;
};

namespace
{
// Whether the path still names the file open on fd (a start's clean-up may have removed it
// between the two).
bool stillNamed (int fd, const juce::File& path)
{
    struct stat open
    {
    }, named{};
    // Device and inode together identify a file. lstat looks at the name itself, so a link put
    // there does not pass for the open file.
    return ::fstat (fd, &open) == 0 && ::lstat (path.getFullPathName().toRawUTF8(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
} // namespace

AtomicFile::AtomicFile (const juce::File& targetFile, int mode) : target (targetFile)
{
    // Tries another random name when one is taken or the new file could not be locked under its
    // name; other open errors end the loop.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        temp = target.getSiblingFile ("." + target.getFileName() + "." + suffix + ".tmp");
        fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     (mode_t)mode);
        if (fd < 0 && errno != EEXIST)
        {
            noteFailure ("Could not create a file beside " + target.getFileName(), errno);
            break;
        }
        // The lock says a running writer owns the file, until it is renamed or removed.
        if (fd >= 0 && (::flock (fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed (fd, temp)))
            ::close (std::exchange (fd, -1));
    }
    if (fd < 0 && error.isEmpty())
        noteFailure ("Could not create a file beside " + target.getFileName(), EEXIST);
    if (fd < 0)
        temp = juce::File();
}

AtomicFile::~AtomicFile()
{
    // The flusher uses fd, so it must end before the close, or it could sync a descriptor number
    // already reused for another file.
    stopFlusher();
    if (fd >= 0)
        ::close (fd);
    if (!committed && temp != juce::File())
        ::unlink (temp.getFullPathName().toRawUTF8());
}

void AtomicFile::stopFlusher()
{
    if (flusher == nullptr)
        return;
    if (const int failure = flusher->finish(); failure != 0)
        noteFailure ("Could not write " + target.getFileName(), failure);
    flusher.reset();
}

void AtomicFile::noteFailure (const juce::String& what, int errorNumber)
{
    failed = true;
    // Only the first failure is worded, so a later one cannot hide its cause.
    if (error.isEmpty())
        error = what + ": " + juce::String (std::strerror (errorNumber));
}

bool AtomicFile::writeAll (const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto done = ::write (fd, p, size);
        if (done < 0 && errno == EINTR)
            continue;
        // A short write goes round the loop again with the rest. A result of 0 counts as an I/O
        // error, since repeating it might never end.
        if (done <= 0)
        {
            noteFailure ("Could not write " + target.getFileName(), done < 0 ? errno : EIO);
            return false;
        }
        p += done;
        size -= (size_t)done;
        unsynced += (size_t)done;
    }
    // A large file goes to the disk while the rest is still being made.
    if (unsynced >= writeBehindBytes)
    {
        // The threshold is 4194304 bytes, or 128 full stream buffers of 32768. One larger write
        // still asks for a single flush.
        unsynced = 0;
        if (flusher == nullptr)
        {
            try
            {
                flusher = std::make_unique<Flusher> (fd);
            }
            catch (const std::system_error&)
            {
                // No thread to be had: the writeback is at least started.
                ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                return true;
            }
        }
        flusher->request();
    }
    return true;
}

std::unique_ptr<juce::OutputStream> AtomicFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

namespace
{
void syncFolderOf (const juce::File& file)
{
    // The rename changes the folder's entries, so it is sure to outlast a power loss only once the
    // folder is synced too.
    const int dir =
        ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
}
} // namespace

bool syncFileSystemOf (const juce::File& folder)
{
    const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = ::syncfs (dir) == 0;
    ::close (dir);
    return synced;
}

bool AtomicFile::commit (bool durable, const juce::File& backup, const Rename& rename)
{
    // One attempt for each object: fd is -1 after the first, so a failed commit cannot be
    // repeated.
    if (fd < 0 || committed)
        return false;

    // Comes before the fsync, which may not report again an error the flusher was already given.
    stopFlusher();

    if (!failed && durable && ::fsync (fd) != 0)
        noteFailure ("Could not write " + target.getFileName(), errno);
    // A second descriptor holds the lock until the rename, so no clean-up takes the file meanwhile.
    struct Lock
    {
        // dup shares the open file description that the flock belongs to, so closing the first
        // descriptor does not drop the lock.
        int fd;
        ~Lock()
        {
            if (fd >= 0)
                ::close (fd);
        }
    } lock{::dup (fd)};
    if (::close (fd) != 0 && !failed)
        noteFailure ("Could not write " + target.getFileName(), errno);
    fd = -1;
    if (failed)
        return false;

    if (backup != juce::File() && target.existsAsFile())
    {
        // link fails when its new name exists, so the old backup goes first. The link keeps the
        // old content, because the rename only gives the target's name to another file.
        const auto backupPath = backup.getFullPathName();
        ::unlink (backupPath.toRawUTF8());
        if (::link (target.getFullPathName().toRawUTF8(), backupPath.toRawUTF8()) != 0 && !target.copyFileTo (backup))
        {
            noteFailure ("Could not keep a copy of " + target.getFileName(), errno != 0 ? errno : EIO);
            return false;
        }
    }

    // A rename passed in may fail without setting errno; starting from 0 reports that as EIO and
    // not as some earlier error.
    errno = 0;
    const bool renamed = rename
                             ? rename (temp, target)
                             : ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (!renamed)
    {
        noteFailure ("Could not replace " + target.getFileName(), errno != 0 ? errno : EIO);
        return false;
    }
    // Set before the folder sync: the temporary name is used up, and the destructor must not
    // unlink it.
    committed = true;
    if (durable)
        syncFolderOf (target);
    return true;
}

bool isAtomicFileTemporaryName (const juce::String& name, const juce::String& targetName)
{
    if (!name.startsWithChar ('.') || !name.endsWith (".tmp"))
        return false;
    // ".song.wav.1f3a.tmp" becomes "song.wav.1f3a", and its last dot parts "song.wav" from "1f3a",
    // so target names may hold dots. A 64-bit number has at most 16 hexadecimal digits.
    const auto stem = name.substring (1, name.length() - 4);
    const int dot = stem.lastIndexOfChar ('.');
    const auto suffix = stem.substring (dot + 1);
    if (dot <= 0 || suffix.isEmpty() || suffix.length() > 16 || !suffix.containsOnly ("0123456789abcdef"))
        return false;
    return targetName.isEmpty() || stem.substring (0, dot) == targetName;
}

int removeStaleTemporaryFiles (const juce::File& folder, const juce::String& targetName)
{
    int removed = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, ".*.tmp", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        if (!isAtomicFileTemporaryName (file.getFileName(), targetName))
            continue;
        const auto path = file.getFullPathName().toRawUTF8();
        // O_NONBLOCK keeps a FIFO of such a name from holding up the open; the regular-file check
        // below then passes over it.
        const int fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        // Only a file of ours that no running writer holds, and still the one at that name.
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock (fd, LOCK_EX | LOCK_NB) == 0 && stillNamed (fd, file) && ::unlink (path) == 0)
            ++removed;
        ::close (fd);
    }
    return removed;
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size, int mode, bool durable,
                            juce::String* error)
{
    AtomicFile file (target, mode);
    bool ok = file.openedOk();
    if (ok)
    {
        auto out = file.createStream();
        ok = out->write (data, size);
        // Deleting the stream writes out its buffer, which must happen while the descriptor is
        // open. A small write may meet its error only here, and commit then returns false.
        out.reset();
        ok = file.commit (durable) && ok;
    }
    if (!ok && error != nullptr)
        *error = file.getError();
    return ok;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& utf8Text, int mode, bool durable,
                            juce::String* error)
{
    return replaceFileAtomically (target, utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8(), mode, durable, error);
}

bool createPrivateFolder (const juce::File& folder)
{
    if (!folder.isDirectory())
    {
        // Only the last folder gets 0700; parents made here get the usual mode. If another process
        // makes the folder first, mkdir fails but the check below still succeeds.
        folder.getParentDirectory().createDirectory();
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
    }
    return folder.isDirectory();
}

namespace
{
// Takes group and others' bits from a file or folder this user owns; follows no link.
void closeToOthers (const juce::File& item)
{
    struct stat info
    {
    };
    const auto path = item.getFullPathName().toRawUTF8();
    if (::lstat (path, &info) == 0 && !S_ISLNK (info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0)
        ::chmod (path, info.st_mode & 07700);
}
} // namespace

bool keepFolderPrivate (const juce::File& folder)
{
    const bool existed = folder.isDirectory();
    if (!createPrivateFolder (folder))
        return false;
    if (existed)
        closeToOthers (folder);
    return true;
}

bool keepFilePrivate (const juce::File& file)
{
    // Without O_TRUNC an existing file keeps its content. The mode applies only to a new file, so
    // an existing one needs the check below.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                           (mode_t)ownerOnlyFileMode);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // The mask keeps the owner's bits: 0644 becomes 0600. Using the descriptor changes the very
    // file that was checked.
    if (::fstat (fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod (fd, info.st_mode & 07700);
    ::close (fd);
    return true;
}
