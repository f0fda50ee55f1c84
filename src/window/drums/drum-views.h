#pragma once

#include "drums/drum-rack.h"
#include "ui/display-tick.h"

#include <functional>
#include <memory>

class DrumRackPanel;
class DrumSeqPanel;
class DrumEditPanel;

// The drum rack's three panels, each made on first use, and their pollers on the display tick:
// the pad lights while the pad grid shows (a MIDI hit may light a pad at any time), the playhead
// while the sequencer shows and plays. Neither runs while its panel is hidden. Message thread.
class DrumRackViews : private DrumRack::View
{
public:
    explicit DrumRackViews (DrumRack& rack);
    ~DrumRackViews() override;

    DrumRackPanel& getRackPanel();
    DrumSeqPanel& getSeqPanel();
    DrumEditPanel& getEditPanel();

    void setHeadphonesIcon (const juce::Image& image);
    void setPencilIcon (const juce::Image& image);
    void setPencilCursor (const juce::Image& image);

    // One poll of the rack's housekeeping and of both pollers, callable directly by tests.
    void tick();
    bool isLightsPollRunning() const noexcept { return lights.isTimerRunning(); }
    bool isPlayheadPollRunning() const noexcept { return playhead.isTimerRunning(); }

private:
    struct Poller : DisplayTimer
    {
        std::function<void()> poll, shown;
        void timerCallback() override { poll(); }
        void shownAgain() override
        {
            if (shown)
                shown();
        }
    };

    void refreshAll() override;
    void refreshSequence (bool scrolled) override;
    void transportChanged() override;
    void showEditTarget() override;
    void storedViewChanged (const RackViewState& view) override;
    void pollLights();
    void pollPlayhead();
    // The playhead poll runs while the sequencer plays or still shows a step.
    void updatePlayheadPoll();

    DrumRack& rack;
    std::unique_ptr<DrumRackPanel> rackPanel;
    std::unique_ptr<DrumSeqPanel> seqPanel;
    std::unique_ptr<DrumEditPanel> editPanel;
    Poller lights, playhead;

    JUCE_DECLARE_NON_COPYABLE (DrumRackViews)
};
