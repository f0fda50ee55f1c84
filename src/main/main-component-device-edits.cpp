/*
 * Links the dynamics, glitch and FX panels to the clip or bus each one currently edits, runs the
 * vocoder panel from app-wide settings, and answers the shared microphone's questions. A panel
 * gesture runs begin, store and finish: store writes the panel's values into the target and hands
 * them on to the audio side, and finish commits the clip or saves the bus rack. The load methods
 * go the other way, from target to panel, under a loading flag that makes the store methods return
 * at once. A target number of 0 or more from busOf means a bus; below 0 the target is a clip.
 * Construction wires the panels, but the three targeted ones get their values only when
 * connectToDevices runs.
 */
#include "main/main-component-device-edits.h"

#include "audio/panels/audio-controls.h"
#include "clips/clip-effect-fields.h"
#include "clips/clip-fx-json.h"
#include "devices/device-texts.h"
#include "devices/target-chooser.h"
#include "engine/preview-controls.h"
#include "fx/fx-device.h"
#include "main/main-component-clips.h"
#include "main/module-place.h"
#include "main/module-table.h"

namespace
{

// Two separate numberings for the same devices. Kinds pick a target or a panel, while the device
// numbers go only to busSlotsLackDevice. Both are plain ints, so a mix-up compiles: FX is 1 as a
// kind but 2 as a device, and 3 means glitch in one list and dynamics in the other.
constexpr int fxKind = 1, glitchKind = 3, dynamicsKind = 4;
constexpr int fxDevice = 2, dynamicsDevice = 3, glitchDevice = 5;
} // namespace

// The order of the wiring matters in one place: wireVocoder fills vocoderState, and wireMic then
// reads it to decide whether to open the input at once. The targeted panels are not loaded here,
// because that goes through the device controls.
MainComponent::DeviceEditControls::DeviceEditControls (MainComponent& ownerToUse)
    : owner (ownerToUse), mic (ownerToUse.getDeviceManager())
{
    auto& stage = owner.getOutputStage();
    stage.clearBusSlotStates();
    stage.setToolTargets ({}, {});
    dynamics.attachParts (&comp, &limit);
    wireDynamics();
    wireGlitch();
    wireVocoder();
    wireFx();
    wireMic();
    installPanels();
    owner.clipList.addListener (this);

    // Note-synced delay times and chorus rates follow the one tempo.
    fx.setTempo (owner.getTempoModel().getTempo());
    TempoModel::Targets tempoTargets;
    tempoTargets.fxPanelSetTempo = [this, token = std::weak_ptr<bool> (alive)] (double bpm)
    {
        // The destructor does not take this callback back from the tempo model, so it can be
        // called after this object is gone. The token is tested before fx is reached through the
        // captured pointer.
        if (!token.expired())
            fx.setTempo (bpm);
    };
    owner.getTempoModel().addTargets (tempoTargets);
}

void MainComponent::DeviceEditControls::connectToDevices()
{
    // From here on clip list changes reload the panels, and the destructor knows there are
    // callbacks to clear. Until this is set, clipListChanged does nothing.
    connected = true;
    devices().reloadOtherPanel = [this] (int kind) { reloadToolPanel (kind); };
    devices().refreshOtherChips = [this] { refreshDeviceTargets(); };
    loadDynamicsFromTarget();
    loadGlitchFromTarget();
    loadFxFromTarget();
    refreshDeviceTargets();
}

MainComponent::DeviceEditControls::~DeviceEditControls()
{
    owner.clipList.removeListener (this);
    // The device controls may never have been connected, or may already be gone when this runs, so
    // both are checked before their callbacks are cleared.
    if (connected && owner.deviceControls != nullptr)
    {
        devices().reloadOtherPanel = nullptr;
        devices().refreshOtherChips = nullptr;
    }
    // The buttons belong to the owner and outlive these panels, so their handlers must stop
    // capturing this. The replacement captures only the owner and still shows or hides the device,
    // without reloading a panel.
    for (const int module : {(int)Module::dynamics, (int)Module::glitch, (int)Module::fx})
        if (auto* button = owner.getModuleButton (module))
            button->onClick = [o = &owner, module, button] { o->setDeviceShown (module, button->getToggleState()); };
}

// ---- targets ----

void MainComponent::DeviceEditControls::clipListChanged (bool)
{
    // A change outside a gesture (undo, a clip command) may have moved what these panels show;
    // a new selection reaches them through the device controls as well.
    if (connected && !owner.clipList.getHistory().isEditPending())
        reloadFollowingPanels();
}

// Panels whose target does not follow keep what they show. The chips are refreshed for all three
// kinds regardless, since a clip list change can affect how a fixed target is labelled too.
void MainComponent::DeviceEditControls::reloadFollowingPanels()
{
    const auto& targets = devices().getTargets();
    for (const int kind : {fxKind, glitchKind, dynamicsKind})
        if (targets.get (kind).follows())
            reloadToolPanel (kind);
    refreshDeviceTargets();
}

// The dynamics kind reloads the compressor, limiter and gate together, as they share one target.
// An unknown kind is ignored.
void MainComponent::DeviceEditControls::reloadToolPanel (int kind)
{
    if (kind == fxKind)
        loadFxFromTarget();
    else if (kind == glitchKind)
        loadGlitchFromTarget();
    else if (kind == dynamicsKind)
        loadDynamicsFromTarget();
}

void MainComponent::DeviceEditControls::refreshDeviceTargets()
{
    devices().fillChip (fx.getChooser(), fxKind);
    devices().fillChip (glitch.getChooser(), glitchKind);
    devices().fillChip (dynamics.getChooser(), dynamicsKind);
}

// Gives null when the kind resolves to no row or to one outside the list. The pointer refers to an
// element of the clip list's own records, so store and finish each look it up again instead of
// keeping it between calls.
ClipRecord* MainComponent::DeviceEditControls::targetClip (int kind)
{
    const int row = devices().getTargets().resolve (kind);
    return row >= 0 && row < owner.clipList.size() ? &owner.clipList.editRecords()[(size_t)row] : nullptr;
}

ClipRecord* MainComponent::DeviceEditControls::editableClip (int kind)
{
    return devices().editableClip (kind);
}

ClipRecord* MainComponent::DeviceEditControls::previewClip() const
{
    return devices().previewClip();
}

// Compares addresses, not ids, so pass the record from the list itself; a copy of it would never
// match.
bool MainComponent::DeviceEditControls::isPreviewClip (const ClipRecord& clip) const
{
    return previewClip() == &clip;
}

void MainComponent::DeviceEditControls::publishBus (int bus)
{
    devices().publishRack (bus, false);
}

// ---- the edit frame ----

void MainComponent::DeviceEditControls::beginEdit (int kind, bool loading)
{
    devices().beginToolEdit (kind, loading);
}

// Closes a clip gesture. The commit comes before the change notice because clipListChanged skips
// its reload while an edit is pending. With no clip there is nothing to announce, so the status
// text is dropped.
void MainComponent::DeviceEditControls::finishClipEdit (ClipRecord* clip, const juce::String& status)
{
    if (clip == nullptr)
    {
        owner.clipList.commitPendingEdit(); // the clip is gone: this only closes the edit
        return;
    }
    owner.clipList.commitEdit (*clip);
    owner.clipList.changed (true);
    owner.setStatus (status);
}

// Ends a bus gesture by saving that bus's rack settings; the clip list is neither committed nor
// told of a change.
void MainComponent::DeviceEditControls::finishBusEdit (int bus, const juce::String& status)
{
    devices().saveRackSettings (bus);
    owner.setStatus (status);
}

// Feeds the meters. The second argument picks 0 for compressor reduction, 1 for limiter reduction,
// 2 for gate input level and 3 for gate reduction. For example, bus 2 with 3 reads
// getBusGlitchReading (2, 1), while a clip target with 3 reads getClipGateReading (1).
float MainComponent::DeviceEditControls::readingFor (int kind, int which)
{
    auto& stage = owner.getOutputStage();
    const int bus = busOf (kind);
    // Buses above 6 show no reading on any of the four meters. The check has to stay ahead of the
    // stage calls, which take the bus number as it is.
    if (bus > 6)
        return 0.0f;
    switch (which)
    {
    case 0:
        return bus >= 0 ? stage.getBusCompReduction (bus) : stage.getClipCompReduction();
    case 1:
        return bus >= 0 ? stage.getBusLimiterReduction (bus) : stage.getClipLimiterReduction();
    case 2:
        return bus >= 0 ? stage.getBusGlitchReading (bus, 0) : stage.getClipGateReading (0);
    default:
        return bus >= 0 ? stage.getBusGlitchReading (bus, 1) : stage.getClipGateReading (1);
    }
}

// ---- Comp and Limit ----

void MainComponent::DeviceEditControls::wireDynamics()
{
    comp.onBeginEdit = [this] { beginCompressorEdit(); };
    comp.onChanged = [this] { storeCompressorToTarget(); };
    comp.onEndEdit = [this] { finishCompressorEdit(); };
    comp.getGainReduction = [this] { return readingFor (dynamicsKind, 0); };
    limit.onBeginEdit = [this] { beginLimiterEdit(); };
    limit.onChanged = [this] { storeLimiterToTarget(); };
    limit.onEndEdit = [this] { finishLimiterEdit(); };
    limit.getGainReduction = [this] { return readingFor (dynamicsKind, 1); };
    dynamics.getGateInputLevel = [this] { return readingFor (dynamicsKind, 2); };
    dynamics.getGateReduction = [this] { return readingFor (dynamicsKind, 3); };
    dynamics.onGateBeginEdit = [this] { beginGateEdit(); };
    dynamics.onGateChanged = [this] { storeGateToTarget(); };
    dynamics.onGateEndEdit = [this] { finishGateEdit(); };
    // Comp, Limit and gate share dynamicsKind, so dropping a clip or choosing a target moves all
    // three at once.
    dynamics.onClipDropped = [this] (const juce::String& id) { pinToolToClip (dynamicsKind, id); };
    dynamics.onTargetChosen = [this] (const juce::String& text) { setToolTarget (dynamicsKind, text); };
}

void MainComponent::DeviceEditControls::beginCompressorEdit()
{
    beginEdit (dynamicsKind, compLoading);
}
void MainComponent::DeviceEditControls::beginLimiterEdit()
{
    beginEdit (dynamicsKind, limitLoading);
}

// Copies the whole compressor panel into the target on each change, whichever control moved. A bus
// is published straight away; a clip is written first and then pushed to the preview if it
// qualifies. Saving and committing wait for finishCompressorEdit.
void MainComponent::DeviceEditControls::storeCompressorToTarget()
{
    if (compLoading)
        return;
    CompSettings values;
    values.compOn = comp.isOn();
    values.compThreshold = comp.getThreshold();
    values.compRatio = comp.getRatio();
    values.compAttack = comp.getAttack();
    values.compRelease = comp.getRelease();
    values.compMakeup = comp.getMakeup();
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        busDevices (bus).comp = values;
        publishBus (bus);
        return;
    }
    auto* clip = targetClip (dynamicsKind);
    // A clip that is still capturing is left unwritten, as is a target that no longer resolves.
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    // Must be worked out before the next line overwrites the old settings. Only the on switch
    // counts: moving the ratio from 2 to 4 gives false, switching the compressor off gives true.
    const bool structure = clip->devices.comp.compOn != values.compOn;
    clip->devices.comp = values;
    // A push happens when the edited clip is the preview clip, or when busSlotsLackDevice answers
    // false for this device. The clip's stored settings are updated either way.
    if (isPreviewClip (*clip) || !devices().getPushes().busSlotsLackDevice (dynamicsDevice))
        devices().getPushes().pushPreviewClipCompressor (structure);
}

void MainComponent::DeviceEditControls::storeLimiterToTarget()
{
    if (limitLoading)
        return;
    LimiterSettings values;
    values.limitOn = limit.isOn();
    values.limitThreshold = limit.getThreshold();
    values.limitRelease = limit.getRelease();
    values.limitCeiling = limit.getCeiling();
    values.limitGain = limit.getGain();
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        busDevices (bus).limiter = values;
        publishBus (bus);
        return;
    }
    auto* clip = targetClip (dynamicsKind);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    // As in the compressor, the comparison needs the old limitOn, so it cannot move below the
    // assignment.
    const bool structure = clip->devices.limiter.limitOn != values.limitOn;
    clip->devices.limiter = values;
    if (isPreviewClip (*clip) || !devices().getPushes().busSlotsLackDevice (dynamicsDevice))
        devices().getPushes().pushPreviewClipLimiter (structure);
}

void MainComponent::DeviceEditControls::finishCompressorEdit()
{
    if (const int bus = busOf (dynamicsKind); bus >= 0)
        return finishBusEdit (bus, compressorBusStatus (busDevices (bus).comp.compOn, bus));
    auto* clip = targetClip (dynamicsKind);
    // The status is built from the clip before the commit. The empty string for a missing clip is
    // never displayed, because finishClipEdit returns before it sets a status.
    finishClipEdit (clip, clip != nullptr ? compressorClipStatus (clip->devices.comp) : juce::String());
}

void MainComponent::DeviceEditControls::finishLimiterEdit()
{
    if (const int bus = busOf (dynamicsKind); bus >= 0)
        return finishBusEdit (bus, limiterBusStatus (busDevices (bus).limiter.limitOn, bus));
    auto* clip = targetClip (dynamicsKind);
    finishClipEdit (clip, clip != nullptr ? limiterClipStatus (clip->devices.limiter) : juce::String());
}

void MainComponent::DeviceEditControls::loadCompressorFromTarget()
{
    // Setting the panel may fire its change callback. While the flag is up storeCompressorToTarget
    // returns early, so a load cannot write back into the target; the setter restores the old
    // value on every way out.
    const juce::ScopedValueSetter<bool> guard (compLoading, true);
    CompSettings values;
    bool enabled = false;
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        values = busDevices (bus).comp;
        enabled = true;
    }
    else if (auto* clip = editableClip (dynamicsKind))
    {
        values = clip->devices.comp;
        enabled = true;
    }
    if (!enabled)
        values = {};
    // Without a bus or an editable clip, the panel shows the default settings, disabled and
    // switched off.
    comp.setValues (values.compThreshold, values.compRatio, values.compAttack, values.compRelease, values.compMakeup,
                    enabled, enabled && values.compOn);
    dynamics.refreshButtons();
}

void MainComponent::DeviceEditControls::loadLimiterFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (limitLoading, true);
    LimiterSettings values;
    bool enabled = false;
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        values = busDevices (bus).limiter;
        enabled = true;
    }
    else if (auto* clip = editableClip (dynamicsKind))
    {
        values = clip->devices.limiter;
        enabled = true;
    }
    if (!enabled)
        values = {};
    limit.setValues (values.limitThreshold, values.limitRelease, values.limitCeiling, values.limitGain, enabled,
                     enabled && values.limitOn);
    dynamics.refreshButtons();
}

// The gate is part of this load although its values live in the target's glitch settings, not
// beside the compressor's and limiter's.
void MainComponent::DeviceEditControls::loadDynamicsFromTarget()
{
    loadCompressorFromTarget();
    loadLimiterFromTarget();
    loadGateFromTarget();
}

// ---- Glitch ----

void MainComponent::DeviceEditControls::wireGlitch()
{
    glitch.onBeginEdit = [this] { beginGlitchEdit(); };
    glitch.onChanged = [this] { storeGlitchToTarget(); };
    glitch.onEndEdit = [this] { finishGlitchEdit(); };
    glitch.onClipDropped = [this] (const juce::String& id) { pinToolToClip (glitchKind, id); };
    glitch.onTargetChosen = [this] (const juce::String& text) { setToolTarget (glitchKind, text); };
}

void MainComponent::DeviceEditControls::beginGlitchEdit()
{
    beginEdit (glitchKind, glitchLoading);
}

namespace
{
// Kind 0 means no effect, so it is stored as off even if the panel's switch is on. glitchC is left
// alone: only the gate uses it, for its attack. The step pattern is kept as a signed number and
// cast back on load, so a pattern with its top bit set is stored as a negative value and returns
// with the same bits.
void takeGlitchPanel (GlitchSettings& g, const GlitchPanel& panel)
{
    g.glitchKind = panel.getKind();
    g.glitchA = panel.getA();
    g.glitchB = panel.getB();
    g.glitchOn = panel.isOn() && panel.getKind() != 0;
    g.glitchStyle = panel.getStyle();
    g.glitchFilter = panel.getFilter();
    g.glitchTone = panel.getTone();
    g.glitchMix = panel.getCrushMix();
    g.glitchSteps = (int64_t)panel.getPattern();
}
} // namespace

void MainComponent::DeviceEditControls::storeGlitchToTarget()
{
    // This comes before the loading check, so a change raised while the panel is being loaded
    // passes these arrays to the stage as well.
    std::array<int, 5> none{};
    owner.getOutputStage().setToolTargets (none, none);
    if (glitchLoading)
        return;
    if (const int bus = busOf (glitchKind); bus >= 0)
    {
        takeGlitchPanel (busDevices (bus).glitch, glitch);
        publishBus (bus);
    }
    else
    {
        auto* clip = targetClip (glitchKind);
        if (clip == nullptr || clip->state == ClipState::capturing)
            return;
        auto& g = clip->devices.glitch;
        // Kind 2 is reverse. Its state has to be read before takeGlitchPanel overwrites the
        // settings through the reference g.
        const bool reverseWasOn = g.glitchOn && g.glitchKind == 2;
        const auto before = g;
        takeGlitchPanel (g, glitch);
        const bool changed = before.glitchKind != g.glitchKind || before.glitchOn != g.glitchOn;
        // Reverse is not pushed live, whether it is being entered, left or adjusted;
        // finishGlitchEdit restarts the preview for it instead.
        if ((isPreviewClip (*clip) || !devices().getPushes().busSlotsLackDevice (glitchDevice)) && !reverseWasOn &&
            g.glitchKind != 2)
            devices().getPushes().pushPreviewClipGlitch (changed);
        // Remembers reverse for the rest of the gesture. Going from reverse to kind 3 and then
        // moving a knob makes reverseWasOn true and then false, yet the finish still has to render
        // the clip forwards again.
        reverseTouched = reverseTouched || reverseWasOn;
    }
    // The gate is stored in the same GlitchSettings block as the glitch effects, so a dynamics
    // panel on the same target must show the result. loadGateFromTarget raises glitchLoading,
    // which stops the two panels from storing into each other in a loop.
    if (devices().getTargets().shareTarget (glitchKind, dynamicsKind))
        loadGateFromTarget();
}

void MainComponent::DeviceEditControls::finishGlitchEdit()
{
    if (const int bus = busOf (glitchKind); bus >= 0)
    {
        reverseTouched = false;
        return finishBusEdit (bus, glitchBusStatus (busDevices (bus).glitch, bus));
    }
    auto* clip = targetClip (glitchKind);
    finishClipEdit (clip, clip != nullptr ? glitchClipStatus (clip->devices.glitch) : juce::String());
    // The flag is copied and cleared ahead of the early return, so a gesture on a clip outside the
    // preview cannot leave it set for the next one.
    const bool reverseBefore = reverseTouched;
    reverseTouched = false;
    if (clip == nullptr || !isPreviewClip (*clip))
        return;
    const auto& g = clip->devices.glitch;
    if (reverseBefore || (g.glitchOn && g.glitchKind == 2))
    {
        // A reversed clip is rendered backwards into the preview: render it again where it stands.
        auto& preview = owner.getPreviewControls();
        // The id is copied out of the record, so the restart does not depend on the clip pointer.
        // A negative preview position becomes 0 on the next line.
        const auto id = clip->id;
        const double at = juce::jmax (0.0, preview.getPreviewPosition());
        preview.startPreview (id, at);
    }
}

void MainComponent::DeviceEditControls::loadGlitchFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (glitchLoading, true);
    if (const int bus = busOf (glitchKind); bus >= 0)
    {
        const auto& g = busDevices (bus).glitch;
        glitch.setLiveTarget (true);
        glitch.showState (g.glitchKind, g.glitchA, g.glitchB, true, g.glitchOn);
        glitch.showCrush (g.glitchStyle, g.glitchFilter, g.glitchTone, g.glitchMix);
        glitch.showPattern ((uint64_t)g.glitchSteps);
        return;
    }
    glitch.setLiveTarget (false);
    auto* clip = editableClip (glitchKind);
    if (clip == nullptr)
    {
        // Fixed resting values for an empty panel: kind 0, disabled and off. The crush and pattern
        // controls keep what they last showed.
        glitch.showState (0, 0.2f, 0.7f, false, false);
        return;
    }
    const auto& g = clip->devices.glitch;
    glitch.showState (g.glitchKind, g.glitchA, g.glitchB, true, g.glitchOn);
    glitch.showCrush (g.glitchStyle, g.glitchFilter, g.glitchTone, g.glitchMix);
    glitch.showPattern ((uint64_t)g.glitchSteps);
}

// ---- Gate ----

void MainComponent::DeviceEditControls::beginGateEdit()
{
    // The gate uses the Glitch panel's loading flag because both edit the same settings block,
    // while its target is that of the dynamics panel.
    beginEdit (dynamicsKind, glitchLoading);
}

// Stores the gate as kind 4 of the target's glitch settings, with threshold in glitchA, release in
// glitchB and attack in glitchC. A target therefore holds either a gate or another glitch effect,
// and switching the gate on replaces the effect that was there.
void MainComponent::DeviceEditControls::storeGateToTarget()
{
    if (glitchLoading)
        return;
    const bool gateOn = dynamics.isGateOn();
    auto takeGate = [this] (GlitchSettings& g)
    {
        g.glitchA = dynamics.getGateThreshold();
        g.glitchB = dynamics.getGateRelease();
        g.glitchC = dynamics.getGateAttack();
    };
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        auto& g = busDevices (bus).glitch;
        // With the gate off, another running effect is left alone: kind 3 switched on passes
        // neither branch and stays as it is. Kind 4 becomes kind 0 and off.
        if (gateOn)
        {
            g.glitchKind = 4;
            g.glitchOn = true;
            takeGate (g);
        }
        else if (!g.glitchOn || g.glitchKind == 4)
        {
            if (g.glitchKind == 4)
                g.glitchKind = 0;
            g.glitchOn = false;
        }
        publishBus (bus);
    }
    else
    {
        auto* clip = targetClip (dynamicsKind);
        if (clip == nullptr || clip->state == ClipState::capturing)
            return;
        auto& g = clip->devices.glitch;
        const int mode = g.glitchKind;
        const bool wasOn = g.glitchOn;
        const bool reverseWasOn = wasOn && mode == 2;
        if (gateOn)
        {
            g.glitchKind = 4;
            g.glitchOn = true;
        }
        else
        {
            // Only a gate is removed here. Mode 4 switched on becomes 0 and off, while mode 3
            // switched on stays 3 and on.
            g.glitchKind = mode == 4 ? 0 : mode;
            g.glitchOn = wasOn && mode != 4;
        }
        // glitchA and glitchB carry other meanings for other effects, so with the gate off they
        // must not be overwritten by the gate's knobs.
        if (gateOn || g.glitchKind == 4)
            takeGate (g);
        // Turning the threshold of a running gate keeps kind 4 and on, giving false. Switching the
        // gate on over kind 0 changes both, giving true.
        const bool structure = g.glitchKind != mode || g.glitchOn != wasOn;
        if ((isPreviewClip (*clip) || !devices().getPushes().busSlotsLackDevice (glitchDevice)) && !reverseWasOn)
            devices().getPushes().pushPreviewClipGlitch (structure);
    }
    // The mirror of the call at the end of storeGlitchToTarget: a Glitch panel on the same target
    // has to show the kind the gate has just set or cleared.
    if (devices().getTargets().shareTarget (dynamicsKind, glitchKind))
        loadGlitchFromTarget();
}

void MainComponent::DeviceEditControls::finishGateEdit()
{
    if (const int bus = busOf (dynamicsKind); bus >= 0)
    {
        const auto& g = busDevices (bus).glitch;
        return finishBusEdit (bus, gateBusStatus (g.glitchOn && g.glitchKind == 4, bus));
    }
    auto* clip = targetClip (dynamicsKind);
    const bool on = clip != nullptr && clip->devices.glitch.glitchOn && clip->devices.glitch.glitchKind == 4;
    finishClipEdit (clip, gateClipStatus (on));
}

void MainComponent::DeviceEditControls::loadGateFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (glitchLoading, true);
    // The knob positions are read before anything is set. If the target has no running gate, its
    // glitchA and glitchB may belong to another effect, so the knobs stay where they are and only
    // the switch shows off.
    const float t = dynamics.getGateThreshold(), a = dynamics.getGateAttack(), r = dynamics.getGateRelease();
    const GlitchSettings* block = nullptr;
    bool enabled = true;
    if (const int bus = busOf (dynamicsKind); bus >= 0)
        block = &busDevices (bus).glitch;
    else if (auto* clip = editableClip (dynamicsKind))
        block = &clip->devices.glitch;
    else
        enabled = false;
    // setGateValues takes threshold, attack, release, which is why the fields are passed in the
    // order A, C, B.
    if (block != nullptr && block->glitchOn && block->glitchKind == 4)
        dynamics.setGateValues (block->glitchA, block->glitchC, block->glitchB, true, true);
    else
        dynamics.setGateValues (t, a, r, enabled, false);
}

// ---- FX ----

void MainComponent::DeviceEditControls::wireFx()
{
    fx.onBeginEdit = [this] { beginFxEdit(); };
    fx.onChanged = [this] { storeFxToTarget(); };
    fx.onEndEdit = [this] { finishFxEdit(); };
    fx.onLayoutChanged = [this] { owner.resized(); };
    fx.onClipDropped = [this] (const juce::String& id) { pinToolToClip (fxKind, id); };
    fx.onTargetChosen = [this] (const juce::String& text) { setToolTarget (fxKind, text); };
}

void MainComponent::DeviceEditControls::beginFxEdit()
{
    beginEdit (fxKind, fxLoading);
}

void MainComponent::DeviceEditControls::storeFxToTarget()
{
    if (fxLoading)
        return;
    const auto settings = fx.getSettings();
    if (const int bus = busOf (fxKind); bus >= 0)
    {
        busDevices (bus).fx = settings;
        // The effect shown in the panel is saved with the settings, so a later load opens the same
        // one.
        busDevices (bus).fxShown = fx.getShownEffect();
        publishBus (bus);
        return;
    }
    auto* clip = targetClip (fxKind);
    if (clip == nullptr || clip->state == ClipState::capturing)
        return;
    const auto current = makeClipFxSettings (*clip);
    // Compared with the clip's settings before storeClipFx replaces them. Switching reverb, delay,
    // chorus or harmonizer, or picking another reverb type, asks for a reset; a change to other
    // values alone does not.
    const bool reset = current.reverb.on != settings.reverb.on || current.delay.on != settings.delay.on ||
                       current.chorus.on != settings.chorus.on || current.reverb.type != settings.reverb.type ||
                       current.harmonizer.on != settings.harmonizer.on;
    storeClipFx (*clip, settings, fx.getShownEffect());
    if (isPreviewClip (*clip) || !devices().getPushes().busSlotsLackDevice (fxDevice))
        devices().getPushes().pushPreviewClipFx (reset);
}

void MainComponent::DeviceEditControls::finishFxEdit()
{
    if (const int bus = busOf (fxKind); bus >= 0)
        return finishBusEdit (bus, fxBusStatus (isFxActive (busDevices (bus).fx), bus));
    auto* clip = targetClip (fxKind);
    finishClipEdit (clip, clip != nullptr ? fxClipStatus (makeClipFxSettings (*clip)) : juce::String());
}

void MainComponent::DeviceEditControls::loadFxFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (fxLoading, true);
    // The tempo is set before the settings, so note-synced times are shown against the current
    // tempo when the panel fills.
    fx.setTempo (owner.getTempoModel().getTempo());
    if (const int bus = busOf (fxKind); bus >= 0)
        fx.setSettings (busDevices (bus).fx, busDevices (bus).fxShown, true);
    else if (auto* clip = editableClip (fxKind))
        fx.setSettings (makeClipFxSettings (*clip), clip->devices.fxShown, true);
    else
        fx.setSettings (FxSettings(), 1, false);
}

// ---- Vocoder ----

void MainComponent::DeviceEditControls::wireVocoder()
{
    // The vocoder has no clip or bus target: its state comes from the stored start values and is
    // shared by the whole app. The panel is filled under the loading flag, the state is published
    // with a reset, and the change callback is attached last.
    const auto start = readVocoderStart();
    vocoderState.on = start.on;
    vocoderState.input = start.route;
    vocoderState.carrier = 1;
    vocoderState.mix = start.mix;
    vocoderState.sharp = start.sharp;
    vocoderState.sustain = start.sustain;
    vocoderState.fill = start.fill;
    vocoderState.formant = start.formant;
    {
        const juce::ScopedValueSetter<bool> guard (vocoderLoading, true);
        // An input of -1 shows the vocoder as off. The stored route is given separately, so with
        // the vocoder off and input 3 the panel receives -1 here and 3 as its last input.
        vocoder.showState (vocoderState.on ? vocoderState.input : -1, vocoderState.mix, vocoderState.sharp);
        vocoder.setLastInput (vocoderState.input);
        vocoder.showBars (vocoderState.sustain, vocoderState.fill, vocoderState.formant);
    }
    publishVocoderSettings (true);
    vocoder.onChange = [this] { applyVocoderSettings(); };
}

void MainComponent::DeviceEditControls::applyVocoderSettings()
{
    if (vocoderLoading)
        return;
    // applyVocoderPanel changes vocoderState in place, so the earlier state is copied first for
    // writeVocoderKeys to compare with.
    const auto before = vocoderState;
    const auto change = applyVocoderPanel (vocoderState, vocoder.getValues());
    writeVocoderKeys (vocoderState, &before,
                      [this] (const juce::String& key, const juce::var& value)
                      {
                          // The type of the value picks the setter. Whatever is neither a bool nor
                          // a string is written as a double, integers included.
                          if (value.isBool())
                              owner.settings.setBool (key, (bool)value);
                          else if (value.isString())
                              owner.settings.setString (key, value.toString());
                          else
                              owner.settings.setDouble (key, (double)value);
                      });
    // The settings are published on each call, even when change.changed is false; that flag then
    // only withholds the reset, the microphone handling and the status text.
    publishVocoderSettings (change.changed);
    if (!change.changed)
        return;
    // Opening the microphone ends the method here, so the vocoder status below is not written over
    // anything openMicInput shows.
    if (change.nowListeningToMic)
    {
        openMicInput (true);
        return;
    }
    if (change.wasListeningToMic)
        closeMicIfUnused();
    owner.setStatus (vocoderStatus (vocoderState));
}

void MainComponent::DeviceEditControls::publishVocoderSettings (bool reset)
{
    auto& stage = owner.getOutputStage();
    stage.setVocoderShape (vocoderState.sustain, vocoderState.fill, vocoderState.formant);
    // Inputs 3 and 4 go through unchanged and anything else is sent as 1, so 2 becomes 1.
    // vocoderState keeps the original number.
    const int input = vocoderState.input == 3 || vocoderState.input == 4 ? vocoderState.input : 1;
    stage.setVocoder (input, vocoderState.carrier == 1 ? 1 : 0, vocoderState.mix, vocoderState.sharp, vocoderState.on,
                      reset);
}

// ---- the shared microphone ----

void MainComponent::DeviceEditControls::wireMic()
{
    // Asked anew on each call, so the answer reflects the vocoder's present state.
    // addMicListeners, when set, lets other users of the microphone add themselves to the same
    // list.
    mic.readListeners = [this]
    {
        MicListeners listeners;
        listeners.vocoderOn = vocoderState.on;
        listeners.vocoderInput = vocoderState.input;
        if (addMicListeners)
            addMicListeners (listeners);
        return listeners;
    };
    // The audio controls may not exist when the microphone asks. No take is then recording, and
    // the chosen input below is an empty string.
    mic.isTakeRecording = [this] { return owner.audioControls != nullptr && owner.getAudioControls().isRecording(); };
    mic.chosenInput = [this]
    { return owner.audioControls != nullptr ? owner.getAudioControls().getChosenInput() : juce::String(); };
    mic.showStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    mic.closeAudioInput = [this] { return owner.deviceSetup.releaseTakeInput(); };
    // Input 1 is the microphone. A vocoder that starts switched on with it needs the input open
    // now, since no panel change will come to open it.
    if (vocoderState.on && vocoderState.input == 1)
        openMicInput (false);
}

// ---- module places ----

void MainComponent::DeviceEditControls::installPanels()
{
    owner.installModulePanel (Module::dynamics, std::make_unique<ModulePlace> (dynamics));
    owner.installModulePanel (Module::glitch, std::make_unique<ModulePlace> (glitch));
    owner.installModulePanel (Module::vocoder, std::make_unique<ModulePlace> (vocoder));
    owner.installModulePanel (Module::fx, std::make_unique<ModulePlace> (fx));

    // Showing a device loads it from its target.
    for (const int module : {(int)Module::dynamics, (int)Module::glitch, (int)Module::fx})
        if (auto* button = owner.getModuleButton (module))
            button->onClick = [this, module, button]
            {
                const bool shown = button->getToggleState();
                owner.setDeviceShown (module, shown);
                // A hidden device is not loaded. The choice below falls back to dynamics, so a
                // module added to the loop's list needs its own branch here. The vocoder is not in
                // that list because it has no target to load from.
                if (shown)
                    reloadToolPanel (module == Module::glitch ? glitchKind
                                     : module == Module::fx   ? fxKind
                                                              : dynamicsKind);
            };
}
