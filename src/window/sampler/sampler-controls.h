#pragma once

#include "app/settings-access.h"
#include "app/shared-audio.h"
#include "app/status-sink.h"
#include "clips/clip-list.h"
#include "clips/strip-instruments.h"
#include "keys/chord-mapper.h"
#include "sampler/sample-piano.h"
#include "ui/module-host.h"
#include "window/sampler/sample-piano-panel.h"

#include <functional>
#include <memory>
#include <vector>

// The Sampler in the window: its panel in the Sampler module's place, played from MIDI, shown on
// the waveform strip while it is on, its slices handed to the drum pads. The Sampler and its chord
// mapper are the engine's, which plays it; its callbacks are set here and let go when the controls
// go. Message thread.
class SamplerControls
{
public:
    // What the Sampler asks of the window; each may be empty.
    struct Links
    {
        std::function<double()> tempo;
        // The waveform strip shows the Sampler's sound (shown) or the clip's.
        std::function<void (bool shown)> showOnStrip;
        std::function<void (SharedAudioBuffer sample, double rate, const juce::String& name,
                            const std::vector<int>& cuts, int end)>
            sliceToPads;
    };

    // The strip's seams are filled here and emptied when the Sampler goes.
    SamplerControls (SamplePiano& piano, ChordMapper& mapper, ClipList& clips, SettingsAccess& settings,
                     StatusSink& status, ModuleHost& host, StripInstrumentSeams& strip, Links links);
    ~SamplerControls();

    SamplePiano& getPiano() noexcept { return piano; }
    SamplePiano::Panel& getPanel() noexcept { return panel; }
    ChordMapper& getChordMapper() noexcept { return mapper; }
    // The mixer's Sampler fader (0..2).
    void setVolume (double level) { piano.setVolume ((float)level); }

private:
    void wirePiano();
    void wireStrip();

    SamplePiano& piano;
    ChordMapper& mapper;
    ClipList& clipList;
    StatusSink& status;
    StripInstrumentSeams& seams;
    Links links;
    juce::AudioFormatManager formats;
    SamplePiano::Panel panel{piano};

    JUCE_DECLARE_NON_COPYABLE (SamplerControls)
};
