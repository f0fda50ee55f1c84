/*
 * Opens a path as a readable stream only if what was opened is a regular file. The open, the type
 * check and the reads all use one descriptor, so they concern the same file. The stream owns that
 * descriptor once it is made; until then each failing path must close it.
 */
#include "platform/regular-file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Reads an open descriptor of a regular file, which it closes at the end.
class RegularFileStream final : public juce::InputStream
{
public:
    // End of stream and seek range go by this size, taken at open, even if the file grows later.
    RegularFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // With a length of 100, a request for 250 lands on 100 and one for -5 on 0, both reported
        // as success.
        newPosition = juce::jlimit ((juce::int64)0, length, newPosition);
        // The descriptor moves first, so a failed seek leaves position as it was.
        if (::lseek (fd, (off_t)newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        while (done < maxBytes)
        {
            // A read may return fewer bytes than asked for, hence the loop; an interrupted one is
            // simply repeated.
            const auto got = ::read (fd, out + done, (size_t)(maxBytes - done));
            if (got < 0 && errno == EINTR)
                continue;
            // End of file and an error both stop here, and the bytes already read are still
            // returned.
            if (got <= 0)
                break;
            done += (int)got;
        }
        position += done;
        return done;
    }

private:
    const int fd;
    const juce::int64 length;
    juce::int64 position = 0;
};
} // namespace

namespace platform
{
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        ::close (fd);
        return nullptr;
    }
    // A regular file never blocks; the flag goes only so that reads behave as usual.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<RegularFileStream> (fd, (juce::int64)info.st_size);
}

bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISREG (info.st_mode);
}
} // namespace platform
