/*
 * Passes the rack's change callbacks on to whichever panels exist, and drives the polls that keep
 * the pad lights and the playhead moving. The rack reaches this object through setView, so a
 * callback can come before a panel has been asked for; each callback checks for null and skips
 * that panel. The lights timer starts along with its panel, while updatePlayheadPoll starts and
 * stops the playhead timer as the rack's state changes.
 */
#include "window/drums/drum-views.h"

#include "window/drums/drum-panels.h"

DrumRackViews::DrumRackViews (DrumRack& rackToShow) : rack (rackToShow)
{
    rack.setView (this);
    lights.poll = [this] { pollLights(); };
    // Hits while the grid was hidden are not shown late.
    lights.shown = [this] { rack.takeHitMask(); };
    playhead.poll = [this] { pollPlayhead(); };
}

DrumRackViews::~DrumRackViews()
{
    // The timers stop and the rack lets go of this view before a panel goes, so neither a poll nor
    // a callback can reach a panel that is being destroyed.
    lights.stopTimer();
    playhead.stopTimer();
    rack.setView (nullptr);
    editPanel.reset();
    seqPanel.reset();
    rackPanel.reset();
}

DrumRackPanel& DrumRackViews::getRackPanel()
{
    if (rackPanel == nullptr)
    {
        rackPanel = std::make_unique<DrumRackPanel> (rack);
        lights.runOnlyWhileShowing (*rackPanel);
        lights.startTimer (50);
    }
    return *rackPanel;
}

DrumSeqPanel& DrumRackViews::getSeqPanel()
{
    if (seqPanel == nullptr)
    {
        seqPanel = std::make_unique<DrumSeqPanel> (rack);
        playhead.runOnlyWhileShowing (*seqPanel);
        updatePlayheadPoll();
    }
    return *seqPanel;
}

DrumEditPanel& DrumRackViews::getEditPanel()
{
    if (editPanel == nullptr)
        editPanel = std::make_unique<DrumEditPanel> (rack);
    return *editPanel;
}

void DrumRackViews::setHeadphonesIcon (const juce::Image& image)
{
    // Goes through getSeqPanel, so setting the icon makes the sequencer panel if nothing has asked
    // for it yet.
    getSeqPanel().headphones.setImage (image);
}

void DrumRackViews::setPencilIcon (const juce::Image& image)
{
    getSeqPanel().pencil.setImage (image);
}

void DrumRackViews::setPencilCursor (const juce::Image& image)
{
    getSeqPanel().setPencilCursor (image);
}

void DrumRackViews::tick()
{
    rack.tick();
    pollLights();
    pollPlayhead();
}

void DrumRackViews::pollLights()
{
    if (rackPanel != nullptr)
        rackPanel->pollLights();
}

void DrumRackViews::pollPlayhead()
{
    if (seqPanel == nullptr)
        return;
    const bool scrolled = seqPanel->followPlayhead();
    refreshSequence (scrolled);
    // Checked after the repaint: once play has stopped and the shown step is below 0, this poll
    // still draws the grid without the playhead, and then the timer stops.
    updatePlayheadPoll();
}

void DrumRackViews::updatePlayheadPoll()
{
    const bool moving = rack.isPlaying() || rack.getShownStep() >= 0;
    if (moving && !playhead.isTimerRunning())
        playhead.startTimer (50);
    else if (!moving && playhead.isTimerRunning())
        playhead.stopTimer();
}

void DrumRackViews::refreshAll()
{
    if (seqPanel != nullptr)
    {
        seqPanel->refreshFromPattern();
        seqPanel->syncTransportButtons();
        seqPanel->repaint();
    }
    if (rackPanel != nullptr)
        rackPanel->repaintPads();
    if (editPanel != nullptr)
        editPanel->showTarget();
    updatePlayheadPoll();
}

void DrumRackViews::refreshSequence (bool scrolled)
{
    if (seqPanel == nullptr)
        return;
    if (scrolled)
        seqPanel->refreshFromPattern();
    seqPanel->repaint();
}

void DrumRackViews::transportChanged()
{
    if (seqPanel != nullptr)
    {
        seqPanel->syncTransportButtons();
        seqPanel->repaint();
    }
    updatePlayheadPoll();
}

void DrumRackViews::showEditTarget()
{
    if (editPanel != nullptr)
        editPanel->showTarget();
}

void DrumRackViews::storedViewChanged (const RackViewState& view)
{
    if (seqPanel != nullptr)
        seqPanel->takeStoredView (view);
}
