/*
 * Makes the drum rack's panels on demand and passes the rack's change notices on to them. The rack
 * calls back through the view set in the constructor, and a timer drives the rack's own tick.
 * Notices skip panels that have not been made, so they do not create any.
 */
#include "drums/panels/drum-views.h"

#include "drums/panels/drum-panels.h"

DrumRackViews::DrumRackViews (DrumRack& rackToShow) : rack (rackToShow)
{
    rack.setView (this);
    // Without a message manager no timer runs, and tick has to be called by hand.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

DrumRackViews::~DrumRackViews()
{
    // The timer and the rack's link go first, so neither can reach a panel while it is being
    // destroyed.
    stopTimer();
    rack.setView (nullptr);
    editPanel.reset();
    seqPanel.reset();
    rackPanel.reset();
}

DrumRack::RackPanel& DrumRackViews::getRackPanel()
{
    if (rackPanel == nullptr)
        rackPanel = std::make_unique<DrumRack::RackPanel> (rack);
    return *rackPanel;
}

DrumRack::SeqPanel& DrumRackViews::getSeqPanel()
{
    if (seqPanel == nullptr)
        seqPanel = std::make_unique<DrumRack::SeqPanel> (rack);
    return *seqPanel;
}

DrumRack::EditPanel& DrumRackViews::getEditPanel()
{
    if (editPanel == nullptr)
        editPanel = std::make_unique<DrumRack::EditPanel> (rack);
    return *editPanel;
}

// Goes through the getter, so setting an icon creates the sequencer panel if needed.
void DrumRackViews::setHeadphonesIcon (const juce::Image& image)
{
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
}

void DrumRackViews::repaintPads()
{
    if (rackPanel != nullptr)
        rackPanel->repaintPads();
}

void DrumRackViews::refreshSequence (bool scrolled)
{
    if (seqPanel == nullptr)
        return;
    // The panel reads the pattern again only after a scroll; otherwise a repaint is enough.
    if (scrolled)
        seqPanel->refreshFromPattern();
    seqPanel->repaint();
}

void DrumRackViews::transportChanged()
{
    if (seqPanel != nullptr)
        seqPanel->syncTransportButtons();
}

void DrumRackViews::showEditTarget()
{
    if (editPanel != nullptr)
        editPanel->showTarget();
}
