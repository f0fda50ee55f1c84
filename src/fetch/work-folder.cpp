/*
 * Picks a base folder, makes a run's work folder in it and clears those of ended runs. Creation
 * prefers a shared subfolder and falls back to the base under a longer prefix, so the clean-up
 * searches both levels by the same names. Changing a name or prefix leaves folders made under the
 * old one unfound.
 */
#include "fetch/work-folder.h"

#include "app/atomic-file.h"
#include "app/run-folders.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fetch
{
namespace
{
bool isPrivateFolderOfOurs (const juce::File& folder)
{
    struct stat info
    {
    };
    // lstat looks at a link itself, so a link to a folder fails the directory test below. Mode
    // 0755 passes; 0775 fails for its group write bit.
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

juce::File fetchBase()
{
    juce::File base;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        base = juce::File (juce::String::fromUTF8 (runtime));
    if (!base.isDirectory())
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    return base;
}

const char* const sharedName = "Tundrel Fetch";
const char* const ownPrefix = "run-";
const char* const basePrefix = "tundrel-fetch-";
} // namespace

juce::File makeWorkFolder()
{
    const auto base = fetchBase();
    const auto shared = base.getChildFile (sharedName);
    // The outcome is left to the test that follows, which also judges a folder that was there
    // before.
    createPrivateFolder (shared);
    if (isPrivateFolderOfOurs (shared))
        if (auto folder = makeRunFolder (shared, ownPrefix); folder != juce::File())
            return folder;
    return makeRunFolder (base, basePrefix);
}

int removeEndedWorkFolders()
{
    // Both places a run may have used: one started without $XDG_RUNTIME_DIR made its folders in
    // the temporary folder.
    juce::Array<juce::File> bases{fetchBase()};
    // Without a runtime folder both bases are the same, and it would be searched twice.
    bases.addIfNotAlreadyThere (juce::File::getSpecialLocation (juce::File::tempDirectory));
    int removed = 0;
    for (const auto& base : bases)
    {
        const auto shared = base.getChildFile (sharedName);
        removed += removeEndedRunFolders (base, basePrefix);
        if (isPrivateFolderOfOurs (shared))
            removed += removeEndedRunFolders (shared, ownPrefix);
    }
    return removed;
}

void removeWorkFolder (const juce::File& folder)
{
    if (folder != juce::File() && folder.isDirectory())
        folder.deleteRecursively (false);
}

bool isOwnFileInside (const juce::File& file, const juce::File& folder)
{
    char resolvedFile[PATH_MAX], resolvedFolder[PATH_MAX];
    // realpath also fails for a path that does not exist, so such a file counts as outside.
    if (::realpath (file.getFullPathName().toRawUTF8(), resolvedFile) == nullptr ||
        ::realpath (folder.getFullPathName().toRawUTF8(), resolvedFolder) == nullptr)
        return false;
    const auto inner = juce::String::fromUTF8 (resolvedFile);
    const auto outer = juce::String::fromUTF8 (resolvedFolder);
    // The added slash keeps "/tmp/run-1" from matching "/tmp/run-12/a".
    if (!inner.startsWith (outer + "/"))
        return false;
    struct stat info
    {
    };
    return ::stat (resolvedFile, &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace fetch
