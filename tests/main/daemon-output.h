#pragma once

#include "engine/engine.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"

#include <juce_audio_devices/juce_audio_devices.h>

// Plays a window's engine into the test PulseAudio daemon through ALSA's default device (the
// daemon's null sink), through the engine's own device callback with a tap on it.
namespace daemon_output
{
// Makes ALSA the manager's device type and returns the name of its default device; empty when
// there is none.
inline juce::String useAlsaDefault (juce::AudioDeviceManager& manager)
{
    std::unique_ptr<juce::AudioIODeviceType> alsaType (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    // The program's own manager renders its devices past its lock, as the program does.
    if (auto* own = dynamic_cast<ProgramDeviceManager*> (&manager))
        own->addRenderingType (std::move (alsaType));
    else
        manager.addAudioDeviceType (std::move (alsaType));
    manager.setCurrentAudioDeviceType ("ALSA", true);
    auto* alsa = manager.getCurrentDeviceTypeObject();
    if (alsa == nullptr)
        return {};
    return rig::alsaDefaultName (*alsa);
}

struct Played
{
    juce::String error;  // the device did not open
    bool pulled = false; // the device pulled all the frames asked for in time
};

// Opens the device at the daemon's rate, puts the engine's callback on it with the tap, runs
// during(), runs the message loop until ready() (if given) says the sound reached the stage, then
// plays until the device has pulled `frames` more frames, and takes the callback off the device
// and closes it.
template <typename During>
Played play (Engine& engine, const juce::String& name, rig::LiveOutput& live, int frames, During during,
             const std::function<bool()>& ready = {})
{
    auto& manager = engine.getDeviceManager();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = name;
    setup.sampleRate = rig::PulseDaemon::sampleRate;
    setup.bufferSize = 1024;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    Played played;
    played.error = manager.setAudioDeviceSetup (setup, true);
    if (played.error.isNotEmpty())
        return played;
    live.attach (engine.getDeviceOutput());
    engine.attachAudioOutput();
    during();
    // However long a loaded machine takes to render a preview, it is judged from its start.
    const bool readied = !ready || rig::runMessagesUntil (ready, 60000);
    // A preview's sound is rendered on the pool and handed over through the message loop, which
    // runs while the device plays.
    played.pulled =
        readied && live.waitForFrames (live.tap().getFramesTapped() + frames, 60000,
                                       [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    engine.removeAudioOutput();
    manager.closeAudioDevice();
    live.detach();
    return played;
}
} // namespace daemon_output
