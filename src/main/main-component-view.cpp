/*
 * Cuts slices out of a sound buffer, lays them on the drum pads and opens the drum module if it is
 * closed; without a buffer or slices the pads stay untouched.
 */
#include "main/main-component-view.h"

#include "ui/module-table.h"
#include "window/drums/drum-controls.h"

void MainComponent::ViewControls::sliceToPads (SharedAudioBuffer buffer, double rate, const juce::String& name,
                                               const std::vector<int>& starts, int endFrame)
{
    if (buffer == nullptr)
        return;
    const auto slices = cutPadSlices (*buffer, rate, name, starts, endFrame);
    if (slices.empty())
        return;
    owner.getDrumControls().getRack().putSlicesOnPads (slices, rate);
    if (!owner.isModuleOpen (Module::drums))
        owner.setDeviceShown (Module::drums, true);
    // The two counts can differ: 20 starts fill at most 16 pads.
    owner.setStatus (slicesOnPadsText ((int)slices.size(), (int)starts.size()));
}
