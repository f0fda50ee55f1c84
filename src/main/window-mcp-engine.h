/*
 * Lets the AI control tools see and steer the program by forwarding McpEngine calls to the window
 * and its controls. It caches no state, so each answer reflects the window at the moment of the
 * call.
 */
#pragma once

#include "mcp/mcp-engine.h"

// Declared only, since a reference member does not need the full type here.
class MainComponent;

// The AI control tools' view of the program, over the window's parts. Message thread.
class WindowMcpEngine final : public McpEngine
{
public:
    explicit WindowMcpEngine (MainComponent& windowToUse) : window (windowToUse) {}

    bool isClosing() const override;
    const ClipList& getClipList() const override;
    int getPickedClip() const override;
    void pickClip (const juce::String& id) override;
    bool isPreviewPlaying() const override;
    bool play() override;
    void stop() override;
    int runningExports() const override;
    void exportClips (const juce::StringArray& ids) override;
    juce::String getStatusText() const override;
    bool isBrowserHidden() const override;
    void setBrowserHidden (bool hidden) override;
    bool isModularMode() const override;
    void setModularMode (bool on) override;
    void setAreaHidden (Area area, bool hidden) override;
    void openPage (const juce::String& address) override;

private:
    // Not owned: the window must outlive this object.
    MainComponent& window;
};
