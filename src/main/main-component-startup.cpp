/*
 * Finishes the window's construction: it opens the audio output, restores settings, loads the
 * clips and arrangement, and then picks the first status sentence. Work that belongs to other
 * parts runs through steps in a fixed order, with the arrangement loaded before it is synced to
 * the engine. The audio output may be absent, and each use of it allows for that.
 */
#include "audio/midi-controls.h"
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
} // namespace

// The constructor body after the layout, the look and the panels are built:
// devices, saved state, the clip list, the session marker and the first line.
void MainComponent::runStartUp()
{
    // shutDown() sets this to false; being shared, the flag can outlive the window for whoever
    // still holds it.
    aliveToken = std::make_shared<std::atomic<bool>> (true);

    auto* output = steps.getAudioOutput();
    if (output != nullptr)
        audioDeviceError = output->openAudioOutput (getLibraryFolder().getChildFile ("audio-device.xml"));

    restoreStartSettings();

    steps.run (StartStep::loadClipList);
    steps.run (StartStep::refreshDeviceTargets);
    steps.run (StartStep::loadArrangement);
    steps.run (StartStep::syncArrangementToEngine);

    workFilePath = loadWorkFilePath();
    ready = true;
    steps.run (StartStep::checkSessionMarker);

    // An open device outweighs an opening error: with both, the notice or the usual first sentence
    // is shown. The error itself is shown when no device is open, with any notice added after it.
    const bool deviceOpen = output != nullptr && output->hasCurrentAudioDevice();
    const auto deviceNotice = output != nullptr ? output->audioOutputNotice() : juce::String();
    if ((audioDeviceError.isEmpty() || deviceOpen) && deviceNotice.isNotEmpty())
        setStatus (deviceNotice, StatusKind::failure);
    else if (audioDeviceError.isEmpty() || deviceOpen)
        setStatus (firstStatus);
    else
        setStatus ("Audio output: " + audioDeviceError +
                       (deviceNotice.isNotEmpty() ? ". " + deviceNotice : juce::String()),
                   StatusKind::failure);

    steps.run (StartStep::startUpdateCheck);
    postWindowIcon (*this);

    // Last, so that a start that failed is what the status line says.
    if (settings.getBool ("mcpOn"))
        steps.run (StartStep::resumeAiControl);
}

void MainComponent::restoreStartSettings()
{
    saveFolder = chooseSaveFolderAtStart();
    Accents::loadFromSession();

    const auto midi = readMidiStart();
    midiRouting.tapNote = midi.tapNote;
    midiRouting.drumBaseNote = midi.drumBaseNote;
    midiRouting.notesToDrums = midi.notesToDrums;
    midiRouting.notesToKeys = midi.notesToKeys;
    midiRouting.keysTarget = midi.keysTarget;

    // Opened after the routing is filled in, so the first notes already meet the saved targets.
    midiControls->openSavedInput();
}

// Read from the settings on each call, with maxCaptureLimitSeconds as the upper bound.
double MainComponent::getMaxCaptureSeconds()
{
    return settings.getNumberInRange (SourceVolumeKeys::maxCaptureSeconds, 0.0, 0.0, maxCaptureLimitSeconds);
}
