#pragma once

#include "rig/alsa-default.h"
#include "rig/message-loop.h"
#include "rig/pulse-daemon.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <chrono>
#include <thread>

// Plays a window's output stage into the test PulseAudio daemon through ALSA's default device
// (the daemon's null sink), for a test that records the sink's monitor.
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

// Opens the device, plays the source while during() runs and then for the given time (running the
// message loop), and
// closes it. Returns the error text (empty on success); xruns gets the device's underruns.
template <typename During>
juce::String play (juce::AudioDeviceManager& manager, const juce::String& name, juce::AudioSource& source,
                   int milliseconds, int& xruns, During during)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = name;
    setup.sampleRate = rig::PulseDaemon::sampleRate;
    setup.bufferSize = 1024;
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.setRange (0, 2, true);
    const auto error = manager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
        return error;
    juce::AudioSourcePlayer player;
    player.setSource (&source);
    manager.addAudioCallback (&player);
    during();
    // A preview's sound is rendered on the pool and handed over through the message loop.
    rig::runMessagesUntil ({}, milliseconds);
    xruns = manager.getCurrentAudioDevice() != nullptr ? manager.getCurrentAudioDevice()->getXRunCount() : 0;
    manager.removeAudioCallback (&player);
    manager.closeAudioDevice();
    player.setSource (nullptr);
    return {};
}
} // namespace daemon_output
