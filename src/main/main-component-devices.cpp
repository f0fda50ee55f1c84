/*
 * Connects the EQ, colour, arpeggio, XY filter and auto-tune panels to the clips, the bus racks,
 * the stored settings and the output stage. An EQ, Drive or Arp edit is stored in the target of
 * that tool, a bus rack or a clip, and then published so it is heard at once; saving and the
 * status text wait for the end of the edit. Loading runs the other way, from target to panel, with
 * a flag that keeps the panel's own callbacks from storing what was just loaded. The XY filter and
 * auto-tune have one state for the whole program.
 */
#include "main/main-component-devices.h"

#include "analysis/frequency-text.h"
#include "audio/panels/audio-controls.h"
#include "audio/recording-takes.h"
#include "devices/drive-wave-menu.h"
#include "engine/preview-controls.h"
#include "fx/tool-texts.h"
#include "main/main-component-clips.h"
#include "main/main-component-device-edits.h"
#include "main/module-place.h"
#include "main/module-table.h"

// The order of the body matters. Panels exist before they are wired, the racks and targets are
// loaded before anything is published or shown, and the clip list listener is added near the end,
// when a notification can find the panels and chips in place.
MainComponent::DeviceControls::DeviceControls (MainComponent& ownerToUse)
    : owner (ownerToUse), deviceTargets (ownerToUse.getClipList(), ownerToUse.settings,
                                         DeviceTargets::Links{[this] (int row)
                                                              {
                                                                  // The clip table may not exist yet when a target
                                                                  // asks for a row to be selected, so the request is
                                                                  // then dropped.
                                                                  if (owner.clipControls == nullptr)
                                                                      return;
                                                                  auto& table = owner.getClipControls().getTable();
                                                                  table.selectRow (row);
                                                                  table.scrollToEnsureRowIsOnscreen (row);
                                                              },
                                                              [this] (int kind) { reloadToolPanel (kind); },
                                                              [this] { refreshDeviceTargets(); }}),
      targets (deviceTargets.getTargets()),
      pushes (ownerToUse.getOutputStage(), [this] { return (const ClipRecord*)previewClip(); })
{
    eqPanel = std::make_unique<EqPanel>();
    wireEq();
    drivePanel = std::make_unique<DrivePanel>();
    wireDrive();
    arpPanel = std::make_unique<ArpPanel>();
    wireArp();
    xyPanel = std::make_unique<XyFilterPanel>();
    autoTunePanel = std::make_unique<AutoTunePanel>();
    // These are the two settings that the onPatternsChanged callback of the arp panel writes, so
    // the patterns come back as they were last stored.
    parseCustomArpPattern (readSetting ("arpCustom"));
    arpPanel->setPatternsText (readSetting ("arpSlots"));

    // The Dynamics, Glitch and FX side keeps the bus chains; both sides edit that one copy.
    if (owner.deviceEditControls != nullptr)
        racks.chainOwner = [this] (int bus) -> DeviceSettings&
        { return owner.getDeviceEditControls().busDevices (bus); };
    // One reader serves both calls. The older arp settings are read first, as an argument, and
    // handed to the load together with it.
    const auto read = [this] (const juce::String& key) { return readSetting (key); };
    racks.load (read, BusRacks::readLegacyArp (read));

    // The harmonizer's editor shows inside the FX panel.
    harmonyEditor = std::make_unique<HarmonyEditor>();
    if (owner.deviceEditControls != nullptr)
    {
        auto& fx = owner.getDeviceEditControls().getFxPanel();
        // The callbacks below hold a plain pointer to the editor, while harmonyEditor keeps
        // ownership. Edits go from the editor to the FX panel as begin, change and end; the
        // function given to setHarmonyEditor carries settings back the other way.
        auto* editor = harmonyEditor.get();
        editor->onBeginEdit = [&fx] { fx.harmonyBegin(); };
        editor->onChange = [&fx, editor] { fx.harmonyChanged (editor->getSettings()); };
        editor->onEndEdit = [&fx] { fx.harmonyEnd(); };
        fx.setHarmonyEditor (editor, [editor] (const HarmonizerSettings& settings, bool enabled)
                             { editor->setSettings (settings, enabled); });
    }
    // The targets must be loaded before the panels are filled, because each load below asks for
    // its tool's target to choose between a bus and a clip.
    targets.loadAll();
    // Start-up publishes with reset on, unlike the live edits further down, which pass false.
    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        publishRack (bus, true);
    publishArpSettings (true);
    refreshArpPanel();
    wireXyFilter();
    wireAutoTune();
    loadEqFromTarget();
    loadDriveFromTarget();

    // The owner gets a ModulePlace around each panel, but the panels themselves stay owned by this
    // object.
    owner.installModulePanel (Module::eq, std::make_unique<ModulePlace> (*eqPanel));
    owner.installModulePanel (Module::color, std::make_unique<ModulePlace> (*drivePanel));
    owner.installModulePanel (Module::midi, std::make_unique<ModulePlace> (*arpPanel));
    owner.installModulePanel (Module::filter, std::make_unique<ModulePlace> (*xyPanel));
    owner.installModulePanel (Module::tuner, std::make_unique<ModulePlace> (*autoTunePanel));

    // Claims the start step that runStartStep answers to. The destructor gives it up again.
    owner.steps.take (StartStep::refreshDeviceTargets, *this);
    // Showing a panel's section loads it from its target.
    for (const int module : {(int)Module::eq, (int)Module::color, (int)Module::midi})
        if (auto* button = owner.getModuleButton (module))
            button->onClick = [this, module, button]
            {
                // The section is shown or hidden first. A click that hides it returns before the
                // reload, since a hidden panel is loaded again when it is next shown.
                owner.setDeviceShown (module, button->getToggleState());
                if (!button->getToggleState())
                    return;
                reloadToolPanel (module == Module::eq      ? (int)ToolKind::Eq
                                 : module == Module::color ? (int)ToolKind::Drive
                                                           : (int)ToolKind::Arp);
            };

    // A clip that starts to play (or is cued) brings its own arpeggio to the stage, and starts
    // with neutral tone filters.
    if (owner.previewControls != nullptr)
        owner.getPreviewControls().onClipLoaded = [this] (const juce::String&)
        {
            pushes.resetClipToneFilters (true);
            publishArpSettings (true);
        };

    // From here on a change in the clip list reaches clipListChanged. The refresh that follows
    // fills the chips for the clip selected now.
    owner.getClipList().addListener (this);
    refreshDeviceTargets();
}

// Undoes the hooks that capture this object, because the clip list, the preview controls and the
// module buttons belong to the owner and can call them after this object is gone.
MainComponent::DeviceControls::~DeviceControls()
{
    owner.getClipList().removeListener (this);
    owner.steps.release (*this);
    if (owner.previewControls != nullptr)
        owner.getPreviewControls().onClipLoaded = nullptr;
    // The buttons keep working without this object. Their new handler captures the owner's address
    // instead of this, and shows or hides the section without loading a panel.
    for (const int module : {(int)Module::eq, (int)Module::color, (int)Module::midi})
        if (auto* button = owner.getModuleButton (module))
            button->onClick = [o = &owner, module, button] { o->setDeviceShown (module, button->getToggleState()); };
}

// --- settings and panels

juce::String MainComponent::DeviceControls::readSetting (const juce::String& key)
{
    return owner.settings.getString (key);
}

void MainComponent::DeviceControls::writeSetting (const juce::String& key, const juce::String& value)
{
    owner.settings.setString (key, value);
}

// Fills the panel of one tool from its current target. Kinds other than EQ, Drive and Arp are
// passed to reloadOtherPanel, and are ignored while that hook is not set.
void MainComponent::DeviceControls::reloadToolPanel (int kind)
{
    if (kind == (int)ToolKind::Eq)
        loadEqFromTarget();
    else if (kind == (int)ToolKind::Drive)
        loadDriveFromTarget();
    else if (kind == (int)ToolKind::Arp)
        refreshArpPanel();
    else if (reloadOtherPanel)
        reloadOtherPanel (kind);
}

void MainComponent::DeviceControls::clipListChanged (bool)
{
    deviceTargets.clipListChanged();
}

// --- chips

void MainComponent::DeviceControls::fillChip (ClipChip& chip, int kind)
{
    // The selected clip may be null. The choices are then built from an empty name and a false
    // flag, and a chip that does not point at a bus reads "Clip", as it also does for a clip with
    // an empty name.
    const auto* selected = owner.getClipList().getCurrent();
    const auto choices = toolTargetChoices (selected != nullptr ? selected->name : juce::String(), selected != nullptr);
    const auto& target = targets.get (kind);
    chip.keys = choices.values;
    chip.labels = choices.labels;
    // The key has to match one of the choice values. A target on bus 3 gives "bus:3", and a target
    // that is not a bus gives "follow".
    chip.currentKey = target.isBus() ? "bus:" + juce::String (target.bus) : juce::String ("follow");
    if (target.isBus())
        chip.text = busName (target.bus);
    else
        chip.text = selected != nullptr && selected->name.isNotEmpty() ? selected->name : juce::String ("Clip");
    // The chip lights up when the tool has been pointed at something fixed, so the user can see
    // that it no longer follows the selection.
    chip.lit = !target.follows();
    chip.repaint();
}

void MainComponent::DeviceControls::refreshDeviceTargets()
{
    // Targets of clips that have gone are dropped before the chips are filled, because fillChip
    // reads the targets and would otherwise describe the old ones.
    targets.dropGoneClips();
    fillChip (eqPanel->getChip(), (int)ToolKind::Eq);
    fillChip (drivePanel->getChip(), (int)ToolKind::Drive);
    fillChip (arpPanel->getChip(), (int)ToolKind::Arp);
    if (refreshOtherChips)
        refreshOtherChips();
}

// --- racks

void MainComponent::DeviceControls::saveRackSettings (int bus)
{
    racks.saveRack (bus, [this] (const juce::String& key, const juce::String& value) { writeSetting (key, value); });
}

// Sends the rack of one bus to the output stage. A number that is not a bus is ignored, so callers
// need not check it first.
void MainComponent::DeviceControls::publishRack (int bus, bool reset)
{
    if (BusRacks::isBus (bus))
        owner.getOutputStage().publishBusDevices (bus, racks.rack (bus), reset);
}

// Switches the devices off in the rack, then saves and publishes that same rack. Saving before the
// switch would bring the devices back at the next start. The publish asks for a reset, unlike a
// live edit.
void MainComponent::DeviceControls::switchOffBusDevices (int bus)
{
    if (!BusRacks::isBus (bus))
        return;
    racks.switchOffDevices (bus);
    saveRackSettings (bus);
    owner.getOutputStage().publishBusDevices (bus, racks.rack (bus), true);
}

void MainComponent::DeviceControls::saveClipArps()
{
    writeSetting ("clipArps", racks.clipArpsText());
}

// Gives the arpeggio a clip would be previewed with, clamped. The onClip flag is set from the on
// switch, so a stored onClip value has no effect here; publishArpSettings does the same.
ClipArpSettings MainComponent::DeviceControls::previewArpFor (const juce::String& clipId) const
{
    auto arp = clampedArp (racks.previewArpFor (&clipId));
    arp.onClip = arp.on;
    return arp;
}

// Copies an arpeggio when the source clip has an entry of its own. Without one, nothing is written
// or saved and the other clip keeps what it had.
void MainComponent::DeviceControls::copyClipArp (const juce::String& fromId, const juce::String& toId)
{
    if (const auto* own = racks.findClipArp (fromId))
    {
        racks.setClipArp (toId, *own);
        saveClipArps();
    }
}

void MainComponent::DeviceControls::switchOffClipArp (const juce::String& clipId)
{
    auto arp = previewArpFor (clipId);
    // With the arpeggio already off there is nothing to change, and returning here avoids giving
    // the clip an entry of its own. Otherwise the settings are stored with just the switch turned
    // off, so the pattern, rate and the rest are kept.
    if (!arp.on)
        return;
    arp.on = false;
    racks.setClipArp (clipId, arp);
    saveClipArps();
    publishArpSettings (true);
}

// Sends the current arpeggios to the places that play them: the previewed clip through the output
// stage, the synth and sampler through their hooks, and some buses through their racks. It reads
// the racks, so callers store a change there first.
void MainComponent::DeviceControls::publishArpSettings (bool reset)
{
    const auto* clip = previewClip();
    // With no previewed clip a null id is passed, and the racks choose what applies.
    auto arp = clampedArp (racks.previewArpFor (clip != nullptr ? &clip->id : nullptr));
    arp.onClip = arp.on;
    owner.getOutputStage().setClipArp (arp, reset);

    const auto synth = racks.synthArp();
    // The synth and sampler hooks are optional. While one is not set its values are skipped, and a
    // later publish delivers them.
    if (setSynthArpeggiator)
        setSynthArpeggiator (synth.on, synth.values.pattern, synth.values.rate, synth.values.octaves,
                             synth.values.gate);
    const auto sampler = racks.samplerArp();
    if (setSamplerArpeggiator)
        setSamplerArpeggiator (sampler.on, sampler.values.pattern, sampler.values.rate, sampler.values.octaves,
                               sampler.values.gate, sampler.fromSampler, sampler.fromRoll);
    // An arp edit on one of these buses lives in its rack, so the rack is sent again. Reset stays
    // false here even when the caller asked for one, so that request applies to the clip arpeggio
    // alone.
    for (int bus : {0, 1, 5, 6})
        owner.getOutputStage().publishBusDevices (bus, racks.rack (bus), false);
}

// --- clips

ClipRecord* MainComponent::DeviceControls::previewClip() const
{
    // Gives null before the preview controls exist and when no clip is being previewed. Callers
    // must check the result, also because the id may no longer be in the clip list.
    if (owner.previewControls == nullptr)
        return nullptr;
    const auto id = owner.getPreviewControls().getPreviewClipId();
    return id.isEmpty() ? nullptr : owner.getClipList().find (id);
}

ClipRecord* MainComponent::DeviceControls::targetClip (int kind)
{
    return deviceTargets.targetClip (kind);
}

ClipRecord* MainComponent::DeviceControls::editableClip (int kind)
{
    return deviceTargets.editableClip (kind);
}

void MainComponent::DeviceControls::beginToolEdit (int kind, bool panelLoading)
{
    deviceTargets.beginEdit (kind, panelLoading);
}

void MainComponent::DeviceControls::finishClipEdit (ClipRecord* clip)
{
    deviceTargets.finishEdit (clip);
}

// --- EQ

void MainComponent::DeviceControls::wireEq()
{
    auto& panel = *eqPanel;
    const int kind = (int)ToolKind::Eq;
    // The loading flag is read when the edit starts, not when the callback is set. Passing it lets
    // beginEdit tell a user's edit from a panel being filled.
    panel.onEditStart = [this, kind] { beginToolEdit (kind, eqLoading); };
    panel.onChange = [this] { storeEqToTarget(); };
    panel.onEditEnd = [this] { finishEqEdit(); };
    panel.onClipDropped = [this, kind] (const juce::String& id) { pointToolAtClip (kind, id); };
    panel.onTargetChosen = [this, kind] (const juce::String& text) { setToolTarget (kind, text); };
}

// Runs for each change the panel reports while an edit is going on. It stores and publishes the
// values; finishEqEdit does the saving and the status text.
void MainComponent::DeviceControls::storeEqToTarget()
{
    // loadEqFromTarget sets this flag while it fills the controls. Without the check, a change
    // reported halfway through would write a mix of old and new values back to the target.
    if (eqLoading)
        return;
    const auto& target = targets.get ((int)ToolKind::Eq);
    const auto settings = eqPanel->getSettings();
    if (target.isBus())
    {
        // A bus change is stored in the rack first, because the publish sends the whole rack and
        // not just the EQ.
        racks.rack (target.bus).eq = settings;
        owner.getOutputStage().publishBusDevices (target.bus, racks.rack (target.bus), false);
        return;
    }
    auto* clip = targetClip ((int)ToolKind::Eq);
    // A clip that is still being captured takes no EQ edits, and neither does a missing one.
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    // The two cuts and their curve are fields of the clip itself, while the bands and the on
    // switch sit under its devices. All of them must be updated together, as loadEqFromTarget
    // reads them back from both places.
    clip->eqLow = eqPanel->lowCutHz();
    clip->eqHigh = eqPanel->highCutHz();
    clip->eqCurve = eqPanel->rolloffChoice();
    clip->devices.eq.on = eqPanel->anyBandOn();
    setClipEqBands (*clip, settings);

    // The pointers can be compared because both come from the clip list. An edit to another clip
    // is pushed just when busSlotsLackDevice returns false for the EQ.
    const bool previewed = clip == previewClip();
    if (previewed || !pushes.busSlotsLackDevice ((int)InsertDevice::eq))
    {
        pushes.resetClipToneFilters (false);
        pushes.pushPreviewClipEq (false);
    }
}

// Closes an EQ edit. A bus target is saved to the settings, a clip target is handed to
// finishClipEdit, and the status line then describes the result.
void MainComponent::DeviceControls::finishEqEdit()
{
    const auto& target = targets.get ((int)ToolKind::Eq);
    if (target.isBus())
    {
        saveRackSettings (target.bus);
        owner.setStatus ((eqPanel->anyBandOn() ? "EQ on " : "EQ off on ") + busName (target.bus) + ".");
        return;
    }
    auto* clip = targetClip ((int)ToolKind::Eq);
    // This comes before the null check, so the edit begun by beginToolEdit is finished even if its
    // clip is no longer there.
    finishClipEdit (clip);
    if (clip == nullptr)
        return;
    if (!clip->devices.eq.on)
    {
        owner.setStatus ("EQ off. The settings stay on this clip.");
        return;
    }
    juce::String text = clip->eqCurve <= 0 ? "Gentle" : (clip->eqCurve == 1 ? "Smooth" : "Steep");
    const auto low = formatFrequency (clip->eqLow), high = formatFrequency (clip->eqHigh);
    // A low cut counts from 20 Hz and a high cut from 1000 Hz; smaller values mean that cut is
    // off. With curve 1, a low cut of 80 and a high cut of 0, the text starts with "Smooth low cut
    // at" and goes on with the formatted 80.
    if (clip->eqLow >= 20.0f && clip->eqHigh >= 1000.0f)
        text << " rolloff from " << low << " to " << high << ".";
    else if (clip->eqLow >= 20.0f)
        text << " low cut at " << low << ".";
    else if (clip->eqHigh >= 1000.0f)
        text << " high cut at " << high << ".";
    else
        text << " rolloff off.";
    // Counts the bands that are on. Two of them add " 2 filter points on." to the text, and none
    // adds nothing.
    int n = 0;
    for (const auto& band : clip->devices.eq.bands)
        n += band.on ? 1 : 0;
    if (n >= 1)
        text << " " << n << (n == 1 ? " filter point on." : " filter points on.");
    owner.setStatus (text);
}

void MainComponent::DeviceControls::loadEqFromTarget()
{
    // The setter puts the flag back when the function ends, whichever branch ran, so later edits
    // are stored again.
    const juce::ScopedValueSetter<bool> loading (eqLoading, true);
    const auto& target = targets.get ((int)ToolKind::Eq);
    if (target.isBus())
    {
        const auto& eq = racks.rack (target.bus).eq;
        // A bus rack has no separate cut fields, so both cuts are shown as 0 with curve 1. The
        // bands and the on switch come from the rack.
        eqPanel->setCutControls (0.0f, 0.0f, 1, true, eq.on);
        eqPanel->setSettings (eq, true);
    }
    else if (auto* clip = editableClip ((int)ToolKind::Eq))
    {
        eqPanel->setCutControls (clip->eqLow, clip->eqHigh, clip->eqCurve, true, clip->devices.eq.on);
        eqPanel->setSettings (eqSettingsFromClip (*clip), true);
    }
    else
    {
        // With no bus and no editable clip the panel shows default bands, switched off and
        // disabled, so values of an earlier target do not linger.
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
// The index is the drive mode, from 0 for "Low" to 7 for "Formant". finishDriveEdit clamps the
// mode to that range before it looks up a name.
const char* const filterModeNames[8] = {"Low", "High", "Band", "Notch", "Reso Low", "Reso High", "Phone", "Formant"};

// Tells a change of switch, mode or wave from a change of amount. Moving the drive amount alone
// gives false; changing the drive mode gives true.
bool driveStructureChanged (const DriveColorSettings& a, const DriveColorSettings& b)
{
    return a.driveOn != b.driveOn || a.driveMode != b.driveMode || a.driveWave != b.driveWave ||
           a.color.ampOn != b.color.ampOn || a.color.tapeOn != b.color.tapeOn || a.color.exciterOn != b.color.exciterOn;
}
} // namespace

void MainComponent::DeviceControls::wireDrive()
{
    auto& panel = *drivePanel;
    const int kind = (int)ToolKind::Drive;
    panel.onEditBegin = [this, kind] { beginToolEdit (kind, driveLoading); };
    panel.onEditChanged = [this] { storeDriveToTarget(); };
    panel.onEditEnd = [this] { finishDriveEdit(); };
    panel.onClipDropped = [this, kind] (const juce::String& id) { pointToolAtClip (kind, id); };
    panel.onTargetChosen = [this, kind] (const juce::String& text) { setToolTarget (kind, text); };
}

// Works like storeEqToTarget, with the rack or the clip taking the whole settings struct in one
// assignment.
void MainComponent::DeviceControls::storeDriveToTarget()
{
    if (driveLoading)
        return;
    const auto& target = targets.get ((int)ToolKind::Drive);
    const auto settings = drivePanel->getSettings();
    if (target.isBus())
    {
        racks.rack (target.bus).drive = settings;
        owner.getOutputStage().publishBusDevices (target.bus, racks.rack (target.bus), false);
        return;
    }
    auto* clip = targetClip ((int)ToolKind::Drive);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    // The comparison has to come before the assignment. Afterwards both sides would be equal and
    // no structural change would be seen.
    const bool structure = driveStructureChanged (clip->devices.drive, settings);
    clip->devices.drive = settings;
    if (clip == previewClip() || !pushes.busSlotsLackDevice ((int)InsertDevice::color))
        pushes.pushPreviewClipDrive (structure);
}

void MainComponent::DeviceControls::finishDriveEdit()
{
    const auto& target = targets.get ((int)ToolKind::Drive);
    if (target.isBus())
    {
        saveRackSettings (target.bus);
        const auto& d = racks.rack (target.bus).drive;
        const bool anyColor = d.color.ampOn || d.color.tapeOn || d.color.exciterOn || d.color.crushOn;
        // Drive counts as on when its switch is on and both amount and mix are above 0.001. With
        // the switch on, an amount of 0 and no colour on, a bus is reported as "Color off".
        const bool on = (d.driveOn && d.driveAmount > 0.001f && d.driveMix > 0.001f) || anyColor;
        owner.setStatus ((on ? "Color on " : "Color off on ") + busName (target.bus) + ".");
        return;
    }
    auto* clip = targetClip ((int)ToolKind::Drive);
    finishClipEdit (clip);
    if (clip == nullptr)
        return;
    const auto& d = clip->devices.drive;
    // Drive is named ahead of the colours, so a clip with both on gets the drive text. An amount
    // of 0.35 is shown as "35%".
    if (d.driveOn)
        owner.setStatus ("Drive " + waveName (d.driveWave) + ", " + filterModeNames[juce::jlimit (0, 7, d.driveMode)] +
                         ", " + juce::String (juce::roundToInt (d.driveAmount * 100.0f)) + "%.");
    else if (d.color.ampOn || d.color.tapeOn || d.color.exciterOn || d.color.crushOn)
    {
        // The parts before "Crush" add a space after their name, and trimEnd removes a last one.
        // Amp and Exciter together give "Color: Amp Exciter."
        juce::String text = "Color: ";
        if (d.color.ampOn)
            text << "Amp ";
        if (d.color.tapeOn)
            text << "Tape ";
        if (d.color.exciterOn)
            text << "Exciter ";
        if (d.color.crushOn)
            text << "Crush";
        owner.setStatus (text.trimEnd() + ".");
    }
    else
        owner.setStatus ("Color off.");
}

void MainComponent::DeviceControls::loadDriveFromTarget()
{
    // As for the EQ, the flag stops storeDriveToTarget from writing while the controls are being
    // filled.
    const juce::ScopedValueSetter<bool> loading (driveLoading, true);
    const auto& target = targets.get ((int)ToolKind::Drive);
    DriveColorSettings d;
    bool enabled = false;
    if (target.isBus())
    {
        d = racks.rack (target.bus).drive;
        enabled = true;
    }
    else if (auto* clip = editableClip ((int)ToolKind::Drive))
    {
        d = clip->devices.drive;
        enabled = true;
    }
    else
        d = DriveColorSettings();
    // The last value needs both a usable target and its drive switch, so the panel shows drive as
    // off when there is nothing to edit.
    drivePanel->setDriveValues (d.driveAmount, d.driveFilter, d.driveMix, d.driveMode, d.driveWave, enabled,
                                enabled && d.driveOn);
    drivePanel->setColorValues (d.color);
}

// --- arpeggio

void MainComponent::DeviceControls::wireArp()
{
    auto& panel = *arpPanel;
    const int kind = (int)ToolKind::Arp;
    // The panel reports a running change and a finished one separately. Both store and publish;
    // just the finished one saves and sets the status text.
    panel.onSettingsChanged = [this] { storeArpToTarget (false); };
    panel.onSettingsCommitted = [this] { storeArpToTarget (true); };
    panel.onClipDropped = [this, kind] (const juce::String& id) { pointToolAtClip (kind, id); };
    panel.onTargetChosen = [this, kind] (const juce::String& text) { setToolTarget (kind, text); };
    panel.onPatternsChanged = [this]
    {
        writeSetting ("arpCustom", writeCustomArpPattern());
        writeSetting ("arpSlots", arpPanel->getPatternsText());
    };
}

// Stores the panel's arpeggio in the target and publishes it. The announce flag marks a finished
// edit: it also becomes the reset flag of the publish, and it turns on saving and the status text.
void MainComponent::DeviceControls::storeArpToTarget (bool announce)
{
    auto values = arpPanel->getSettings();
    const auto& target = targets.get ((int)ToolKind::Arp);
    if (target.isBus())
    {
        // On a bus these three flags have no use for choosing a source, so they are cleared before
        // the rack keeps the values.
        values.onClip = values.onSynth = values.onSampler = false;
        racks.rack (target.bus).arp = values;
    }
    else
    {
        auto* clip = targetClip ((int)ToolKind::Arp);
        // With no clip to hold the values, nothing is stored, published or announced.
        if (clip == nullptr)
            return;
        racks.setClipArp (clip->id, values);
    }
    publishArpSettings (announce);
    if (!announce)
        return;
    const juce::String onOff = values.on ? "Arp on." : "Arp off.";
    if (!target.isBus())
    {
        saveClipArps();
        owner.setStatus (onOff);
        return;
    }
    saveRackSettings (target.bus);
    // Buses 2 to 4 get the plain on or off text. For another bus, such as 1, the status says that
    // the settings are kept there but the arpeggio plays elsewhere.
    if (target.bus >= 2 && target.bus <= 4)
        owner.setStatus (onOff);
    else
        owner.setStatus ("Arp settings stay on " + busName (target.bus) + ". Arp plays on the Sampler and a clip.");
}

void MainComponent::DeviceControls::refreshArpPanel()
{
    const auto& target = targets.get ((int)ToolKind::Arp);
    if (target.isBus())
    {
        arpPanel->setSettings (racks.rack (target.bus).arp);
        return;
    }
    auto* clip = targetClip ((int)ToolKind::Arp);
    // The clip may be null here. The racks decide what to show from the id and from whether the
    // target follows the selection.
    arpPanel->setSettings (racks.shownArpFor (clip != nullptr ? &clip->id : nullptr, target.follows()));
}

// --- XY filter

void MainComponent::DeviceControls::wireXyFilter()
{
    parseXyFilterState (readSetting ("xyFilter"), xySettings);
    // The filter starts switched off even if it was on when it was stored; its other settings are
    // kept.
    xySettings.on = false;
    xyPanel->setSettings (xySettings);
    xyPanel->onChange = [this] { publishXyFilter (false); };
    xyPanel->onCommit = [this] { publishXyFilter (true); };
    xyPanel->onRecord = [this] { recordXyFilterOutput(); };
    xyPanel->onClipChosen = [this] (const juce::String& id) { playThroughXyFilter (id); };
    xyPanel->listClips = [this] (juce::StringArray& ids, juce::StringArray& names) { listXyFilterClips (ids, names); };
    // Sends the restored state to the output stage without writing it back. The panel must hold
    // the settings by now, because publishXyFilter reads them from there.
    publishXyFilter (false);
}

// The panel is the source of the settings, so code that changes them, such as playThroughXyFilter,
// sets the panel first. Dragging passes false to skip the write; a finished change passes true.
void MainComponent::DeviceControls::publishXyFilter (bool store)
{
    xySettings = xyPanel->getSettings();
    // The tempo comes from the tempo model on each publish and replaces whatever the panel's
    // settings held.
    xySettings.tempo = owner.getTempoModel().getTempo();
    owner.getOutputStage().setXyFilter (xySettings);
    if (store)
        writeSetting ("xyFilter", writeXyFilterState (xySettings));
}

// Fills two lists side by side, so an id and its name share an index. Clips without audio or still
// being captured are left out, the same ones that playThroughXyFilter refuses.
void MainComponent::DeviceControls::listXyFilterClips (juce::StringArray& ids, juce::StringArray& names)
{
    for (const auto& clip : owner.getClipList().getRecords())
        if (clip.audio != nullptr && clip.state != ClipState::capturing)
        {
            ids.add (clip.id);
            names.add (clip.name.isEmpty() ? juce::String ("Clip") : clip.name);
        }
}

void MainComponent::DeviceControls::playThroughXyFilter (const juce::String& clipId)
{
    const auto* clip = owner.getClipList().find (clipId);
    if (clip == nullptr || clip->audio == nullptr || clip->state == ClipState::capturing)
    {
        owner.setStatus ("That clip has no audio to play through the filter.");
        return;
    }
    // The name is copied now so the status text at the end does not depend on the clip record
    // after selection and preview have run.
    const auto name = clip->name;
    auto s = xyPanel->getSettings();
    s.on = true;
    // A target of 2 or more becomes 1 for this playback, while 0 and 1 stay as they are.
    if (s.target >= 2)
        s.target = 1;
    xyPanel->setSettings (s);
    // The filter is published before the preview starts, so the clip is heard through it from its
    // first sound.
    publishXyFilter (true);
    deviceTargets.selectClip (clipId);
    if (owner.previewControls != nullptr)
    {
        auto& preview = owner.getPreviewControls();
        preview.setPreviewLoop (true);
        preview.startPreview (clipId, 0.0);
    }
    owner.setStatus ("Playing " + name + " through the filter, on a loop. Drag the dot.");
}

// Works as a toggle: one click starts a take of the output, the next one finishes it and puts the
// earlier input back.
void MainComponent::DeviceControls::recordXyFilterOutput()
{
    auto& audio = owner.getAudioControls();
    const juce::String busy = "A recording is already running. Press Stop to finish it first.";
    if (audio.isRecording())
    {
        // A stored earlier input marks a take begun with this button. Another recording is left
        // running and the user is told to stop it first.
        if (audio.getChosenInput() == TakeSources::resample && inputBeforeXyTake.isNotEmpty())
        {
            audio.finishRecording();
            xyPanel->getRecordButton().setToggleState (false, juce::dontSendNotification);
            // The recording is finished before the input changes. A stored "-" stands for an empty
            // input name, since an empty string here means that no earlier input is stored.
            audio.selectInput (inputBeforeXyTake == "-" ? juce::String() : inputBeforeXyTake);
            inputBeforeXyTake.clear();
        }
        else
            owner.setStatus (busy);
        return;
    }
    const auto before = audio.getChosenInput();
    audio.selectInput (TakeSources::resample);
    audio.startRecording();
    // Starting can fail, so the state is asked for again. On failure the button goes off and the
    // earlier input is selected again.
    const bool started = audio.isRecording();
    xyPanel->getRecordButton().setToggleState (started, juce::dontSendNotification);
    if (started)
    {
        inputBeforeXyTake = before.isEmpty() ? juce::String ("-") : before;
        owner.setStatus ("Recording the output. Move the filter, or anything else, while it plays. Click the record "
                         "button again to finish.");
    }
    else
        audio.selectInput (before);
}

// --- auto-tune

void MainComponent::DeviceControls::wireAutoTune()
{
    AutoTuneSettings stored;
    parseAutoTuneState (readSetting ("autoTune"), stored);
    // Auto-tune also starts switched off, so loading the settings does not open the microphone.
    stored.on = false;
    autoTunePanel->setSettings (stored);
    autoTunePanel->onChange = [this] (const AutoTuneSettings& s) { applyAutoTuneSettings (s, true); };
    autoTunePanel->getStatusText = [this] { return autoTuneInputStatus(); };
    autoTunePanel->getDetectedNote = [this] { return owner.getOutputStage().getAutoTuneDetectedNote(); };
    autoTunePanel->getTargetNote = [this] { return owner.getOutputStage().getAutoTuneTargetNote(); };
    applyAutoTuneSettings (stored, false);
}

juce::String MainComponent::DeviceControls::autoTuneInputStatus()
{
    if (!autoTuneSettings.on)
        return "Turn it on to listen to the microphone.";
    // The input name is left empty while there are no audio controls. "Listening to" appears just
    // when the isMicInputOpen hook is set and returns true.
    const auto input = owner.audioControls != nullptr ? owner.getAudioControls().getChosenInput() : juce::String();
    if (isMicInputOpen != nullptr && isMicInputOpen())
        return "Listening to " + input + ".";
    return "Pick a microphone as the input to sing into.";
}

void MainComponent::DeviceControls::applyAutoTuneSettings (const AutoTuneSettings& s, bool store)
{
    // The old switch is kept before it is overwritten, because the microphone is opened or closed
    // at a change of the switch and not for each moved control.
    const bool wasOn = autoTuneSettings.on;
    autoTuneSettings = s;
    // The reference pitch comes from the program's settings and replaces the value passed in.
    autoTuneSettings.referenceHz = (float)owner.settings.getIntInRange ("concertA", 440, 400, 480);

    ScaleRule scale;
    // A scale read from MIDI is used when the panel asks for it, the hook is set and the hook
    // returns true. If one of these fails, the panel's own key and scale are used.
    if (!(autoTuneSettings.useMidiScale && readMidiScale && readMidiScale (scale)))
    {
        scale.key = juce::jlimit (0, 11, autoTuneSettings.key);
        // Scale numbers below 13 are looked up through scaleMask. From 13 on, or without that
        // hook, the panel's note mask is used, cut to its lowest 12 bits, one for each note of an
        // octave.
        scale.mask = scaleMask && autoTuneSettings.scale < 13 ? scaleMask (autoTuneSettings.scale)
                                                              : (autoTuneSettings.noteMask & 0xfff);
        scale.outOfScale = 0;
    }
    scale.on = true;
    owner.getOutputStage().setAutoTune (autoTuneSettings, scale, autoTuneSettings.on);
    if (store)
        writeSetting ("autoTune", writeAutoTuneState (autoTuneSettings));

    if (autoTuneSettings.on && !wasOn)
    {
        // A missing hook counts as a microphone that did not open, and the user is asked to pick
        // one.
        const bool open = openMicInput != nullptr && openMicInput();
        if (!open)
            owner.setStatus ("Auto-Tune is on. Pick a microphone as the input to sing into, and use headphones.");
    }
    else if (!autoTuneSettings.on && wasOn)
    {
        if (closeMicIfUnused)
            closeMicIfUnused();
        owner.setStatus ("Auto-Tune off.");
    }
}

// Runs the one start step claimed in the constructor and ignores others. Arpeggios are published a
// second time because the constructor does not set the synth and sampler hooks, so its own publish
// could miss them. Panels that follow the selection are then reloaded.
void MainComponent::DeviceControls::runStartStep (StartStep step)
{
    if (step != StartStep::refreshDeviceTargets)
        return;
    refreshDeviceTargets();
    publishArpSettings (false);
    deviceTargets.reloadFollowing();
}
