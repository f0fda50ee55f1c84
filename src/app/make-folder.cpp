#include "app/make-folder.h"

bool makeFolder (const juce::File& folder, juce::String& reason)
{
    reason.clear();
    if (folder.isDirectory())
        return true;
    // The system says only "File exists" when a parent is a file: find which.
    for (auto part = folder; part.getFullPathName().isNotEmpty(); part = part.getParentDirectory())
    {
        if (part.existsAsFile())
        {
            reason = part.getFullPathName() + " is a file";
            return false;
        }
        if (part.isDirectory() || part.getParentDirectory() == part)
            break;
    }
    const auto made = folder.createDirectory();
    if (made.wasOk() && folder.isDirectory())
        return true;
    reason = made.failed() ? made.getErrorMessage().trim() : juce::String ("it is not a folder");
    return false;
}
