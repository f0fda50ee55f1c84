#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The places the program's folders are found from: the running executable
// and the user's base folders as the desktop names them.
struct FolderBases
{
    juce::File executable;
    juce::File appDataBase;     // settings and logs: $XDG_CONFIG_HOME, else ~/.config
    juce::File musicFolder;     // XDG_MUSIC_DIR
    juce::File documentsFolder; // XDG_DOCUMENTS_DIR
    juce::File dataHome;        // work files and markers: $XDG_DATA_HOME, else ~/.local/share
    juce::File picturesFolder;  // XDG_PICTURES_DIR (screenshots)
};

// The bases of the running process, read from the environment and the
// desktop's user-dirs.dirs on each call.
FolderBases systemFolderBases();
} // namespace platform
