#pragma once

#include "mcp/ai-control.h"
#include "ui/module-host.h"
#include "window/mcp/ai-control-window.h"

#include <memory>

// AI control with its window: the switch, the port, the key and the setup command in the AI
// control window, made on first use over the host's window. It holds the close's
// "closeAiControlWindow" besides AI control's own steps. Message thread.
class McpControls : public AiControl
{
public:
    McpControls (McpEngine& engine, SettingsAccess& settings, StatusSink& status, ModuleHost& host, LifeSteps& steps);
    ~McpControls() override;

    // Made on first use, then shown and brought to the front.
    void openAiControlWindow();
    void closeAiControlWindow();
    AiControlWindow* getAiControlWindow() const { return aiControlWindow.get(); }

private:
    void runCloseStep (CloseStep step) override;

    ModuleHost& host;
    std::unique_ptr<AiControlWindow> aiControlWindow;
    // Cleared when the controls go, so a window close that comes later finds nobody.
    std::shared_ptr<McpControls*> owner = std::make_shared<McpControls*> (this);

    JUCE_DECLARE_NON_COPYABLE (McpControls)
};
