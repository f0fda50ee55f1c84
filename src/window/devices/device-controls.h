#pragma once

#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/output-stage.h"
#include "clips/clip-list.h"
#include "devices/bus-racks.h"
#include "devices/device-targets.h"
#include "devices/preview-pushes.h"
#include "devices/tool-target.h"
#include "fx/auto-tune-scale.h"
#include "ui/module-host.h"
#include "window/devices/arp-panel.h"
#include "window/devices/auto-tune-panel.h"
#include "window/devices/drive-panel.h"
#include "window/devices/eq-panel.h"
#include "window/devices/harmony-editor.h"
#include "window/devices/xy-filter-panel.h"

#include <functional>
#include <memory>
#include <optional>

class DeviceEditControls;
class PreviewControls;
class TempoModel;
class InputStream;

// What the device panels ask of the recording of takes (the XY filter's take of the output, the
// Auto-Tune's and the microphone's word on the input); empty: no recording.
struct TakeRecordingLinks
{
    std::function<bool()> isRecording;
    std::function<juce::String()> chosenInput;
    std::function<void (const juce::String& input)> selectInput;
    std::function<void()> start;
    std::function<void()> finish;
    InputStream* inputStream = nullptr; // the input recorded from the sound server, when it is served there
};

// The window's own part of a device module: its show button and the showing or hiding of it.
struct ModuleButtonLinks
{
    std::function<juce::Button*(int module)> button;
    std::function<void (int module, bool shown)> setShown;

    // Each module's button shows or hides its module, and then calls shown for a shown one.
    void wire (std::initializer_list<int> modules, const std::function<void (int module)>& shown) const;
    // The panels go, the buttons stay with the window: they only show and hide their modules.
    void release (std::initializer_list<int> modules) const;
};

// The device panels in their module places and the glue between each panel and its target (the
// selected clip or a live bus): targets and their keys, the bus racks and arpeggio settings, the
// begin, store, finish and load of each device, the preview-clip pushes. Message thread.
class DeviceControls : private ClipList::Listener, private LifePart
{
public:
    struct Links
    {
        // The clip table selects the row and scrolls to it.
        std::function<void (int row)> showClipRow;
        ModuleButtonLinks modules;
        TakeRecordingLinks recording;
    };

    // The Dynamics, Glitch and FX side (edits, when built first) keeps the bus chains and shows
    // the harmonizer's editor in its FX panel.
    DeviceControls (ClipList& clips, SettingsAccess& settings, OutputStage& stage, TempoModel& tempo,
                    PreviewControls& preview, StatusSink& status, ModuleHost& host, LifeSteps& steps,
                    DeviceEditControls* edits, Links links);
    ~DeviceControls() override;

    ToolTargets& getTargets() noexcept { return targets; }
    BusRacks& getBusRacks() noexcept { return racks; }
    PreviewPushes& getPushes() noexcept { return pushes; }
    EqPanel& getEqPanel() noexcept { return *eqPanel; }
    DrivePanel& getDrivePanel() noexcept { return *drivePanel; }
    ArpPanel& getArpPanel() noexcept { return *arpPanel; }
    XyFilterPanel& getXyFilterPanel() noexcept { return *xyPanel; }
    AutoTunePanel& getAutoTunePanel() noexcept { return *autoTunePanel; }
    HarmonyEditor& getHarmonyEditor() noexcept { return *harmonyEditor; }

    // --- XY filter
    void publishXyFilter (bool store);
    void playThroughXyFilter (const juce::String& clipId);
    void recordXyFilterOutput();
    void listXyFilterClips (juce::StringArray& ids, juce::StringArray& names);

    // --- auto-tune
    void applyAutoTuneSettings (const AutoTuneSettings& settings, bool store);
    const AutoTuneSettings& getAutoTuneSettings() const noexcept { return autoTuneSettings; }
    juce::String autoTuneInputStatus();
    // The MIDI tools' scale (the notes side sets it); empty: the auto-tune's own key and scale.
    std::function<bool (ScaleRule&)> readMidiScale;
    // The mask of a scale-table entry; empty: the auto-tune's own note mask.
    std::function<int (int scale)> scaleMask;
    // The shared microphone: open it (true when it is open), release it when nothing needs it.
    std::function<bool()> openMicInput;
    std::function<void()> closeMicIfUnused;
    std::function<bool()> isMicInputOpen;

    // --- targets
    void setToolTarget (ChainDevice device, const juce::String& text) { targets.set (device, text); }
    void pointToolAtClip (ChainDevice device, const juce::String& id) { targets.pointAtClip (device, id); }
    int resolveToolTarget (ChainDevice device) { return targets.resolve (device); }
    void refreshDeviceTargets();
    // Fills a panel's chip from its target and the selection.
    void fillChip (ClipChip& chip, ChainDevice device);

    // --- bus racks
    void saveRackSettings (int bus);
    void publishRack (int bus, bool reset);
    void switchOffBusDevices (int bus);
    void saveClipArps();
    void publishArpSettings (bool reset);
    // The arpeggio a clip plays in the preview, as the output stage takes it; every render of
    // the clip runs it too.
    ClipArpSettings previewArpFor (const juce::String& clipId) const;
    // A copy of a clip keeps its arpeggio; a crop that put it into the sound switches it off.
    void copyClipArp (const juce::String& fromId, const juce::String& toId);
    void switchOffClipArp (const juce::String& clipId);
    // The Arp panel's values into its target; with announce also saved, published with a
    // reset and said in the status line.
    void storeArpToTarget (bool announce);
    void refreshArpPanel();

    // --- a device edit: begin (undoable clip edit), and the EQ's store, finish and load
    // Nothing while history applies, while the panel loads, or for a bus target.
    void beginToolEdit (ChainDevice device, bool panelLoading);
    void storeEqToTarget();
    void finishEqEdit();
    void loadEqFromTarget();
    void storeDriveToTarget();
    void finishDriveEdit();
    void loadDriveFromTarget();

    // The panels of other files reload, refresh their chips and hear a clip edit through these.
    std::function<void (ChainDevice panel)> reloadOtherPanel;
    std::function<void()> refreshOtherChips;
    // The keyboard synth and the Sampler take their arpeggio here when they exist.
    std::function<void (bool on, int pattern, int rate, int octaves, float gate)> setSynthArpeggiator;
    std::function<void (bool on, int pattern, int rate, int octaves, float gate, bool fromSampler, bool fromRoll)>
        setSamplerArpeggiator;

    // The clip a target resolves to, when it exists and may be edited (has audio, not capturing),
    // to read within the call.
    const ClipRecord* editableClip (ChainDevice device);
    const ClipRecord* previewClip() const;
    juce::String previewClipId() const;

    // A device edit of the target clip: a step of the open edit (nothing for a bus, no clip or a
    // clip being captured; false then), and its end (one undo step, the list saved; false when
    // the target is no clip any more).
    bool storeToolEdit (ChainDevice device, const std::function<void (ClipRecord&)>& change);
    bool finishToolEdit (ChainDevice device);
    const ClipRecord* targetClip (ChainDevice device);

private:
    void runStartStep (StartStep step) override;
    juce::String readSetting (const juce::String& key);
    void writeSetting (const juce::String& key, const juce::String& value);
    void reloadToolPanel (ChainDevice panel);

    void clipListChanged (bool saveList) override;
    void wireEq();
    void wireDrive();
    void wireArp();
    std::optional<ClipArpSettings> clipArpNow (const juce::String& clipId) const;
    void wireXyFilter();
    void wireAutoTune();
    void wireModuleButtons();

    ClipList& clipList;
    SettingsAccess& session;
    OutputStage& stage;
    TempoModel& tempoModel;
    PreviewControls& preview;
    StatusSink& status;
    LifeSteps& steps;
    Links links;
    DeviceTargets deviceTargets;
    ToolTargets& targets;
    BusRacks racks;
    PreviewPushes pushes;
    std::unique_ptr<EqPanel> eqPanel;
    bool eqLoading = false;
    std::unique_ptr<DrivePanel> drivePanel;
    bool driveLoading = false;
    std::unique_ptr<ArpPanel> arpPanel;
    // A clip's arpeggio as it was when the panel's gesture on it began (its entry, or none).
    juce::String arpGestureClip;
    std::optional<ClipArpSettings> arpBefore;
    std::unique_ptr<XyFilterPanel> xyPanel;
    XyFilterSettings xySettings;
    juce::String inputBeforeXyTake;
    std::unique_ptr<AutoTunePanel> autoTunePanel;
    AutoTuneSettings autoTuneSettings;
    std::unique_ptr<HarmonyEditor> harmonyEditor;

    JUCE_DECLARE_NON_COPYABLE (DeviceControls)
};
