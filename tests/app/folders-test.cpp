/*
 * Checks where the program puts its library, data, logs and clips, and how it stores the save
 * folder. Most tests lay out a temporary root, set it as the base of all folders through use(),
 * then ask the getters and compare paths. The portable answer is kept once it has been asked for,
 * so a changed layout needs another use() before it is seen. Several getters also make, move or
 * close the folder they return, so the order of the calls is part of what is tested. The last test
 * reads the real bases from the environment instead.
 */
#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"
#include "test-folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
class Folders : public ::testing::Test
{
protected:
    // Worked out anew from exeName on each call, so it follows a change of name at once.
    juce::File exe() const { return testFolderBases (root.get(), exeName).executable; }
    juce::File bin() const { return exe().getParentDirectory(); }
    juce::File appData() const { return root.get().getChildFile ("config/Tundrel"); }

    // Stands for a new start of the program: the kept portable answer is dropped. Without an
    // argument the name goes back to "Tundrel".
    void use (const juce::String& name = "Tundrel")
    {
        exeName = name;
        useTestFolders (root.get(), name);
    }

    // Makes the two marker folders only. If the portable question was asked before, use() must
    // follow, or the old answer stays.
    void makePortable()
    {
        bin().getChildFile ("Clips").createDirectory();
        bin().getChildFile ("Saves").createDirectory();
    }

    rig::TempFolder root;
    juce::String exeName{"Tundrel"};
};
} // namespace

TEST_F (Folders, PortableNeedsBothClipsAndSaves)
{
    use();
    bin().getChildFile ("Clips").createDirectory();
    // Asking here, with one marker of two, fixes the answer that the next check still gets after
    // Saves is there.
    EXPECT_FALSE (isPortableInstall());
    EXPECT_EQ (getLogsFolder(), appData().getChildFile ("Logs"));

    bin().getChildFile ("Saves").createDirectory();
    EXPECT_FALSE (isPortableInstall()) << "the answer is kept for the process";

    use();
    EXPECT_TRUE (isPortableInstall());
    EXPECT_EQ (getLogsFolder(), bin().getChildFile ("Logs"));
    EXPECT_EQ (getLibraryFolder(), bin().getChildFile ("Data"));
    // The test never makes Data itself; asking for the library folder does.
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

    // Each line but the fifth must lose: the first target is relative, the second line has no bar,
    // the third differs in case, the fourth names another executable, and the sixth comes after a
    // match. The fifth wins with the spaces around both its parts trimmed. The line ends are mixed
    // on purpose.
    appData()
        .getChildFile ("data-folders.txt")
        .replaceWithText (path + "|relative/folder\r\n" + path + "\n" + path.toUpperCase() + "|" +
                          second.getFullPathName() + "\r" + "/some/other/Tundrel|" + second.getFullPathName() + "\n" +
                          "  " + path + "  |  " + other.getFullPathName() + "  \r\n" + path + "|" +
                          second.getFullPathName() + "\n");

    EXPECT_EQ (resolvePortableDataFolder (exe()), other);
    // No rule names this executable, so it falls back to Data beside it.
    EXPECT_EQ (resolvePortableDataFolder (bin().getChildFile ("Another")), bin().getChildFile ("Data"));

    // Both markers are there by now, so this start is portable, and the rule moves its library
    // away from the executable.
    use();
    EXPECT_EQ (getLibraryFolder(), other);
    EXPECT_TRUE (other.isDirectory());
    EXPECT_FALSE (isDataFolderBesideExe());
}

TEST_F (Folders, InstalledProgramUsesTheXdgFoldersWhateverItsOwnFolderAllows)
{
    // The build layout: a writable folder holding the executable "Tundrel".
    // The data folder must never be the executable's own path.
    struct Case
    {
        const char* exeName;
        bool writableExeFolder;
        bool dataBeforeStart;
    };
    // "MyCopy" is the name that may not own the library; the last case has data before the first
    // question, so its owner is named at once.
    const Case cases[] = {
        {"Tundrel", true, false},
        {"Tundrel", false, false},
        {"MyCopy", true, false},
        {"Tundrel", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.exeName) + (c.writableExeFolder ? " writable" : " missing folder") +
                      (c.dataBeforeStart ? " with data" : ""));
        // The cases share one root, so it is emptied first; a folder left by the case before could
        // otherwise satisfy the checks.
        root.get().deleteRecursively();
        root.get().createDirectory();
        // Set by hand because use() is not called here, and exe() and bin() depend on it.
        exeName = c.exeName;
        if (c.writableExeFolder)
        {
            useTestFolders (root.get(), c.exeName);
            exe().replaceWithText ("#!/bin/sh\n");
        }
        else
        {
            // Sets the bases alone in the emptied root, so this case runs with no folder for the
            // executable.
            setFolderBases (testFolderBases (root.get(), c.exeName));
        }
        if (c.dataBeforeStart)
        {
            // session.json is one of the names isDataFolder() accepts as evidence, so the library
            // counts as holding data from the start.
            appData().createDirectory();
            appData().getChildFile ("session.json").replaceWithText ("{}");
        }

        EXPECT_FALSE (isPortableInstall());
        EXPECT_EQ (getLibraryFolder(), appData());
        EXPECT_TRUE (appData().isDirectory());
        EXPECT_EQ (getDataFolder(), root.get().getChildFile ("share/Tundrel"));
        EXPECT_TRUE (getDataFolder().isDirectory());
        EXPECT_EQ (getLogsFolder(), appData().getChildFile ("Logs"));

        // Nothing appears beside the executable.
        const auto beside = bin().findChildFiles (juce::File::findFilesAndDirectories, false);
        // Where the executable was written, it is the one entry allowed; a Data or Logs folder
        // next to it would make two.
        EXPECT_LE (beside.size(), 1) << bin().getFullPathName();
        if (c.writableExeFolder)
        {
            EXPECT_TRUE (exe().existsAsFile());
        }

        // The library's owner is named once data is there, by an executable of an owner name only:
        // its full path, with no line end. Another copy never names itself over it.
        const auto ownerFile = appData().getChildFile ("library-owner.txt");
        const bool mayOwn = juce::String (c.exeName) == "Tundrel";
        // The library folder has been asked for once by now, and only the last case held data
        // then.
        EXPECT_EQ (ownerFile.existsAsFile(), mayOwn && c.dataBeforeStart);
        // Gives the other cases their evidence too, so the next getLibraryFolder() can name the
        // owner.
        appData().getChildFile ("clip-list.json").replaceWithText ("{}");
        EXPECT_EQ (getLibraryFolder(), appData());
        EXPECT_EQ (ownerFile.existsAsFile(), mayOwn);
        if (mayOwn)
        {
            EXPECT_EQ (ownerFile.loadFileAsString(), exe().getFullPathName());
            const auto path = exe().getFullPathName();
            // Called directly, this leaves exeName as it was; the saved path is what the file must
            // still hold after the other executable has asked.
            useTestFolders (root.get(), "VARN");
            EXPECT_EQ (getLibraryFolder(), appData());
            EXPECT_EQ (ownerFile.loadFileAsString(), path);
        }
    }
}

// The folders that hold the program's settings, log, autosave and sounds are their owner's
// alone, also when an earlier version made them with the usual mode; the clips folder, where
// the user's exports go, is not.
TEST_F (Folders, TheProgramsOwnFoldersAreClosedToOthers)
{
    // Keeps the permission bits only, so the file type does not enter the comparison.
    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int)(info.st_mode & 0777) : -1;
    };
    use();
    const auto data = root.get().getChildFile ("share/Tundrel");
    ASSERT_TRUE (data.createDirectory());
    ::chmod (data.getFullPathName().toRawUTF8(), 0755);
    // The folder stood at 0755; asking for it must close it, not just return it.
    EXPECT_EQ (getDataFolder(), data);
    EXPECT_EQ (modeOf (data), 0700);
    EXPECT_EQ (modeOf (getLibraryFolder()), 0700);
    // Looks only at read and search for group and others, so 0755 and 0775 both pass.
    EXPECT_EQ (modeOf (getClipsFolder()) & 0055, 0055);

    use();
    makePortable();
    use();
    ASSERT_TRUE (isPortableInstall());
    EXPECT_EQ (modeOf (getDataFolder()), 0700);
    EXPECT_EQ (modeOf (getClipsFolder()) & 0055, 0055);
}

TEST_F (Folders, PortableFoldersNeverTakeTheExecutablesName)
{
    // An executable called "Data" or "Logs" beside the portable markers.
    for (const char* name : {"Data", "Logs"})
    {
        SCOPED_TRACE (name);
        root.get().deleteRecursively();
        root.get().createDirectory();
        use (name);
        makePortable();
        // The executable takes the very path a portable folder would have, such as bin/Data, so
        // the getter has to choose another name.
        exe().replaceWithText ("#!/bin/sh\n");
        use (name);
        ASSERT_TRUE (isPortableInstall());
        EXPECT_NE (getLibraryFolder(), exe());
        EXPECT_NE (getLogsFolder(), exe());
        EXPECT_TRUE (getLibraryFolder().isDirectory());
        EXPECT_TRUE (getLogsFolder().isDirectory());
        EXPECT_TRUE (exe().existsAsFile());
        // For "Logs" the folder becomes "Logs Data", beside the executable.
        EXPECT_EQ (getExeSiblingFolder (name), bin().getChildFile (juce::String (name) + " Data"));
    }
}

TEST_F (Folders, KnownNamesAndLegacyFolders)
{
    use();
    root.get().getChildFile ("share/Orvalis").createDirectory();
    // An existing folder under another known name is used as it is, rather than a new one called
    // Tundrel.
    EXPECT_EQ (getDataFolder(), root.get().getChildFile ("share/Orvalis"));

    const auto parent = root.get().getChildFile ("parent");
    parent.createDirectory();
    // With no known name present, the product's own name is chosen and the folder made.
    EXPECT_EQ (findAppFolderByKnownNames (parent), parent.getChildFile ("Tundrel"));
    EXPECT_TRUE (parent.getChildFile ("Tundrel").isDirectory());

    // The legacy folder moves to the product's name once.
    root.get().getChildFile ("config/Qel").createDirectory();
    // This file tells a move from a new folder, which would have the right name but no session in
    // it.
    root.get().getChildFile ("config/Qel/session.json").replaceWithText ("{}");
    use();
    EXPECT_EQ (getAppDataFolder(), appData());
    EXPECT_TRUE (appData().getChildFile ("session.json").existsAsFile());
    EXPECT_FALSE (root.get().getChildFile ("config/Qel").exists());
}

TEST_F (Folders, EvidenceOfData)
{
    // isDataFolder() is given its folder, so this test needs no use().
    const auto folder = root.get().getChildFile ("f");
    folder.createDirectory();
    EXPECT_FALSE (isDataFolder (folder));
    folder.getChildFile ("clip-list.json").createDirectory();
    EXPECT_FALSE (isDataFolder (folder)) << "a folder of that name is no evidence";
    for (const auto* name : {"session.json", "clip-list.json", "bookmarks.json", "audio-device.xml"})
    {
        // Each name gets a folder of its own, so that it has to count as evidence alone. The
        // content is a bare "x": being a file is enough.
        const auto f = root.get().getChildFile (juce::String ("g-") + name);
        f.createDirectory();
        f.getChildFile (name).replaceWithText ("x");
        EXPECT_TRUE (isDataFolder (f)) << name;
    }
}

TEST_F (Folders, ClipsFolderUnderMusicElseDocuments)
{
    use();
    EXPECT_EQ (getClipsFolder(), root.get().getChildFile ("Documents/Tundrel"));
    root.get().getChildFile ("Music/VARN").createDirectory();
    // The new folder is found without another use(), so the clips folder is looked up again on
    // each call.
    EXPECT_EQ (getClipsFolder(), root.get().getChildFile ("Music/VARN"));
}

TEST_F (Folders, SaveFolderSetting)
{
    use();
    setSaveFolder ("   ");
    // A value of spaces only is trimmed to nothing and leaves no property behind.
    EXPECT_FALSE (loadSessionObject().getDynamicObject()->hasProperty ("saveFolder"));
    setSaveFolder ("  /music/out  ");
    EXPECT_EQ (sessionGetString ("saveFolder"), juce::String ("/music/out"));

    const auto file = getSessionFile();
    // An old date serves as a marker: any write to the file would replace it with the present
    // time.
    file.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0));
    setSaveFolder ("/music/out");
    // Setting the same value again must not write the file.
    EXPECT_EQ (file.getLastModificationTime(), juce::Time (2020, 0, 1, 0, 0));
    // Only the case differs, yet on a file system that tells cases apart this is another folder,
    // so it is stored.
    setSaveFolder ("/Music/out");
    EXPECT_EQ (sessionGetString ("saveFolder"), juce::String ("/Music/out"));
}

TEST (FolderBases, XdgVariablesAndUserDirsAreHonoured)
{
    rig::TempFolder home;
    // HOME is moved too, so the fallback paths checked at the end lie in the temporary folder.
    const rig::ScopedEnvironmentVariable homeVar ("HOME", home.get().getFullPathName());
    const rig::ScopedEnvironmentVariable config ("XDG_CONFIG_HOME", (home / "cfg").getFullPathName());
    const rig::ScopedEnvironmentVariable data ("XDG_DATA_HOME", (home / "dat").getFullPathName());
    const rig::ScopedEnvironmentVariable docs ("XDG_DOCUMENTS_DIR", (home / "Papers").getFullPathName());
    (home / "cfg").createDirectory();
    (home / "cfg/user-dirs.dirs")
        .replaceWithText ("# written by xdg-user-dirs-update\n"
                          "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");

    auto bases = platform::systemFolderBases();
    EXPECT_EQ (bases.appDataBase, home / "cfg");
    EXPECT_EQ (bases.dataHome, home / "dat");
    // Comes from user-dirs.dirs in the config folder, with $HOME expanded; the documents folder
    // comes from its variable.
    EXPECT_EQ (bases.musicFolder, home / "Tunes");
    EXPECT_EQ (bases.documentsFolder, home / "Papers");
    EXPECT_EQ (bases.executable, juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    // Relative values do not count; the home's usual folders stand in.
    const rig::ScopedEnvironmentVariable relativeConfig ("XDG_CONFIG_HOME", "cfg");
    const rig::ScopedEnvironmentVariable relativeData ("XDG_DATA_HOME", "dat");
    // The bases are read again because the struct keeps the values found at the earlier call.
    bases = platform::systemFolderBases();
    EXPECT_EQ (bases.appDataBase, home / ".config");
    EXPECT_EQ (bases.dataHome, home / ".local/share");
    // Tunes no longer applies: the config folder is now .config, which holds no user-dirs.dirs.
    EXPECT_EQ (bases.musicFolder, home / "Music");
}
