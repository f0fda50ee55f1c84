#include "clips/saved-file-rule.h"

#include "app/folders.h"
#include "app/start-folders.h"

#include <filesystem>

namespace
{
// The path with every link and ".." resolved; empty when it cannot be (a missing file).
std::filesystem::path realPathOf (const juce::File& file)
{
    std::error_code error;
    auto real = std::filesystem::canonical (file.getFullPathName().toStdString(), error);
    return error ? std::filesystem::path() : real;
}

bool isBelow (const std::filesystem::path& file, const std::filesystem::path& folder)
{
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
        if (f == file.end() || *f != *d)
            return false;
    return f != file.end();
}
} // namespace

juce::Array<juce::File> savedFileFolders()
{
    juce::Array<juce::File> folders;
    folders.add (getClipsFolder());
    if (isPortableInstall())
        folders.addIfNotAlreadyThere (getExeSiblingFolder ("Saves"));
    // A stored folder the user could not choose now (the root, the home folder, a link) holds no
    // saved file.
    if (const auto chosen = loadSaveFolderPath(); chosen.isNotEmpty() && saveFolderRefusal (chosen).isEmpty())
        folders.addIfNotAlreadyThere (juce::File (chosen));
    return folders;
}

juce::File keptSavedFile (const juce::String& storedPath, const juce::Array<juce::File>& folders)
{
    if (storedPath.isEmpty() || !juce::File::isAbsolutePath (storedPath))
        return {};
    const juce::File file (storedPath);
    // The stored path itself is no link: a rename moves the name it gives.
    if (file.isSymbolicLink() || !file.existsAsFile())
        return {};
    const auto real = realPathOf (file);
    std::error_code error;
    if (real.empty() || !std::filesystem::is_regular_file (real, error))
        return {};
    for (const auto& folder : folders)
        if (folder != juce::File() && saveFolderRefusal (folder).isEmpty())
            if (const auto realFolder = realPathOf (folder); !realFolder.empty() && isBelow (real, realFolder))
                return file;
    return {};
}

bool hasSavedClipExtension (const juce::File& file)
{
    return file.hasFileExtension ("wav;aiff;aif;flac;ogg;mp3;opus");
}
