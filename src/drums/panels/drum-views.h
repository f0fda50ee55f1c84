#pragma once

#include "drums/drum-rack.h"
#include "ui/display-tick.h"

#include <memory>

// The drum rack's three panels, each made on first use, and the poller that keeps them and the
// rack's housekeeping going every 50 ms on the display tick. Message thread.
class DrumRackViews : private DrumRack::View, private DisplayTimer
{
public:
    explicit DrumRackViews (DrumRack& rack);
    ~DrumRackViews() override;

    DrumRack::RackPanel& getRackPanel();
    DrumRack::SeqPanel& getSeqPanel();
    DrumRack::EditPanel& getEditPanel();

    void setHeadphonesIcon (const juce::Image& image);
    void setPencilIcon (const juce::Image& image);
    void setPencilCursor (const juce::Image& image);

    // One poll, callable directly by tests.
    void tick() { timerCallback(); }

private:
    void refreshAll() override;
    void repaintPads() override;
    void refreshSequence (bool scrolled) override;
    void transportChanged() override;
    void showEditTarget() override;
    void timerCallback() override { rack.tick(); }

    DrumRack& rack;
    std::unique_ptr<DrumRack::RackPanel> rackPanel;
    std::unique_ptr<DrumRack::SeqPanel> seqPanel;
    std::unique_ptr<DrumRack::EditPanel> editPanel;

    JUCE_DECLARE_NON_COPYABLE (DrumRackViews)
};
