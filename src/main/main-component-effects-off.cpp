/*
 * Turns off the sound devices in one pass while their settings stay as they are. Some panels are
 * switched off by a direct call; the others have their own on button clicked later through the
 * message queue, so those are still lit when allEffectsOff() returns. Bus devices and clip arps
 * follow, then the panels are loaded again to show the result. The constructor hooks the action to
 * the menu and the destructor unhooks it.
 */
#include "main/main-component-effects-off.h"

#include "main/main-component-device-edits.h"
#include "main/main-component-devices.h"
#include "main/main-component-menus.h"
#include "master/panels/master-controls.h"
#include "notes/midi-tools-panel.h"
#include "notes/note-controls.h"

const juce::String MainComponent::EffectsOffControls::doneStatus{
    "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On."};

MainComponent::EffectsOffControls::EffectsOffControls (MainComponent& o) : owner (o)
{
    owner.getMenuControls().allEffectsOff = [this] { allEffectsOff(); };
}

MainComponent::EffectsOffControls::~EffectsOffControls()
{
    // The callback captures this, so it must not outlive the object; the menu controls may already
    // be gone by now.
    if (owner.menuControls != nullptr)
        owner.menuControls->allEffectsOff = nullptr;
}

void MainComponent::EffectsOffControls::postOffClick (juce::Button& button)
{
    if (!button.getToggleState() || !button.isEnabled())
        return;
    // The state is tested again on arrival because a click toggles: one sent to a button that went
    // off meanwhile would turn it back on.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Button> (&button)]
        {
            if (safe != nullptr && safe->getToggleState() && safe->isEnabled())
                safe->triggerClick();
        });
}

void MainComponent::EffectsOffControls::allEffectsOff()
{
    auto& devices = owner.getDeviceControls();
    auto& edits = owner.getDeviceEditControls();

    // The EQ panel always shows every band's point: it has no view to put back.
    auto& dynamics = edits.getDynamicsPanel();
    // togglePower() flips the state, so it is called only while the button is lit.
    if (dynamics.getPowerButton().getToggleState())
        dynamics.togglePower();

    owner.getMasterControls().getChainPanel().turnOff();
    edits.getFxPanel().switchEffectsOff();

    devices.getDrivePanel().switchAllOff();
    auto& glitch = edits.getGlitchPanel();
    if (glitch.isOn())
        postOffClick (glitch.getPowerButton());
    postOffClick (devices.getArpPanel().getOnButton());
    auto& tools = owner.getNoteControls().getToolsPanel();
    postOffClick (tools.getChordOnButton());
    postOffClick (tools.getScaleOnButton());
    postOffClick (devices.getXyFilterPanel().getOnButton());
    postOffClick (devices.getAutoTunePanel().getOnButton());
    postOffClick (edits.getVocoderPanel().getPowerButton());

    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        devices.switchOffBusDevices (bus);

    devices.getBusRacks().switchOffClipArps();
    devices.saveClipArps();
    devices.publishArpSettings (true);

    devices.loadEqFromTarget();
    edits.loadFxFromTarget();
    devices.loadDriveFromTarget();
    edits.loadGlitchFromTarget();
    edits.loadCompressorFromTarget();
    edits.loadLimiterFromTarget();
    edits.loadGateFromTarget();
    devices.refreshArpPanel();

    owner.setStatus (doneStatus);
}
