#include "app/folders.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "main/main-component.h"
#include "mcp/mcp-key-store.h"
#include "mcp/mcp-test-client.h"
#include "platform/process-runner.h"
#include "rig/test-environment.h"
#include "window/mcp/mcp-controls.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

namespace
{
using platform::ProcessRunner;

// A session bus of its own with gnome-keyring's secret service on it, its login keyring unlocked
// with a test password, all in a temporary folder. While it runs, this process's session bus
// address points at it.
class PrivateKeyring
{
public:
    ~PrivateKeyring()
    {
        stopKeyring();
        bus.terminate (2000);
    }

    // Empty when the service answers, else why not.
    juce::String start()
    {
        for (auto* folder : {"home", "data", "config", "run"})
            (root / folder).createDirectory();
        (root / "run").setExecutePermission (true);
        ::chmod ((root / "run").getFullPathName().toRawUTF8(), 0700);
        environment = {{"HOME", (root / "home").getFullPathName()},
                       {"XDG_DATA_HOME", (root / "data").getFullPathName()},
                       {"XDG_CONFIG_HOME", (root / "config").getFullPathName()},
                       {"XDG_RUNTIME_DIR", (root / "run").getFullPathName()}};

        ProcessRunner::Options options;
        options.arguments = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
                             "--address=unix:path=" + (root / "bus").getFullPathName()};
        options.environment = environment;
        if (!bus.start (options))
            return "dbus-daemon does not run: " + bus.getErrorText();
        juce::String address;
        if (!bus.readLine (address, 10000) || !address.startsWith ("unix:"))
            return "dbus-daemon gave no address: " + bus.readAllText (500, ProcessRunner::Stream::err);
        environment.push_back ({"DBUS_SESSION_BUS_ADDRESS", address});
        busAddress = std::make_unique<rig::ScopedEnvironmentVariable> ("DBUS_SESSION_BUS_ADDRESS", address);
        return startKeyring();
    }

    // The daemon with --unlock reads the login keyring's password on stdin.
    juce::String startKeyring()
    {
        ProcessRunner::Options options;
        options.arguments = {"sh", "-c",
                             "printf %s tundrel-test-password | gnome-keyring-daemon --unlock --components=secrets "
                             "--foreground"};
        options.environment = environment;
        keyring = std::make_unique<ProcessRunner>();
        if (!keyring->start (options))
            return "gnome-keyring-daemon does not run: " + keyring->getErrorText();

        // Answering means a store into the default collection works, not only that the name is taken.
        for (int i = 0; i < 100; ++i)
        {
            if (!keyring->isRunning())
                break;
            if (McpKeyStore::desktopSessionAnswers() &&
                secretTool ({"store", "--label=probe", "purpose", "probe"}, "probe").exitCode == 0)
                return {};
            juce::Thread::sleep (100);
        }
        return "gnome-keyring-daemon's secret service does not answer: " +
               keyring->readAllText (500, ProcessRunner::Stream::err);
    }

    void stopKeyring()
    {
        if (keyring != nullptr)
            keyring->terminate (2000);
    }

    // secret-tool against this bus; input goes in on stdin through a file.
    ProcessRunner::Completion secretTool (const juce::StringArray& arguments, const juce::String& input = {})
    {
        ProcessRunner::Options options;
        options.arguments = {"sh", "-c", "exec secret-tool \"$@\" < \"$0\"", (root / "input").getFullPathName()};
        options.arguments.addArray (arguments);
        (root / "input").replaceWithText (input);
        options.environment = environment;
        return ProcessRunner::run (options, 10000);
    }

    juce::String lookUp() { return secretTool ({"lookup", "purpose", "mcp-key"}).output.trim(); }

    rig::TempFolder root;

private:
    ProcessRunner bus;
    std::unique_ptr<ProcessRunner> keyring;
    std::vector<std::pair<juce::String, juce::String>> environment;
    std::unique_ptr<rig::ScopedEnvironmentVariable> busAddress;
};

// The files under a folder that hold the text.
juce::StringArray filesHolding (const juce::File& folder, const juce::String& text)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;
        if (!entry.getFile().isSymbolicLink() && entry.getFile().loadFileAsData (bytes) &&
            bytes.toString().contains (text))
            found.add (entry.getFile().getFullPathName());
    }
    return found;
}
} // namespace

// With a secret service on the session bus the key goes into it: session.json holds only the
// marker, no key file is written, a new key is made there too, a keyring gone later is said in
// the log, the key comes back after a restart of the program and of
// the keyring, and neither the log nor any other file holds it in clear.
TEST (McpSecretService, TheKeyLivesInTheKeyringAndSurvivesARestart)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    PrivateKeyring keyring;
    if (const auto why = keyring.start(); why.isNotEmpty())
        GTEST_SKIP() << "no secret service to test with: " << why;

    rig::TempFolder root;
    useTestFolders (root.get());
    getLibraryFolder().createDirectory();
    juce::ScopedJuceInitialiser_GUI gui;
    startSessionLog ("test");
    auto engine = std::make_unique<Engine>();
    auto main = std::make_unique<MainComponent> (*engine);
    auto& mcp = main->getMcpControls();

    // A key an older start left in clear in session.json moves into the keyring.
    const juce::String key = "00112233445566778899aabbccddeeff";
    sessionSetVar ("mcpKey", key);
    ASSERT_EQ (mcp.getMcpKey(), key);
    EXPECT_EQ (keyring.lookUp(), key) << "the key is not in the keyring";
    EXPECT_FALSE (mcp.getKeyStore().getKeyFile().exists());
    EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:secret-service");
    EXPECT_FALSE (getSessionFile().loadFileAsString().contains (key));

    // The server takes the key it unsealed.
    const int port = mcptest::freePort();
    mcp.setMcpPort (port);
    mcp.updateAiControl (true);
    ASSERT_TRUE (mcp.isAiControlRunning()) << mcp.getAiControlStatus();
    EXPECT_EQ (mcptest::post (port, key, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}").status, 200);
    mcp.updateAiControl (false);
    main.reset();

    // A new start, after the keyring itself was restarted (a fresh connection to it, as a new
    // process has), finds the same key there.
    keyring.stopKeyring();
    secret_service_disconnect();
    ASSERT_EQ (keyring.startKeyring(), "");
    main = std::make_unique<MainComponent> (*engine);
    EXPECT_EQ (main->getMcpControls().getMcpKey(), key);
    EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:secret-service");
    EXPECT_FALSE (main->getMcpControls().getKeyStore().getKeyFile().exists());

    // A new key replaces the old one in the keyring.
    main->getMcpControls().renewMcpKey();
    const auto renewed = main->getMcpControls().getMcpKey();
    EXPECT_NE (renewed, key);
    EXPECT_EQ (renewed.length(), 32);
    EXPECT_EQ (keyring.lookUp(), renewed);
    main.reset();

    // Without the keyring the marked key cannot be read: a new key goes to the private file, and
    // the log says why the key changed.
    keyring.stopKeyring();
    secret_service_disconnect();
    main = std::make_unique<MainComponent> (*engine);
    const auto fallback = main->getMcpControls().getMcpKey();
    EXPECT_EQ (fallback.length(), 32);
    EXPECT_NE (fallback, renewed);
    EXPECT_EQ (sessionGetString ("mcpKey"), "sealed:file");
    EXPECT_EQ (main->getMcpControls().getKeyStore().getKeyFile().getFileName(), "mcp-key");
    EXPECT_EQ (main->getMcpControls().getKeyStore().getKeyFile().loadFileAsString(), fallback);
    main.reset();
    engine.reset();
    logInfo ("end of the test");
    const auto log = getLogsFolder().getChildFile ("Tundrel.log");
    endSessionLog();
    EXPECT_TRUE (log.loadFileAsString().contains ("end of the test")) << "no log to look in";
    EXPECT_TRUE (log.loadFileAsString().contains ("AI control: the stored key could not be read"));
    EXPECT_FALSE (log.loadFileAsString().contains (fallback));
    setFolderBases (platform::systemFolderBases());

    for (const auto& secret : {key, renewed})
    {
        EXPECT_EQ (filesHolding (root.get(), secret).joinIntoString (", "), "") << "the key in clear";
        EXPECT_EQ (filesHolding (keyring.root.get(), secret).joinIntoString (", "), "") << "the key in clear";
    }
}
