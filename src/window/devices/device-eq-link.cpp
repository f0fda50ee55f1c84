#include "window/devices/device-eq-link.h"

#include "window/devices/device-controls.h"

namespace
{
// The EQ device panel as the master section sees it: the background curve goes into the
// panel, the target is the EQ's own (a live bus, or the clip it is pinned to or follows).
class DeviceEqLink : public EqPanelLink
{
public:
    explicit DeviceEqLink (DeviceControls& devicesToUse) : devices (devicesToUse) {}

    void setBackgroundSpectrum (const std::vector<float>& values, bool live) override
    {
        devices.getEqPanel().setSpectrum (values, live);
    }

    int targetBus() const override
    {
        const auto& target = devices.getTargets().get (ChainDevice::eq);
        return target.isBus() ? target.bus : -1;
    }

    int targetClipIndex() const override { return devices.resolveToolTarget (ChainDevice::eq); }

    bool isShowingOnScreen() const override { return devices.getEqPanel().isShowing(); }
    juce::Component* getPanelComponent() const override { return &devices.getEqPanel(); }

private:
    DeviceControls& devices;
};
} // namespace

std::unique_ptr<EqPanelLink> makeDeviceEqLink (DeviceControls& devices)
{
    return std::make_unique<DeviceEqLink> (devices);
}
