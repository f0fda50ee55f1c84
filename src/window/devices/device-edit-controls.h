#pragma once

#include "devices/mic-input.h"
#include "devices/vocoder-settings.h"
#include "window/devices/device-controls.h"
#include "window/devices/dynamics-panel.h"
#include "window/devices/dynamics-parts.h"
#include "window/devices/fx-panel.h"
#include "window/devices/glitch-panel.h"
#include "window/devices/vocoder-panel.h"

#include <array>
#include <functional>
#include <memory>

// The Dynamics (Comp, Limit, Gate), Glitch and Vocoder panels in their module places, the glue
// between each and its target (and the FX panel's) (begin, store, finish and load: one undo record per gesture on a
// clip, a published and saved rack on a bus, one status sentence at the end), and the shared
// microphone input. Message thread.
class AudioDeviceSetup;

class DeviceEditControls : private ClipList::Listener
{
public:
    struct Links
    {
        ModuleButtonLinks modules;
        TakeRecordingLinks recording;
        // The FX panel's layout changed (a shown effect of another size): the window lays out again.
        std::function<void()> relayout;
    };

    DeviceEditControls (ClipList& clips, SettingsAccess& settings, OutputStage& stage, TempoModel& tempo,
                        PreviewControls& preview, juce::AudioDeviceManager& deviceManager,
                        AudioDeviceSetup& deviceSetup, StatusSink& status, ModuleHost& host, Links links);
    ~DeviceEditControls() override;

    CompPanel& getCompPanel() noexcept { return comp; }
    LimitPanel& getLimitPanel() noexcept { return limit; }
    DynamicsPanel& getDynamicsPanel() noexcept { return dynamics; }
    GlitchPanel& getGlitchPanel() noexcept { return glitch; }
    VocoderPanel& getVocoderPanel() noexcept { return vocoder; }
    const VocoderState& getVocoderState() const noexcept { return vocoderState; }

    // --- Comp and Limit (tool 4)
    void beginCompressorEdit();
    void storeCompressorToTarget();
    void finishCompressorEdit();
    void loadCompressorFromTarget();
    void beginLimiterEdit();
    void storeLimiterToTarget();
    void finishLimiterEdit();
    void loadLimiterFromTarget();

    // --- Glitch (tool 3) and the gate (tool 4, the glitch block in gate mode)
    void beginGlitchEdit();
    void storeGlitchToTarget();
    void finishGlitchEdit();
    void loadGlitchFromTarget();
    void beginGateEdit();
    void storeGateToTarget();
    void finishGateEdit();
    void loadGateFromTarget();
    // The Dynamics panel's three loads in their order.
    void loadDynamicsFromTarget();

    // --- FX (tool 1)
    FxPanel& getFxPanel() noexcept { return fx; }
    void beginFxEdit();
    void storeFxToTarget();
    void finishFxEdit();
    void loadFxFromTarget();

    // --- Vocoder
    void applyVocoderSettings();
    void publishVocoderSettings (bool reset);

    // --- The shared microphone input
    bool needsMicInput() const { return mic.needsMicInput(); }
    bool isMicInputOpen() const { return mic.isMicInputOpen(); }
    void openMicInput (bool report) { mic.openMicInput (report); }
    void closeMicIfUnused() { mic.closeMicIfUnused(); }
    SharedMicInput& getMic() noexcept { return mic; }
    // The other listeners (tuner, spectrum, Auto-Tune, looper) add what they do here.
    std::function<void (MicListeners&)> addMicListeners;

    // --- targets: kept by the device controls; these panels reload and fill their chips here
    void setToolTarget (ChainDevice panel, const juce::String& text) { devices().setToolTarget (panel, text); }
    void pinToolToClip (ChainDevice panel, const juce::String& id) { devices().pointToolAtClip (panel, id); }
    // The bus chains: the one copy both sides of the device panels edit.
    DeviceSettings& busDevices (int bus) { return buses[(size_t)juce::jlimit (0, 6, bus)]; }
    // Once the device controls exist: the panels load, fill their chips and hear target changes.
    void connectToDevices (DeviceControls& devices);
    void refreshDeviceTargets();
    void reloadToolPanel (ChainDevice panel);
    void reloadFollowingPanels();

private:
    void clipListChanged (bool saveList) override;
    void wireDynamics();
    void wireGlitch();
    void wireVocoder();
    void wireFx();
    void wireMic();
    void installPanels();

    DeviceControls& devices() const { return *deviceControls; }
    int busOf (ChainDevice panel) const { return devices().getTargets().get (panel).bus; }
    // The clip a target resolves to (null for a bus or none), to read within the call; editable
    // also needs audio and no capture.
    const ClipRecord* targetClip (ChainDevice panel);
    const ClipRecord* editableClip (ChainDevice panel);
    bool isPreviewClip (const juce::String& clipId) const;
    // A change of the target's device is heard now: the target is the previewed clip, or a bus
    // slot plays the device.
    bool isHeard (ChainDevice panel, ChainDevice device);
    void beginEdit (ChainDevice panel, bool loading);
    // A step of the open edit on a clip target; false (nothing run) for no clip or a capture.
    bool storeEdit (ChainDevice panel, const std::function<void (ClipRecord&)>& change);
    // A clip target's finish: commit, save, say (the sentence of the clip as it ended); a
    // target that is no clip any more only closes the edit.
    void finishClipEdit (ChainDevice panel, const std::function<juce::String (const ClipRecord&)>& sentence);
    void finishBusEdit (int bus, const juce::String& status);
    void publishBus (int bus);
    float readingFor (ChainDevice panel, int which);

    ClipList& clipList;
    SettingsAccess& session;
    OutputStage& stage;
    TempoModel& tempoModel;
    PreviewControls& preview;
    AudioDeviceSetup& deviceSetup;
    StatusSink& status;
    ModuleHost& host;
    Links links;
    DeviceControls* deviceControls = nullptr;
    std::array<DeviceSettings, 7> buses;
    bool connected = false;
    SharedMicInput mic;

    CompPanel comp;
    LimitPanel limit;
    DynamicsPanel dynamics;
    GlitchPanel glitch;
    VocoderPanel vocoder;
    FxPanel fx;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // what the tempo model's call checks
    bool fxLoading = false;
    bool compLoading = false, limitLoading = false, glitchLoading = false, vocoderLoading = false;
    bool reverseTouched = false; // the edit's clip played Reverse before the store
    VocoderState vocoderState;
    juce::String followedId, followedName;

    JUCE_DECLARE_NON_COPYABLE (DeviceEditControls)
};
