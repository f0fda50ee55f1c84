#include "main/main-component-master.h"

#include "main/main-component-devices.h"

// The EQ device panel as the master section sees it: the background curve goes into the
// panel, the target is the EQ's own (a live bus, or the clip it is pinned to or follows).
class MainComponent::MasterControls::EqLink : public EqPanelLink
{
public:
    explicit EqLink (DeviceControls& devicesToUse) : devices (devicesToUse) {}

    void setBackgroundSpectrum (const std::vector<float>& values, bool live) override
    {
        devices.getEqPanel().setSpectrum (values, live);
    }

    int targetBus() const override
    {
        const auto& target = devices.getTargets().get ((int)ToolKind::Eq);
        return target.isBus() ? target.bus : -1;
    }

    int targetClipIndex() const override { return devices.resolveToolTarget ((int)ToolKind::Eq); }

    bool isShowingOnScreen() const override { return devices.getEqPanel().isShowing(); }

private:
    DeviceControls& devices;
};

void MainComponent::MasterControls::connectEqPanel()
{
    shownEqLink = std::make_unique<EqLink> (owner.getDeviceControls());
    setEqPanelLink (shownEqLink.get());
}

void MainComponent::MasterControls::disconnectEqPanel()
{
    setEqPanelLink (nullptr);
    shownEqLink.reset();
}
