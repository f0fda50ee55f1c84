// The concerns built one by one, each handed the links that reach the others.
#include "main/main-component-controls.h"
#include "main/main-component-parts.h"
#include "main/main-component-widgets.h"
#include "master/volumes-start.h"

#include "page/loopback-takes.h"
#include "page/navigation.h"
#include "page/page-scripts.h"
#include "platform/page-host.h"
#include "window/clips/file-commands-wait.h"
#include "window/devices/device-eq-link.h"
#include "window/master/chain-panel.h"
#include "window/notes/midi-tools-panel.h"

// The transport row, the inputs and outputs row and the levels, beside the Tempo section's ticks.
void MainComponent::createAudioControls()
{
    // The cast is unchecked, so the tempo slot of modulePanels must already hold a TempoPanel. The
    // relayout lambda below keeps this reference, so the panel has to outlive the calls made
    // through it.
    auto& tempoPanel = static_cast<TempoPanel&> (*modulePanels[(size_t)Module::tempo]);
    // The links are filled by position, so their order must match the struct's. This concern comes
    // before the preview and the strip, whose construction takes its start and end fields; that is
    // why the links test previewControls, stripControls, deviceEditControls and pageControls when
    // they are called, not here.
    audioControls = std::make_unique<AudioControls> (
        engine, settings, *this, *this, steps, (double)readVolumesStart().master,
        AudioControls::TempoTicks{tempoPanel.countInTick, tempoPanel.recordingTick,
                                  [&tempoPanel] { tempoPanel.resized(); }},
        AudioControls::Links{[this] { return previewControls.get(); },
                             [this] { return deviceEditControls != nullptr && deviceEditControls->needsMicInput(); },
                             [this] { return getMaxCaptureSeconds(); },
                             [this]() -> std::unique_ptr<LoopbackTakeSource>
                             {
                                 // Desktop and browser takes need the sound server: only the program's own window has
                                 // one.
                                 if (!usesLiveServices())
                                     return nullptr;
                                 // The take source gets a callback in place of a process id, so it
                                 // sees the page host that exists when it asks, even one made
                                 // after this source.
                                 return std::make_unique<page::PulseLoopbackTakes> (
                                     [this]
                                     {
                                         // Both steps can be missing: the page controls may not be
                                         // built and they may have no host. Either way the answer
                                         // is 0, not a stale id.
                                         auto* host =
                                             pageControls != nullptr ? getPageControls().getPageHost() : nullptr;
                                         return host != nullptr ? host->getProcessId() : 0;
                                     });
                             },
                             [this] (double level, bool muted)
                             {
                                 // Without page controls the level is dropped here and not kept
                                 // for later.
                                 if (pageControls != nullptr)
                                     getPageControls().runPageScript (page::setPageVolumeScript (level, muted));
                             },
                             [this] (PlaybackCombo& box) { attachInputMenu (box); },
                             [this]
                             {
                                 // A window with no width yet has nothing to lay out, so a request
                                 // that comes during construction is skipped.
                                 if (getWidth() > 0)
                                     resized();
                             },
                             [this] { return stripControls != nullptr && stripControls->toggleLoop(); },
                             [this] { return stripControls != nullptr && stripControls->isLoopShown(); }});
}

// The clip preview, and the waveform strip that shows and seeks it.
void MainComponent::createPreviewControls()
{
    // Has to come before the strip: the preview links below dereference previewControls without a
    // test.
    previewControls =
        std::make_unique<PreviewControls> (clipList, engine.getPreviewPlayer(), deviceManager, *this, steps);
    // Set after construction, so the preview has no level reader while its constructor runs. The
    // levels are filled in place through the reference.
    previewControls->readLevels = [this] (const ClipRecord& clip, PreviewLevels& levels)
    { readPreviewLevels (clip, levels); };
    StripControls::Links stripLinks;
    // Seven callbacks by position. The loop switch takes a bool and the jump an int, which convert
    // to each other, so swapping them could still compile and act wrongly.
    stripLinks.preview = {[this] { return previewControls->isPreviewPlaying(); },
                          [this] { return previewControls->getPreviewClipId(); },
                          [this] { return previewControls->getPreviewPosition(); },
                          [this] (const juce::String& id) { previewControls->startPreview (id, 0.0); },
                          [this] { previewControls->republishPreviewClip(); },
                          [this] (bool on) { previewControls->setPreviewLoop (on); },
                          [this] (int sample) { previewControls->jumpInCurrentClip (sample); }};
    // The lambda captures the window, not the clip controls, so clipControls may be built later;
    // it must exist by the time an analysis is asked for.
    stripLinks.analyzeClip = [this] (const juce::String& id) { clipControls->analyzeClip (id); };
    stripLinks.showWindowMenu = [this] { showWindowMenu(); };
    stripLinks.isRunning = [this] { return isRunning(); };
    stripLinks.giveKeysToClipList = [this] { clipControls->getTable().grabKeyboardFocus(); };
    // A bare pointer: the pool stays owned elsewhere and must outlive the strip's use of it.
    stripLinks.overviewPool = &getAnalysisPool();
    // Needs audioControls, whose time fields it takes. The links are moved in, so each must be set
    // above this line; one set on stripLinks afterwards would not reach the strip.
    stripControls = std::make_unique<StripControls> (clipList, settings, *this, *this, audioControls->getStartField(),
                                                     audioControls->getEndField(), std::move (stripLinks));
    // Attached only after the strip is built, so a loop state settled in its constructor raises no
    // call here; the refresh on the next line catches up with it. Until now the button's own link
    // answered false, as there was no strip.
    stripControls->onLoopShownChanged = [this] { audioControls->refreshLoopButton(); };
    audioControls->refreshLoopButton();
}

// Work files and the clip list's history.
void MainComponent::createWorkFileControls()
{
    WorkFiles::Links workLinks;
    workLinks.isClosing = [this] { return isClosing(); };
    workLinks.isRunning = [this] { return isRunning(); };
    workLinks.statusText = [this] { return getStatusText(); };
    // The path stays a member of the window. The work file code reads and writes it through this
    // pair, so there is no second copy to keep in step.
    workLinks.getWorkFilePath = [this] { return workFilePath; };
    workLinks.setWorkFilePath = [this] (const juce::String& path) { workFilePath = path; };
    workLinks.workFileShown = [this] (const juce::File& file) { showWorkFile (file); };
    // An empty text means that every clip is stored, so a caller can test it for emptiness before
    // it warns.
    workLinks.unstoredClipsText = [this] { return clipControls->unstoredClipsText(); };
    workLinks.sessionFolder = [this] { return clipControls->getListFile().sessionFolder(); };
    workLinks.closeNameEditor = [this] { clipControls->closeNameEditor(); };
    // The arrangement is built in a method of its own, so a call before that finds nothing armed
    // and does nothing.
    workLinks.finishArmedRecording = [this]
    {
        if (arrangeControls != nullptr)
            arrangeControls->finishArmedRecording (false);
    };
    workLinks.stopPreview = [this] { previewControls->stopPreview(); };
    // By position again. The first four let a history step look at the preview and restart or
    // republish it; the last hands removal steps to the clip table, which selects clips that came
    // back.
    WorkFileControls::HistoryLinks historyLinks{
        [this] { return previewControls->isPreviewPlaying(); }, [this] { return previewControls->getPreviewClipId(); },
        [this] (const juce::String& id) { previewControls->startPreview (id, 0.0); },
        [this] { previewControls->republishPreviewClip(); },
        [this] (const HistoryStep& step) { clipControls->applyRemovalStep (step); }};
    // Both link sets are moved in and are spent after this; what follows is set on the built
    // object instead.
    workFileControls = std::make_unique<WorkFileControls> (clipList, *this, diskPool, steps, *this,
                                                           std::move (workLinks), std::move (historyLinks));
    // The blocking store: its result comes back as the return value, while the background store
    // below answers through its done callback.
    workFileControls->storeClipList = [this] { return clipControls->saveClipListNow(); };
    // The leading :: names the free function, not the member being assigned. The holds are worked
    // out anew on each call, and both controls are dereferenced, so clipControls must exist by
    // then.
    workFileControls->fileCommandHolds = [this] { return ::fileCommandHolds (*clipControls, *workFileControls); };
    // Asks whether a file chooser of the clip table is in the way. Before the clip controls exist
    // none can be open, so the answer is false without working out the holds, which would
    // dereference them.
    workFileControls->isOtherChooserOpen = [this]
    {
        if (clipControls == nullptr)
            return false;
        const auto holds = ::fileCommandHolds (*clipControls, *workFileControls);
        // Only the two chooser flags count here; a hold for another reason does not make this
        // true.
        return holds.importOpen || holds.folderChooserOpen;
    };
    // Both arguments are moved along, so the list copy is shared by pointer and its clip records
    // are not copied again. A null listNow makes the clip controls take their own copy.
    workFileControls->storeClipListInBackground =
        [this] (std::function<void (bool)> done, std::shared_ptr<std::vector<ClipRecord>> listNow)
    { clipControls->saveClipListInBackground (std::move (done), std::move (listNow)); };
}

// The MIDI input and the window's own controls.
void MainComponent::createMidiAndWindowControls()
{
    // The note and keys concerns come later: NoteControls takes a reference to this object, so it
    // must be built first.
    midiControls =
        std::make_unique<MidiControls> (midiRouting, settings, *this, steps,
                                        MidiControls::Links{[this] { tapTempo(); }, [this] { return isRunning(); }});
    WindowControls::Links windowLinks;
    // The default site, its name and a function that turns the stored text into the address to
    // open. That function captures nothing and so depends on no other concern.
    windowLinks.startPage = {page::defaultStartSite, page::defaultStartSiteName,
                             [] (const juce::String& stored) { return page::startPageUrl (stored); }};
    // Gives an empty string while there is no browser, so the caller needs no test of its own.
    windowLinks.shownAddress = [this]
    { return browserControls != nullptr ? browserControls->getAddressField().getText() : juce::String(); };
    windowLinks.saveFolder = [this] { return saveFolder; };
    windowLinks.isClosing = [this] { return isClosing(); };
    windowLinks.relayout = [this]
    {
        if (getWidth() > 0)
            resized();
    };
    // The links are moved in, so all of them have to be filled above.
    windowControls = std::make_unique<WindowControls> (settings, *this, *this, std::move (windowLinks));
}

// The drum rack's panels.
void MainComponent::createDrumControls()
{
    DrumControls::Links drumLinks;
    drumLinks.setSequencerGrid = [this] (int grid) { setSequencerGrid (grid); };
    drumLinks.showEditPanel = [this] { setDeviceShown (Module::edit, true); };
    // showPadInWaveform takes no argument, so the pad is handed over through shownPad, which must
    // be set first; in the other order the strip would show the pad chosen before.
    drumLinks.showPadOnStrip = [this] (int pad)
    {
        stripControls->shownPad = pad;
        stripControls->showPadInWaveform();
    };
    // A negative shownPad means that no pad is on the strip, and then a changed region needs no
    // redraw. With pad 0 shown the test passes, as 0 is a valid pad.
    drumLinks.padRegionChanged = [this]
    {
        if (stripControls->shownPad >= 0)
            stripControls->showPadInWaveform();
    };
    drumLinks.learnPadNote = [this] (int pad) { midiControls->learnPadNote (pad); };
    // The act flag is passed on unchanged: true makes the clip the current one, false only moves
    // the table's selection.
    drumLinks.selectClip = [this] (const juce::String& id, bool scroll, bool act)
    {
        if (clipControls != nullptr)
            clipControls->selectClipById (id, scroll, act);
    };
    drumLinks.syncPanWidth = [this]
    {
        if (audioControls != nullptr)
            audioControls->syncPanWidth();
    };
    // The clip is taken by rvalue and moved on, so the drum side must not use it after the call.
    drumLinks.bounce = [this] (ClipRecord&& clip, bool report) { return addBouncedClip (std::move (clip), report); };
    drumLinks.saveFolder = [this] { return saveFolder; };
    // Read once into a local so that both start values come from the same reading.
    const auto drumVolumes = readVolumesStart();
    // Dereferences previewControls and stripControls, so createPreviewControls must have run.
    drumControls = std::make_unique<DrumControls> (engine.getDrumRack(), midiRouting, clipList, *previewControls,
                                                   tempoModel, settings, *this, *this, stripControls->instruments,
                                                   DrumControls::StartValues{drumVolumes.drum, drumVolumes.sequence},
                                                   std::move (drumLinks));
}

// The keyboard synth's panels and the MIDI tools.
void MainComponent::createKeysControls()
{
    // The bounce link moves the audio buffer into the clip list, so the synth side gives it up.
    // The count-in link passes 1 where the looper's passes 3; keep the two apart when adding a
    // caller.
    keysControls = std::make_unique<KeysControls> (
        engine.getKeyboardSynth(), engine.getKeysChordMapper(), clipList, tempoModel, analysisPool, settings, *this,
        *this,
        KeysControls::Links{[this] (std::function<void()> start)
                            { audioControls->toggleCountIn (1, std::move (start)); },
                            [this] (bool on) { setMetronomeOn (on); }, [this] (int grid) { setRollGrid (grid); },
                            [this] (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)
                            { bounceToClipList (name, std::move (buffer), rate, true); },
                            [this] { return saveFolder; }, [this] { setDeviceShown (Module::piano, false); },
                            [this]
                            {
                                // A closed piano module does not affect the layout, so its size
                                // changes cause no relayout.
                                if (isModuleOpen (Module::piano))
                                    resized();
                            }});
    // Takes *midiControls, so createMidiAndWindowControls must have run before this.
    noteControls =
        std::make_unique<NoteControls> (midiRouting, *midiControls, clipList, tempoModel, settings, *this, *this,
                                        NoteControls::Links{[this]
                                                            {
                                                                if (isModuleOpen (Module::midi))
                                                                    resized();
                                                            }});
}

// The metadata window and the Sampler's panel.
void MainComponent::createSamplerControls()
{
    metadataControls = std::make_unique<MetadataControls> (
        clipList, settings, *this, *this, steps,
        MetadataControls::Preview{[this] { return previewControls->isPreviewPlaying(); },
                                  [this] { previewControls->stopPreview(); }});
    // Takes the strip's instruments by way of stripControls, so the strip must exist. viewControls
    // is reached only when a sample is sliced to the pads, and is built in createMenuControls; it
    // is dereferenced without a test at that moment.
    samplerControls = std::make_unique<SamplerControls> (
        engine.getSamplePiano(), engine.getSamplerChordMapper(), clipList, settings, *this, *this,
        stripControls->instruments,
        SamplerControls::Links{[this] { return tempoModel.getTempo(); },
                               [this] (bool shown)
                               {
                                   // The flag is set before the refresh, so that the refresh draws
                                   // the strip with the new state.
                                   stripControls->samplerShown = shown;
                                   stripControls->refreshWaveformStrip();
                               },
                               [this] (SharedAudioBuffer sample, double rate, const juce::String& name,
                                       const std::vector<int>& cuts, int end)
                               { viewControls->sliceToPads (std::move (sample), rate, name, cuts, end); }});
}

// The AI control and the arrangement.
void MainComponent::createArrangeControls()
{
    // Built before the controls below, which take a reference to it.
    mcpEngine = std::make_unique<WindowMcpEngine> (*this);
    mcpControls = std::make_unique<McpControls> (*mcpEngine, settings, *this, *this, steps);
    const auto volumes = readVolumesStart();
    // Only the track volumes and the loop setting are taken from the stored values here; the
    // master, drum and sequence levels go to their own concerns.
    ArrangeControls::StartValues arrangeStart;
    arrangeStart.trackVolumes = volumes.tracks;
    arrangeStart.arrangeLoop = volumes.arrangeLoop;
    // Shares the takes of audioControls, so that concern must be built first. Unlike the keys' and
    // looper's bounces, the one here returns the result of bounceToClipList and passes false as
    // its last argument.
    arrangeControls = std::make_unique<ArrangeControls> (
        engine.getArrangement(), engine.getTransport(), clipList, audioControls->getTakes(), inputTap, tempoModel,
        *this, *this, engine.getDiskPool(), arrangeStart,
        ArrangeControls::Links{
            [this] { return audioControls->getChosenInput(); }, [this] { return audioControls->isDesktopAudioOn(); },
            [this] (std::function<void()> whenRunning) { audioControls->startRecording (std::move (whenRunning)); },
            [this] { audioControls->refreshRecordButton(); },
            [this] (const juce::String& clipId)
            {
                // Stops the preview only when it is on this very clip: with clip A in the preview,
                // a call for clip B leaves it running.
                if (previewControls != nullptr && previewControls->getPreviewClipId() == clipId)
                    previewControls->stopPreview();
            },
            [this]
            {
                // The false says that the input is not opened for the looper; compare the looper's
                // openMicInput link, which forwards that flag. Nothing is opened when no device
                // needs the input.
                if (deviceEditControls != nullptr && deviceEditControls->needsMicInput())
                    deviceEditControls->openMicInput (false);
            },
            [this] (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)
            { return bounceToClipList (name, std::move (buffer), rate, false); },
            [this] { return getMaxCaptureSeconds(); }, [this] { return deviceShown[(size_t)Module::arrange]; },
            [this] (bool shown) { setDeviceShown (Module::arrange, shown); },
            [this] { return getModuleButton (Module::arrange); }, [this] { return saveFolder; },
            [this] { return audioControls->silentTakeReason(); }});
}

// The view and menus, All effects off, the meters and the audio settings.
void MainComponent::createMenuControls()
{
    viewControls = std::make_unique<ViewControls> (*this);
    menuControls = std::make_unique<MenuControls> (*this);
    // deviceControls and deviceEditControls are dereferenced at once and must exist. The master
    // chain and the note tools are looked up only when effects are turned off, so they may be
    // built later.
    effectsOffControls = std::make_unique<EffectsOffControls> (
        *deviceControls, *deviceEditControls, *this,
        EffectsOffControls::Links{
            [this] { masterControls->getChainPanel().turnOff(); },
            [this]
            {
                // The list is made anew on each call and holds bare pointers; the tools panel
                // keeps the buttons, so the list should be used at once and not stored.
                auto& tools = noteControls->getToolsPanel();
                return std::vector<juce::Button*>{&tools.getChordOnButton(), &tools.getScaleOnButton()};
            }});
    // The menu goes through this test instead of holding effectsOffControls directly, so a call
    // while that concern does not exist does nothing.
    menuControls->allEffectsOff = [this]
    {
        if (effectsOffControls != nullptr)
            effectsOffControls->allEffectsOff();
    };
    meterControls = std::make_unique<MeterControls> (
        outputStage, settings, *this, *this, statusLabel,
        MeterControls::Links{[this] { return modulePanels[(size_t)Module::clips].get(); },
                             [this]
                             {
                                 // As with the other relayout links, skipped until the window has
                                 // a width.
                                 if (getWidth() > 0)
                                     resized();
                             }});
    // armedRecordingRuns is itself a std::function that may be unset; calling an empty one throws,
    // so its presence is tested first and an unset one counts as not running.
    audioSettingsControls = std::make_unique<AudioSettingsControls> (
        deviceSetup, deviceManager, *this, *this,
        AudioSettingsControls::Links{
            [this] { return audioControls->isRecording(); },
            [this] { return menuControls->armedRecordingRuns && menuControls->armedRecordingRuns(); },
            [this] { return audioControls->getChosenInput(); }, [this] { return audioControls->isDesktopAudioOn(); },
            [this] (const juce::String& input) { audioControls->selectInput (input); },
            [this] (bool succeeded)
            {
                // The choices are refreshed even when the change failed, so that the boxes show
                // what the device offers now. The microphone input is reopened only after a
                // success, and only when a device needs it.
                audioControls->refreshOutputChoices();
                audioControls->refreshInputChoices();
                if (succeeded && deviceEditControls->needsMicInput())
                    deviceEditControls->openMicInput (false);
            },
            [this] (PlaybackCombo& box) { attachInputMenu (box); }});
    menuControls->openAudioSettings = [this] { audioSettingsControls->showAudioSettings(); };
}

// The looper and its beat.
void MainComponent::createLooperControls()
{
    LooperControls::Links looperLinks;
    looperLinks.looperButton = [this] { return getModuleButton (Module::looper); };
    looperLinks.isAreaShown = [this] { return isModuleOpen (Module::looper); };
    looperLinks.showArea = [this] (bool shown) { setDeviceShown (Module::looper, shown); };
    // Read from the strip each time, so the looper keeps no copy that could fall behind when the
    // strip shows something else.
    looperLinks.isBeatOnStrip = [this] { return stripControls->beatShown; };
    looperLinks.showBeatOnStrip = [this] { stripControls->showLooperBeatInWaveform(); };
    looperLinks.needsMicInput = [this] { return deviceEditControls->needsMicInput(); };
    looperLinks.openMicInput = [this] (bool forLooper) { deviceEditControls->openMicInput (forLooper); };
    looperLinks.closeMicIfUnused = [this] { deviceEditControls->closeMicIfUnused(); };
    // A count-in that is already waiting counts as on even when the switch is off, so the looper
    // sees either state.
    looperLinks.isCountInOn = [this] { return audioControls->isCountInEnabled() || audioControls->isCountInWaiting(); };
    looperLinks.countIn = [this] (std::function<void()> start) { audioControls->toggleCountIn (3, std::move (start)); };
    looperLinks.analysisPool = &engine.getAnalysisPool();
    looperLinks.diskPool = &engine.getDiskPool();
    looperLinks.bounce = [this] (const juce::String& name, juce::AudioBuffer<float>&& buffer, double rate)
    { bounceToClipList (name, std::move (buffer), rate, true); };
    // The hooks hold the address of a member of deviceEditControls, so that object must be built
    // first and outlive the looper's use of it. previewControls and stripControls are needed at
    // once as well.
    looperControls = std::make_unique<LooperControls> (
        outputStage, engine.getLooper(), clipList, *previewControls, tempoModel, *this, *this,
        stripControls->instruments, LooperControls::Hooks{&deviceEditControls->addMicListeners, &engine.getTransport()},
        std::move (looperLinks));
}

// Clips dragged from the table onto the pads.
void MainComponent::createClipDragControls()
{
    ClipDragControls::Links links;
    links.padCount = DrumRack::padCount;
    // The last step of a drop: the shared sound goes to the rack with the part to use (start and
    // count), its rate and the id of the clip it came from.
    links.loadPad = [this] (int pad, SharedAudioBuffer sound, int start, int count, double rate,
                            const juce::String& name, const juce::String& clipId)
    { drumControls->getRack().loadPadFromClip (pad, std::move (sound), start, count, rate, name, clipId); };
    links.refreshDropRow = [this] { clipControls->getTablePanel().refreshDropRow(); };
    // The panel serves twice below: for its inner table and as the drag container, since
    // TablePanel derives from juce::DragAndDropContainer.
    auto& table = clipControls->getTablePanel();
    clipDragControls = std::make_unique<ClipDragControls> (table.getTable(), table, clipList, *this, std::move (links));
    // A drop runs in a circle: the rack reports the pad and the clip id, clipDragControls finds
    // the clip, and its loadPad link brings the sound back to the rack. The rack can outlive the
    // drag controls or precede them, hence the test.
    drumControls->getRack().onPadClipDrop = [this] (int pad, const juce::String& id)
    {
        if (clipDragControls != nullptr)
            clipDragControls->loadClipOntoPad (pad, id);
    };
}

// The device panels: the Dynamics, Glitch and FX side first, as it keeps the bus chains.
void MainComponent::createDeviceControls()
{
    ModuleButtonLinks modules{[this] (int module) { return getModuleButton (module); },
                              [this] (int module, bool shown) { setDeviceShown (module, shown); }};
    // The two queries answer false or an empty name while there is no audioControls; the three
    // commands do not test for it, so they may be used only once it is built. The same links are
    // copied to both device concerns below.
    TakeRecordingLinks recording{
        [this] { return audioControls != nullptr && audioControls->isRecording(); },
        [this] { return audioControls != nullptr ? audioControls->getChosenInput() : juce::String(); },
        [this] (const juce::String& input) { audioControls->selectInput (input); },
        [this] { audioControls->startRecording(); },
        [this] { audioControls->finishRecording(); },
        &engine.getInputStream()};
    // Built first because DeviceControls takes a pointer to it. It cannot take the other side in
    // its constructor, so connectToDevices closes the circle at the end.
    deviceEditControls = std::make_unique<DeviceEditControls> (
        clipList, settings, outputStage, tempoModel, *previewControls, deviceManager, deviceSetup, *this, *this,
        DeviceEditControls::Links{modules, recording, [this] { resized(); }});
    deviceControls = std::make_unique<DeviceControls> (
        clipList, settings, outputStage, tempoModel, *previewControls, *this, *this, steps, deviceEditControls.get(),
        DeviceControls::Links{[this] (int row)
                              {
                                  // Without a clip table there is no row to select, so the request
                                  // is dropped.
                                  if (clipControls == nullptr)
                                      return;
                                  auto& table = clipControls->getTable();
                                  table.selectRow (row);
                                  table.scrollToEnsureRowIsOnscreen (row);
                              },
                              modules, recording});
    // Must come last: it needs both objects, and the edit side does not know the devices before
    // this call.
    deviceEditControls->connectToDevices (*deviceControls);
}

// The window keys that reach the clip table, the preview and the tempo tap.
void MainComponent::wireWindowKeys()
{
    // A reference into workFileControls, so createWorkFileControls must have run; the keys are set
    // in place there.
    auto& keys = workFileControls->keys;
    keys.renameSelectedClip = [this] { clipControls->renameSelectedClip(); };
    keys.duplicateSelectedClips = [this] { clipControls->duplicateClips (clipControls->selectedClipIds()); };
    keys.currentRow = [this] { return clipControls->selectedClipIndex(); };
    keys.stripPlayKey = [this] { return stripControls->togglePlayKey(); };
    // True only when three things hold: there is a current clip, the preview is playing, and it
    // plays that clip. If row 2 is current while the preview plays row 5, the answer is false.
    // std::as_const picks the const access to the list, as nothing is changed here.
    keys.rowIsPlayingUnpaused = [this]
    {
        const auto* clip = std::as_const (clipList).getCurrent();
        return clip != nullptr && previewControls->isPreviewPlaying() &&
               previewControls->getPreviewClipId() == clip->id;
    };
    keys.togglePause = [this] { previewControls->pausePreview(); };
    keys.playRow = [this]
    {
        // The lookup can give null when no clip belongs to the selected index, and then the key
        // does nothing.
        if (const auto* clip = clipList.at (clipControls->selectedClipIndex()))
            previewControls->startPreview (clip->id, 0.0);
    };
    keys.tapLit = [this] { return tapMode; };
    keys.tapTempo = [this] { tapTempo(); };
}

// The mixer's strips whose sounds the other concerns own; the keys, the Sampler and the looper
// are built after the master section.
void MainComponent::createMasterControls()
{
    MasterControls::Links links;
    links.sourceVolumes = [this] { return &audioControls->getSourceVolumes(); };
    // The return type is written out because the branches give both dial pointers and a plain
    // nullptr, from which no common type could be deduced. A strip other than these three gets
    // null, so the caller must test the result.
    links.sourceDial = [this] (int strip) -> VolumeDial*
    {
        if (strip == MixerPanel::out)
            return &audioControls->getOutDial();
        if (strip == MixerPanel::in)
            return &audioControls->getInDial();
        if (strip == MixerPanel::browser)
            return &audioControls->getPageDial();
        return nullptr;
    };
    links.holdLevelStores = [this] (bool held) { audioControls->levelStoresHeld = held; };
    // Strips other than these three fall through without effect; their mutes do not belong to the
    // audio controls.
    links.toggleSourceMute = [this] (int strip)
    {
        if (strip == MixerPanel::out)
            audioControls->togglePreviewMute();
        else if (strip == MixerPanel::in)
            audioControls->toggleInputMute();
        else if (strip == MixerPanel::browser)
            audioControls->togglePageMute();
    };
    links.isMatchOn = [this] { return audioControls->getMatchButton().getToggleState(); };
    // The synchronous notification runs the button's listeners before this returns, so switching
    // from the mixer has the same effect as a click on the button.
    links.setMatchOn = [this] (bool on)
    { audioControls->getMatchButton().setToggleState (on, juce::sendNotificationSync); };
    links.isDesktopAudioOn = [this] { return audioControls->isDesktopAudioOn(); };
    links.setDesktopAudioOn = [this] (bool on) { audioControls->setRecordDesktopAudio (on); };
    links.masterVolume = [this] { return audioControls->getMasterVolume(); };
    links.setMasterVolume = [this] (double volume, bool store) { audioControls->setMasterVolume (volume, store); };
    // Null until the keys are built, so the mixer has to ask again later and not keep the first
    // answer.
    links.keyboardSynth = [this] { return keysControls != nullptr ? &keysControls->getSynth() : nullptr; };
    links.setSamplerVolume = [this] (double level)
    {
        if (samplerControls != nullptr)
            samplerControls->setVolume (level);
    };
    // The return value tells whether the level reached the looper: false means that it is not
    // built yet and the level was not taken.
    links.setLooperBeatLevel = [this] (float level)
    {
        if (looperControls == nullptr)
            return false;
        looperControls->setLooperLevel (level);
        return true;
    };
    // The EQ link is made when asked for, so deviceControls must exist at that time but not
    // necessarily here.
    links.makeEqLink = [this] { return makeDeviceEqLink (*deviceControls); };
    // Takes the drum rack from drumControls at once, so createDrumControls must come before this.
    masterControls = std::make_unique<MasterControls> (outputStage, inputTap, clipList, analysisPool,
                                                       drumControls->getRack(), *this, *this, std::move (links));
}
