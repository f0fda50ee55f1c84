/*
 * Runs the MCP server for the window and keeps its settings, key and control window.
 * updateAiControl is the centre: it stops the server, and when switching on it gathers tools, key
 * and port and starts it again, so changes to the port or key go through it while the server runs.
 * The window's start and close steps resume and stop the server without the user. The stored
 * "mcpOn" records the user's choice, and stopping at close leaves it alone so that the next start
 * can resume.
 */
#include "main/main-component-mcp.h"

#include "app/app-info.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "mcp/mcp-settings.h"
#include "mcp/mcp-token.h"
#include "ui/theme.h"

MainComponent::McpControls::McpControls (MainComponent& ownerToUse)
    : owner (ownerToUse), keyStore (getSessionFile().getParentDirectory(), McpKeyStore::desktopSessionAnswers())
{
    // Signs up for one start step and two close steps, which arrive in runStartStep and
    // runCloseStep; the destructor releases them.
    auto& steps = owner.steps;
    steps.take (StartStep::resumeAiControl, *this);
    steps.take (CloseStep::stopMcpServer, *this);
    steps.take (CloseStep::closeAiControlWindow, *this);

    // The window's own area commands, until the view commands take them over.
    setBrowserHidden = [o = &owner] (bool hidden) { o->setBrowserHidden (hidden); };
    setAreaHidden = [o = &owner] (int id, bool hidden) { o->setAreaHidden (id, hidden); };
}

MainComponent::McpControls::~McpControls()
{
    // The server goes first because its tools call back into this object, then the window, which
    // was given a reference to it.
    stopMcpServer();
    aiControlWindow.reset();
    owner.steps.release (*this);
}

void MainComponent::McpControls::runStartStep (StartStep step)
{
    if (step == StartStep::resumeAiControl)
        resumeAiControl();
}

void MainComponent::McpControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::stopMcpServer)
        stopMcpServer();
    else if (step == CloseStep::closeAiControlWindow)
        closeAiControlWindow();
}

bool MainComponent::McpControls::isAiControlRunning() const
{
    return mcpServer != nullptr && mcpServer->isRunning();
}

int MainComponent::McpControls::getMcpPort()
{
    return mcp::readStoredPort (owner.settings.getString ("mcpPort"));
}

void MainComponent::McpControls::setMcpPort (int port)
{
    // The clamped port is stored, not the one passed in. A running server keeps its old port until
    // it is started again, hence the restart.
    owner.settings.setString ("mcpPort", juce::String (mcp::clampPort (port)));
    if (isAiControlRunning())
        updateAiControl (true);
}

juce::String MainComponent::McpControls::getMcpKey()
{
    // Once a key of 16 characters or more is held, neither the settings nor the key store is asked
    // again.
    if (heldKey.length() >= 16)
        return heldKey;

    const auto stored = owner.settings.getString ("mcpKey");
    const auto found = keyStore.unseal (stored);
    // A key shorter than 16 characters, which includes an empty result, counts as unreadable and
    // is replaced by a new random one.
    const bool usable = found.length() >= 16;
    const auto key = usable ? found : makeRandomToken();
    if (!usable && McpKeyStore::isSealedValue (stored))
        logError ("AI control: the stored key could not be read (a locked or missing keyring, or a lost key "
                  "file), so a new key was made; AI apps need the new setup command.");

    // A new key, or a plain one found in session.json, is sealed and only its marker stored.
    if (!usable || !McpKeyStore::isSealedValue (stored))
    {
        juce::String error;
        const auto marker = keyStore.seal (key, error);
        if (marker.isNotEmpty())
            owner.settings.setString ("mcpKey", marker);
        else
            logError ("AI control: " + error);
    }
    // The key is held even when sealing failed, so the server and the setup command agree on one
    // key for the rest of this session.
    heldKey = key;
    return key;
}

void MainComponent::McpControls::renewMcpKey()
{
    // Drops the old key and makes a new one without reading the store. If sealing fails, the
    // stored marker stays as it was and the new key lives in memory alone.
    heldKey = {};
    const auto key = makeRandomToken();
    juce::String error;
    const auto marker = keyStore.seal (key, error);
    if (marker.isNotEmpty())
        owner.settings.setString ("mcpKey", marker);
    else
        logError ("AI control: " + error);
    heldKey = key;
    // The server receives its key at start, so a running one must restart before the new key
    // counts.
    if (isAiControlRunning())
        updateAiControl (true);
}

juce::String MainComponent::McpControls::makeClientSetupCommand()
{
    const auto key = getMcpKey();
    return mcp::makeClientSetupCommand (getMcpPort(), key);
}

juce::String MainComponent::McpControls::getAiControlStatus() const
{
    // A failed start is reported before the running state, so its reason stays visible until the
    // next updateAiControl clears it.
    if (mcpStartError.isNotEmpty())
        return "Not on: " + mcpStartError;
    if (isAiControlRunning())
        return "On, at http://127.0.0.1:" + juce::String (mcpServer->getPort()) + "/mcp";
    return "Off. Nothing can control Tundrel.";
}

void MainComponent::McpControls::updateAiControl (bool on)
{
    if (mcpServer == nullptr)
        mcpServer = std::make_unique<McpServer>();
    mcpStartError = {};
    // Stopping comes first for both values of on: switching off needs nothing more, and switching
    // on starts afresh with the current tools, key and port.
    mcpServer->stop();

    bool portRefused = false;
    if (on)
    {
        mcpServer->serverTitle = "Tundrel";
        mcpServer->serverVersion = getDisplayVersion();
        mcpServer->setTools (registerMcpTools());
        const auto key = getMcpKey();
        const int port = getMcpPort();
        mcpStartError = mcpServer->start (port, key);
        // Depends on the wording of the server's error: a text beginning with "Port " is taken as
        // a port refusal. Changing that wording changes whether the setting below is written.
        portRefused = mcpStartError.startsWith ("Port ");
    }

    // A port held by another instance's server says nothing about this user's choice:
    // the setting stays as it is for that one.
    if (!portRefused)
        owner.settings.setBool ("mcpOn", on && mcpStartError.isEmpty());

    if (mcpStartError.isNotEmpty())
        owner.setStatus ("AI control could not start: " + mcpStartError);
    else if (on)
        owner.setStatus ("AI control is on: AI apps with the key can control Tundrel.");
    else
        owner.setStatus ("AI control is off.");
}

void MainComponent::McpControls::resumeAiControl()
{
    // When the setting is off, no server object is created.
    if (owner.settings.getBool ("mcpOn"))
        updateAiControl (true);
}

void MainComponent::McpControls::stopMcpServer()
{
    // Unlike updateAiControl (false), this changes neither the setting nor the status line.
    if (mcpServer != nullptr)
        mcpServer->stop();
}

void MainComponent::McpControls::openAiControlWindow()
{
    if (aiControlWindow != nullptr)
    {
        aiControlWindow->setVisible (true);
        aiControlWindow->toFront (true);
        return;
    }
    {
        // The close callback can come when the window or these controls are already gone, so it
        // reaches them through the SafePointer and checks both before dropping the control window.
        juce::Component::SafePointer<MainComponent> safe (&owner);
        aiControlWindow = ::openAiControlWindow (*this, *owner.theme, &owner,
                                                 [safe]
                                                 {
                                                     if (safe != nullptr && safe->mcpControls != nullptr)
                                                         safe->mcpControls->aiControlWindow.reset();
                                                 });
    }
    aiControlWindow->setVisible (true);
}

void MainComponent::McpControls::closeAiControlWindow()
{
    aiControlWindow.reset();
}
