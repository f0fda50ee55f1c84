/*
 * Joins the compressor, limiter, gate, Glitch and FX panels to the clip or live bus they target,
 * and runs the vocoder and the shared microphone beside them. An edit goes begin, store per
 * change, finish: a clip edit passes through the undoable edit of DeviceControls and is pushed to
 * the preview when it can be heard, while a bus edit is written into the bus devices, published
 * per store and saved at the finish. The load methods go the other way, under loading flags that
 * make the stores return early. connectToDevices has to follow construction before a target can be
 * used.
 */
#include "window/devices/device-edit-controls.h"

#include "audio/audio-device-setup.h"
#include "clips/clip-effect-fields.h"
#include "clips/clip-fx-json.h"
#include "devices/device-start-settings.h"
#include "devices/device-texts.h"
#include "engine/preview-controls.h"
#include "engine/tempo-model.h"
#include "fx/fx-device.h"
#include "ui/module-place.h"
#include "window/devices/target-chooser.h"

// The order of the steps matters: the stage is cleared before wireVocoder publishes to it, and
// wireVocoder fills vocoderState before wireMic reads it to decide whether the microphone opens at
// once. Nothing here may touch targets yet, because deviceControls is set only in
// connectToDevices.
DeviceEditControls::DeviceEditControls (ClipList& clips, SettingsAccess& settingsToUse, OutputStage& stageToUse,
                                        TempoModel& tempo, PreviewControls& previewToUse,
                                        juce::AudioDeviceManager& deviceManager, AudioDeviceSetup& setup,
                                        StatusSink& statusToUse, ModuleHost& hostToUse, Links linksToUse)
    : clipList (clips), session (settingsToUse), stage (stageToUse), tempoModel (tempo), preview (previewToUse),
      deviceSetup (setup), status (statusToUse), host (hostToUse), links (std::move (linksToUse)), mic (deviceManager)
{
    stage.clearBusSlotStates();
    stage.setToolTargets ({}, {});
    dynamics.attachParts (&comp, &limit);
    wireDynamics();
    wireGlitch();
    wireVocoder();
    wireFx();
    wireMic();
    installPanels();
    clipList.addListener (this);

    // Note-synced delay times and chorus rates follow the one tempo.
    fx.setTempo (tempoModel.getTempo());
    // The tempo model keeps this callback with no matching removal in the destructor, so it
    // carries a weak token of alive. Once the token has expired, a tempo change leaves fx alone
    // instead of reaching into a destroyed object.
    TempoModel::Targets tempoTargets;
    tempoTargets.fxPanelSetTempo = [this, token = std::weak_ptr<bool> (alive)] (double bpm)
    {
        if (!token.expired())
            fx.setTempo (bpm);
    };
    tempoModel.addTargets (tempoTargets);
}

// The pointer and the flag are set first because the loads below reach the targets through
// devices(). Until connected is true, clipListChanged does nothing, so a clip change between
// construction and this call is harmless; the three loads then bring the panels up to date.
void DeviceEditControls::connectToDevices (DeviceControls& devicesToUse)
{
    deviceControls = &devicesToUse;
    connected = true;
    devices().reloadOtherPanel = [this] (ChainDevice panel) { reloadToolPanel (panel); };
    devices().refreshOtherChips = [this] { refreshDeviceTargets(); };
    loadDynamicsFromTarget();
    loadGlitchFromTarget();
    loadFxFromTarget();
    refreshDeviceTargets();
}

DeviceEditControls::~DeviceEditControls()
{
    clipList.removeListener (this);
    // The two callbacks capture this, so they are emptied before the object goes. That makes a
    // rule for the owner: once connected, the DeviceControls must still be alive when this
    // destructor runs.
    if (connected)
    {
        devices().reloadOtherPanel = nullptr;
        devices().refreshOtherChips = nullptr;
    }
    links.modules.release ({Module::dynamics, Module::glitch, Module::fx});
}

// ---- targets ----

void DeviceEditControls::clipListChanged (bool)
{
    // A change outside a gesture (undo, a clip command) may have moved what these panels show;
    // a new selection reaches them through the device controls as well.
    if (connected && !clipList.getHistory().isEditPending())
        reloadFollowingPanels();
}

// Only panels whose target follows are loaded again; a panel pinned to a clip or set to a bus
// keeps its values. The chips are refreshed for all three panels, since a pinned clip may have
// changed its name or gone.
void DeviceEditControls::reloadFollowingPanels()
{
    const auto& targets = devices().getTargets();
    for (const auto panel : {ChainDevice::fx, ChainDevice::glitch, ChainDevice::dynamics})
        if (targets.get (panel).follows())
            reloadToolPanel (panel);
    refreshDeviceTargets();
}

// Also reached from DeviceControls through reloadOtherPanel, so it may be handed a device that has
// no panel here; such a value falls through and does nothing.
void DeviceEditControls::reloadToolPanel (ChainDevice panel)
{
    if (panel == ChainDevice::fx)
        loadFxFromTarget();
    else if (panel == ChainDevice::glitch)
        loadGlitchFromTarget();
    else if (panel == ChainDevice::dynamics)
        loadDynamicsFromTarget();
}

void DeviceEditControls::refreshDeviceTargets()
{
    devices().fillChip (fx.getChooser(), ChainDevice::fx);
    devices().fillChip (glitch.getChooser(), ChainDevice::glitch);
    devices().fillChip (dynamics.getChooser(), ChainDevice::dynamics);
}

const ClipRecord* DeviceEditControls::targetClip (ChainDevice panel)
{
    return devices().targetClip (panel);
}

const ClipRecord* DeviceEditControls::editableClip (ChainDevice panel)
{
    return devices().editableClip (panel);
}

// The id counts only while a preview clip exists, so a remembered id without its clip does not
// match.
bool DeviceEditControls::isPreviewClip (const juce::String& clipId) const
{
    return devices().previewClip() != nullptr && devices().previewClipId() == clipId;
}

// panel says whose target is looked up, device which slot of the bus chains is asked about. They
// differ because one panel holds several devices: the limiter asks with dynamics and limiter, the
// gate with dynamics and glitch. A clip outside the preview still gives true when the bus slots do
// not lack the device.
bool DeviceEditControls::isHeard (ChainDevice panel, ChainDevice device)
{
    const auto* clip = targetClip (panel);
    return (clip != nullptr && isPreviewClip (clip->id)) || !devices().getPushes().busSlotsLackDevice (device);
}

bool DeviceEditControls::storeEdit (ChainDevice panel, const std::function<void (ClipRecord&)>& change)
{
    return devices().storeToolEdit (panel, change);
}

void DeviceEditControls::publishBus (int bus)
{
    devices().publishRack (bus, false);
}

// ---- the edit frame ----

void DeviceEditControls::beginEdit (ChainDevice panel, bool loading)
{
    devices().beginToolEdit (panel, loading);
}

// The sentence is built from the clip as it stands after the edit was closed, and the clip is
// looked up again for it. When the target is no clip any more, the status line stays as it was.
void DeviceEditControls::finishClipEdit (ChainDevice panel,
                                         const std::function<juce::String (const ClipRecord&)>& sentence)
{
    if (!devices().finishToolEdit (panel))
        return;
    if (const auto* clip = targetClip (panel))
        status.setStatus (sentence (*clip));
}

// Stores on a bus only publish the rack; the settings are written here, once per gesture, so a
// knob drag does not save on every step. A bus edit makes no undo step.
void DeviceEditControls::finishBusEdit (int bus, const juce::String& text)
{
    devices().saveRackSettings (bus);
    status.setStatus (text);
}

// The target is resolved on every call, so the meters follow a change of target by themselves.
// which is 0 for the compressor's reduction, 1 for the limiter's, 2 for the gate's input level and
// 3 for its reduction. A negative bus means a clip target and reads the clip's meters; buses 0 to
// 6 are read from the stage, and a higher number reads as zero.
float DeviceEditControls::readingFor (ChainDevice panel, int which)
{
    const int bus = busOf (panel);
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

void DeviceEditControls::wireDynamics()
{
    // Compressor, limiter and gate share the one dynamics target, so choosing a target or dropping
    // a clip here moves all three together. Each still has its own begin, change and end, and so
    // its own edit.
    comp.onBeginEdit = [this] { beginCompressorEdit(); };
    comp.onChanged = [this] { storeCompressorToTarget(); };
    comp.onEndEdit = [this] { finishCompressorEdit(); };
    comp.getGainReduction = [this] { return readingFor (ChainDevice::dynamics, 0); };
    limit.onBeginEdit = [this] { beginLimiterEdit(); };
    limit.onChanged = [this] { storeLimiterToTarget(); };
    limit.onEndEdit = [this] { finishLimiterEdit(); };
    limit.getGainReduction = [this] { return readingFor (ChainDevice::dynamics, 1); };
    dynamics.getGateInputLevel = [this] { return readingFor (ChainDevice::dynamics, 2); };
    dynamics.getGateReduction = [this] { return readingFor (ChainDevice::dynamics, 3); };
    dynamics.onGateBeginEdit = [this] { beginGateEdit(); };
    dynamics.onGateChanged = [this] { storeGateToTarget(); };
    dynamics.onGateEndEdit = [this] { finishGateEdit(); };
    dynamics.onClipDropped = [this] (const juce::String& id) { pinToolToClip (ChainDevice::dynamics, id); };
    dynamics.onTargetChosen = [this] (const juce::String& text) { setToolTarget (ChainDevice::dynamics, text); };
}

// The compressor's and the limiter's loading flags are separate: loading one of them does not
// block an edit of the other.
void DeviceEditControls::beginCompressorEdit()
{
    beginEdit (ChainDevice::dynamics, compLoading);
}
void DeviceEditControls::beginLimiterEdit()
{
    beginEdit (ChainDevice::dynamics, limitLoading);
}

void DeviceEditControls::storeCompressorToTarget()
{
    if (compLoading)
        return;
    // All values are taken from the panel on each store, not just the one that moved, so the
    // target's whole compressor block is replaced.
    CompSettings values;
    values.compOn = comp.isOn();
    values.compThreshold = comp.getThreshold();
    values.compRatio = comp.getRatio();
    values.compAttack = comp.getAttack();
    values.compRelease = comp.getRelease();
    values.compMakeup = comp.getMakeup();
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        busDevices (bus).comp = values;
        publishBus (bus);
        return;
    }
    // structure must be worked out before the clip's block is overwritten, as it compares the old
    // switch with the new one. Moving the ratio from 2 to 4 leaves it false; switching the
    // compressor on makes it true. The push runs only after a successful store, because && stops
    // at a false storeEdit.
    bool structure = false;
    if (storeEdit (ChainDevice::dynamics,
                   [&values, &structure] (ClipRecord& clip)
                   {
                       structure = clip.devices.comp.compOn != values.compOn;
                       clip.devices.comp = values;
                   }) &&
        isHeard (ChainDevice::dynamics, ChainDevice::dynamics))
        devices().getPushes().pushPreviewClipCompressor (structure);
}

void DeviceEditControls::storeLimiterToTarget()
{
    if (limitLoading)
        return;
    LimiterSettings values;
    values.limitOn = limit.isOn();
    values.limitThreshold = limit.getThreshold();
    values.limitRelease = limit.getRelease();
    values.limitCeiling = limit.getCeiling();
    values.limitGain = limit.getGain();
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        busDevices (bus).limiter = values;
        publishBus (bus);
        return;
    }
    bool structure = false;
    // The edit belongs to the dynamics target, but the question whether it is heard is asked for
    // the limiter's own slot, hence the two different devices passed to isHeard.
    if (storeEdit (ChainDevice::dynamics,
                   [&values, &structure] (ClipRecord& clip)
                   {
                       structure = clip.devices.limiter.limitOn != values.limitOn;
                       clip.devices.limiter = values;
                   }) &&
        isHeard (ChainDevice::dynamics, ChainDevice::limiter))
        devices().getPushes().pushPreviewClipLimiter (structure);
}

// The bus path returns before finishClipEdit, since there is no open clip edit to close for a bus.
// The status texts are made from the stored settings, not from the panel.
void DeviceEditControls::finishCompressorEdit()
{
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
        return finishBusEdit (bus, compressorBusStatus (busDevices (bus).comp.compOn, bus));
    finishClipEdit (ChainDevice::dynamics,
                    [] (const ClipRecord& clip) { return compressorClipStatus (clip.devices.comp); });
}

void DeviceEditControls::finishLimiterEdit()
{
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
        return finishBusEdit (bus, limiterBusStatus (busDevices (bus).limiter.limitOn, bus));
    finishClipEdit (ChainDevice::dynamics,
                    [] (const ClipRecord& clip) { return limiterClipStatus (clip.devices.limiter); });
}

void DeviceEditControls::loadCompressorFromTarget()
{
    // Setting the controls may fire their change callbacks; while the flag is up
    // storeCompressorToTarget returns at once, so showing a target never writes back into it. The
    // guard puts the earlier value back on each way out of the method.
    const juce::ScopedValueSetter<bool> guard (compLoading, true);
    CompSettings values;
    bool enabled = false;
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        values = busDevices (bus).comp;
        enabled = true;
    }
    else if (const auto* clip = editableClip (ChainDevice::dynamics))
    {
        values = clip->devices.comp;
        enabled = true;
    }
    // With neither a bus nor an editable clip the panel shows default values, disabled and
    // switched off, so the last target's settings do not linger on it.
    if (!enabled)
        values = {};
    comp.setValues (values.compThreshold, values.compRatio, values.compAttack, values.compRelease, values.compMakeup,
                    enabled, enabled && values.compOn);
    dynamics.refreshButtons();
}

void DeviceEditControls::loadLimiterFromTarget()
{
    // Works as loadCompressorFromTarget does, with the limiter's own flag holding back
    // storeLimiterToTarget.
    const juce::ScopedValueSetter<bool> guard (limitLoading, true);
    LimiterSettings values;
    bool enabled = false;
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        values = busDevices (bus).limiter;
        enabled = true;
    }
    else if (const auto* clip = editableClip (ChainDevice::dynamics))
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

void DeviceEditControls::loadDynamicsFromTarget()
{
    loadCompressorFromTarget();
    loadLimiterFromTarget();
    loadGateFromTarget();
}

// ---- Glitch ----

void DeviceEditControls::wireGlitch()
{
    glitch.onBeginEdit = [this] { beginGlitchEdit(); };
    glitch.onChanged = [this] { storeGlitchToTarget(); };
    glitch.onEndEdit = [this] { finishGlitchEdit(); };
    glitch.onClipDropped = [this] (const juce::String& id) { pinToolToClip (ChainDevice::glitch, id); };
    glitch.onTargetChosen = [this] (const juce::String& text) { setToolTarget (ChainDevice::glitch, text); };
}

void DeviceEditControls::beginGlitchEdit()
{
    beginEdit (ChainDevice::glitch, glitchLoading);
}

namespace
{
// Writes the panel into a target's glitch block. Kind 0 can't be on, whatever the panel's switch
// says. glitchC is left alone: it holds the gate's attack, which this panel does not show. The
// step pattern is stored as a signed number and cast back to unsigned when loaded, which keeps
// every bit.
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

void DeviceEditControls::storeGlitchToTarget()
{
    std::array<int, 5> none{};
    stage.setToolTargets (none, none);
    if (glitchLoading)
        return;
    if (const int bus = busOf (ChainDevice::glitch); bus >= 0)
    {
        takeGlitchPanel (busDevices (bus).glitch, glitch);
        publishBus (bus);
    }
    else
    {
        // Kind 2 is the reversed clip. It is part of the rendered preview and not something a push
        // can change, so the store must know whether reverse was on before the panel's values go
        // in and whether it is chosen now.
        bool reverseWasOn = false, changed = false, reverseNow = false;
        const bool stored = storeEdit (ChainDevice::glitch,
                                       [this, &reverseWasOn, &changed, &reverseNow] (ClipRecord& clip)
                                       {
                                           auto& g = clip.devices.glitch;
                                           reverseWasOn = g.glitchOn && g.glitchKind == 2;
                                           // A copy, not a reference: takeGlitchPanel overwrites
                                           // g, and the comparison needs the old kind and switch.
                                           const auto before = g;
                                           takeGlitchPanel (g, glitch);
                                           changed = before.glitchKind != g.glitchKind || before.glitchOn != g.glitchOn;
                                           reverseNow = g.glitchKind == 2;
                                       });
        if (!stored)
            return;
        // No push when the step leaves or enters reverse; finishGlitchEdit renders the preview
        // again instead.
        if (isHeard (ChainDevice::glitch, ChainDevice::glitch) && !reverseWasOn && !reverseNow)
            devices().getPushes().pushPreviewClipGlitch (changed);
        // Kept with "or" over the whole gesture. If the first step goes from kind 2 to kind 1 and
        // a second only moves a knob, reverseWasOn is false in the second, yet the finish must
        // still know that reverse was left.
        reverseTouched = reverseTouched || reverseWasOn;
    }
    // The gate lives in the same glitch block as kind 4, so choosing another kind here ends the
    // gate. When both panels point at the same target, the gate's controls are loaded again to
    // show it.
    if (devices().getTargets().shareTarget (ChainDevice::glitch, ChainDevice::dynamics))
        loadGateFromTarget();
}

void DeviceEditControls::finishGlitchEdit()
{
    if (const int bus = busOf (ChainDevice::glitch); bus >= 0)
    {
        // A bus has no rendered clip to redo, so a mark left from a clip target is dropped here
        // and can't reach a later edit.
        reverseTouched = false;
        return finishBusEdit (bus, glitchBusStatus (busDevices (bus).glitch, bus));
    }
    finishClipEdit (ChainDevice::glitch,
                    [] (const ClipRecord& clip) { return glitchClipStatus (clip.devices.glitch); });
    // Taken and cleared before the early return below, so the mark never outlives its gesture.
    const bool reverseBefore = reverseTouched;
    reverseTouched = false;
    const auto* clip = targetClip (ChainDevice::glitch);
    if (clip == nullptr || !isPreviewClip (clip->id))
        return;
    // Either side of the change calls for a new render: reverse was on during the gesture, or it
    // is on now. Going from kind 2 to kind 1 gets here through reverseBefore, going from 1 to 2
    // through the clip's own values.
    const auto& g = clip->devices.glitch;
    if (reverseBefore || (g.glitchOn && g.glitchKind == 2))
    {
        // A reversed clip is rendered backwards into the preview: render it again where it stands.
        const auto id = clip->id;
        // A negative position is raised to zero, so the preview starts no earlier than the clip's
        // beginning.
        const double at = juce::jmax (0.0, preview.getPreviewPosition());
        preview.startPreview (id, at);
    }
}

void DeviceEditControls::loadGlitchFromTarget()
{
    // This flag covers both Glitch and the gate, which edit the same block. When one store reloads
    // the other panel, that panel's callbacks find the flag up and do not store in turn, so the
    // two can't call each other in a circle.
    const juce::ScopedValueSetter<bool> guard (glitchLoading, true);
    if (const int bus = busOf (ChainDevice::glitch); bus >= 0)
    {
        const auto& g = busDevices (bus).glitch;
        glitch.setLiveTarget (true);
        glitch.showState (g.glitchKind, g.glitchA, g.glitchB, true, g.glitchOn);
        glitch.showCrush (g.glitchStyle, g.glitchFilter, g.glitchTone, g.glitchMix);
        glitch.showPattern ((uint64_t)g.glitchSteps);
        return;
    }
    glitch.setLiveTarget (false);
    const auto* clip = editableClip (ChainDevice::glitch);
    // Without an editable clip the panel gets kind 0, off and disabled. The crush and pattern
    // controls are not set on this path.
    if (clip == nullptr)
    {
        glitch.showState (0, 0.2f, 0.7f, false, false);
        return;
    }
    const auto& g = clip->devices.glitch;
    glitch.showState (g.glitchKind, g.glitchA, g.glitchB, true, g.glitchOn);
    glitch.showCrush (g.glitchStyle, g.glitchFilter, g.glitchTone, g.glitchMix);
    glitch.showPattern ((uint64_t)g.glitchSteps);
}

// ---- Gate ----

void DeviceEditControls::beginGateEdit()
{
    // Passes the Glitch flag, not one of the gate's own, because loadGateFromTarget raises that
    // one.
    beginEdit (ChainDevice::dynamics, glitchLoading);
}

// The gate is kind 4 of the glitch block, so switching it on replaces whatever glitch the target
// had. Switching it off must leave a different glitch alone: kind 4 becomes 0 and off, while kind
// 1 that is on stays 1 and on.
void DeviceEditControls::storeGateToTarget()
{
    if (glitchLoading)
        return;
    const bool gateOn = dynamics.isGateOn();
    // The fields follow the block's order, not the panel's: A is the threshold, B the release and
    // C the attack. loadGateFromTarget has to read them back the same way.
    auto takeGate = [this] (GlitchSettings& g)
    {
        g.glitchA = dynamics.getGateThreshold();
        g.glitchB = dynamics.getGateRelease();
        g.glitchC = dynamics.getGateAttack();
    };
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        auto& g = busDevices (bus).glitch;
        if (gateOn)
        {
            g.glitchKind = 4;
            g.glitchOn = true;
            takeGate (g);
        }
        else if (!g.glitchOn || g.glitchKind == 4)
        {
            // Kind 4 would otherwise stay chosen with its switch off. Another kind that is already
            // off keeps its kind, and one that is on never enters this branch.
            if (g.glitchKind == 4)
                g.glitchKind = 0;
            g.glitchOn = false;
        }
        publishBus (bus);
    }
    else
    {
        bool structure = false, reverseWasOn = false;
        const bool stored = storeEdit (ChainDevice::dynamics,
                                       [gateOn, &takeGate, &structure, &reverseWasOn] (ClipRecord& clip)
                                       {
                                           auto& g = clip.devices.glitch;
                                           // The old kind and switch are kept because g is changed
                                           // in place and structure compares against them. Moving
                                           // the threshold of a running gate goes from 4 and on to
                                           // 4 and on, so structure stays false; switching that
                                           // gate off gives 0 and off, so it becomes true.
                                           const int mode = g.glitchKind;
                                           const bool wasOn = g.glitchOn;
                                           reverseWasOn = wasOn && mode == 2;
                                           if (gateOn)
                                           {
                                               g.glitchKind = 4;
                                               g.glitchOn = true;
                                           }
                                           else
                                           {
                                               g.glitchKind = mode == 4 ? 0 : mode;
                                               g.glitchOn = wasOn && mode != 4;
                                           }
                                           if (gateOn || g.glitchKind == 4)
                                               takeGate (g);
                                           structure = g.glitchKind != mode || g.glitchOn != wasOn;
                                       });
        if (!stored)
            return;
        if (isHeard (ChainDevice::dynamics, ChainDevice::glitch) && !reverseWasOn)
            devices().getPushes().pushPreviewClipGlitch (structure);
    }
    if (devices().getTargets().shareTarget (ChainDevice::dynamics, ChainDevice::glitch))
        loadGlitchFromTarget();
}

void DeviceEditControls::finishGateEdit()
{
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
    {
        // Being on is not enough: the block may be running another glitch, and then the gate is
        // reported as off.
        const auto& g = busDevices (bus).glitch;
        return finishBusEdit (bus, gateBusStatus (g.glitchOn && g.glitchKind == 4, bus));
    }
    finishClipEdit (ChainDevice::dynamics, [] (const ClipRecord& clip)
                    { return gateClipStatus (clip.devices.glitch.glitchOn && clip.devices.glitch.glitchKind == 4); });
}

void DeviceEditControls::loadGateFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (glitchLoading, true);
    // Read before anything is set, so that a target without a running gate keeps the threshold,
    // attack and release now shown; only the switch goes off.
    const float t = dynamics.getGateThreshold(), a = dynamics.getGateAttack(), r = dynamics.getGateRelease();
    const GlitchSettings* block = nullptr;
    bool enabled = true;
    if (const int bus = busOf (ChainDevice::dynamics); bus >= 0)
        block = &busDevices (bus).glitch;
    else if (const auto* clip = editableClip (ChainDevice::dynamics))
        block = &clip->devices.glitch;
    else
        enabled = false;
    // setGateValues takes threshold, attack, release, so the block is passed as A, C, B. The
    // block's values count only while the gate runs, since under another kind A and B belong to
    // that glitch.
    if (block != nullptr && block->glitchOn && block->glitchKind == 4)
        dynamics.setGateValues (block->glitchA, block->glitchC, block->glitchB, true, true);
    else
        dynamics.setGateValues (t, a, r, enabled, false);
}

// ---- FX ----

void DeviceEditControls::wireFx()
{
    fx.onBeginEdit = [this] { beginFxEdit(); };
    fx.onChanged = [this] { storeFxToTarget(); };
    fx.onEndEdit = [this] { finishFxEdit(); };
    // The link may be empty, and calling an empty std::function throws.
    fx.onLayoutChanged = [this]
    {
        if (links.relayout)
            links.relayout();
    };
    fx.onClipDropped = [this] (const juce::String& id) { pinToolToClip (ChainDevice::fx, id); };
    fx.onTargetChosen = [this] (const juce::String& text) { setToolTarget (ChainDevice::fx, text); };
}

void DeviceEditControls::beginFxEdit()
{
    beginEdit (ChainDevice::fx, fxLoading);
}

void DeviceEditControls::storeFxToTarget()
{
    if (fxLoading)
        return;
    const auto values = fx.getSettings();
    if (const int bus = busOf (ChainDevice::fx); bus >= 0)
    {
        // The effect shown in the panel is stored with the settings, so a later load of this bus
        // opens on the same effect.
        busDevices (bus).fx = values;
        busDevices (bus).fxShown = fx.getShownEffect();
        publishBus (bus);
        return;
    }
    bool reset = false;
    if (storeEdit (ChainDevice::fx,
                   [this, &values, &reset] (ClipRecord& clip)
                   {
                       // The clip's settings are read before storeClipFx replaces them. reset
                       // turns true when reverb, delay, chorus or harmonizer is switched on or
                       // off, or when the reverb type changes; moving just the delay time leaves
                       // it false.
                       const auto current = makeClipFxSettings (clip);
                       reset = current.reverb.on != values.reverb.on || current.delay.on != values.delay.on ||
                               current.chorus.on != values.chorus.on || current.reverb.type != values.reverb.type ||
                               current.harmonizer.on != values.harmonizer.on;
                       storeClipFx (clip, values, fx.getShownEffect());
                   }) &&
        isHeard (ChainDevice::fx, ChainDevice::fx))
        devices().getPushes().pushPreviewClipFx (reset);
}

void DeviceEditControls::finishFxEdit()
{
    if (const int bus = busOf (ChainDevice::fx); bus >= 0)
        return finishBusEdit (bus, fxBusStatus (isFxActive (busDevices (bus).fx), bus));
    finishClipEdit (ChainDevice::fx, [] (const ClipRecord& clip) { return fxClipStatus (makeClipFxSettings (clip)); });
}

void DeviceEditControls::loadFxFromTarget()
{
    const juce::ScopedValueSetter<bool> guard (fxLoading, true);
    // Set ahead of the settings so that note-synced times are shown for the current tempo.
    fx.setTempo (tempoModel.getTempo());
    if (const int bus = busOf (ChainDevice::fx); bus >= 0)
        fx.setSettings (busDevices (bus).fx, busDevices (bus).fxShown, true);
    else if (const auto* clip = editableClip (ChainDevice::fx))
        fx.setSettings (makeClipFxSettings (*clip), clip->devices.fxShown, true);
    else
        fx.setSettings (FxSettings(), 1, false);
}

// ---- Vocoder ----

void DeviceEditControls::wireVocoder()
{
    // The saved values are put into vocoderState and shown with the loading flag up, then
    // published once with a reset. onChange is connected last, so filling the panel can't be taken
    // for a user's change.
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
        // The panel shows -1 when the vocoder is off. The saved input is handed over by
        // setLastInput, so the choice is not lost while off.
        vocoder.showState (vocoderState.on ? vocoderState.input : -1, vocoderState.mix, vocoderState.sharp);
        vocoder.setLastInput (vocoderState.input);
        vocoder.showBars (vocoderState.sustain, vocoderState.fill, vocoderState.formant);
    }
    publishVocoderSettings (true);
    vocoder.onChange = [this] { applyVocoderSettings(); };
}

void DeviceEditControls::applyVocoderSettings()
{
    if (vocoderLoading)
        return;
    // The copy has to be made before applyVocoderPanel changes vocoderState; writeVocoderKeys gets
    // both the new and the old state.
    const auto before = vocoderState;
    const auto change = applyVocoderPanel (vocoderState, vocoder.getValues());
    writeVocoderKeys (vocoderState, &before,
                      [this] (const juce::String& key, const juce::var& value)
                      {
                          // The type of the value picks the setter. Whatever is neither bool nor
                          // string, a whole number included, is stored as a double.
                          if (value.isBool())
                              session.setBool (key, (bool)value);
                          else if (value.isString())
                              session.setString (key, value.toString());
                          else
                              session.setDouble (key, (double)value);
                      });
    publishVocoderSettings (change.changed);
    if (!change.changed)
        return;
    // Opening the microphone comes first and skips the vocoder's status line. When the vocoder has
    // just stopped listening, the microphone is closed only if no other listener needs it.
    if (change.nowListeningToMic)
    {
        openMicInput (true);
        return;
    }
    if (change.wasListeningToMic)
        closeMicIfUnused();
    status.setStatus (vocoderStatus (vocoderState));
}

void DeviceEditControls::publishVocoderSettings (bool reset)
{
    stage.setVocoderShape (vocoderState.sustain, vocoderState.fill, vocoderState.formant);
    // The stage is given only input 3, 4 or 1: a state of 3 goes out as 3, a state of 2 as 1.
    // vocoderState itself is not altered, so the panel and the settings keep the real choice.
    const int input = vocoderState.input == 3 || vocoderState.input == 4 ? vocoderState.input : 1;
    stage.setVocoder (input, vocoderState.carrier == 1 ? 1 : 0, vocoderState.mix, vocoderState.sharp, vocoderState.on,
                      reset);
}

// ---- the shared microphone ----

void DeviceEditControls::wireMic()
{
    // Built afresh on each call, so it reflects the vocoder's present state. addMicListeners, when
    // set, lets other users of the microphone add themselves to the same list.
    mic.readListeners = [this]
    {
        MicListeners listeners;
        listeners.vocoderOn = vocoderState.on;
        listeners.vocoderInput = vocoderState.input;
        if (addMicListeners)
            addMicListeners (listeners);
        return listeners;
    };
    // The recording links may be empty, which means no recording: this then answers false, and
    // chosenInput below an empty name.
    mic.isTakeRecording = [this] { return links.recording.isRecording && links.recording.isRecording(); };
    mic.chosenInput = [this] { return links.recording.chosenInput ? links.recording.chosenInput() : juce::String(); };
    mic.showStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    mic.closeAudioInput = [this] { return deviceSetup.releaseTakeInput(); };
    mic.inputStream = links.recording.inputStream;
    // A vocoder that was saved as on and listening to input 1 needs the microphone from the start,
    // without a panel change to trigger it. This comes last, after the callbacks that mic works
    // with are in place.
    if (vocoderState.on && vocoderState.input == 1)
        openMicInput (false);
}

// ---- module places ----

void DeviceEditControls::installPanels()
{
    // The host receives the places, while the panels stay here. The vocoder gets a place too but
    // is left out of the button wiring below, as it has no clip or bus target to load when shown.
    host.installModulePanel (Module::dynamics, std::make_unique<ModulePlace> (dynamics));
    host.installModulePanel (Module::glitch, std::make_unique<ModulePlace> (glitch));
    host.installModulePanel (Module::vocoder, std::make_unique<ModulePlace> (vocoder));
    host.installModulePanel (Module::fx, std::make_unique<ModulePlace> (fx));

    // Showing a device loads it from its target.
    links.modules.wire ({Module::dynamics, Module::glitch, Module::fx},
                        [this] (int module)
                        {
                            reloadToolPanel (module == Module::glitch ? ChainDevice::glitch
                                             : module == Module::fx   ? ChainDevice::fx
                                                                      : ChainDevice::dynamics);
                        });
}
