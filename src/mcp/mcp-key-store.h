#pragma once

#include <juce_core/juce_core.h>

// Keeps the AI control key out of session.json: sealed in the desktop's secret
// service where one answers, else in a file of mode 0600 in the settings folder.
// What session.json holds under "mcpKey" is only a marker naming where it went.
// Message thread.
class McpKeyStore
{
public:
    // useSecretService false keeps to the file (tests, a desktop without a session bus).
    McpKeyStore (juce::File settingsFolder, bool useSecretService);

    // The key a stored "mcpKey" value stands for: a marker is followed to its store,
    // a plain key is the key itself. Empty when it is missing or cannot be read.
    juce::String unseal (const juce::String& stored) const;

    // Seals the key and returns the marker to store under "mcpKey"; empty, with the
    // reason in error, when neither store took it.
    juce::String seal (const juce::String& key, juce::String& error) const;

    static bool isSealedValue (const juce::String& stored);
    juce::File getKeyFile() const { return folder.getChildFile ("mcp-key"); }

    // A desktop session bus is there to ask (the secret service is not looked for without one).
    static bool desktopSessionAnswers();

private:
    juce::File folder;
    bool secretService;
};
