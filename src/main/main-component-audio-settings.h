#pragma once

#include "main/main-component.h"

#include <functional>
#include <memory>

class AudioSettingsPanel;
class AudioSettingsWindow;

// The Audio settings window from the Options menu: driver, output, input, rate and buffer, each
// change made through the window's device operations and followed by a refresh of the panel and
// of the main window's device boxes. Message thread.
class MainComponent::AudioSettingsControls
{
public:
    explicit AudioSettingsControls (MainComponent& owner);
    ~AudioSettingsControls();

    // Refused while a take records; brings an open window to the front and refreshes it.
    void showAudioSettings();
    void closeAudioSettings();

    AudioSettingsWindow* getWindow() const noexcept { return window.get(); }
    AudioSettingsPanel* getPanel() const noexcept { return panel; }

private:
    void wirePanel (AudioSettingsPanel& panel);
    bool refuseWhileRecording();
    void afterDeviceChange (const juce::String& status, bool succeeded);

    MainComponent& owner;
    std::unique_ptr<AudioSettingsWindow> window;
    AudioSettingsPanel* panel = nullptr;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AudioSettingsControls)
};
