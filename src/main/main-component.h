#pragma once

#include "app/folders.h"
#include "app/life-steps.h"
#include "app/settings-access.h"
#include "app/settings-store.h"
#include "app/work-bar-model.h"
#include "audio/audio-device-setup.h"
#include "audio/device-callback-output-stage.h"
#include "audio/device-callback.h"
#include "audio/output-stage.h"
#include "audio/recorder.h"
#include "clips/clip-list.h"
#include "clips/clip-record.h"
#include "clips/clip-snapshot.h"
#include "engine/engine.h"
#include "engine/tempo-model.h"
#include "fx/master-chain-settings.h"
#include "main/start-settings.h"
#include "page/page-address.h"
#include "page/page-message.h"
#include "ui/layout-grips.h"
#include "ui/layout-reset.h"
#include "ui/modular-layout.h"
#include "ui/module-host.h"
#include "ui/pane-flags.h"
#include "ui/status-line.h"
#include "ui/status-note.h"
#include "ui/tempo-tap.h"
#include "ui/tool-column-layout.h"
#include "window/app/main-content.h"

#include <atomic>

#include <array>
#include <memory>
#include <vector>

class TundrelTheme;
class StripControls;
class WorkFileControls;
class BoxedIconButton;
class CaptionButton;
class Wordmark;
class AddressField;
class FindField;
class PlaybackCombo;
class Dock;
class MenuBackdrop;
class ModuleHandle;
class ZoneDrop;
class ZoneEdge;
class SectionGrip;
class SideGrip;
class PaneSplitter;
class ZoneViewport;
class ToolColumn;
class ModulePanel;
class StatusMark;
class WorkBar;
class TempoPanel;
class DragScroll;
class ColumnWatch;
class ClipHeader;
class VolumeDial;
class PanBar;
class IconTick;
class IdleMousePoll;
class TempoBox;
class TapButton;
class MetronomeKnob;
class PreviewControls;
class AudioControls;
class MetadataControls;
class McpControls;
class WindowControls;
class MasterControls;
class MeterControls;
class ClipDragControls;
class ClipTableControls;
class MaxSecondsField;
class WindowMcpEngine;
class MidiControls;
class AudioSettingsControls;
class ArrangeControls;
class SamplerControls;
class KeysControls;
class DrumControls;
class NoteControls;
class LooperControls;
class PageControls;
class BrowserControls;
class FetchControls;
class DeviceControls;
class DeviceEditControls;
class EffectsOffControls;
struct PreviewLevels;

// The hub of the main window: it owns the panels and the layout handles and
// wires them to the layout, status, work-bar and tempo models. Message thread.
class MainComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public MainContent,
                      public ModuleHost,
                      public LayoutGripHost,
                      private ClipList::Listener
{
public:
    using ModuleHandle = ::ModuleHandle; // ui/layout-grips.h
    using ZoneDrop = ::ZoneDrop;         // ui/layout-grips.h
    using ZoneEdge = ::ZoneEdge;         // ui/layout-grips.h
    using SectionGrip = ::SectionGrip;   // ui/layout-grips.h
    using SideGrip = ::SideGrip;         // ui/layout-grips.h
    using PaneSplitter = ::PaneSplitter; // ui/layout-grips.h
    using ZoneViewport = ::ZoneViewport; // ui/window-parts.h
    using ToolColumn = ::ToolColumn;     // ui/window-parts.h
    using ModulePanel = ::ModulePanel;   // ui/window-parts.h
    using StatusMark = ::StatusMark;     // ui/window-parts.h
    class TipBar;
    using WorkBar = ::WorkBar;             // ui/window-parts.h
    using TempoPanel = ::TempoPanel;       // ui/window-parts.h
    using TempoBox = ::TempoBox;           // ui/tempo-widgets.h
    using TapButton = ::TapButton;         // ui/tempo-widgets.h
    using MetronomeKnob = ::MetronomeKnob; // ui/tempo-widgets.h

    // Widgets of the main window (main-component-widgets.h; the generic ones are in src/ui).
    using IconButton = ::BoxedIconButton;
    using CaptionButton = ::CaptionButton;
    using Wordmark = ::Wordmark;
    using AddressField = ::AddressField;
    using FindField = ::FindField;
    using PlaybackCombo = ::PlaybackCombo;
    using Dock = ::Dock;
    using MenuBackdrop = ::MenuBackdrop;
    using DragScroll = ::DragScroll;
    class DeviceBackgroundClicks;
    using ColumnWatch = ::ColumnWatch;
    using ClipHeader = ::ClipHeader;
    using VolumeDial = ::VolumeDial;
    using PanBar = ::PanBar;

    // The controls and wiring of each concern, each with its own header
    // (main-component-<concern>.h) and files. Built in this order after the
    // layout, taken apart in the reverse order.
    using AudioControls = ::AudioControls;     // transport row, inputs and outputs row, volumes, recording
    using PageControls = ::PageControls;       // the page host, its view, page messages and captures (window/page)
    using BrowserControls = ::BrowserControls; // browser row, find bar, saved pages, page crop, captions (window/page)
    using ClipControls = ::ClipTableControls;  // clip table, its commands, export row, clip-list.json (window/clips)
    using PreviewControls = ::PreviewControls; // clip preview and loop (engine/preview-controls.h)
    using StripControls = ::StripControls;     // waveform strip and its edits (window/clips/strip-controls.h)
    using WorkFileControls = ::WorkFileControls; // work files, autosave, crash restore, window keys (window/clips)
    using MidiControls = ::MidiControls;         // the MIDI input device, learn mode and the MIDI settings (audio)
    using WindowControls = ::WindowControls;     // About and Colors windows, folders, start page, update (ui)
    using DrumControls = ::DrumControls;         // the drum rack, its sequencer and pad editor (drums)
    using FetchControls = ::FetchControls;       // the sound of video files, the update check and install (fetch)
    using DeviceControls = ::DeviceControls;     // the device panels, their targets, the bus racks (window/devices)
    using MasterControls = ::MasterControls;     // the master chain, loudness, imager, analysis, mixer (window/master)
    using KeysControls = ::KeysControls;         // the keyboard synth, its keys panel and the piano roll (keys)
    using NoteControls = ::NoteControls; // the MIDI tools, the note grabber, the MIDI map and the MIDI window (notes)
    using DeviceEditControls =
        ::DeviceEditControls; // Dynamics, Glitch, Vocoder, FX, the shared microphone (window/devices)
    using MetadataControls = ::MetadataControls; // a clip's metadata window (window/clips/metadata-controls.h)
    using LooperControls = ::LooperControls;     // the layered looper, its strip and the beat panel (master)
    using SamplerControls = ::SamplerControls;   // the Sampler, its panel and its links to the strip and the drums
    using McpControls = ::McpControls;           // AI control: the MCP server, its tools, settings, window (window/mcp)
    using ArrangeControls = ::ArrangeControls;   // the eight-track arrangement, its engine hand-over, view and exports
    class MenuControls;                          // the menu bar, its commands, the screenshot and the hotkeys
    class ViewControls;                          // the view commands others call, and slices to pads
    using ClipDragControls = ::ClipDragControls; // clips dragged out of the table, its edge scroll (window/clips)

    using EffectsOffControls = ::EffectsOffControls; // "All effects off" (window/devices)
    using MeterControls = ::MeterControls;           // the output level meter's place (window/master/meter-controls.h)
    using AudioSettingsControls = ::AudioSettingsControls; // the Audio settings window (window/audio)

    // The window on an engine of its own, which goes with it. The steps a test took in the
    // start and close stand in for the window's own parts.
    explicit MainComponent (LifeSteps steps = {});
    // The window on an engine that was built before it and is taken apart after it.
    explicit MainComponent (Engine& engine, LifeSteps steps = {});
    // The program's own window: the audio output and its removal at close, unless a test took
    // them, are the engine's audio device (the plain constructors open no device).
    static std::unique_ptr<MainComponent> createWithAudioDevice (LifeSteps steps = {});
    static std::unique_ptr<MainComponent> createWithAudioDevice (Engine& engine, LifeSteps steps = {});
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Sound files and folders dropped anywhere on the window become clips.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The right-click menu of the window's empty areas, and that of the wave.
    void showBackgroundMenu();
    void showWindowMenu();

    bool isInCaptionArea (juce::Point<int> point) override;
    void confirmClose (std::function<void()> close) override;
    void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) override;
    void showNotice (const juce::String& text) override;
    void withdrawStatus (const juce::String& text) override;
    bool handleWindowKey (const juce::KeyPress& key) override;
    void handleWindowKeyState (bool isKeyDown) override;

    // --- status line and hints
    const juce::String& getStatusText() const { return statusLine.getStatusText(); }
    // The failures and notices shown for a while at the foot of the work column while the
    // status line has no row.
    const StatusNote& getStatusNote() const { return *statusNote; }
    juce::String getStatusLabelText() const;
    void showStatusHint (const juce::String& hint) override;
    // The hint of a control given one with hintOnHover; it goes when the pointer leaves it.
    void showHoverHint (juce::Component& target, const juce::String& hint);
    void endStatusHint() override;
    void hintOnHover (juce::Component& target, const juce::String& hint) override;
    void setTooltipsOn (bool on);
    void layoutStatusLine();

    // --- modular layout
    juce::Component* getModuleComponent (int index) const;
    juce::Button* getModuleButton (int index) const;
    juce::String getModuleTitle (int index) const override;
    bool isModuleOpen (int index) const;
    int getZoneAt (juce::Point<int> point) const override;
    void moveModuleToZone (int index, int zone) override;
    void setModularMode (bool on);
    void toggleModuleFold (int index) override;
    void growZoneToFit (int index) override;
    void showModuleMenu (int index) override;
    void closeModule (int index);
    void setDeviceShown (int index, bool shown);

    // --- pane toggles and reset
    void setBrowserHidden (bool hidden) override;
    void setAreaHidden (int id, bool hidden);
    bool handleHideMenuItem (int id);
    void buildHideMenu (juce::PopupMenu& menu);
    void refreshViewToggles();
    void resetLayout();

    // --- work bar
    void describeActivity();
    ActivityState& getActivityState() { return activity; }
    WorkBarModel& getWorkBarModel() { return *workBarModel; }

    // --- tempo
    void setTempo (double tempo, bool commit);
    void commitTempoText();
    void applyTimeSignature();
    void setSequencerGrid (int grid);
    void setRollGrid (int grid);
    void tapTempo();
    void stopTapTempo();
    void setMetronomeOn (bool on);
    TempoModel& getTempoModel() { return tempoModel; }
    TempoBox& getTempoBox() const { return *tempoBox; }
    MetronomeKnob& getMetronomeKnob() const { return *metronomeKnob; }

    // --- small windows, folders, start page and the update notice
    void showAboutWindow();
    void closeAboutWindow();
    void showColorsWindow();
    void closeColorsWindow();
    void applyAccentColour (int index);
    void openSaveFolder();
    void openLogsFolder();
    void setStartPage (const juce::String& address);
    void showUpdateReady (const juce::String& version, const juce::String& address);

    // --- start and close
    juce::ThreadPool& getDiskPool() { return diskPool; }
    juce::ThreadPool& getNetworkPool() { return networkPool; }
    juce::ThreadPool& getAnalysisPool() { return analysisPool; }
    std::shared_ptr<std::atomic<bool>> getAliveToken() const { return aliveToken; }
    bool isRunning() const { return running.load(); }
    bool isClosing() const { return closing.load(); }
    bool isReady() const { return ready; }
    Engine& getEngine() noexcept { return engine; }
    InputTap& getInputTap() { return inputTap; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    OutputStage& getOutputStage() { return outputStage; }
    const juce::File& getSaveFolder() const { return saveFolder; }
    // The master chain an export ends with; when empty, the chain saved under "masterChain".
    std::function<MasterSettings()> masterSettingsForExport;
    const juce::String& getWorkFilePath() const { return workFilePath; }
    // The longest capture or take the user allows, in seconds; 0 for no limit.
    double getMaxCaptureSeconds();

    // Read by the MIDI router on the MIDI input thread.
    using MidiRouting = ::MidiRouting;
    MidiRouting& getMidiRouting() { return midiRouting; }

    // --- concerns
    AudioControls& getAudioControls() const { return *audioControls; }
    PageControls& getPageControls() const { return *pageControls; }
    BrowserControls& getBrowserControls() const { return *browserControls; }
    ClipControls& getClipControls() const { return *clipControls; }
    MaxSecondsField& getTimeFields() const { return *timeFields; }
    PreviewControls& getPreviewControls() const { return *previewControls; }
    StripControls& getStripControls() const { return *stripControls; }
    WorkFileControls& getWorkFileControls() const { return *workFileControls; }
    MidiControls& getMidiControls() const { return *midiControls; }
    WindowControls& getWindowControls() const { return *windowControls; }
    DrumControls& getDrumControls() const { return *drumControls; }
    FetchControls& getFetchControls() const { return *fetchControls; }
    DeviceControls& getDeviceControls() const { return *deviceControls; }
    MasterControls& getMasterControls() const { return *masterControls; }
    KeysControls& getKeysControls() const { return *keysControls; }
    NoteControls& getNoteControls() const { return *noteControls; }
    DeviceEditControls& getDeviceEditControls() const { return *deviceEditControls; }
    MetadataControls& getMetadataControls() const { return *metadataControls; }
    LooperControls& getLooperControls() const { return *looperControls; }
    SamplerControls& getSamplerControls() const { return *samplerControls; }
    McpControls& getMcpControls() const { return *mcpControls; }
    ArrangeControls& getArrangeControls() const { return *arrangeControls; }
    MenuControls& getMenuControls() const { return *menuControls; }
    ViewControls& getViewControls() const { return *viewControls; }
    ClipDragControls& getClipDragControls() const { return *clipDragControls; }
    EffectsOffControls& getEffectsOffControls() const { return *effectsOffControls; }
    MeterControls& getMeterControls() const { return *meterControls; }
    AudioSettingsControls& getAudioSettingsControls() const { return *audioSettingsControls; }
    juce::MenuBarModel* getMenuBarModel() override;
    // True in the program's own window: real devices, the page host, loopback.
    // Tests that build the plain component get none of them.
    bool usesLiveServices() const noexcept { return liveServices; }
    LifeSteps& getLifeSteps() { return steps; }
    // Puts a concern's panel in a module's place; the layout sizes it.
    void installModulePanel (int index, std::unique_ptr<juce::Component> panel) override;
    juce::Component& getWindowComponent() override { return *this; }
    // The menu of an input choice box: its items with " + Desktop" dropped, ids of 1 or less as
    // "Choose an input", the selected id ticked. Attaching makes the box open that menu.
    void fillInputMenu (PlaybackCombo& box, juce::PopupMenu& menu) const;
    void attachInputMenu (PlaybackCombo& box);

    // --- clip list (the clips are values, found by id); the table, the strip, the preview,
    // autosave and the list file follow its changes
    ClipList& getClipList() noexcept { return clipList; }
    const ClipList& getClipList() const noexcept { return clipList; }
    // A rendered buffer (taken over) as a new clip at the end of the list, saved; with report
    // it is selected and the status says so. The new clip's id, empty when nothing was added.
    juce::String bounceToClipList (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate,
                                   bool report);
    // The same for a bounced clip made off the message thread (prepareBouncedClip, clip-bounce.h).
    juce::String addBouncedClip (ClipRecord clip, bool report);

    ModularLayout& getLayout() override { return layout; }
    const PaneFlags& getPaneFlags() const { return panes; }
    SettingsAccess& getSettings() override { return settings; }
    ModuleHandle* getModuleHandle (int index) const;
    ZoneDrop& getZoneDrop() const override { return *zoneDrop; }
    SectionGrip& getSectionGrip (int index) const { return *sectionGrips[(size_t)index]; }
    ZoneEdge& getZoneEdge (int edge) const { return *zoneEdges[(size_t)edge]; }

    // The grips' host (ui/layout-grips.h); their drag state lives there.
    juce::Component& getGripWindow() override { return *this; }
    void relayout() override { resized(); }

private:
    MainComponent (std::unique_ptr<Engine> ownEngine, Engine* sharedEngine, LifeSteps steps, bool useAudioDevice);

    void runStartUp();
    // The wheel over the window that no child used; true when it moved something.
    bool routeWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void restoreStartSettings();
    void shutDown();
    void createModules();
    void createHandles();
    void setUpViewToggles();
    void setUpStatusLine();
    // A failure or notice: also in the note over the work column while the status line has no row.
    void showInNote (const juce::String& text);
    bool statusLineCutsOff (const juce::String& text) const;
    void setUpWorkRow();
    // The work row names the work file the changes go into while nothing is under way.
    void showWorkFile (const juce::File& file);
    void setUpTempoSection();
    void refreshFacts();
    void createControls();
    // The concerns of createControls, area by area, in the order they are made.
    void createAudioControls();
    void createPreviewControls();
    void createWorkFileControls();
    void createMidiAndWindowControls();
    void createDrumControls();
    void createKeysControls();
    void createSamplerControls();
    void createArrangeControls();
    void createMenuControls();
    void createLooperControls();
    void createClipDragControls();
    void createDeviceControls();
    void createMasterControls();
    void createPageControls();
    void createClipControls();
    void wireClipJobs();
    void unwireClipJobs();
    void createFetchControls();
    void wireWindowKeys();
    // Hands the concerns built apart what they need of each other; undone before they go.
    void linkConcerns();
    void unlinkConcerns();
    // The window keys that play the instruments: the pen, Space on the sequencer, and copy, cut,
    // paste and duplicate of steps and notes; the drum take's count-in and the scale Learn.
    void linkInstrumentKeys();
    void unlinkInstrumentKeys();
    void routePageEditCommand (page::EditCommand command);
    void takeAudioSteps();
    // The parts of the preview log line that the audio and page controls own.
    void readPreviewLevels (const ClipRecord& clip, PreviewLevels& levels) const;
    void clipListChanged (bool saveList) override;

    void layoutTopBar (int topHeight);
    void layoutWorkRow (juce::Rectangle<int> row);
    void applyZoneLayout (const ZoneLayout& zones);
    void layoutPane (juce::Rectangle<int> pane);
    void layoutWorkColumn (juce::Rectangle<int> column);
    int layoutFixedModule (int index, juce::Rectangle<int> column, int y, int height);
    void layoutToolColumn (juce::Rectangle<int> area);
    int layoutColumnSection (int index, int y, int width);

    // The engine, first: one of the window's own goes after everything else. The services
    // below are the engine's, under the names the concerns use.
    std::unique_ptr<Engine> ownedEngine;
    Engine& engine;
    juce::ThreadPool& diskPool;
    juce::ThreadPool& networkPool;
    juce::ThreadPool& analysisPool;
    MidiRouting& midiRouting;
    ClipList& clipList;
    juce::AudioDeviceManager& deviceManager;
    OutputStage& outputStage;
    InputTap& inputTap;
    DeviceOutput& deviceOutput;
    OutputStageInputHooks& stageHooks;
    RecorderOutputFeed& recorderFeed;
    AudioDeviceSetup& deviceSetup;

    LifeSteps steps;
    std::atomic<bool> running{false}; // set once the members are built
    std::atomic<bool> closing{false};
    bool ready = false;
    std::shared_ptr<std::atomic<bool>> aliveToken;
    juce::String audioDeviceError;
    juce::String workFilePath;
    juce::File saveFolder;
    bool liveServices = false;

    SessionSettings sessionSettings;
    SettingsAccess& settings;
    std::unique_ptr<TundrelTheme> theme;

    ModularLayout layout;
    PaneFlags panes;
    ModuleFacts facts;
    std::array<bool, moduleCount> deviceShown{};
    std::vector<DeviceButtonSlot> buttonSlots;
    std::array<std::unique_ptr<juce::TextButton>, moduleCount> deviceButtons;

    std::array<std::unique_ptr<juce::Component>, moduleCount> modulePanels;
    std::array<std::unique_ptr<ModuleHandle>, moduleCount> moduleHandles;
    std::array<std::unique_ptr<SectionGrip>, moduleCount> sectionGrips;
    std::unique_ptr<ZoneDrop> zoneDrop;
    std::array<std::unique_ptr<ZoneEdge>, 4> zoneEdges;
    std::array<std::unique_ptr<SideGrip>, 6> sideGrips; // work column -1/+1, top -1/+1, bottom -1/+1
    std::unique_ptr<PaneSplitter> splitter;
    std::array<std::unique_ptr<ZoneViewport>, zoneCount> zoneViewports;
    std::unique_ptr<ToolColumn> toolColumn;
    std::unique_ptr<juce::Viewport> toolViewport;
    std::unique_ptr<juce::Component> pagePane;
    std::unique_ptr<DeviceBackgroundClicks> backgroundClicks;

    // Top bar: the six view toggles in construction order Devices, Clips,
    // Inputs and outputs, Export, Modular, Browser.
    std::array<std::unique_ptr<IconTick>, 6> viewToggles;

    // Status line.
    StatusLine statusLine;
    juce::Label statusLabel;
    std::unique_ptr<StatusMark> statusMark;
    juce::Rectangle<int> statusArea;
    juce::Rectangle<int> noteArea; // the foot of the work column, where the line would stand
    std::unique_ptr<StatusNote> statusNote;
    std::vector<std::unique_ptr<juce::MouseListener>> hoverHints;
    std::vector<juce::Component::SafePointer<juce::Component>> hintedComponents;
    // The control whose hover hint shows, and the hint: its exit is held back while a popup
    // menu is open and never comes from a window that is not the program's, so the tip bar
    // also ends the hint once the pointer is off the control.
    juce::Component::SafePointer<juce::Component> hoverHintTarget;
    juce::String hoverHintText;
    std::unique_ptr<TipBar> tipBar;
    std::unique_ptr<IdleMousePoll> idleMousePoll;

    // Work row.
    ActivityState activity;
    std::unique_ptr<WorkBarModel> workBarModel;
    std::unique_ptr<WorkBar> workBar;
    juce::Label activityLabel;
    juce::Label workRowLabel;
    juce::TextButton stopGrabButton{"Stop"};

    // Tempo.
    TempoModel& tempoModel; // the engine's
    TapTempo tapper;
    bool tapMode = false;
    TempoBox* tempoBox = nullptr;
    TapButton* tapButton = nullptr;
    MetronomeKnob* metronomeKnob = nullptr;
    juce::TextEditor* beatsField = nullptr;
    juce::TextEditor* unitField = nullptr;

    // What the AI control tools see of the window; it outlives the concerns.
    std::unique_ptr<WindowMcpEngine> mcpEngine;

    // The concerns, last: they are taken apart before the panels they put in
    // the module places and before the models they wire.
    std::unique_ptr<AudioControls> audioControls;
    std::unique_ptr<PageControls> pageControls;
    std::unique_ptr<BrowserControls> browserControls;
    std::unique_ptr<ClipControls> clipControls;
    std::unique_ptr<MaxSecondsField> timeFields; // the kept length, in the transport row
    std::unique_ptr<PreviewControls> previewControls;
    std::unique_ptr<StripControls> stripControls;
    std::unique_ptr<WorkFileControls> workFileControls;
    std::unique_ptr<MidiControls> midiControls;
    std::unique_ptr<WindowControls> windowControls;
    std::unique_ptr<DrumControls> drumControls;
    std::unique_ptr<FetchControls> fetchControls;
    std::unique_ptr<DeviceControls> deviceControls;
    std::unique_ptr<MasterControls> masterControls;
    std::unique_ptr<KeysControls> keysControls;
    std::unique_ptr<NoteControls> noteControls;
    std::unique_ptr<DeviceEditControls> deviceEditControls;
    std::unique_ptr<MetadataControls> metadataControls;
    std::unique_ptr<LooperControls> looperControls;
    std::unique_ptr<SamplerControls> samplerControls;
    std::unique_ptr<McpControls> mcpControls;
    std::unique_ptr<ArrangeControls> arrangeControls;
    std::unique_ptr<ViewControls> viewControls;
    std::unique_ptr<MenuControls> menuControls;
    std::unique_ptr<ClipDragControls> clipDragControls;
    std::unique_ptr<EffectsOffControls> effectsOffControls;
    std::unique_ptr<MeterControls> meterControls;
    std::unique_ptr<AudioSettingsControls> audioSettingsControls;

    friend class TipBar;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

// Builds the one main component with the real audio device; the program
// hands it to the application as its content factory.
std::unique_ptr<juce::Component> createMainContent();
