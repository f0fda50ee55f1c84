/*
 * Makes the AI control window on first use, reuses it while it lives and destroys it on request or
 * with the controls. The constructor claims the closeAiControlWindow step; runCloseStep() acts on
 * it and leaves other steps to AiControl. A shared owner cell links the window's callback to these
 * controls.
 */
#include "window/mcp/mcp-controls.h"
#include "ui/window-owner.h"

McpControls::McpControls (McpEngine& engineToUse, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                          ModuleHost& hostToUse, LifeSteps& stepsToUse)
    : AiControl (engineToUse, settingsToUse, statusToUse, stepsToUse), host (hostToUse)
{
    steps.take (CloseStep::closeAiControlWindow, *this);
}

McpControls::~McpControls()
{
    // No step reaches the controls while they go; AI control stops the server after the window.
    steps.release (*this);
    *owner = nullptr;
    aiControlWindow.reset();
}

void McpControls::runCloseStep (CloseStep step)
{
    if (step == CloseStep::closeAiControlWindow)
        closeAiControlWindow();
    else
        AiControl::runCloseStep (step);
}

void McpControls::openAiControlWindow()
{
    if (aiControlWindow != nullptr)
    {
        aiControlWindow->setVisible (true);
        aiControlWindow->toFront (true);
        return;
    }
    auto& parent = host.getWindowComponent();
    // The callback holds the owner cell weakly: lock() fails once the cell is freed, and the null
    // the destructor writes covers the moments before that.
    aiControlWindow = ::openAiControlWindow (*this, parent.getLookAndFeel(), &parent,
                                             [weak = std::weak_ptr<McpControls*> (owner)]
                                             {
                                                 if (auto controls = weak.lock(); controls != nullptr && *controls)
                                                     (*controls)->aiControlWindow.reset();
                                             });
    aiControlWindow->setVisible (true);
    keepInFrontOfOwner (*aiControlWindow, parent);
}

void McpControls::closeAiControlWindow()
{
    aiControlWindow.reset();
}
