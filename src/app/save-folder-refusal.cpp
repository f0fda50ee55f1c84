#include "app/start-folders.h"

#include <filesystem>

juce::String saveFolderRefusal (const juce::File& folder)
{
    namespace fs = std::filesystem;
    if (folder == juce::File() || !juce::File::isAbsolutePath (folder.getFullPathName()))
        return "it is not a full path";
    // A link anywhere on the way counts by where it leads; the last part may not be one at all.
    if (folder.isSymbolicLink())
        return "it is a link to another folder";
    std::error_code error;
    const auto real = fs::weakly_canonical (fs::path (folder.getFullPathName().toStdString()), error);
    if (error || real.empty())
        return "its path cannot be read";
    if (real == real.root_path())
        return "it is the root of the file system";
    const auto home = fs::weakly_canonical (
        fs::path (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString()),
        error);
    if (!error && !home.empty() && home != home.root_path())
    {
        if (real == home)
            return "it is the home folder";
        // A folder the home folder lies in holds it and every other user's files.
        auto h = home.begin();
        bool above = true;
        for (auto r = real.begin(); r != real.end(); ++r, ++h)
            if (h == home.end() || *h != *r)
            {
                above = false;
                break;
            }
        if (above)
            return "it holds the home folder";
    }
    return {};
}
