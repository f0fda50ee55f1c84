#pragma once

#include <juce_core/juce_core.h>

// What the AI control window asks of its owner: the switch, the port, the key and the setup
// command. Message thread.
struct AiControlHost
{
    virtual ~AiControlHost() = default;
    virtual bool isAiControlRunning() const = 0;
    virtual int getMcpPort() = 0;
    virtual juce::String getMcpKey() = 0;
    virtual juce::String getAiControlStatus() const = 0;
    virtual void updateAiControl (bool on) = 0;
    virtual void setMcpPort (int port) = 0;
    virtual void renewMcpKey() = 0;
    virtual juce::String makeClientSetupCommand() = 0;
};
