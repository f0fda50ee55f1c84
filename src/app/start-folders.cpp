/*
 * Turns stored session strings into paths the program can start with. Blank or relative text
 * becomes an empty path, and the save folder falls back to the clips folder unless the stored one
 * passes every check.
 */
#include "app/start-folders.h"

#include "app/folders.h"
#include "app/settings-store.h"

namespace
{
juce::String loadPath (const juce::String& key)
{
    const auto text = sessionGetString (key).trim();
    if (text.isEmpty() || !juce::File::isAbsolutePath (text))
        return {};
    return juce::File (text).getFullPathName();
}
} // namespace

juce::String loadWorkFilePath()
{
    return loadPath ("workFile");
}

juce::String loadSaveFolderPath()
{
    return loadPath ("saveFolder");
}

juce::File chooseSaveFolderAtStart()
{
    const auto clips = getClipsFolder();
    auto saveFolder = clips;
    const auto path = loadSaveFolderPath();
    if (path.isNotEmpty())
    {
        const juce::File p (path);
        // Asking for an existing parent keeps createDirectory to one new level, so a stored path
        // whose parent is gone falls back instead.
        if (p.isDirectory() || p.getParentDirectory().isDirectory())
        {
            const bool created = p.createDirectory().wasOk();
            const bool isData = p.getFullPathName().equalsIgnoreCase (getDataFolder().getFullPathName());
            if (!isData && created && p.isDirectory() && saveFolderRefusal (p).isEmpty())
                saveFolder = p;
        }
    }
    if (saveFolder == clips)
        setSaveFolder (clips.getFullPathName());
    return saveFolder;
}
