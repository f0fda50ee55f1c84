/*
 * Connects the EQ, drive, arpeggio, XY filter and auto-tune panels to the clip list, the bus
 * racks, the stored settings and the output stage. An edit in one of the first three panels goes
 * to its device's target, either a bus rack or a clip, and from there to the stage; the end of the
 * gesture saves it and sets the status line. The load methods go the other way and fill a panel
 * from its target, with a loading flag for EQ and drive so that filling is not stored as an edit.
 * The XY filter and auto-tune have no target and keep one settings text each.
 */
#include "window/devices/device-controls.h"

#include "audio/recording-takes.h"
#include "devices/device-texts.h"
#include "engine/preview-controls.h"
#include "engine/tempo-model.h"
#include "fx/tool-texts.h"
#include "ui/module-place.h"
#include "window/devices/device-edit-controls.h"

// The order of the body matters: panels are built first, then the racks and targets are loaded,
// then both are published and shown, and only then do the host, the buttons and the clip list get
// their connections.
DeviceControls::DeviceControls (ClipList& clips, SettingsAccess& settingsToUse, OutputStage& stageToUse,
                                TempoModel& tempo, PreviewControls& previewToUse, StatusSink& statusToUse,
                                ModuleHost& host, LifeSteps& stepsToUse, DeviceEditControls* edits, Links linksToUse)
    : clipList (clips), session (settingsToUse), stage (stageToUse), tempoModel (tempo), preview (previewToUse),
      status (statusToUse), steps (stepsToUse), links (std::move (linksToUse)),
      deviceTargets (clips, settingsToUse,
                     DeviceTargets::Links{[this] (int row)
                                          {
                                              if (links.showClipRow)
                                                  links.showClipRow (row);
                                          },
                                          [this] (ChainDevice panel) { reloadToolPanel (panel); },
                                          [this] { refreshDeviceTargets(); }}),
      targets (deviceTargets.getTargets()), pushes (stageToUse, [this] { return previewClip(); })
{
    eqPanel = std::make_unique<EqPanel>();
    wireEq();
    drivePanel = std::make_unique<DrivePanel>();
    wireDrive();
    arpPanel = std::make_unique<ArpPanel>();
    wireArp();
    // These two are only built here. Their wiring also publishes to the stage, so it waits until
    // the racks have been loaded and sent.
    xyPanel = std::make_unique<XyFilterPanel>();
    autoTunePanel = std::make_unique<AutoTunePanel>();
    // Reads back the two texts that onPatternsChanged writes in wireArp, before the arpeggio is
    // published or shown.
    parseCustomArpPattern (readSetting ("arpCustom"));
    arpPanel->setPatternsText (readSetting ("arpSlots"));

    // The Dynamics, Glitch and FX side keeps the bus chains; both sides edit that one copy.
    if (edits != nullptr)
        racks.chainOwner = [edits] (int bus) -> DeviceSettings& { return edits->busDevices (bus); };
    const auto read = [this] (const juce::String& key) { return readSetting (key); };
    racks.load (read, BusRacks::readLegacyArp (read));

    // The harmonizer's editor shows inside the FX panel.
    harmonyEditor = std::make_unique<HarmonyEditor>();
    if (edits != nullptr)
    {
        // The FX panel gets a plain pointer to the editor, while this object keeps the ownership.
        // Edits run from the editor to the panel, and the last callback carries settings from the
        // panel back to the editor.
        auto& fx = edits->getFxPanel();
        auto* editor = harmonyEditor.get();
        editor->onBeginEdit = [&fx] { fx.harmonyBegin(); };
        editor->onChange = [&fx, editor] { fx.harmonyChanged (editor->getSettings()); };
        editor->onEndEdit = [&fx] { fx.harmonyEnd(); };
        fx.setHarmonyEditor (editor, [editor] (const HarmonizerSettings& settings, bool enabled)
                             { editor->setSettings (settings, enabled); });
    }
    // Has to come before the panels are filled, because refreshArpPanel and the two load calls
    // below ask the targets where to read from.
    targets.loadAll();
    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        publishRack (bus, true);
    // Comes after the racks are loaded, since the clip, synth and sampler arpeggios are all
    // derived from them.
    publishArpSettings (true);
    refreshArpPanel();
    wireXyFilter();
    wireAutoTune();
    loadEqFromTarget();
    loadDriveFromTarget();

    // The host owns the ModulePlace wrappers; the panels themselves stay with this object.
    host.installModulePanel (Module::eq, std::make_unique<ModulePlace> (*eqPanel));
    host.installModulePanel (Module::color, std::make_unique<ModulePlace> (*drivePanel));
    host.installModulePanel (Module::midi, std::make_unique<ModulePlace> (*arpPanel));
    host.installModulePanel (Module::filter, std::make_unique<ModulePlace> (*xyPanel));
    host.installModulePanel (Module::tuner, std::make_unique<ModulePlace> (*autoTunePanel));

    // Signs up for one start step, which runStartStep handles; the destructor gives it back.
    steps.take (StartStep::refreshDeviceTargets, *this);
    wireModuleButtons();

    // A clip that starts to play (or is cued) brings its own arpeggio to the stage, and starts
    // with neutral tone filters.
    preview.onClipLoaded = [this] (const juce::String&)
    {
        // The id passed in is not needed, because publishArpSettings looks up the preview clip
        // itself.
        pushes.resetClipToneFilters (true);
        publishArpSettings (true);
    };

    // Added after the panels exist, since a clip change may end in a panel reload or a chip
    // refresh.
    clipList.addListener (this);
    refreshDeviceTargets();
}

// Takes back the hooks that point at this object from the history, the clip list, the start steps,
// the preview and the module buttons, so none of them calls into it afterwards. A new hook of this
// kind in the constructor needs its counterpart here.
DeviceControls::~DeviceControls()
{
    clipList.getHistory().clipSide = {};
    clipList.removeListener (this);
    steps.release (*this);
    preview.onClipLoaded = nullptr;
    // Has to name the same modules as wireModuleButtons.
    links.modules.release ({Module::eq, Module::color, Module::midi});
}

// Showing a panel's section loads it from its target.
void DeviceControls::wireModuleButtons()
{
    // Only a button switched on gets here, so a panel is reloaded when its section opens and not
    // when it closes. In the choice below, whatever is neither eq nor color must be midi.
    links.modules.wire ({Module::eq, Module::color, Module::midi},
                        [this] (int module)
                        {
                            reloadToolPanel (module == Module::eq      ? ChainDevice::eq
                                             : module == Module::color ? ChainDevice::drive
                                                                       : ChainDevice::arp);
                        });
}

// Replaces the click handler of each named module's button. A module without a button is skipped.
void ModuleButtonLinks::wire (std::initializer_list<int> modules, const std::function<void (int module)>& shown) const
{
    if (button == nullptr)
        return;
    // The handler holds its own copies of setShown and shown, so it does not depend on this object
    // staying alive. The button pointer is fine to keep, because the handler is stored in that
    // same button.
    for (const int module : modules)
        if (auto* b = button (module))
            b->onClick = [show = setShown, shown, module, b]
            {
                const bool on = b->getToggleState();
                // The section is shown or hidden first; its content is loaded after that, and only
                // when it was switched on.
                if (show)
                    show (module, on);
                if (on)
                    shown (module);
            };
}

// Wires the buttons again with an empty function. They still show and hide their sections, but the
// callback that captured the former owner is gone.
void ModuleButtonLinks::release (std::initializer_list<int> modules) const
{
    wire (modules, [] (int) {});
}

// --- settings and panels

juce::String DeviceControls::readSetting (const juce::String& key)
{
    return session.getString (key);
}

void DeviceControls::writeSetting (const juce::String& key, const juce::String& value)
{
    session.setString (key, value);
}

// Loads the three target-bound panels that live here and hands every other device to
// reloadOtherPanel, if that is set.
void DeviceControls::reloadToolPanel (ChainDevice panel)
{
    if (panel == ChainDevice::eq)
        loadEqFromTarget();
    else if (panel == ChainDevice::drive)
        loadDriveFromTarget();
    else if (panel == ChainDevice::arp)
        refreshArpPanel();
    else if (reloadOtherPanel)
        reloadOtherPanel (panel);
}

void DeviceControls::clipListChanged (bool)
{
    deviceTargets.clipListChanged();
}

// --- chips

void DeviceControls::fillChip (ClipChip& chip, ChainDevice device)
{
    // With no clip selected the choices are built from an empty name and a false flag, so this
    // works on an empty clip list too.
    const auto* selected = clipList.getCurrent();
    const auto choices = toolTargetChoices (selected != nullptr ? selected->name : juce::String(), selected != nullptr);
    const auto& target = targets.get (device);
    chip.keys = choices.values;
    chip.labels = choices.labels;
    // A target on bus 3 gives the key "bus:3"; a target that is no bus gives "follow". The text is
    // then the bus name, or the selected clip's name, or "Clip" when there is no selection or no
    // name.
    chip.currentKey = target.isBus() ? "bus:" + juce::String (target.bus) : juce::String ("follow");
    if (target.isBus())
        chip.text = busName (target.bus);
    else
        chip.text = selected != nullptr && selected->name.isNotEmpty() ? selected->name : juce::String ("Clip");
    chip.lit = !target.follows();
    chip.repaint();
}

// Targets on removed clips are dropped first, because fillChip reads the targets to label and
// light the chips.
void DeviceControls::refreshDeviceTargets()
{
    targets.dropGoneClips();
    fillChip (eqPanel->getChip(), ChainDevice::eq);
    fillChip (drivePanel->getChip(), ChainDevice::drive);
    fillChip (arpPanel->getChip(), ChainDevice::arp);
    if (refreshOtherChips)
        refreshOtherChips();
}

// --- racks

void DeviceControls::saveRackSettings (int bus)
{
    // The racks decide which keys and texts make up a bus; this only supplies the writer.
    racks.saveRack (bus, [this] (const juce::String& key, const juce::String& value) { writeSetting (key, value); });
}

// A number that is no bus is ignored. Pass reset as false for edits during a gesture, as the store
// methods do.
void DeviceControls::publishRack (int bus, bool reset)
{
    if (BusRacks::isBus (bus))
        stage.publishBusDevices (bus, racks.rack (bus), reset);
}

// Changes the rack, then saves it, then sends it with a reset. Both later steps read the rack, so
// the change has to come first.
void DeviceControls::switchOffBusDevices (int bus)
{
    if (!BusRacks::isBus (bus))
        return;
    racks.switchOffDevices (bus);
    saveRackSettings (bus);
    stage.publishBusDevices (bus, racks.rack (bus), true);
}

void DeviceControls::saveClipArps()
{
    // The clips' arpeggios share one setting, so each save writes the whole text again.
    writeSetting ("clipArps", racks.clipArpsText());
}

// The values are clamped on the way out, and onClip is made equal to on, whatever the racks hold.
ClipArpSettings DeviceControls::previewArpFor (const juce::String& clipId) const
{
    auto arp = clampedArp (racks.previewArpFor (&clipId));
    arp.onClip = arp.on;
    return arp;
}

// A source clip without an arpeggio of its own copies nothing, and the other clip keeps what it
// had. The stage is not told here.
void DeviceControls::copyClipArp (const juce::String& fromId, const juce::String& toId)
{
    if (const auto* own = racks.findClipArp (fromId))
    {
        racks.setClipArp (toId, *own);
        saveClipArps();
    }
}

void DeviceControls::switchOffClipArp (const juce::String& clipId)
{
    // Starts from the arpeggio the preview would use, not from the clip's own entry, so the entry
    // written below holds those values with on cleared. If it is off already, nothing is saved or
    // sent.
    auto arp = previewArpFor (clipId);
    if (!arp.on)
        return;
    arp.on = false;
    racks.setClipArp (clipId, arp);
    saveClipArps();
    publishArpSettings (true);
}

// Sends the preview clip's, the synth's and the sampler's arpeggio, all read afresh from the
// racks. The reset applies to the clip's arpeggio alone. Without a preview clip the racks are
// asked with a null id.
void DeviceControls::publishArpSettings (bool reset)
{
    const auto* clip = previewClip();
    auto arp = clampedArp (racks.previewArpFor (clip != nullptr ? &clip->id : nullptr));
    arp.onClip = arp.on;
    stage.setClipArp (arp, reset);

    const auto synth = racks.synthArp();
    if (setSynthArpeggiator)
        setSynthArpeggiator (synth.on, synth.values.pattern, synth.values.rate, synth.values.octaves,
                             synth.values.gate);
    const auto sampler = racks.samplerArp();
    if (setSamplerArpeggiator)
        setSamplerArpeggiator (sampler.on, sampler.values.pattern, sampler.values.rate, sampler.values.octaves,
                               sampler.values.gate, sampler.fromSampler, sampler.fromRoll);
    // An arpeggio edit on bus 0, 1, 5 or 6 reaches the stage through this loop: storeArpToTarget
    // changes the rack and then relies on this method instead of publishing the bus itself.
    for (int bus : {0, 1, 5, 6})
        stage.publishBusDevices (bus, racks.rack (bus), false);
}

// --- clips

juce::String DeviceControls::previewClipId() const
{
    return preview.getPreviewClipId();
}

// Null when nothing is previewed or the id is no longer in the list. The record is looked up at
// each call instead of being kept, so callers check for null each time.
const ClipRecord* DeviceControls::previewClip() const
{
    const auto id = previewClipId();
    return id.isEmpty() ? nullptr : clipList.find (id);
}

const ClipRecord* DeviceControls::targetClip (ChainDevice device)
{
    return deviceTargets.targetClip (device);
}

const ClipRecord* DeviceControls::editableClip (ChainDevice device)
{
    return deviceTargets.editableClip (device);
}

// A clip edit of the EQ or drive has three parts: this call when the gesture starts, storeToolEdit
// for each change, and finishToolEdit at the end. When either of the latter returns false, the
// callers stop without pushing or reporting. The arpeggio does not use this path; storeArpToTarget
// keeps its own earlier value.
void DeviceControls::beginToolEdit (ChainDevice device, bool panelLoading)
{
    deviceTargets.beginEdit (device, panelLoading);
}

bool DeviceControls::storeToolEdit (ChainDevice device, const std::function<void (ClipRecord&)>& change)
{
    return deviceTargets.storeEdit (device, change);
}

bool DeviceControls::finishToolEdit (ChainDevice device)
{
    return deviceTargets.finishEdit (device);
}

// --- EQ

void DeviceControls::wireEq()
{
    auto& panel = *eqPanel;
    const auto device = ChainDevice::eq;
    // eqLoading is read when the gesture starts, not at wiring time, so the flag's current state
    // is what gets passed on.
    panel.onEditStart = [this, device] { beginToolEdit (device, eqLoading); };
    panel.onChange = [this] { storeEqToTarget(); };
    panel.onEditEnd = [this] { finishEqEdit(); };
    panel.onClipDropped = [this, device] (const juce::String& id) { pointToolAtClip (device, id); };
    panel.onTargetChosen = [this, device] (const juce::String& text) { setToolTarget (device, text); };
}

void DeviceControls::storeEqToTarget()
{
    // Setting the panel's controls in loadEqFromTarget can call back into here. Without this check
    // the loaded values would be stored as if the user had made an edit.
    if (eqLoading)
        return;
    const auto& target = targets.get (ChainDevice::eq);
    const auto settings = eqPanel->getSettings();
    if (target.isBus())
    {
        // For a bus the change goes to the rack in memory and to the stage, without a reset. The
        // settings text is written once, in finishEqEdit.
        racks.rack (target.bus).eq = settings;
        stage.publishBusDevices (target.bus, racks.rack (target.bus), false);
        return;
    }
    // Carries the edited clip's id out of the callback, for the comparison with the preview clip
    // below.
    juce::String id;
    const bool stored = storeToolEdit (ChainDevice::eq,
                                       [this, &settings, &id] (ClipRecord& clip)
                                       {
                                           // The clip keeps the two cuts and the rolloff in fields
                                           // of its own, next to the bands. loadEqFromTarget reads
                                           // both, so both have to be written together.
                                           clip.eqLow = eqPanel->lowCutHz();
                                           clip.eqHigh = eqPanel->highCutHz();
                                           clip.eqCurve = eqPanel->rolloffChoice();
                                           clip.devices.eq.on = eqPanel->anyBandOn();
                                           setClipEqBands (clip, settings);
                                           id = clip.id;
                                       });
    if (!stored)
        return;

    // The clip being previewed is always pushed. For another clip the push depends on
    // busSlotsLackDevice: it is skipped when that returns true for the EQ. The tone filters are
    // reset before the EQ is sent.
    const bool previewed = id == previewClipId();
    if (previewed || !pushes.busSlotsLackDevice (ChainDevice::eq))
    {
        pushes.resetClipToneFilters (false);
        pushes.pushPreviewClipEq (false);
    }
}

// Runs at the end of a gesture. A bus is saved here, not at each change, which keeps a long drag
// from writing the settings over and over.
void DeviceControls::finishEqEdit()
{
    const auto& target = targets.get (ChainDevice::eq);
    if (target.isBus())
    {
        saveRackSettings (target.bus);
        status.setStatus (eqBusStatus (eqPanel->anyBandOn(), target.bus));
        return;
    }
    if (!finishToolEdit (ChainDevice::eq))
        return;
    // Looked up after the edit is finished, so the status line describes what the record holds
    // now; without a clip there is nothing to report.
    const auto* clip = targetClip (ChainDevice::eq);
    if (clip == nullptr)
        return;
    status.setStatus (eqClipStatus (clip->devices.eq, clip->eqLow, clip->eqHigh, clip->eqCurve));
}

void DeviceControls::loadEqFromTarget()
{
    // Restores the earlier value on leaving, whichever branch is taken.
    const juce::ScopedValueSetter<bool> loading (eqLoading, true);
    const auto& target = targets.get (ChainDevice::eq);
    if (target.isBus())
    {
        const auto& eq = racks.rack (target.bus).eq;
        // The cut controls get zeros and rolloff 1 because for a bus only the rack's EQ settings
        // are read; a clip passes its own three fields in the same places.
        eqPanel->setCutControls (0.0f, 0.0f, 1, true, eq.on);
        eqPanel->setSettings (eq, true);
    }
    else if (const auto* clip = editableClip (ChainDevice::eq))
    {
        eqPanel->setCutControls (clip->eqLow, clip->eqHigh, clip->eqCurve, true, clip->devices.eq.on);
        eqPanel->setSettings (eqSettingsFromClip (*clip), true);
    }
    else
    {
        // With neither a bus nor an editable clip, the panel shows default bands, switched off,
        // and its controls are disabled.
        EqSettings flat;
        flat.setDefaultBands();
        flat.on = false;
        eqPanel->setCutControls (0.0f, 0.0f, 1, false, false);
        eqPanel->setSettings (flat, false);
    }
}

// --- drive and colour

namespace
{
// True when a switch, the drive mode or the drive wave differs. Amounts do not count: moving
// driveAmount from 0.2 to 0.8 gives false, while turning the tape on gives true.
bool driveStructureChanged (const DriveColorSettings& a, const DriveColorSettings& b)
{
    return a.driveOn != b.driveOn || a.driveMode != b.driveMode || a.driveWave != b.driveWave ||
           a.color.ampOn != b.color.ampOn || a.color.tapeOn != b.color.tapeOn || a.color.exciterOn != b.color.exciterOn;
}
} // namespace

void DeviceControls::wireDrive()
{
    auto& panel = *drivePanel;
    const auto device = ChainDevice::drive;
    // Same scheme as wireEq, with driveLoading as the flag.
    panel.onEditBegin = [this, device] { beginToolEdit (device, driveLoading); };
    panel.onEditChanged = [this] { storeDriveToTarget(); };
    panel.onEditEnd = [this] { finishDriveEdit(); };
    panel.onClipDropped = [this, device] (const juce::String& id) { pointToolAtClip (device, id); };
    panel.onTargetChosen = [this, device] (const juce::String& text) { setToolTarget (device, text); };
}

void DeviceControls::storeDriveToTarget()
{
    // Keeps the values set by loadDriveFromTarget from coming back as an edit.
    if (driveLoading)
        return;
    const auto& target = targets.get (ChainDevice::drive);
    const auto settings = drivePanel->getSettings();
    if (target.isBus())
    {
        racks.rack (target.bus).drive = settings;
        stage.publishBusDevices (target.bus, racks.rack (target.bus), false);
        return;
    }
    bool structure = false;
    juce::String id;
    const bool stored = storeToolEdit (ChainDevice::drive,
                                       [&settings, &structure, &id] (ClipRecord& clip)
                                       {
                                           // Has to be compared before the next line, while the
                                           // record still holds the old settings. After the
                                           // assignment the two would be equal and the result
                                           // always false.
                                           structure = driveStructureChanged (clip.devices.drive, settings);
                                           clip.devices.drive = settings;
                                           id = clip.id;
                                       });
    if (!stored)
        return;
    // The same condition as for the EQ. The flag tells the push whether a switch, mode or wave
    // changed or just an amount.
    if (id == previewClipId() || !pushes.busSlotsLackDevice (ChainDevice::drive))
        pushes.pushPreviewClipDrive (structure);
}

// The bus status is built from the rack, not from the panel, so it reports what storeDriveToTarget
// last put there.
void DeviceControls::finishDriveEdit()
{
    const auto& target = targets.get (ChainDevice::drive);
    if (target.isBus())
    {
        saveRackSettings (target.bus);
        status.setStatus (colorBusStatus (racks.rack (target.bus).drive, target.bus));
        return;
    }
    if (!finishToolEdit (ChainDevice::drive))
        return;
    const auto* clip = targetClip (ChainDevice::drive);
    if (clip == nullptr)
        return;
    status.setStatus (driveClipStatus (clip->devices.drive));
}

void DeviceControls::loadDriveFromTarget()
{
    // Covers both setter calls at the end, which is why it is set before the target is even looked
    // at.
    const juce::ScopedValueSetter<bool> loading (driveLoading, true);
    const auto& target = targets.get (ChainDevice::drive);
    DriveColorSettings d;
    bool enabled = false;
    if (target.isBus())
    {
        d = racks.rack (target.bus).drive;
        enabled = true;
    }
    else if (const auto* clip = editableClip (ChainDevice::drive))
    {
        d = clip->devices.drive;
        enabled = true;
    }
    else
        d = DriveColorSettings();
    // Without a target d holds the default settings, and the drive is shown as off even if those
    // defaults have driveOn set.
    drivePanel->setDriveValues (d.driveAmount, d.driveFilter, d.driveMix, d.driveMode, d.driveWave, enabled,
                                enabled && d.driveOn);
    drivePanel->setColorValues (d.color);
}

// --- arpeggio

std::optional<ClipArpSettings> DeviceControls::clipArpNow (const juce::String& clipId) const
{
    // An empty result means that the clip has no entry of its own, which is kept apart from an
    // entry with default values.
    if (const auto* entry = racks.findClipArp (clipId))
        return *entry;
    return std::nullopt;
}

void DeviceControls::wireArp()
{
    // A clip's arpeggio lives here, not in its record: the history reaches it by the clip's id.
    clipList.getHistory().clipSide = {[this] (const juce::String& id) { return std::any (clipArpNow (id)); },
                                      [this] (const juce::String& id, const std::any& before)
                                      {
                                          // The pointer form of any_cast gives null on another
                                          // type instead of throwing. Null and an empty optional
                                          // both restore default settings. The type has to match
                                          // exactly what clipArpNow and recordSideChange put into
                                          // the any.
                                          const auto* arp = std::any_cast<std::optional<ClipArpSettings>> (&before);
                                          racks.setClipArp (id, arp != nullptr && arp->has_value() ? **arp
                                                                                                   : ClipArpSettings{});
                                          saveClipArps();
                                          publishArpSettings (true);
                                          // The values have just been replaced, so the next change
                                          // must count as a new gesture and take a fresh
                                          // arpBefore.
                                          arpGestureClip.clear();
                                      }};
    auto& panel = *arpPanel;
    const auto device = ChainDevice::arp;
    // A change during the gesture is only heard; the commit also saves, records the undo step and
    // sets the status.
    panel.onSettingsChanged = [this] { storeArpToTarget (false); };
    panel.onSettingsCommitted = [this] { storeArpToTarget (true); };
    panel.onClipDropped = [this, device] (const juce::String& id) { pointToolAtClip (device, id); };
    panel.onTargetChosen = [this, device] (const juce::String& text) { setToolTarget (device, text); };
    panel.onPatternsChanged = [this]
    {
        writeSetting ("arpCustom", writeCustomArpPattern());
        writeSetting ("arpSlots", arpPanel->getPatternsText());
    };
}

// Called for each change with announce false and once more at the commit with announce true. The
// new values go into the racks first, because publishArpSettings reads them from there.
void DeviceControls::storeArpToTarget (bool announce)
{
    auto values = arpPanel->getSettings();
    const auto& target = targets.get (ChainDevice::arp);
    if (target.isBus())
    {
        // A bus rack stores the arpeggio with these three flags cleared, whatever the panel had
        // set.
        values.onClip = values.onSynth = values.onSampler = false;
        racks.rack (target.bus).arp = values;
    }
    else
    {
        const auto* clip = targetClip (ChainDevice::arp);
        if (clip == nullptr)
            return;
        // The gesture's first change keeps the clip's arpeggio as it was, for one undo step.
        if (arpGestureClip != clip->id)
        {
            arpGestureClip = clip->id;
            arpBefore = clipArpNow (clip->id);
        }
        racks.setClipArp (clip->id, values);
    }
    // announce doubles as the reset flag, so the clip's arpeggio is reset at the commit and not
    // during the gesture.
    publishArpSettings (announce);
    if (!announce)
        return;
    const juce::String onOff = values.on ? "Arp on." : "Arp off.";
    if (!target.isBus())
    {
        saveClipArps();
        // Asks for the target clip once more and records the step only if it is still the one
        // arpBefore was taken from.
        if (const auto* clip = targetClip (ChainDevice::arp); clip != nullptr && arpGestureClip == clip->id)
        {
            const auto now = clipArpNow (clip->id);
            const auto same = [] (const std::optional<ClipArpSettings>& a, const std::optional<ClipArpSettings>& b)
            {
                // A missing entry counts as default settings. Gates closer than 0.0005 count as
                // equal: 0.5000 and 0.5004 are the same, 0.500 and 0.501 are not. A gesture that
                // ends where it began therefore leaves no undo step.
                const auto x = a.value_or (ClipArpSettings{}), y = b.value_or (ClipArpSettings{});
                return x.on == y.on && x.pattern == y.pattern && x.rate == y.rate && x.octaves == y.octaves &&
                       std::abs (x.gate - y.gate) < 0.0005f;
            };
            if (!same (arpBefore, now))
                clipList.recordSideChange (clip->id, std::any (arpBefore));
        }
        // Cleared even when nothing was recorded, so that the next gesture takes its own starting
        // values.
        arpGestureClip.clear();
        status.setStatus (onOff);
        return;
    }
    saveRackSettings (target.bus);
    // Only the wording depends on the bus: 2, 3 and 4 report on or off, while bus 5, for example,
    // gets the longer text. The rack is saved in both cases.
    if (target.bus >= 2 && target.bus <= 4)
        status.setStatus (onOff);
    else
        status.setStatus ("Arp settings stay on " + busName (target.bus) + ". Arp plays on the Sampler and a clip.");
}

void DeviceControls::refreshArpPanel()
{
    const auto& target = targets.get (ChainDevice::arp);
    if (target.isBus())
    {
        arpPanel->setSettings (racks.rack (target.bus).arp);
        return;
    }
    const auto* clip = targetClip (ChainDevice::arp);
    // A null id stands for having no clip. The last argument tells the racks whether the target
    // follows the selection.
    arpPanel->setSettings (racks.shownArpFor (clip != nullptr ? &clip->id : nullptr, target.follows()));
}

// --- XY filter

void DeviceControls::wireXyFilter()
{
    parseXyFilterState (readSetting ("xyFilter"), xySettings);
    // The filter starts switched off, whatever state was stored; the other values are kept.
    xySettings.on = false;
    xyPanel->setSettings (xySettings);
    // Dragging sends the filter to the stage; the commit sends it and stores it as well.
    xyPanel->onChange = [this] { publishXyFilter (false); };
    xyPanel->onCommit = [this] { publishXyFilter (true); };
    xyPanel->onRecord = [this] { recordXyFilterOutput(); };
    xyPanel->onClipChosen = [this] (const juce::String& id) { playThroughXyFilter (id); };
    xyPanel->listClips = [this] (juce::StringArray& ids, juce::StringArray& names) { listXyFilterClips (ids, names); };
    publishXyFilter (false);
}

// The panel is the source, so code that changes the filter sets the panel first, as
// playThroughXyFilter does. The tempo is taken from the tempo model at each call.
void DeviceControls::publishXyFilter (bool store)
{
    xySettings = xyPanel->getSettings();
    xySettings.tempo = tempoModel.getTempo();
    stage.setXyFilter (xySettings);
    if (store)
        writeSetting ("xyFilter", writeXyFilterState (xySettings));
}

void DeviceControls::listXyFilterClips (juce::StringArray& ids, juce::StringArray& names)
{
    // Both lists grow together, so an id and its name share an index. A clip that is still
    // capturing or has no audio is left out.
    for (const auto& clip : clipList.getRecords())
        if (clip.audio != nullptr && clip.state != ClipState::capturing)
        {
            ids.add (clip.id);
            names.add (clip.name.isEmpty() ? juce::String ("Clip") : clip.name);
        }
}

void DeviceControls::playThroughXyFilter (const juce::String& clipId)
{
    const auto* clip = clipList.find (clipId);
    // Applies the rule of listXyFilterClips again, since the clip may have changed or gone since
    // the list was shown.
    if (clip == nullptr || clip->audio == nullptr || clip->state == ClipState::capturing)
    {
        status.setStatus ("That clip has no audio to play through the filter.", StatusKind::failure);
        return;
    }
    // A copy, so the status text below does not need the record after the selection and the
    // preview have been changed.
    const auto name = clip->name;
    auto s = xyPanel->getSettings();
    s.on = true;
    // Targets 0 and 1 stay as they are; 2 and above become 1.
    if (s.target >= 2)
        s.target = 1;
    xyPanel->setSettings (s);
    publishXyFilter (true);
    deviceTargets.selectClip (clipId);
    // A preview that did not start has said why.
    if (!preview.startPreview (clipId, 0.0))
        return;
    // Set only after a successful start, so a failed preview leaves the loop setting alone.
    preview.setPreviewLoop (true);
    status.setStatus ("Playing " + name + " through the filter, on a loop. Drag the dot.");
}

// The button both starts and ends a take. Nothing happens unless all five recording functions are
// set.
void DeviceControls::recordXyFilterOutput()
{
    const auto& audio = links.recording;
    if (!audio.isRecording || !audio.chosenInput || !audio.selectInput || !audio.start || !audio.finish)
        return;
    const juce::String busy = "A recording is already running. Press Stop to finish it first.";
    if (audio.isRecording())
    {
        // Ends the running take only if it was started from here: the input is the resample source
        // and inputBeforeXyTake is filled. Any other recording is left running and reported as
        // busy.
        if (audio.chosenInput() == TakeSources::resample && inputBeforeXyTake.isNotEmpty())
        {
            audio.finish();
            xyPanel->getRecordButton().setToggleState (false, juce::dontSendNotification);
            audio.selectInput (inputBeforeXyTake == "-" ? juce::String() : inputBeforeXyTake);
            inputBeforeXyTake.clear();
        }
        else
            status.setStatus (busy, StatusKind::failure);
        return;
    }
    // Remembered before the input is switched, to be put back when the take ends or does not
    // start.
    const auto before = audio.chosenInput();
    audio.selectInput (TakeSources::resample);
    audio.start();
    const bool started = audio.isRecording();
    // Asking isRecording after the start shows whether it worked. The button is set without a
    // notification, so that setting it does not act as another click.
    xyPanel->getRecordButton().setToggleState (started, juce::dontSendNotification);
    if (started)
    {
        // The dash stands for "no input was chosen". An empty text could not, because empty here
        // means that no take from this panel is running.
        inputBeforeXyTake = before.isEmpty() ? juce::String ("-") : before;
        status.setStatus ("Recording the output. Move the filter, or anything else, while it plays. Click the record "
                          "button again to finish.");
    }
    else
        audio.selectInput (before);
}

// --- auto-tune

void DeviceControls::wireAutoTune()
{
    AutoTuneSettings stored;
    parseAutoTuneState (readSetting ("autoTune"), stored);
    // Auto-tune starts switched off, so the call at the end of this method cannot open the
    // microphone.
    stored.on = false;
    // Done before onChange is set, so filling the panel does not write the settings back.
    autoTunePanel->setSettings (stored);
    autoTunePanel->onChange = [this] (const AutoTuneSettings& s) { applyAutoTuneSettings (s, true); };
    autoTunePanel->getStatusText = [this] { return autoTuneInputStatus(); };
    autoTunePanel->getDetectedNote = [this] { return stage.getAutoTuneDetectedNote(); };
    autoTunePanel->getTargetNote = [this] { return stage.getAutoTuneTargetNote(); };
    applyAutoTuneSettings (stored, false);
}

juce::String DeviceControls::autoTuneInputStatus()
{
    if (!autoTuneSettings.on)
        return "Turn it on to listen to the microphone.";
    // Without an isMicInputOpen function the input counts as closed, and the last text is
    // returned.
    const auto input = links.recording.chosenInput ? links.recording.chosenInput() : juce::String();
    if (isMicInputOpen != nullptr && isMicInputOpen())
        return "Listening to " + input + ".";
    return "Pick a microphone as the input to sing into.";
}

void DeviceControls::applyAutoTuneSettings (const AutoTuneSettings& s, bool store)
{
    // Taken before the settings are replaced; the end of the method needs it to tell a switch from
    // a mere change of values.
    const bool wasOn = autoTuneSettings.on;
    autoTuneSettings = s;
    // Replaces the reference pitch that came from the panel with the concertA setting.
    autoTuneSettings.referenceHz = (float)session.getIntInRange ("concertA", 440, 400, 480);

    ScaleRule scale;
    // The MIDI scale is used only if it is wanted, the reader is set and the reader returns true.
    // Otherwise the key, mask and outOfScale are all set below, so nothing the reader may have
    // left in them remains.
    if (!(autoTuneSettings.useMidiScale && readMidiScale && readMidiScale (scale)))
    {
        scale.key = juce::jlimit (0, 11, autoTuneSettings.key);
        // A scale number under 13 takes its mask from scaleMask, if that is set. Otherwise the
        // panel's own notes are used, cut to the lowest 12 bits, one for each semitone: 0x1fff
        // becomes 0xfff.
        scale.mask = scaleMask && autoTuneSettings.scale < 13 ? scaleMask (autoTuneSettings.scale)
                                                              : (autoTuneSettings.noteMask & 0xfff);
        scale.outOfScale = 0;
    }
    // The rule is on in both cases; whether auto-tune itself runs is the separate last argument of
    // setAutoTune.
    scale.on = true;
    stage.setAutoTune (autoTuneSettings, scale, autoTuneSettings.on);
    if (store)
        writeSetting ("autoTune", writeAutoTuneState (autoTuneSettings));

    // Acts only on the step from off to on, so turning a control while it is on does not open the
    // input again. The status is set only when no input could be opened.
    if (autoTuneSettings.on && !wasOn)
    {
        const bool open = openMicInput != nullptr && openMicInput();
        if (!open)
            status.setStatus ("Auto-Tune is on. Pick a microphone as the input to sing into, and use headphones.");
    }
    else if (!autoTuneSettings.on && wasOn)
    {
        // Whether the input really closes is left to the callback.
        if (closeMicIfUnused)
            closeMicIfUnused();
        status.setStatus ("Auto-Tune off.");
    }
}

// Other steps are ignored. The chips and targets are refreshed before deviceTargets reloads, and
// the arpeggio is sent without a reset.
void DeviceControls::runStartStep (StartStep step)
{
    if (step != StartStep::refreshDeviceTargets)
        return;
    refreshDeviceTargets();
    publishArpSettings (false);
    deviceTargets.reloadFollowing();
}
