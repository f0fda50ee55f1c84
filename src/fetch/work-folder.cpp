#include "fetch/work-folder.h"

#include "app/atomic-file.h"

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
    if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

juce::File makeTemporaryFolderIn (const juce::File& parent, const char* prefix)
{
    auto pattern = parent.getChildFile (juce::String (prefix) + "XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}
} // namespace

juce::File makeWorkFolder()
{
    juce::File base;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        base = juce::File (juce::String::fromUTF8 (runtime));
    if (!base.isDirectory())
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);

    const auto shared = base.getChildFile ("Tundrel Fetch");
    createPrivateFolder (shared);
    if (isPrivateFolderOfOurs (shared))
        if (auto folder = makeTemporaryFolderIn (shared, "run-"); folder != juce::File())
            return folder;
    return makeTemporaryFolderIn (base, "tundrel-fetch-");
}

void removeWorkFolder (const juce::File& folder)
{
    if (folder != juce::File() && folder.isDirectory())
        folder.deleteRecursively (false);
}

bool isOwnFileInside (const juce::File& file, const juce::File& folder)
{
    char resolvedFile[PATH_MAX], resolvedFolder[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), resolvedFile) == nullptr ||
        ::realpath (folder.getFullPathName().toRawUTF8(), resolvedFolder) == nullptr)
        return false;
    const auto inner = juce::String::fromUTF8 (resolvedFile);
    const auto outer = juce::String::fromUTF8 (resolvedFolder);
    if (!inner.startsWith (outer + "/"))
        return false;
    struct stat info
    {
    };
    return ::stat (resolvedFile, &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace fetch
