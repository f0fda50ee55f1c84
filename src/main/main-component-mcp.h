#pragma once

#include "main/main-component.h"
#include "mcp/ai-control-window.h"
#include "mcp/mcp-key-store.h"
#include "mcp/mcp-server.h"

#include <functional>
#include <memory>
#include <vector>

// AI control in the window: the MCP server with its tools, its settings ("mcpOn",
// "mcpPort", the sealed "mcpKey"), the status sentences and the AI control window.
// Message thread.
class MainComponent::McpControls : public AiControlHost, private LifePart
{
public:
    explicit McpControls (MainComponent& owner);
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

    std::vector<McpServer::Tool> registerMcpTools();

    // Hiding and showing areas belongs to the view commands; the tools reach them here.
    std::function<void (bool hidden)> setBrowserHidden;
    std::function<void (int areaId, bool hidden)> setAreaHidden;

    McpServer* getServer() const { return mcpServer.get(); }
    const McpKeyStore& getKeyStore() const { return keyStore; }

private:
    void runStartStep (StartStep step) override;
    void runCloseStep (CloseStep step) override;
    MainComponent& owner;
    McpKeyStore keyStore;
    std::unique_ptr<McpServer> mcpServer;
    juce::String mcpStartError;
    juce::String heldKey;
    std::unique_ptr<AiControlWindow> aiControlWindow;

    JUCE_DECLARE_NON_COPYABLE (McpControls)
};
