#pragma once

#include "app/folders.h"
#include "app/shared-audio.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "engine/preview-controls.h"
#include "rig/memory-settings.h"
#include "rig/status-record.h"
#include "rig/test-environment.h"
#include "window/devices/device-controls.h"
#include "window/devices/device-edit-controls.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace devicerig
{
// A ready stereo clip at 48 kHz: seeded noise at 0.3 of full scale, or silence.
inline ClipRecord noiseClip (const juce::String& id, int frames, unsigned seed)
{
    ClipRecord clip;
    clip.id = id;
    clip.name = "Noise " + id;
    clip.state = ClipState::ready;
    clip.sampleRate = 48000.0;
    clip.channels = 2;
    clip.audio = makeSharedBuffer (2, frames);
    juce::Random random ((juce::int64)seed);
    for (int i = 0; i < frames; ++i)
    {
        const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
        clip.audio->setSample (0, i, v);
        clip.audio->setSample (1, i, v);
    }
    return clip;
}

inline ClipRecord toneClip (const juce::String& id)
{
    auto clip = noiseClip (id, 4800, 0);
    clip.name = "Tone " + id;
    clip.audio->clear();
    return clip;
}

// Puts a 96 dB high cut at 1 kHz on the EQ target from the panel: band 8, one gesture each.
inline void cutFromThePanel (EqPanel& eq)
{
    eq.selectBand (7); // select and switch on the High cut
    auto& freq = eq.getFreqKnob();
    freq.beginMidiChange();
    freq.setMidiValue ((float)(std::log (1000.0 / 20.0) / std::log (1000.0)));
    freq.endMidiChange();
    eq.getSlopeBox().setSelectedId (3, juce::sendNotificationSync);
}

// The module places of a window as a test keeps them: each panel in its place, no layout.
struct PanelPlaces final : ModuleHost
{
    void installModulePanel (int module, std::unique_ptr<juce::Component> panel) override
    {
        places[module] = std::move (panel);
    }
    void hintOnHover (juce::Component&, const juce::String&) override {}
    juce::Component& getWindowComponent() override { return window; }

    juce::Component window;
    std::map<int, std::unique_ptr<juce::Component>> places;
};

// The device panels and their controls on an engine of the test's own, with no window and no
// device: settings in memory, the status sentence recorded, the folders in a fresh temporary
// one. The edit controls are built first, as the window builds them.
class DeviceRig
{
public:
    DeviceRig()
    {
        useTestFolders (root.get());
        preview = std::make_unique<PreviewControls> (clips(), engine.getPreviewPlayer(), engine.getDeviceManager(),
                                                     status, steps);
        edits = std::make_unique<DeviceEditControls> (
            clips(), settings, engine.getOutputStage(), engine.getTempoModel(), *preview, engine.getDeviceManager(),
            engine.getDeviceSetup(), status, host, DeviceEditControls::Links{moduleButtons(), {}, {}});
        devices = std::make_unique<DeviceControls> (clips(), settings, engine.getOutputStage(), engine.getTempoModel(),
                                                    *preview, status, host, steps, edits.get(),
                                                    DeviceControls::Links{{}, moduleButtons(), {}});
        edits->connectToDevices (*devices);
    }

    ~DeviceRig()
    {
        // Taken apart as the window takes them apart: the edit controls let go of the device
        // controls first.
        host.places.clear();
        edits.reset();
        devices.reset();
        preview.reset();
        setFolderBases (platform::systemFolderBases());
    }

    ClipList& clips() { return engine.getClipList(); }

    // The window's show buttons of the device modules; what they asked the window is kept.
    ModuleButtonLinks moduleButtons()
    {
        return {[this] (int module)
                {
                    auto& button = buttons[module];
                    if (button == nullptr)
                    {
                        button = std::make_unique<juce::TextButton>();
                        button->setClickingTogglesState (true);
                    }
                    return button.get();
                },
                [this] (int module, bool shown) { shownModules.emplace_back (module, shown); }};
    }
    const juce::String& statusText() const { return status.last; }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    rig::TempFolder root;
    rig::ScopedEnvironmentVariable tmpdir{"TMPDIR", root.get().getFullPathName()};
    Engine engine{root / "audio-device.xml"};
    MemorySettings settings;
    StatusRecord status;
    LifeSteps steps;
    PanelPlaces host;
    std::map<int, std::unique_ptr<juce::TextButton>> buttons; // outlive the controls that wire them
    std::vector<std::pair<int, bool>> shownModules;
    std::unique_ptr<PreviewControls> preview;
    std::unique_ptr<DeviceEditControls> edits;
    std::unique_ptr<DeviceControls> devices;
};
} // namespace devicerig
