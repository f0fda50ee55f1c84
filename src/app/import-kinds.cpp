/*
 * Sorts paths into sounds and videos by extension alone, without opening the file. Both tests use
 * one helper, and the chooser patterns are built from the same two lists, so an extension added to
 * a list reaches its test and the patterns together.
 */
#include "app/import-kinds.h"

namespace
{
bool hasExtensionOf (const juce::String& path, const juce::StringArray& extensions)
{
    // The dot counts only after the last separator of either kind: "a.wav/take" has its dot at 1
    // and its slash at 5, so it has no extension. With neither in the path both are -1 and the
    // test fails.
    const int slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    const int dot = path.lastIndexOfChar ('.');
    return dot > slash && extensions.contains (path.substring (dot + 1), true);
}
} // namespace

const juce::StringArray& importedSoundExtensions()
{
    // AIFC, MP2 and the like go to the readers by what their bytes hold; Wave64, CAF and M4A
    // to the converter.
    static const juce::StringArray extensions{"wav", "aiff", "aif",  "aifc", "flac", "ogg",
                                              "mp3", "mp2",  "opus", "w64",  "caf",  "m4a"};
    return extensions;
}

const juce::StringArray& importedVideoExtensions()
{
    static const juce::StringArray extensions{"mp4", "m4v", "mov", "webm", "mkv", "avi",
                                              "wmv", "flv", "mpg", "mpeg", "ts",  "3gp"};
    return extensions;
}

bool isImportedSoundFile (const juce::String& path)
{
    return hasExtensionOf (path, importedSoundExtensions());
}

bool isImportedVideoFile (const juce::String& path)
{
    return hasExtensionOf (path, importedVideoExtensions());
}

const juce::String& importFilePatterns()
{
    static const juce::String patterns = []
    {
        juce::StringArray all;
        for (const auto* list : {&importedSoundExtensions(), &importedVideoExtensions()})
            for (const auto& extension : *list)
                all.add ("*." + extension);
        return all.joinIntoString (";");
    }();
    return patterns;
}
