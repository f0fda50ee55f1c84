#pragma once

#include "main/engine.h"
#include "rig/alsa-default.h"
#include "rig/live/live-output.h"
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
    manager.addAudioDeviceType (
        std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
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
// during(), then plays until the device has pulled `frames` more frames, and takes the callback
// off the device and closes it.
template <typename During>
Played play (Engine& engine, const juce::String& name, rig::LiveOutput& live, int frames, During during)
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
    played.pulled = live.waitForFrames (live.tap().getFramesTapped() + frames);
    engine.removeAudioOutput();
    manager.closeAudioDevice();
    live.detach();
    return played;
}
} // namespace daemon_output
