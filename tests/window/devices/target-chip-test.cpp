#include "window/devices/arp-panel.h"
#include "window/devices/drive-panel.h"
#include "window/devices/dynamics-panel.h"
#include "window/devices/eq-panel.h"
#include "window/devices/fx-panel.h"
#include "window/devices/glitch-panel.h"
#include "window/devices/target-chooser.h"

#include <gtest/gtest.h>

namespace
{
// A dropped clip and a picked target reach the panel's callbacks even when they are set after
// the panel was made, and nothing happens while they are empty.
template <typename Panel> void checkChipReachesCallbacks (Panel& panel, ClipChip& chip)
{
    SCOPED_TRACE (typeid (Panel).name());
    applyTargetChoices (chip, makeTargetChoices (-1, "Kick"));
    ASSERT_GE (chip.keys.size(), 3);
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails drop (juce::var ("clip:c42"), &source, {});
    chip.itemDropped (drop); // no callbacks yet
    chip.handleMenuResult (3);

    juce::String dropped, picked;
    panel.onClipDropped = [&] (const juce::String& id) { dropped = id; };
    panel.onTargetChosen = [&] (const juce::String& key) { picked = key; };
    chip.itemDropped (drop);
    chip.handleMenuResult (3);
    EXPECT_EQ (dropped, "c42");
    EXPECT_EQ (picked, "bus:0");
}

template <typename Panel, auto chipOf> void checkPanel()
{
    Panel panel;
    checkChipReachesCallbacks (panel, (panel.*chipOf)());
}
} // namespace

TEST (TargetChip, EveryDevicePanelsChipReachesTheCallbacksSetLater)
{
    juce::ScopedJuceInitialiser_GUI gui;
    checkPanel<DynamicsPanel, &DynamicsPanel::getChooser>();
    checkPanel<FxPanel, &FxPanel::getChooser>();
    checkPanel<GlitchPanel, &GlitchPanel::getChooser>();
    checkPanel<EqPanel, &EqPanel::getChip>();
    checkPanel<DrivePanel, &DrivePanel::getChip>();
    checkPanel<ArpPanel, &ArpPanel::getChip>();
}
