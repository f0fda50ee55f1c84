#pragma once

#include "app/status-sink.h"
#include "audio/audio-device-setup.h"
#include "ui/module-host.h"
#include "window/audio/playback-status.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

class AudioSettingsPanel;
class AudioSettingsWindow;
class PlaybackCombo;

// The Audio settings window from the Options menu: driver, output, input, rate and buffer, each
// change made through the window's device operations and followed by a refresh of the panel and
// of the main window's device boxes. Message thread.
class AudioSettingsControls
{
public:
    // What the window asks of the main window's recording and input choices; each may be empty.
    struct Links
    {
        std::function<bool()> isRecording;        // a take records: the window does not open
        std::function<bool()> armedRecordingRuns; // a recording into the arrangement's tracks
        std::function<juce::String()> chosenInput;
        std::function<bool()> isDesktopAudioOn;
        std::function<void (const juce::String& input)> selectInput;
        // After a device change: the main window's device boxes, and with succeeded what
        // listens to the input gets it back.
        std::function<void (bool succeeded)> deviceChanged;
        std::function<void (PlaybackCombo& box)> attachInputMenu;
    };

    AudioSettingsControls (AudioDeviceSetup& setup, juce::AudioDeviceManager& devices, StatusSink& status,
                           ModuleHost& host, Links links);
    ~AudioSettingsControls();

    // Refused while a take records; brings an open window to the front and refreshes it.
    void showAudioSettings();
    void closeAudioSettings();

    AudioSettingsWindow* getWindow() const noexcept { return window.get(); }
    AudioSettingsPanel* getPanel() const noexcept { return panel; }

private:
    void wirePanel (AudioSettingsPanel& panel);
    bool refuseWhileRecording();
    void afterDeviceChange (const juce::String& text, bool succeeded);

    AudioDeviceSetup& setup;
    juce::AudioDeviceManager& devices;
    StatusSink& status;
    ModuleHost& host;
    Links links;
    std::unique_ptr<AudioSettingsWindow> window;
    AudioSettingsPanel* panel = nullptr;
    PlaybackStatusFollower playbackStatus;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (AudioSettingsControls)
};
