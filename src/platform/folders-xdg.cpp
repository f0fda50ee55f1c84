#include "platform/folders-xdg.h"

#include <cstdlib>
#include <unistd.h>

namespace platform
{
static juce::File xdgDataHome()
{
    if (const char* value = std::getenv ("XDG_DATA_HOME"))
    {
        const auto path = juce::String::fromUTF8 (value);
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
    return juce::File ("~/.local/share");
}

FolderBases systemFolderBases()
{
    FolderBases bases;
    bases.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    bases.appDataBase = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    bases.musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    bases.documentsFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    bases.dataHome = xdgDataHome();
    return bases;
}

bool isWritableFolder (const juce::File& folder)
{
    return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}
} // namespace platform
