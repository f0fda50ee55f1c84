#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "mcp/ai-control-host.h"
#include "mcp/mcp-engine.h"
#include "mcp/mcp-key-store.h"
#include "mcp/mcp-server.h"

#include <memory>
#include <vector>

// AI control: the MCP server with its tools over the program's engine, its settings ("mcpOn",
// "mcpPort", the sealed "mcpKey") and the status sentences. It holds the start's
// "resumeAiControl" step and the close's "stopMcpServer"; its window is the panels'
// (window/mcp/mcp-controls.h). Message thread.
class AiControl : public AiControlHost, protected LifePart
{
public:
    AiControl (McpEngine& engine, SettingsAccess& settings, StatusSink& status, LifeSteps& steps);
    ~AiControl() override;

    // --- AiControlHost
    bool isAiControlRunning() const override;
    int getMcpPort() override;
    juce::String getMcpKey() override;
    juce::String getAiControlStatus() const override;
    void updateAiControl (bool on) override;
    void setMcpPort (int port) override;
    void renewMcpKey() override;
    juce::String makeClientSetupCommand() override;

    // At the end of the window's start: switches on when "mcpOn" is set.
    void resumeAiControl();
    void stopMcpServer();

    // The tools answer "Tundrel is closing." once this is gone or the engine closes.
    std::vector<McpServer::Tool> registerMcpTools();

    McpServer* getServer() const { return mcpServer.get(); }
    const McpKeyStore& getKeyStore() const { return keyStore; }

protected:
    void runStartStep (StartStep step) override;
    void runCloseStep (CloseStep step) override;

    LifeSteps& steps;

private:
    void storeSealedKey (const juce::String& key);

    McpEngine& engine;
    SettingsAccess& settings;
    StatusSink& status;
    McpKeyStore keyStore;
    std::unique_ptr<McpServer> mcpServer;
    juce::String mcpStartError;
    juce::String heldKey;
    // Cleared when this goes, so a tool that comes later finds nobody.
    std::shared_ptr<AiControl*> self = std::make_shared<AiControl*> (this);

    JUCE_DECLARE_NON_COPYABLE (AiControl)
};
