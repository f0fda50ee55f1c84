#pragma once

#include "app/settings-access.h"

// The hidden-area flags of the main window, each stored under its own key.
// The setters return the status sentence, or an empty text when the flag
// already had the value (then nothing is stored either).
class PaneFlags
{
public:
    // Menu ids of the "Hide" submenu.
    enum Id
    {
        waveId = 80,
        devicesId = 81,
        clipsId = 82,
        ioId = 83,
        browserId = 84,
        transportId = 85,
        playheadId = 86,
        exportId = 87,
        ticksId = 88
    };

    bool browserHidden = false;
    bool waveHidden = false;
    bool devicesHidden = false;
    bool clipsHidden = false;
    bool ioHidden = false;
    bool exportHidden = false;
    bool transportHidden = false;
    bool ticksHidden = false;
    bool playheadHidden = false;

    // Reads the flags and the Trim box; an old "listCentered" turns into a
    // hidden browser.
    void load (SettingsAccess& settings);

    // One of 80, 81, 82, 83, 85, 87, 88; any other id means inputs and outputs.
    juce::String setAreaHidden (int id, bool hidden, SettingsAccess& settings);
    juce::String setBrowserHidden (bool hidden, SettingsAccess& settings);
    juce::String togglePlayhead (SettingsAccess& settings);
    bool isAreaHidden (int id) const;

    // The Trim box of the waveform strip: stored as "trimOff" = not on.
    bool trimOn = true;
    juce::String setTrimOn (bool on, SettingsAccess& settings);

    // All nine flags false and stored, with "listCentered" false too.
    void resetAll (SettingsAccess& settings);

private:
    bool& flagFor (int id);
};
