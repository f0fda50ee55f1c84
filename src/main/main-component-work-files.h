#pragma once

#include "main/main-component.h"

// Work files (save, open), autosave, crash restore and the main window keys.
// Message thread.
class MainComponent::WorkFileControls
{
public:
    explicit WorkFileControls (MainComponent& owner);
    ~WorkFileControls();

    // Something the work file holds changed: autosave runs once things are quiet.
    void noteChange();
    // The window's hotkeys; true when the key was used.
    bool handleKey (const juce::KeyPress& key);

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE (WorkFileControls)
};
