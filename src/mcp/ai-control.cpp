/*
 * Switches the MCP server on and off and keeps its port, key and on/off choice in the settings.
 * updateAiControl is the one path that starts it; a changed port or key goes through it again if
 * the server is running. The start step resumes a stored choice, and the close step stops the
 * server.
 */
#include "mcp/ai-control.h"

#include "app/app-info.h"
#include "app/session-log.h"
#include "app/settings-store.h"
#include "mcp/mcp-settings.h"
#include "mcp/mcp-token.h"

AiControl::AiControl (McpEngine& engineToUse, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                      LifeSteps& stepsToUse)
    : steps (stepsToUse), engine (engineToUse), settings (settingsToUse), status (statusToUse),
      keyStore (getSessionFile().getParentDirectory(), McpKeyStore::desktopSessionAnswers())
{
    steps.take (StartStep::resumeAiControl, *this);
    steps.take (CloseStep::stopMcpServer, *this);
}

AiControl::~AiControl()
{
    steps.release (*this);
    *self = nullptr;
    // Stops the server after self is cleared, so a tool that looks for its owner meanwhile finds
    // null.
    stopMcpServer();
}

void AiControl::runStartStep (StartStep step)
{
    if (step == StartStep::resumeAiControl)
        resumeAiControl();
}

void AiControl::runCloseStep (CloseStep step)
{
    if (step == CloseStep::stopMcpServer)
        stopMcpServer();
}

bool AiControl::isAiControlRunning() const
{
    return mcpServer != nullptr && mcpServer->isRunning();
}

int AiControl::getMcpPort()
{
    return mcp::readStoredPort (settings.getString ("mcpPort"));
}

void AiControl::setMcpPort (int port)
{
    settings.setString ("mcpPort", juce::String (mcp::clampPort (port)));
    // A running server keeps the port it was started with, so it is restarted to take the new one.
    if (isAiControlRunning())
        updateAiControl (true);
}

juce::String AiControl::getMcpKey()
{
    // Once known, the key is served from memory, without unsealing it again.
    if (heldKey.length() >= 16)
        return heldKey;

    const auto stored = settings.getString ("mcpKey");
    const auto found = keyStore.unseal (stored);
    const bool usable = found.length() >= 16;
    const auto key = usable ? found : makeRandomToken();
    // Logged only when a sealed value was there; a first run with no key makes one quietly.
    if (!usable && McpKeyStore::isSealedValue (stored))
        logError ("AI control: the stored key could not be read (a locked or missing keyring, or a lost key "
                  "file), so a new key was made; AI apps need the new setup command.");

    // A new key, or a plain one found in session.json, is sealed and only its marker stored.
    if (!usable || !McpKeyStore::isSealedValue (stored))
    {
        storeSealedKey (key);
    }
    // Held even if sealing failed, so the key stays the same for the rest of this run.
    heldKey = key;
    return key;
}

// Only the sealed marker of a key is stored; when it cannot be sealed nothing is, and the log says why.
void AiControl::storeSealedKey (const juce::String& key)
{
    juce::String error;
    const auto marker = keyStore.seal (key, error);
    if (marker.isNotEmpty())
        settings.setString ("mcpKey", marker);
    else
        logError ("AI control: " + error);
}

void AiControl::renewMcpKey()
{
    heldKey = {};
    const auto key = makeRandomToken();
    storeSealedKey (key);
    heldKey = key;
    // The restart hands the new key to the server, which was started with the old one.
    if (isAiControlRunning())
        updateAiControl (true);
}

juce::String AiControl::makeClientSetupCommand()
{
    const auto key = getMcpKey();
    return mcp::makeClientSetupCommand (getMcpPort(), key);
}

juce::String AiControl::getAiControlStatus() const
{
    // A failed start takes precedence, so its reason stays readable until the next switch.
    if (mcpStartError.isNotEmpty())
        return "Not on: " + mcpStartError;
    if (isAiControlRunning())
        return "On, at http://127.0.0.1:" + juce::String (mcpServer->getPort()) + "/mcp";
    return "Off. Nothing can control Tundrel.";
}

void AiControl::updateAiControl (bool on)
{
    if (mcpServer == nullptr)
        mcpServer = std::make_unique<McpServer>();
    mcpStartError = {};
    // Stopping first serves both directions: switching off ends here, and a restart gives up the
    // old port before start asks for one.
    mcpServer->stop();

    bool portRefused = false;
    if (on)
    {
        mcpServer->serverTitle = "Tundrel";
        mcpServer->serverVersion = getDisplayVersion();
        mcpServer->setTools (registerMcpTools());
        // May create and store a key if there is no usable one yet.
        const auto key = getMcpKey();
        const int port = getMcpPort();
        mcpStartError = mcpServer->start (port, key);
        // Recognised by the wording of the server's error, so the two texts must stay in step.
        portRefused = mcpStartError.startsWith ("Port ");
    }

    // A port held by another instance's server says nothing about this user's choice:
    // the setting stays as it is for that one.
    if (!portRefused)
        settings.setBool ("mcpOn", on && mcpStartError.isEmpty());

    if (mcpStartError.isNotEmpty())
        status.setStatus ("AI control could not start: " + mcpStartError, StatusKind::failure);
    else if (on)
        status.setStatus ("AI control is on: AI apps with the key can control Tundrel.");
    else
        status.setStatus ("AI control is off.");
}

void AiControl::resumeAiControl()
{
    if (settings.getBool ("mcpOn"))
        updateAiControl (true);
}

void AiControl::stopMcpServer()
{
    // Leaves "mcpOn" as it is, unlike updateAiControl (false), so closing the program doesn't
    // cancel the resume at the next start.
    if (mcpServer != nullptr)
        mcpServer->stop();
}
