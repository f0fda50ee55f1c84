#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
// The places the program's folders are found from: the running executable
// and the user's base folders as the desktop names them.
struct FolderBases
{
    juce::File executable;
    juce::File appDataBase;       // per-user application data ($XDG_CONFIG_HOME)
    juce::File musicFolder;       // $XDG_MUSIC_DIR
    juce::File documentsFolder;   // $XDG_DOCUMENTS_DIR
    juce::File dataHome;          // $XDG_DATA_HOME: data of a program whose own folder is read-only
};

// The bases of the running process, read from the system on each call.
FolderBases systemFolderBases();

// True when new files and folders can be made in the folder.
bool isWritableFolder (const juce::File& folder);
} // namespace platform
