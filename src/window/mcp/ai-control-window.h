#pragma once

#include "mcp/ai-control-host.h"
#include "ui/dark-window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The switch, the port, the key (shown as bullets), its copy and renewal, the setup
// command and the state line.
class AiControlPanel : public juce::Component
{
public:
    explicit AiControlPanel (AiControlHost& host);

    void refresh();
    void commitPort();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label introLabel, portLabel, keyLabel, statusLabel;
    juce::ToggleButton enableToggle{"Let AI apps control Tundrel"};
    juce::TextEditor portEditor, keyEditor;
    juce::TextButton copyKeyButton{"Copy key"}, newKeyButton{"New key"}, copySetupButton{"Copy setup for Claude Code"};

private:
    AiControlHost& host;
};

class AiControlWindow : public ToolWindow
{
public:
    // onClose runs on a later message step (it may delete the window).
    AiControlWindow (AiControlHost& host, juce::LookAndFeel& look, std::function<void()> onClose);
    ~AiControlWindow() override;
    void closeButtonPressed() override;

    AiControlPanel& getPanel() { return *panel; }

private:
    AiControlPanel* panel = nullptr;
    std::function<void()> onClose;
};

// Built, centred over the given component, not yet shown.
std::unique_ptr<AiControlWindow> openAiControlWindow (AiControlHost& host, juce::LookAndFeel& look,
                                                      juce::Component* centreOver, std::function<void()> onClose);
