/*
 * Checks how the key store turns a key into a marker and back, and how the AI control panel treats
 * port, key and switch. Sealing writes the key to a file in a temporary folder and returns the
 * marker, from which unsealing finds the key again. The panel runs on a fake host with plain
 * fields: it hands over what was entered, then shows what the host reports.
 */
#include "mcp/mcp-key-store.h"
#include "rig/test-environment.h"
#include "window/mcp/ai-control-window.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (McpKeyStore, TheFileStoreKeepsTheKeyPrivateAndTheMarkerOnly)
{
    rig::TempFolder folder;
    McpKeyStore store (folder.get(), false);
    const juce::String key = "0123456789abcdef0123456789abcdef";

    juce::String error;
    const auto marker = store.seal (key, error);
    EXPECT_TRUE (McpKeyStore::isSealedValue (marker));
    EXPECT_FALSE (marker.contains (key));
    EXPECT_EQ (store.unseal (marker), key);

    struct stat info
    {
    };
    ASSERT_EQ (::stat (store.getKeyFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A plain key is its own value; a marker whose store is gone reads as missing.
    EXPECT_EQ (store.unseal (key), key);
    store.getKeyFile().deleteFile();
    EXPECT_EQ (store.unseal (marker), "");
    // A marker that names another store reads as missing too.
    EXPECT_EQ (McpKeyStore (folder.get(), false).unseal ("sealed:secret-service"), "");
}

TEST (McpKeyStore, AFailedWriteSaysSo)
{
    rig::TempFolder folder;
    // A plain file stands where the folder should be, so no key file can be created under it,
    // whatever rights the test runs with.
    const auto blocked = folder / "file-not-folder";
    blocked.replaceWithText ("x");
    juce::String error;
    EXPECT_EQ (McpKeyStore (blocked, false).seal ("0123456789abcdef", error), "");
    EXPECT_TRUE (error.startsWith ("The key could not be stored"));
}

namespace
{
struct FakeHost final : AiControlHost
{
    bool isAiControlRunning() const override { return running; }
    int getMcpPort() override { return port; }
    juce::String getMcpKey() override { return "0123456789abcdef"; }
    juce::String getAiControlStatus() const override { return running ? "On" : "Off"; }
    void updateAiControl (bool on) override { running = on; }
    void setMcpPort (int p) override
    {
        // Counts calls even when the port stays the same, so a needless call shows.
        ++portChanges;
        port = juce::jlimit (1024, 65535, p);
    }
    void renewMcpKey() override {}
    juce::String makeClientSetupCommand() override { return {}; }

    bool running = false;
    int port = 47110;
    int portChanges = 0;
};
} // namespace

TEST (AiControlPanel, ThePortFieldClampsAndTheKeyStaysHidden)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    FakeHost host;
    AiControlPanel panel (host);
    EXPECT_EQ (panel.getWidth(), 560);
    EXPECT_EQ (panel.getHeight(), 300);
    EXPECT_EQ (panel.portEditor.getText(), "47110");

    // The host clamps and the field shows its result: 80 becomes 1024 and 70000 becomes 65535.
    const std::pair<const char*, const char*> typed[] = {{"80", "1024"}, {"70000", "65535"}, {"", "1024"}};
    for (const auto& [text, shown] : typed)
    {
        panel.portEditor.setText (text, false);
        panel.commitPort();
        EXPECT_EQ (panel.portEditor.getText(), shown) << text;
    }
    const int changes = host.portChanges;
    panel.commitPort(); // the stored port again: nothing changes
    EXPECT_EQ (host.portChanges, changes);

    // Typing is limited to five digits.
    panel.portEditor.setText ({}, false);
    // Inserting at the caret passes the input filter, which setText does not: the letter is
    // dropped and the digits stop at five.
    panel.portEditor.insertTextAtCaret ("12a34567");
    EXPECT_EQ (panel.portEditor.getText(), "12345");

    EXPECT_TRUE (panel.keyEditor.isReadOnly());
    EXPECT_EQ (panel.keyEditor.getPasswordCharacter(), (juce::juce_wchar)0x2022);

    // The switch goes through the host and shows what the host then reports.
    panel.enableToggle.setToggleState (true, juce::dontSendNotification);
    // Setting the state without notification does not run the handler, so it is called by hand.
    panel.enableToggle.onClick();
    EXPECT_TRUE (host.running);
    EXPECT_EQ (panel.statusLabel.getText(), "On");
}
