#pragma once

#include "app/folders.h"

// The folder layout that tests and the shell probe share under one root:
// the executable in bin/, the user's folders beside it.
inline platform::FolderBases testFolderBases (const juce::File& root, const juce::String& exeName = "Tundrel")
{
    platform::FolderBases bases;
    bases.executable = root.getChildFile ("bin").getChildFile (exeName);
    bases.appDataBase = root.getChildFile ("config");
    bases.musicFolder = root.getChildFile ("Music");
    bases.documentsFolder = root.getChildFile ("Documents");
    bases.dataHome = root.getChildFile ("share");
    bases.picturesFolder = root.getChildFile ("Pictures");
    return bases;
}

// Points every folder function at the root, with the executable's folder made.
inline void useTestFolders (const juce::File& root, const juce::String& exeName = "Tundrel")
{
    const auto bases = testFolderBases (root, exeName);
    bases.executable.getParentDirectory().createDirectory();
    setFolderBases (bases);
}
