#include "main/main-component-midi.h"
#include "main/main-component-widgets.h"
#include "main/main-component.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "audio/source-volumes.h"
#include "ui/accent-colours.h"

namespace
{
const char* const firstStatus =
    "Play a sound on the page and it is captured. Record is for a microphone or other input.";

template <typename Fn, typename... Args> void callIfSet (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}
} // namespace

// The constructor body after the layout, the look and the panels are built:
// devices, saved state, the clip list, the session marker and the first line.
void MainComponent::runStartUp()
{
    aliveToken = std::make_shared<std::atomic<bool>> (true);

    if (seams.openAudioDevice)
        audioDeviceError = seams.openAudioDevice (getLibraryFolder().getChildFile ("audio-device.xml"));

    restoreStartSettings();

    callIfSet (seams.loadClipList);
    callIfSet (seams.refreshDeviceTargets);
    callIfSet (seams.loadArrangement);
    callIfSet (seams.syncArrangementToEngine);

    workFilePath = loadWorkFilePath();
    ready = true;
    callIfSet (seams.checkSessionMarker);

    const bool deviceOpen = seams.hasCurrentAudioDevice ? seams.hasCurrentAudioDevice() : false;
    if (audioDeviceError.isEmpty() || deviceOpen)
        setStatus (firstStatus);
    else
        setStatus ("Audio output: " + audioDeviceError);

    callIfSet (seams.startUpdateCheck, false);
    postWindowIcon (*this);

    // Last, so that a start that failed is what the status line says.
    if (settings.getBool ("mcpOn"))
        callIfSet (seams.updateAiControl);
}

void MainComponent::restoreStartSettings()
{
    startState = readStartSettings();
    saveFolder = startState.saveFolder;
    Accents::loadFromSession();

    const auto& midi = startState.midi;
    midiRouting.tapNote = midi.tapNote;
    midiRouting.drumBaseNote = midi.drumBaseNote;
    midiRouting.notesToDrums = midi.notesToDrums;
    midiRouting.notesToKeys = midi.notesToKeys;
    midiRouting.keysTarget = midi.keysTarget;

    midiControls->openSavedInput();
}

double MainComponent::getMaxCaptureSeconds()
{
    return settings.getNumberInRange (SourceVolumeKeys::maxCaptureSeconds, 0.0, 0.0, maxCaptureLimitSeconds);
}
