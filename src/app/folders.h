#pragma once

#include "platform/folders-xdg.h"

// The program's folders. An installed program keeps its settings and logs
// under $XDG_CONFIG_HOME/Tundrel, its work files and markers under
// $XDG_DATA_HOME/Tundrel and its clips under the music (else documents)
// folder; only a portable one ("Clips" and "Saves" beside the executable)
// keeps them beside itself. None of these report failure: a folder that
// cannot be made is returned all the same, and later file operations fail on it.

juce::File getAppDataFolder();
bool isPortableInstall();
juce::File getExeSiblingFolder (const juce::String& name);
juce::File getLogsFolder();
juce::File resolvePortableDataFolder (const juce::File& executable);
juce::File getPortableDataFolder();
bool isDataFolderBesideExe();
juce::File findAppFolderByKnownNames (const juce::File& parent);
bool isDataFolder (const juce::File& folder);
juce::File getDataFolder();
juce::File getClipsFolder();
// The user's Pictures folder (XDG_PICTURES_DIR); screenshots go in its "Tundrel" child.
juce::File getPicturesFolder();
juce::File getLibraryFolder();

// Replaces the executable and the user's base folders that every function
// above starts from, and forgets the cached folders; tests run in temporary
// folders this way. Without it the system's bases are used.
void setFolderBases (const platform::FolderBases& bases);
