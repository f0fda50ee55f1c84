/*
 * Gives a run's working folders names that tell which process made them, so a later run can remove
 * those left behind. The process start time stands beside the id because the system gives ids out
 * again: a new process with an old id does not keep an old folder alive. makeRunFolder writes the
 * name, and removeEndedRunFolders reads it back through readRunFolderName, so the two forms must
 * change together.
 */
#include "app/run-folders.h"

#include "app/atomic-file.h"
#include "platform/process-info.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

juce::File makeRunFolder (const juce::File& parent, const juce::String& prefix)
{
    if (!createPrivateFolder (parent))
        return {};
    const int pid = platform::currentProcessId();
    const auto name =
        prefix + juce::String (pid) + "-" + juce::String ((juce::int64)platform::processStartTime (pid)) + "-XXXXXX";
    // mkdtemp writes the letters over the six X in place, so it needs a buffer of its own that can
    // be changed; the final name is read from the same buffer. It creates the folder in that call,
    // so two runs cannot get the same one.
    auto pattern = parent.getChildFile (name).getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
}

bool readRunFolderName (const juce::String& name, const juce::String& prefix, int& processId, std::uint64_t& startTicks)
{
    if (!name.startsWith (prefix))
        return false;
    // The prefix is cut off first, so it may hold dashes of its own. With the prefix "open-",
    // "open-4321-98765-aB3dE9" gives the three parts 4321, 98765 and aB3dE9.
    const auto parts = juce::StringArray::fromTokens (name.substring (prefix.length()), "-", "");
    if (parts.size() != 3 || parts[0].isEmpty() || parts[0].length() > 9 || !parts[0].containsOnly ("0123456789") ||
        parts[1].isEmpty() || parts[1].length() > 19 || !parts[1].containsOnly ("0123456789") || parts[2].length() != 6)
        return false;
    // Nine digits at most always fit an int. An id of 0 is refused only after both results are
    // set, so they mean something only when true is returned.
    processId = parts[0].getIntValue();
    startTicks = (std::uint64_t)parts[1].getLargeIntValue();
    return processId > 0;
}

int removeEndedRunFolders (const juce::File& parent, const juce::String& prefix, int olderFormAgeHours)
{
    int removed = 0;
    const auto oldest = juce::Time::getCurrentTime() - juce::RelativeTime::hours (olderFormAgeHours);
    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, prefix + "*", juce::File::findDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto folder = entry.getFile();
        // lstat describes the entry itself, where stat would describe the folder a link leads to.
        struct stat info
        {
        };
        // This user's own folder, not a link to one.
        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const auto name = folder.getFileName();
        int pid = 0;
        std::uint64_t ticks = 0;
        bool ended = false;
        // Ticks of 0 carry no start time to compare, so the id alone decides, and any process that
        // has it now keeps the folder.
        if (readRunFolderName (name, prefix, pid, ticks))
            ended = ticks == 0 ? !platform::processExists (pid) : !platform::isSameProcessRunning (pid, ticks);
        else
        {
            // A rest with a dash or other sign in it is neither form and is left alone, however
            // old. The age is that of the folder's own entry, which changes when something
            // directly in it is added or removed.
            const auto rest = name.substring (prefix.length());
            ended = rest.isNotEmpty() &&
                    rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") &&
                    folder.getLastModificationTime() < oldest;
        }
        // False keeps the deletion from following links. A folder that could not be removed
        // completely is not counted.
        if (ended && folder.deleteRecursively (false))
            ++removed;
    }
    return removed;
}
