#include "fetch/update-check-state.h"
#include "fetch/update-install.h"

#include "platform/curl-fetch.h"
#include "platform/process-runner.h"
#include "rig/loopback-http-server.h"
#include "rig/update-signing-key.h"

#include <gtest/gtest.h>

namespace
{
fetch::UpdateSource testSource (const juce::StringArray& hosts)
{
    fetch::UpdateSource source;
    source.hosts = hosts;
    source.scheme = "http"; // the loopback server speaks plain HTTP
    return source;
}

void serve (rig::LoopbackHttpServer& server, const juce::String& path, const juce::MemoryBlock& body, int status = 200)
{
    rig::LoopbackHttpServer::Route route;
    route.path = path;
    route.body = body;
    route.status = status;
    server.setRoute (route);
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

using TestKey = rig::UpdateSigningKey;

// An update ZIP naming version (none when empty), padded past the smallest size a build can have.
juce::MemoryBlock updateZip (const juce::String& mainScript, const juce::String& hostScript,
                             const juce::String& version = "1.1.22")
{
    juce::MemoryBlock padding (1100000);
    juce::Random random (7);
    for (size_t i = 0; i < padding.getSize(); ++i)
        static_cast<char*> (padding.getData())[i] = (char)random.nextInt (256);
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (textBlock (mainScript), true), 9, "Tundrel", {});
    builder.addEntry (new juce::MemoryInputStream (textBlock (hostScript), true), 9, "tundrel-page-host", {});
    if (version.isNotEmpty())
        builder.addEntry (new juce::MemoryInputStream (textBlock (version + "\n"), true), 9, fetch::updateVersionEntry,
                          {});
    builder.addEntry (new juce::MemoryInputStream (padding, true), 0, "notes.bin", {});
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

bool becomesTrue (const std::function<bool()>& test, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (test())
            return true;
        juce::Thread::sleep (50);
    }
    return test();
}
} // namespace

TEST (UpdateManifest, VersionRules)
{
    const struct
    {
        const char* text;
        bool valid;
    } texts[] = {
        {"1.2", true},  {"V1.2", true},  {"1.2.3.4", true}, {"1", false}, {"1.2.3.4.5", false},
        {"1.x", false}, {"1..2", false}, {"", false},       {"v", false},
    };
    for (auto& t : texts)
        EXPECT_EQ (fetch::isValidVersionText (t.text), t.valid) << t.text;
    EXPECT_TRUE (fetch::isValidVersionText ("1." + juce::String::repeatedString ("2", 30)));
    EXPECT_FALSE (fetch::isValidVersionText ("1." + juce::String::repeatedString ("2", 31)));
    EXPECT_EQ (fetch::formatVersion (fetch::parseVersion (" v1.2 ")), "1.2.0.0");
    EXPECT_EQ (fetch::formatVersion (fetch::parseVersion ("1.99999999999")), "1.2147483647.0.0");
    EXPECT_EQ (fetch::formatVersion (fetch::parseVersion ("1.x")), "0.0.0.0");

    const auto source = testSource ({"updates.test"});
    auto offer = [&] (const juce::String& json)
    { return fetch::offerFromManifest (fetch::parseUpdateManifest (json), "updates.test", "1.1.21", source); };
    EXPECT_EQ (offer (R"({"version":"1.1.22","linux":"/downloads/Tundrel-1.1.22-linux.zip"})").version, "1.1.22.0");
    EXPECT_EQ (offer (R"({"version":"1.1.22","linux":"/downloads/Tundrel-1.1.22-linux.zip"})").url,
               "http://updates.test/downloads/Tundrel-1.1.22-linux.zip");
    EXPECT_EQ (offer (R"({"version":"1.1.21.0","linux":"/downloads/Tundrel-1.1.21.0-linux.zip"})").version, "");
    EXPECT_EQ (offer (R"({"version":"1.1.20.9","linux":"/downloads/Tundrel-1.1.20.9-linux.zip"})").version, "");
    EXPECT_EQ (offer (R"({"version":" V1.2 ","linux":"http://updates.test/downloads/tundrel-v1.2-LINUX.zip"})").version,
               "1.2.0.0");
    EXPECT_EQ (offer (R"({"version":"1.2","windows":"/downloads/Tundrel-1.2-windows.exe"})").version, "");
    EXPECT_EQ (offer (R"({"version":"1.2","linux":"HTTP://updates.test/downloads/Tundrel-1.2-linux.zip"})").version,
               "");
    EXPECT_EQ (offer (R"(["1.2"])").version, "");
}

TEST (UpdateManifest, OnlyTheUpdateHostsDownloadsMayBeOffered)
{
    auto source = testSource ({"updates.test"});
    source.scheme = "https";
    const struct
    {
        const char* url;
        bool allowed;
    } urls[] = {
        {"https://updates.test/downloads/Tundrel-1.2-linux.zip", true},
        {"https://www.updates.test/downloads/Tundrel-1.2-linux.zip", true},
        {"https://updates.test:8443/downloads/Tundrel-1.2-linux.zip", true},
        {"https://updates.test//downloads/Tundrel-1.2-linux.zip", true},
        {"HTTPS://updates.test/DOWNLOADS/tundrel-1.2-LINUX.ZIP", true},
        {"http://updates.test/downloads/Tundrel-1.2-linux.zip", false},
        {"https://evilupdates.test/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test.evil/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test/downloads/x/Tundrel-1.2-linux.zip", false},
        {"https://updates.test/downloads/Tundrel-1.3-linux.zip", false},
        {"https://updates.test/downloads/Tundrel-1.2-linux.zip?x=1", false},
        {"https://updates.test/downloads/Tundrel-1.2-linux.zip#x", false},
        {"https://updates.test/downloads/Tundrel-1.2-windows.exe", false},
        // Hostile forms: what another reading takes for the update host is not where curl goes.
        {"https://updates.test:443@evil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test@evil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://evil.example@updates.test/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test\\@evil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://evil.example\\updates.test/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates%2etest/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test%2eevil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://evil.example%2f@updates.test/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test%00.evil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://[::1]/downloads/Tundrel-1.2-linux.zip", false},
        {"https://[::ffff:updates.test]/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test:99999/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test:/downloads/Tundrel-1.2-linux.zip", true},
        {"https://updates.test./downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test/downloads/Tundrel-1.2-linux.zip#@evil.example", false},
        {"https://updates.test#@evil.example/downloads/Tundrel-1.2-linux.zip", false},
        {"https://updates.test/downloads/Tundrel-1.2-linux%2ezip", false},
        {"https://updates.test/downloads\\Tundrel-1.2-linux.zip", false},
        {"https://updates.test /downloads/Tundrel-1.2-linux.zip", false},
        {"https:updates.test/downloads/Tundrel-1.2-linux.zip", false},
    };
    for (auto& u : urls)
        EXPECT_EQ (fetch::isAllowedUpdateUrl (u.url, "1.2", fetch::updateFileEnding, source), u.allowed) << u.url;
    EXPECT_TRUE (fetch::isAllowedDownloadUrl ("https://updates.test/downloads/VARN-2.0.1-linux.zip", source));
    EXPECT_FALSE (fetch::isAllowedDownloadUrl ("https://updates.test/downloads/Other-2.0.1-linux.zip", source));
    // Every address an offer may carry can be downloaded too.
    EXPECT_TRUE (fetch::isAllowedDownloadUrl ("https://updates.test/downloads/tundrel-V1.2-LINUX.zip", source));
    EXPECT_EQ (fetch::urlFileName ("https://a/b/c.zip/?q#f"), "c.zip");
}

TEST (UpdateCheck, TheFirstHostWithAManifestDecides)
{
    rig::LoopbackHttpServer down, up;
    ASSERT_TRUE (down.start() && up.start());
    const auto downHost = "down.test:" + juce::String (down.getPort());
    const auto upHost = "updates.test:" + juce::String (up.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{down.getPort(), up.getPort()},
                                              {downHost + ":127.0.0.1", upHost + ":127.0.0.1"});
    serve (up, "/downloads/latest.json",
           textBlock (R"({"version":"1.1.22","linux":"/downloads/Tundrel-1.1.22-linux.zip"})"));

    fetch::UpdateSettings settings;
    settings.source = testSource ({downHost, upHost});
    const auto offer = fetch::checkForUpdate ("1.1.21", settings);
    EXPECT_EQ (offer.version, "1.1.22.0");
    EXPECT_EQ (offer.url, "http://" + upHost + "/downloads/Tundrel-1.1.22-linux.zip");
    ASSERT_EQ (up.getRequests().size(), 1u);
    EXPECT_EQ (up.getRequests()[0].headers["User-Agent"], "Tundrel");
    EXPECT_EQ (up.getRequests()[0].headers["Accept"], "application/json");
    EXPECT_EQ (fetch::checkForUpdate ("1.1.22", settings).version, "");
    EXPECT_TRUE (fetch::checkForUpdate ("1.1.22", settings).hostAnswered);

    // A host that answers without a manifest was reached; one where nothing listens was not.
    settings.source = testSource ({downHost});
    EXPECT_TRUE (fetch::checkForUpdate ("1.1.21", settings).hostAnswered);
    settings.source = testSource ({"127.0.0.1:9"});
    const auto unreached = fetch::checkForUpdate ("1.1.21", settings);
    EXPECT_FALSE (unreached.hostAnswered);
    EXPECT_TRUE (unreached.failure.startsWith ("127.0.0.1:9: ")) << unreached.failure;
}

TEST (UpdateInstall, ASignedUpdateReplacesBothExecutablesAfterTheProgramEnds)
{
    TestKey key;
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start());
    const auto host = "updates.test:" + juce::String (server.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{server.getPort()}, {host + ":127.0.0.1"});
    fetch::UpdateSettings settings;
    settings.source = testSource ({host});
    settings.publicKey = key.publicText();

    rig::TempFolder install, updates;
    const auto mainExe = install / "Tundrel", pageHost = install / "tundrel-page-host";
    mainExe.replaceWithText ("old main");
    pageHost.replaceWithText ("old host");
    const auto zip = updateZip ("#!/bin/sh\npwd > started\n", "#!/bin/sh\necho host\n");
    const auto url = "http://" + host + "/downloads/Tundrel-1.1.22-linux.zip";
    const auto target = updates / "Tundrel-update.zip";

    // One flipped byte, or no signature at all: nothing is stored and nothing installed changes.
    auto tampered = zip;
    static_cast<char*> (tampered.getData())[tampered.getSize() / 2] ^= 0x01;
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip", tampered);
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip.sig", key.sign (zip));
    juce::String error;
    EXPECT_FALSE (fetch::downloadUpdateFile (url, target, error, settings, "1.1.21"));
    EXPECT_EQ (error, "Could not download the update.");
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip", zip);
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip.sig", {}, 404);
    EXPECT_FALSE (fetch::downloadUpdateFile (url, target, error, settings, "1.1.21"));
    EXPECT_EQ (updates.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_EQ (install.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
    EXPECT_EQ (mainExe.loadFileAsString(), "old main");

    // Signed (here as base64 text): stored with its signature.
    const auto signature = key.sign (zip);
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip.sig",
           textBlock (juce::Base64::toBase64 (signature.getData(), signature.getSize())));
    ASSERT_TRUE (fetch::downloadUpdateFile (url, target, error, settings, "1.1.21")) << error;

    // A stored ZIP changed after the download is refused at install.
    juce::MemoryBlock stored;
    ASSERT_TRUE (target.loadFileAsData (stored));
    stored[100] ^= 1;
    target.replaceWithData (stored.getData(), stored.getSize());
    platform::ProcessRunner program;
    platform::ProcessRunner::Options options;
    options.arguments = {"/bin/sh", "-c", "sleep 1"};
    ASSERT_TRUE (program.start (options));
    const fetch::UpdateInstall running{mainExe, program.getProcessId()};
    EXPECT_FALSE (fetch::applyUpdate (target, error, settings, running));
    EXPECT_EQ (error, "Could not download the update.");
    stored[100] ^= 1;
    target.replaceWithData (stored.getData(), stored.getSize());

    // An executable of another name is not replaced.
    EXPECT_FALSE (fetch::applyUpdate (target, error, settings, {install / "other", program.getProcessId()}));
    EXPECT_EQ (error, "Could not replace this copy of Tundrel.");

    ASSERT_TRUE (fetch::applyUpdate (target, error, settings, running)) << error;
    // Nothing is replaced while the program still runs.
    juce::Thread::sleep (300);
    EXPECT_EQ (mainExe.loadFileAsString(), "old main");
    EXPECT_TRUE (program.waitForExit (5000));

    // The shell makes the file before it writes the line into it.
    EXPECT_TRUE (becomesTrue ([&] { return (install / "started").loadFileAsString().endsWithChar ('\n'); }))
        << "the new program did not start";
    EXPECT_EQ ((install / "started").loadFileAsString().trim(), install.get().getFullPathName());
    EXPECT_EQ (mainExe.loadFileAsString(), "#!/bin/sh\npwd > started\n");
    EXPECT_EQ (pageHost.loadFileAsString(), "#!/bin/sh\necho host\n");
    EXPECT_EQ (install.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3);
    EXPECT_FALSE (target.exists());
}

// The version that counts is the one the signature covers, the archive's own: it must be the
// one offered and newer than the running program's, so an older signed build offered under a
// new name is refused.
TEST (UpdateInstall, OnlyANewerSignedVersionIsStoredOrInstalled)
{
    TestKey key;
    rig::LoopbackHttpServer server;
    ASSERT_TRUE (server.start());
    const auto host = "updates.test:" + juce::String (server.getPort());
    platform::ScopedFetchTestNetwork network (juce::Array<int>{server.getPort()}, {host + ":127.0.0.1"});
    fetch::UpdateSettings settings;
    settings.source = testSource ({host});
    settings.publicKey = key.publicText();
    rig::TempFolder updates, install;
    const auto target = updates / "Tundrel-update.zip";
    const auto url = "http://" + host + "/downloads/Tundrel-1.1.22-linux.zip";
    const juce::String failed = "Could not download the update.";
    const struct
    {
        const char* named; // the archive's version entry; none when empty
        juce::String error;
    } cases[] = {
        {"1.1.22", {}},
        {"v1.1.22.0", {}},
        {"", failed},
        {"1.1.x", failed},
        {"1.1.23", failed}, // newer, but not what was offered
        {"1.1.20", "The update is version 1.1.20.0, not newer than this one (1.1.21.0), so it was not installed."},
        {"1.1.21.0", "The update is version 1.1.21.0, not newer than this one (1.1.21.0), so it was not installed."},
    };
    for (const auto& c : cases)
    {
        const auto zip = updateZip ("#!/bin/sh\n", "#!/bin/sh\n", c.named);
        serve (server, "/downloads/Tundrel-1.1.22-linux.zip", zip);
        serve (server, "/downloads/Tundrel-1.1.22-linux.zip.sig", key.sign (zip));
        target.deleteFile();
        juce::String error;
        EXPECT_EQ (fetch::downloadUpdateFile (url, target, error, settings, "1.1.21"), c.error.isEmpty()) << c.named;
        EXPECT_EQ (error, c.error) << c.named;
        EXPECT_EQ (target.existsAsFile(), c.error.isEmpty()) << c.named;
    }

    // Stored while 1.1.21 ran, installed by a program that runs 1.1.22 itself: refused, nothing written.
    const auto zip = updateZip ("#!/bin/sh\n", "#!/bin/sh\n", "1.1.22");
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip", zip);
    serve (server, "/downloads/Tundrel-1.1.22-linux.zip.sig", key.sign (zip));
    juce::String error;
    ASSERT_TRUE (fetch::downloadUpdateFile (url, target, error, settings, "1.1.21")) << error;
    const auto mainExe = install / "Tundrel";
    mainExe.replaceWithText ("old main");
    EXPECT_FALSE (fetch::applyUpdate (target, error, settings, {mainExe, 0, "1.1.22"}));
    EXPECT_EQ (error, fetch::notNewerSentence ("1.1.22.0", "1.1.22.0"));
    EXPECT_EQ (install.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (mainExe.loadFileAsString(), "old main");
}

TEST (UpdateCheckState, TheMenuCheckReportsAndIsNotStartedTwice)
{
    fetch::UpdateCheckState state;
    // The check at start runs beside anything and says nothing.
    EXPECT_TRUE (state.start (false, false, {}).run);
    EXPECT_EQ (state.finish (false, {}), "");

    auto first = state.start (true, false, {});
    EXPECT_TRUE (first.run);
    EXPECT_EQ (first.status, "Checking for updates...");
    auto second = state.start (true, false, {});
    EXPECT_FALSE (second.run);
    EXPECT_EQ (second.status, "Checking for updates...");
    EXPECT_EQ (state.finish (true, {}), "No newer build was found.");
    fetch::UpdateOffer unreached;
    unreached.hostAnswered = false;
    state.start (true, false, {});
    EXPECT_EQ (state.finish (true, unreached),
               "Could not reach the update server. Check the network connection, then try again.");
    EXPECT_EQ (state.finish (false, unreached), ""); // the check at start still says nothing

    EXPECT_EQ (state.start (true, true, "2.0.0.0").status, "Downloading 2.0.0.0...");
    EXPECT_FALSE (state.isChecking());
    state.start (true, false, {});
    EXPECT_EQ (state.finish (true, {"2.0.0.0", "https://h/downloads/Tundrel-2.0.0.0-linux.zip"}),
               "Update 2.0.0.0 is ready");
}
