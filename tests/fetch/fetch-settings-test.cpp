#include "fetch/fetch-settings.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

TEST (FetchSettings, SettingsOverrideTheBuiltInValuesAndEmptyOnesKeepThem)
{
    rig::TempFolder root;
    platform::FolderBases bases;
    bases.executable = root / "bin/Tundrel";
    bases.appDataBase = root / "config";
    bases.musicFolder = root / "Music";
    bases.documentsFolder = root / "Documents";
    bases.dataHome = root / "share";
    bases.executable.getParentDirectory().createDirectory();
    setFolderBases (bases);

    EXPECT_EQ (fetch::fetchToolSourcesFromSettings().ytDlpUrl, fetch::defaultFetchToolSources().ytDlpUrl);
    // The tools' addresses and digests are the ones the build was given.
    const auto built = fetch::defaultFetchToolSources();
    EXPECT_EQ (built.ytDlpUrl, TUNDREL_FETCH_TOOL_URL_OF_BUILD);
    EXPECT_EQ (built.ytDlpDigest, TUNDREL_FETCH_TOOL_DIGEST_OF_BUILD);
    EXPECT_EQ (built.ffmpegArchiveUrl, TUNDREL_CONVERTER_ARCHIVE_URL_OF_BUILD);
    EXPECT_EQ (built.ffmpegArchiveDigest, TUNDREL_CONVERTER_ARCHIVE_DIGEST_OF_BUILD);
    // A download the build allows is one release's file with its SHA-256 pinned, never "latest"
    // with a list to be read from where the file comes from.
    for (const auto& [url, digest] :
         {std::pair{built.ytDlpUrl, built.ytDlpDigest}, std::pair{built.ffmpegArchiveUrl, built.ffmpegArchiveDigest}})
    {
        EXPECT_EQ (url.isEmpty(), digest.isEmpty()) << url;
        EXPECT_FALSE (url.contains ("/latest/")) << url;
        if (digest.isNotEmpty())
        {
            EXPECT_TRUE (digest.startsWith ("sha256:") && digest.length() == 71 &&
                         digest.substring (7).containsOnly ("0123456789abcdef"))
                << digest;
        }
    }
    EXPECT_EQ (fetch::mediaSitesFromSettings().size(), fetch::defaultMediaSites().size());
    // The key updates must be signed by is the one the build was given, whatever the settings say.
    EXPECT_EQ (fetch::releaseUpdateKey(), TUNDREL_UPDATE_KEY_OF_BUILD);
    EXPECT_EQ (fetch::updateSettingsFromSettings().publicKey, fetch::releaseUpdateKey());
    EXPECT_EQ (fetch::UpdateSettings().publicKey, fetch::releaseUpdateKey());

    sessionSetVar ("fetchToolUrl", "https://mirror.example/yt-dlp");
    sessionSetVar ("fetchToolDigest", "sha256:" + juce::String::repeatedString ("ab", 32));
    sessionSetVar ("mediaSites", "vimeo.com\nexample.tv /watch ?id=\n");
    sessionSetVar ("updateHosts", "a.example, b.example");
    sessionSetVar ("updatePublicKey", "H7oUEWHzYklwDjc1V8TsYEpYUzunij8hXQ097rXr4Nk=");
    EXPECT_EQ (fetch::fetchToolSourcesFromSettings().ytDlpUrl,
               built.ytDlpDigest.isEmpty() ? built.ytDlpUrl : juce::String ("https://mirror.example/yt-dlp"));
    EXPECT_EQ (fetch::fetchToolSourcesFromSettings().ytDlpDigest, built.ytDlpDigest);
    EXPECT_EQ (fetch::mediaSitesFromSettings().size(), 2u);
    EXPECT_EQ (fetch::updateSettingsFromSettings().source.hosts, juce::StringArray ({"a.example", "b.example"}));
    EXPECT_EQ (fetch::updateSettingsFromSettings().publicKey, fetch::releaseUpdateKey());
    setFolderBases (platform::systemFolderBases());
}
