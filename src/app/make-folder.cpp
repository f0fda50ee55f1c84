/*
 * Makes folders with a reason in words when that fails, and asks for a second choice before making
 * one whose name looks like a file's. The caller keeps the asked folder between calls, as it is
 * the only memory of the first question.
 */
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
        // The first existing folder ends the walk, since what lies above it must be folders too.
        // The root is its own parent, so without the second test the loop would not end there.
        if (part.isDirectory() || part.getParentDirectory() == part)
            break;
    }
    const auto made = folder.createDirectory();
    if (made.wasOk() && folder.isDirectory())
        return true;
    reason = made.failed() ? made.getErrorMessage().trim() : juce::String ("it is not a folder");
    return false;
}

juce::String askBeforeMakingFolder (const juce::File& folder, juce::File& asked)
{
    // The length includes the dot, so one to five characters may follow it. "take.wav" reads as a
    // file, while "Mix.2024" does not, its ending being all digits.
    const auto extension = folder.getFileExtension();
    const auto letters = extension.substring (1);
    const bool readsAsFile = extension.length() >= 2 && extension.length() <= 6 &&
                             letters.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") &&
                             !letters.containsOnly ("0123456789");
    if (folder.isDirectory() || folder.existsAsFile() || !readsAsFile || folder == asked)
    {
        // Forgetting the folder makes the question come back the next time: "take.wav" is asked
        // about, let through on the second choice, and asked about again after that if it is still
        // missing.
        asked = juce::File();
        return {};
    }
    asked = folder;
    return "No folder " + folder.getFileName() + " here. Choose again to make it.";
}
