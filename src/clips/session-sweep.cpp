#include "clips/session-sweep.h"

#include "clips/clip-list-file.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_set>

namespace
{
juce::String bareName (const juce::String& stored)
{
    return stored.fromLastOccurrenceOf ("\\", false, false);
}

// Every string that follows a "session" key anywhere in the text: more than a reader takes,
// never less, so a file a damaged list may still name stays.
void scanForNames (const juce::String& text, juce::StringArray& names)
{
    const auto bytes = text.toStdString();
    const std::string key ("\"session\"");
    const auto skipSpace = [&bytes] (size_t at)
    {
        while (at < bytes.size() && std::isspace ((unsigned char)bytes[at]))
            ++at;
        return at;
    };
    for (auto at = bytes.find (key); at != std::string::npos; at = bytes.find (key, at + 1))
    {
        auto from = skipSpace (at + key.size());
        if (from >= bytes.size() || bytes[from] != ':')
            continue;
        from = skipSpace (from + 1);
        if (from >= bytes.size() || bytes[from] != '"')
            continue;
        // The string as JSON reads it, escapes and all, up to its closing quote.
        auto end = from + 1;
        while (end < bytes.size() && bytes[end] != '"')
            end += bytes[end] == '\\' ? 2 : 1;
        if (end >= bytes.size())
        {
            // Cut off here: every file whose name begins so may be the one it named.
            names.add (bareName (juce::String::fromUTF8 (bytes.data() + from + 1, (int)(bytes.size() - from - 1))) +
                       "*");
            break;
        }
        const auto literal =
            parseUntrustedJson ("[" + juce::String::fromUTF8 (bytes.data() + from, (int)(end + 1 - from)) + "]");
        if (literal.isArray() && literal.size() == 1)
            names.add (bareName (literal[0].toString()));
    }
}
} // namespace

juce::StringArray sessionNamesInListText (const juce::String& text)
{
    juce::StringArray names;
    const auto root = parseUntrustedJson (text);
    if (!root.isObject())
    {
        scanForNames (text, names);
        return names;
    }
    if (const auto* clips = root.getProperty ("clips", {}).getArray())
        for (const auto& clip : *clips)
            if (clip.isObject())
                if (const auto name = bareName (clip.getProperty ("session", {}).toString()); name.isNotEmpty())
                    names.add (name);
    return names;
}

int sweepUnnamedSessionFiles (const juce::File& libraryFolder, juce::Time writtenBefore,
                              const std::function<bool()>& othersRun)
{
    const auto sessions = libraryFolder.getChildFile ("session-clips");
    if (!sessions.isDirectory())
        return 0;

    std::unordered_set<juce::String> named;
    juce::StringArray beginnings; // names a damaged list holds only the start of
    auto lists = libraryFolder.findChildFiles (juce::File::findFiles, false, "clip-list*.json*");
    for (const auto& list : lists)
    {
        if (list.getSize() > ClipListFile::maxListBytes)
            return 0; // what it names cannot be told
        for (const auto& name : sessionNamesInListText (textOfFile (list)))
            if (name.endsWithChar ('*'))
                beginnings.add (name.dropLastCharacters (1));
            else
                named.insert (name);
    }

    // A file system's clock runs a few milliseconds behind the one this reads: a second's margin.
    const auto settled = writtenBefore - juce::RelativeTime::seconds (1.0);
    juce::Array<juce::File> going;
    for (const auto& entry : juce::RangedDirectoryIterator (sessions, false, "*.wav", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();
        const bool begun = std::any_of (beginnings.begin(), beginnings.end(),
                                        [&name] (const juce::String& start) { return name.startsWith (start); });
        if (named.count (name) == 0 && !begun && isBareSessionName (name) && !file.isSymbolicLink() &&
            entry.getModificationTime() < settled)
            going.add (file);
    }
    if (going.isEmpty() || (othersRun && othersRun()))
        return 0;
    int removed = 0;
    for (const auto& file : going)
        if (file.deleteFile())
            ++removed;
    return removed;
}
