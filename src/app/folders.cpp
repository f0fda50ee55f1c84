#include "app/folders.h"

#include "app/atomic-file.h"
#include "platform/untrusted-input.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace
{
const char* const knownNames[] = {"Tundrel", "VARN", "Orvalis"};
// Executable base names that may own the application-data library.
const char* const ownerNames[] = {"Tundrel", "VARN", "Orvalis", "0rval1s"};

// The values computed once per process (until the bases change).
struct FolderCache
{
    std::mutex lock;
    std::optional<platform::FolderBases> bases;
    std::optional<juce::File> appData;
    std::optional<bool> portable;
    std::optional<juce::File> portableData;
    bool ownerKnown = false; // "library-owner.txt" was found or written
};

FolderCache& cache()
{
    static FolderCache c;
    return c;
}

platform::FolderBases bases()
{
    auto& c = cache();
    const std::lock_guard<std::mutex> guard (c.lock);
    if (!c.bases)
        c.bases = platform::systemFolderBases();
    return *c.bases;
}

juce::File executable()
{
    return bases().executable;
}
juce::File exeFolder()
{
    return executable().getParentDirectory();
}

// A folder beside the executable (portable layout only). On Linux the
// executable and a folder of the same name cannot share a parent, so a name
// that is the executable's own file name gets " Data" behind it.
juce::File besideExecutable (const juce::String& name)
{
    const auto folder = exeFolder().getChildFile (name);
    return folder == executable() ? exeFolder().getChildFile (name + " Data") : folder;
}
// The first copy of the program that keeps its data in the application-data folder names
// itself in "library-owner.txt" there: written once, as the plain path without a line end.
// Which folder is the library does not depend on it here: an installed program always keeps
// its settings in the user's configuration folder.
void noteLibraryOwner (const juce::File& appData)
{
    auto& c = cache();
    {
        const std::lock_guard<std::mutex> guard (c.lock);
        if (c.ownerKnown)
            return;
    }
    const auto name = executable().getFileNameWithoutExtension();
    bool known = !std::any_of (std::begin (ownerNames), std::end (ownerNames),
                               [&name] (const char* owner) { return name.equalsIgnoreCase (owner); });
    const auto owner = appData.getChildFile ("library-owner.txt");
    if (!known)
        known = owner.existsAsFile();
    // A failed write is tried again by the next call.
    if (!known && isDataFolder (appData))
        known = replaceFileAtomically (owner, executable().getFullPathName());
    const std::lock_guard<std::mutex> guard (c.lock);
    c.ownerKnown = c.ownerKnown || known;
}
} // namespace

void setFolderBases (const platform::FolderBases& newBases)
{
    auto& c = cache();
    const std::lock_guard<std::mutex> guard (c.lock);
    c.bases = newBases;
    c.appData.reset();
    c.portable.reset();
    c.portableData.reset();
    c.ownerKnown = false;
}

juce::File getAppDataFolder()
{
    {
        auto& c = cache();
        const std::lock_guard<std::mutex> guard (c.lock);
        if (c.appData)
            return *c.appData;
    }

    const auto base = bases().appDataBase;
    auto result = base.getChildFile ("Tundrel");
    const auto legacy = base.getChildFile ("Qel");

    if (!result.exists() && legacy.isDirectory())
        if (!legacy.moveFileTo (result))
            result = legacy;

    auto& c = cache();
    const std::lock_guard<std::mutex> guard (c.lock);
    if (!c.appData)
        c.appData = result;
    return *c.appData;
}

bool isPortableInstall()
{
    {
        auto& c = cache();
        const std::lock_guard<std::mutex> guard (c.lock);
        if (c.portable)
            return *c.portable;
    }

    const auto folder = exeFolder();
    const bool portable = folder.getChildFile ("Clips").isDirectory() && folder.getChildFile ("Saves").isDirectory();

    auto& c = cache();
    const std::lock_guard<std::mutex> guard (c.lock);
    if (!c.portable)
        c.portable = portable;
    return *c.portable;
}

juce::File getExeSiblingFolder (const juce::String& name)
{
    const auto folder = besideExecutable (name);
    folder.createDirectory();
    return folder;
}

juce::File getLogsFolder()
{
    return isPortableInstall() ? getExeSiblingFolder ("Logs") : getAppDataFolder().getChildFile ("Logs");
}

juce::File resolvePortableDataFolder (const juce::File& exe)
{
    const auto rules = getAppDataFolder().getChildFile ("data-folders.txt");
    if (rules.existsAsFile())
    {
        juce::StringArray lines;
        lines.addLines (textOfFile (rules));

        for (const auto& line : lines)
        {
            const int bar = line.indexOfChar ('|');
            const auto exePart = (bar < 0 ? line : line.substring (0, bar)).trim();
            const auto dataPart = (bar < 0 ? juce::String() : line.substring (bar + 1)).trim();

            if (exePart.isEmpty() || !dataPart.startsWithChar ('/') || !juce::File::isAbsolutePath (exePart))
                continue;
            if (juce::File (exePart) == exe)
                return juce::File (dataPart);
        }
    }
    const auto folder = exe.getParentDirectory().getChildFile ("Data");
    return folder == exe ? exe.getParentDirectory().getChildFile ("Data Data") : folder;
}

juce::File getPortableDataFolder()
{
    juce::File folder;
    {
        auto& c = cache();
        const std::lock_guard<std::mutex> guard (c.lock);
        if (c.portableData)
            folder = *c.portableData;
    }

    if (folder == juce::File())
    {
        folder = resolvePortableDataFolder (executable());
        auto& c = cache();
        const std::lock_guard<std::mutex> guard (c.lock);
        if (!c.portableData)
            c.portableData = folder;
        folder = *c.portableData;
    }

    keepFolderPrivate (folder);
    return folder;
}

bool isDataFolderBesideExe()
{
    return getPortableDataFolder().getParentDirectory() == exeFolder();
}

juce::File findAppFolderByKnownNames (const juce::File& parent)
{
    for (const auto* name : knownNames)
        if (parent.getChildFile (name).isDirectory())
            return parent.getChildFile (name);

    const auto folder = parent.getChildFile ("Tundrel");
    folder.createDirectory();
    return folder;
}

bool isDataFolder (const juce::File& folder)
{
    for (const auto* name : {"session.json", "clip-list.json", "bookmarks.json", "audio-device.xml"})
        if (folder.getChildFile (name).existsAsFile())
            return true;
    return false;
}

juce::File getDataFolder()
{
    if (isPortableInstall())
        return getPortableDataFolder();
    // The autosave and the session's sounds live here: its owner's alone.
    const auto folder = findAppFolderByKnownNames (bases().dataHome);
    keepFolderPrivate (folder);
    return folder;
}

juce::File getClipsFolder()
{
    if (isPortableInstall())
        return getExeSiblingFolder ("Clips");

    const auto music = bases().musicFolder;
    return findAppFolderByKnownNames (music.isDirectory() ? music : bases().documentsFolder);
}

juce::File getLibraryFolder()
{
    if (isPortableInstall())
    {
        // Desktops hide dot-folders only, so the portable data folder is
        // left visible here (there is no hidden attribute to set).
        return getPortableDataFolder();
    }

    // Settings live with the user's configuration, whatever the executable's
    // own folder would allow.
    const auto appData = getAppDataFolder();
    keepFolderPrivate (appData);
    noteLibraryOwner (appData);
    return appData;
}

juce::File getPicturesFolder()
{
    const auto folder = bases().picturesFolder;
    return folder == juce::File() ? juce::File ("~/Pictures") : folder;
}
