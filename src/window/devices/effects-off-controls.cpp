/*
 * Turns the effects off in one pass, partly at once and partly through button clicks that run
 * later. allEffectsOff switches what it can reach directly, then saves and publishes the clip arps
 * and reloads the panels from their targets. Clicks queued by postOffClick wait for the message
 * loop, so the status text is set before their handlers run.
 */
#include "window/devices/effects-off-controls.h"

#include "window/devices/device-controls.h"
#include "window/devices/device-edit-controls.h"

const juce::String EffectsOffControls::doneStatus{
    "All effects off: every device, mixer channel, and Arp. Each keeps its settings for On."};

EffectsOffControls::EffectsOffControls (DeviceControls& devicesToUse, DeviceEditControls& editsToUse,
                                        StatusSink& statusToUse, Links linksToUse)
    : devices (devicesToUse), edits (editsToUse), status (statusToUse), links (std::move (linksToUse))
{
}

void EffectsOffControls::postOffClick (juce::Button& button)
{
    if (!button.getToggleState() || !button.isEnabled())
        return;
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Button> (&button)]
        {
            // The state is tested again because it may have changed while the message waited, and
            // clicking an unlit switch could turn it on. The SafePointer reads null if the button
            // was deleted meanwhile.
            if (safe != nullptr && safe->getToggleState() && safe->isEnabled())
                safe->triggerClick();
        });
}

void EffectsOffControls::allEffectsOff()
{
    // The EQ panel always shows every band's point: it has no view to put back.
    auto& dynamics = edits.getDynamicsPanel();
    // togglePower flips the state, so it may only run while the button is lit.
    if (dynamics.getPowerButton().getToggleState())
        dynamics.togglePower();

    if (links.turnOffMasterChain)
        links.turnOffMasterChain();
    edits.getFxPanel().switchEffectsOff();

    devices.getDrivePanel().switchAllOff();
    auto& glitch = edits.getGlitchPanel();
    if (glitch.isOn())
        postOffClick (glitch.getPowerButton());
    postOffClick (devices.getArpPanel().getOnButton());
    if (links.noteToolButtons)
        for (auto* button : links.noteToolButtons())
            if (button != nullptr)
                postOffClick (*button);
    postOffClick (devices.getXyFilterPanel().getOnButton());
    postOffClick (devices.getAutoTunePanel().getOnButton());
    postOffClick (edits.getVocoderPanel().getPowerButton());

    for (int bus = 0; bus < BusRacks::busCount; ++bus)
        devices.switchOffBusDevices (bus);

    // The racks change first, so that saving and publishing come after the arps are off.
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

    status.setStatus (doneStatus);
}
