#include "platform/folders-xdg.h"
#include "platform/untrusted-input.h"

#include <cstdlib>

namespace platform
{
namespace
{
// An XDG base variable counts only when it holds an absolute path.
juce::File baseFromEnvironment (const char* name, const char* fallback)
{
    if (const char* value = std::getenv (name))
    {
        const auto path = juce::String::fromUTF8 (value);
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
    return juce::File (fallback);
}

// A user folder as xdg-user-dir finds it: user-dirs.dirs under the config
// home ("$HOME" expanded), else the variable itself, else the usual folder.
juce::File userFolder (const juce::File& configHome, const char* name, const char* fallback)
{
    juce::StringArray lines;
    lines.addLines (textOfFile (configHome.getChildFile ("user-dirs.dirs")));
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        if (!line.startsWith (juce::String (name) + "="))
            continue;
        const auto path = line.fromFirstOccurrenceOf ("=", false, false)
                              .trim()
                              .unquoted()
                              .replace ("$HOME", juce::File ("~").getFullPathName());
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
    return baseFromEnvironment (name, fallback);
}
} // namespace

FolderBases systemFolderBases()
{
    FolderBases bases;
    bases.executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    bases.appDataBase = baseFromEnvironment ("XDG_CONFIG_HOME", "~/.config");
    bases.musicFolder = userFolder (bases.appDataBase, "XDG_MUSIC_DIR", "~/Music");
    bases.picturesFolder = userFolder (bases.appDataBase, "XDG_PICTURES_DIR", "~/Pictures");
    bases.documentsFolder = userFolder (bases.appDataBase, "XDG_DOCUMENTS_DIR", "~/Documents");
    bases.dataHome = baseFromEnvironment ("XDG_DATA_HOME", "~/.local/share");
    return bases;
}
} // namespace platform
