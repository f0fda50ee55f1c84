#pragma once

#include "keys/chord-mapper.h"
#include "main/main-component.h"
#include "sampler/sample-piano.h"

#include <memory>

// The Sampler in the window: its panel in the Sampler module's place, heard through the output
// stage, played from MIDI, shown on the waveform strip while it is on, its slices handed to the
// drum pads. Message thread.
class MainComponent::SamplerControls : private juce::Timer
{
public:
    explicit SamplerControls (MainComponent& owner);
    ~SamplerControls() override;

    SamplePiano& getPiano() noexcept { return piano; }
    ChordMapper& getChordMapper() noexcept { return mapper; }
    // The mixer's Sampler fader (0..2).
    void setVolume (double level) { piano.setVolume ((float)level); }

private:
    void wirePiano();
    void wireStrip();
    void wireMidi();
    void timerCallback() override;

    MainComponent& owner;
    juce::AudioFormatManager formats;
    ChordMapper mapper;
    SamplePiano piano;
    float lastBend = 0.0f, lastWheel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SamplerControls)
};
