#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"
#include "test-folders.h"

#include <gtest/gtest.h>

namespace
{
class Folders : public ::testing::Test
{
protected:
    juce::File exe() const { return testFolderBases (root.get(), exeName).executable; }
    juce::File bin() const { return exe().getParentDirectory(); }
    juce::File appData() const { return root.get().getChildFile ("config/Tundrel"); }

    void use (const juce::String& name = "Tundrel")
    {
        exeName = name;
        useTestFolders (root.get(), name);
    }

    void makePortable()
    {
        bin().getChildFile ("Clips").createDirectory();
        bin().getChildFile ("Saves").createDirectory();
    }

    rig::TempFolder root;
    juce::String exeName { "Tundrel" };
};
} // namespace

TEST_F (Folders, PortableNeedsBothClipsAndSaves)
{
    use();
    bin().getChildFile ("Clips").createDirectory();
    EXPECT_FALSE (isPortableInstall());
    EXPECT_EQ (getLogsFolder(), appData().getChildFile ("Logs"));

    bin().getChildFile ("Saves").createDirectory();
    EXPECT_FALSE (isPortableInstall()) << "the answer is kept for the process";

    use();
    EXPECT_TRUE (isPortableInstall());
    EXPECT_EQ (getLogsFolder(), bin().getChildFile ("Logs"));
    EXPECT_EQ (getLibraryFolder(), bin().getChildFile ("Data"));
    EXPECT_TRUE (bin().getChildFile ("Data").isDirectory());
    EXPECT_TRUE (isDataFolderBesideExe());
    EXPECT_EQ (getDataFolder(), bin().getChildFile ("Data"));
    EXPECT_EQ (getClipsFolder(), bin().getChildFile ("Clips"));
}

TEST_F (Folders, DataFolderRulesPickTheFirstAbsoluteRuleForThisExecutable)
{
    use();
    makePortable();
    appData().createDirectory();
    const auto other = root.get().getChildFile ("elsewhere");
    const auto second = root.get().getChildFile ("second");
    const auto path = exe().getFullPathName();

    appData().getChildFile ("data-folders.txt").replaceWithText (
        path + "|relative/folder\r\n"
        + path + "\n"
        + path.toUpperCase() + "|" + second.getFullPathName() + "\r"
        + "/some/other/Tundrel|" + second.getFullPathName() + "\n"
        + "  " + path + "  |  " + other.getFullPathName() + "  \r\n"
        + path + "|" + second.getFullPathName() + "\n");

    EXPECT_EQ (resolvePortableDataFolder (exe()), other);
    EXPECT_EQ (resolvePortableDataFolder (bin().getChildFile ("Another")), bin().getChildFile ("Data"));

    use();
    EXPECT_EQ (getLibraryFolder(), other);
    EXPECT_TRUE (other.isDirectory());
    EXPECT_FALSE (isDataFolderBesideExe());
}

TEST_F (Folders, FreshInstallKeepsItsLibraryBesideTheExecutable)
{
    use();
    appData().createDirectory();
    EXPECT_EQ (getLibraryFolder(), bin().getChildFile ("Tundrel Data"));
    EXPECT_TRUE (bin().getChildFile ("Tundrel Data").isDirectory());
    EXPECT_FALSE (appData().getChildFile ("library-owner.txt").exists());
    EXPECT_EQ (getDataFolder(), bin().getChildFile ("Tundrel"));
}

TEST_F (Folders, OwnerOfTheApplicationDataLibrary)
{
    // Data there and an owner name: the first such executable claims it.
    use();
    appData().createDirectory();
    appData().getChildFile ("session.json").replaceWithText ("{}");
    EXPECT_EQ (getLibraryFolder(), appData());
    EXPECT_EQ (appData().getChildFile ("library-owner.txt").loadFileAsString(), exe().getFullPathName());

    // A copy under another name gets its own folder and does not claim it.
    appData().getChildFile ("library-owner.txt").deleteFile();
    use ("MyCopy");
    EXPECT_EQ (getLibraryFolder(), bin().getChildFile ("MyCopy Data"));
    EXPECT_FALSE (appData().getChildFile ("library-owner.txt").exists());

    // An owner file with a byte-order mark and CRLF still names its executable.
    use ("Orvalis");
    const auto owner = "\xef\xbb\xbf" + exe().getFullPathName().toStdString() + "\r\n";
    appData().getChildFile ("library-owner.txt").replaceWithData (owner.data(), owner.size());
    EXPECT_EQ (getLibraryFolder(), appData());

    // Paths compare with case: another spelling is another executable.
    appData().getChildFile ("library-owner.txt").replaceWithText (exe().getFullPathName().toUpperCase());
    EXPECT_EQ (getLibraryFolder(), bin().getChildFile ("Orvalis Data"));
}

TEST_F (Folders, KnownNamesAndLegacyFolders)
{
    use();
    bin().getChildFile ("VARN Data").createDirectory();
    bin().getChildFile ("Orvalis").createDirectory();
    EXPECT_EQ (findExeDataFolder(), bin().getChildFile ("VARN Data"));
    EXPECT_EQ (getDataFolder(), bin().getChildFile ("Orvalis"));

    const auto parent = root.get().getChildFile ("parent");
    parent.createDirectory();
    EXPECT_EQ (findAppFolderByKnownNames (parent), parent.getChildFile ("Tundrel"));
    EXPECT_TRUE (parent.getChildFile ("Tundrel").isDirectory());

    // The legacy folder moves to the product's name once.
    root.get().getChildFile ("config/Qel").createDirectory();
    root.get().getChildFile ("config/Qel/session.json").replaceWithText ("{}");
    use();
    EXPECT_EQ (getAppDataFolder(), appData());
    EXPECT_TRUE (appData().getChildFile ("session.json").existsAsFile());
    EXPECT_FALSE (root.get().getChildFile ("config/Qel").exists());
}

TEST_F (Folders, EvidenceOfData)
{
    const auto folder = root.get().getChildFile ("f");
    folder.createDirectory();
    EXPECT_FALSE (isDataFolder (folder));
    folder.getChildFile ("clip-list.json").createDirectory();
    EXPECT_FALSE (isDataFolder (folder)) << "a folder of that name is no evidence";
    for (const auto* name : { "session.json", "clip-list.json", "bookmarks.json", "audio-device.xml" })
    {
        const auto f = root.get().getChildFile (juce::String ("g-") + name);
        f.createDirectory();
        f.getChildFile (name).replaceWithText ("x");
        EXPECT_TRUE (isDataFolder (f)) << name;
    }
}

TEST_F (Folders, ReadOnlyExecutableFolderFallsBackToTheDataHome)
{
    // An executable whose folder cannot take new folders (here: it is missing).
    exeName = "Tundrel";
    setFolderBases (testFolderBases (root.get().getChildFile ("usr"), "Tundrel"));
    auto bases = testFolderBases (root.get().getChildFile ("usr"), "Tundrel");
    bases.dataHome = root.get().getChildFile ("share");
    setFolderBases (bases);

    EXPECT_EQ (getLibraryFolder(), root.get().getChildFile ("share/Tundrel Data"));
    EXPECT_EQ (getDataFolder(), root.get().getChildFile ("share/Tundrel"));
    EXPECT_FALSE (bases.executable.getParentDirectory().exists());
}

TEST_F (Folders, ClipsFolderUnderMusicElseDocuments)
{
    use();
    EXPECT_EQ (getClipsFolder(), root.get().getChildFile ("Documents/Tundrel"));
    root.get().getChildFile ("Music/VARN").createDirectory();
    EXPECT_EQ (getClipsFolder(), root.get().getChildFile ("Music/VARN"));
}

TEST (PageUrls, InternalAndRestorableAddresses)
{
    const auto root = getBackendResourceRoot();
    ASSERT_TRUE (root.endsWith ("/"));

    struct Case { juce::String address; bool internal; bool restorable; };
    const Case cases[] = {
        { "about:blank", true, false },
        { "data:text/html,<p>", true, false },
        { "DATA:text/html,x", false, false },
        { root, true, false },
        { root + "index.html", true, false },
        { root.dropLastCharacters (1), true, false },
        { root.dropLastCharacters (1).toUpperCase(), true, false },
        { "https://example.com/music", false, true },
        { "http://example.com", false, true },
        { "ftp://example.com/", false, false },
        { "https://login.example.com/", false, false },
        { "https://www.login.example.com/", false, true },
        { "https://example.com/account/SignIn", false, false },
        { "https://example.com/oauth/start", false, false },
        { "https://example.com/path/login.html", false, false },
        { "https://example.com/watch?next=oauth&x=login", false, true },
        { "https://example.com/watch#signin", false, true },
        { "https://accounts.google.com/ServiceLogin", false, false },
        { "https://ACCOUNTS.GOOGLE.co.uk/x", false, false },
        { "https://login.microsoftonline.com/common", false, false },
        { "https://example.com:8443/login", false, false },
        { "HTTPS://example.com/", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isInternalPageUrl (c.address), c.internal) << c.address;
        EXPECT_EQ (isRestorablePageUrl (c.address), c.restorable) << c.address;
    }
}

TEST_F (Folders, LastPageAndSaveFolderSettings)
{
    use();
    saveLastPageUrl ("https://example.com/a");
    saveLastPageUrl ("about:blank");
    saveLastPageUrl ("https://example.com/login");
    EXPECT_EQ (sessionGetString ("url"), juce::String ("https://example.com/a"));

    setSaveFolder ("   ");
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("saveFolder"));
    setSaveFolder ("  /music/out  ");
    EXPECT_EQ (sessionGetString ("saveFolder"), juce::String ("/music/out"));

    const auto file = getSessionFile();
    file.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0));
    setSaveFolder ("/music/out");
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2020, 0, 1, 0, 0));
    setSaveFolder ("/Music/out");
    EXPECT_EQ (sessionGetString ("saveFolder"), juce::String ("/Music/out"));
}
