#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "mcp/ai-control-window.h"
#include "mcp/mcp-engine.h"
#include "mcp/mcp-key-store.h"
#include "mcp/mcp-server.h"
#include "ui/module-host.h"

#include <memory>
#include <vector>

// AI control: the MCP server with its tools over the program's engine, its settings ("mcpOn",
// "mcpPort", the sealed "mcpKey"), the status sentences and the AI control window. It holds the
// start's "resumeAiControl" step and the close's "stopMcpServer" and "closeAiControlWindow".
// Message thread.
class McpControls : public AiControlHost, private LifePart
{
public:
    McpControls (McpEngine& engine, SettingsAccess& settings, StatusSink& status, ModuleHost& host, LifeSteps& steps);
    ~McpControls() override;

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

    // Made on first use, then shown and brought to the front.
    void openAiControlWindow();
    void closeAiControlWindow();
    AiControlWindow* getAiControlWindow() const { return aiControlWindow.get(); }

    // The tools answer "Tundrel is closing." once these controls are gone or the engine closes.
    std::vector<McpServer::Tool> registerMcpTools();

    McpServer* getServer() const { return mcpServer.get(); }
    const McpKeyStore& getKeyStore() const { return keyStore; }

private:
    void storeSealedKey (const juce::String& key);
    void runStartStep (StartStep step) override;
    void runCloseStep (CloseStep step) override;

    McpEngine& engine;
    SettingsAccess& settings;
    StatusSink& status;
    ModuleHost& host;
    LifeSteps& steps;
    McpKeyStore keyStore;
    std::unique_ptr<McpServer> mcpServer;
    juce::String mcpStartError;
    juce::String heldKey;
    std::unique_ptr<AiControlWindow> aiControlWindow;
    // Cleared when the controls go, so a tool or a window close that comes later finds nobody.
    std::shared_ptr<McpControls*> self = std::make_shared<McpControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (McpControls)
};
