/*
 * Puts three tab buttons over three borrowed panels and shows one panel at a time. The constructor
 * and the button clicks both switch through setTab, which sets buttons and panels from one index.
 */
#include "window/master/master-panel.h"

#include "ui/row-placer.h"
#include "ui/widget-style.h"

MasterPanel::MasterPanel (juce::Component& chain, juce::Component& loudness, juce::Component& imager)
    : panels{&chain, &loudness, &imager}
{
    const char* texts[] = {"Chain", "LUFS", "Imager"};
    const char* tips[] = {
        "Chain: EQ, Dynamics, Color, Width, and a Limiter on the whole mix, in the order you drag them.",
        "LUFS: how loud the mix is, as streaming services measure it, against a target.",
        "Imager: see the stereo of the mix, and change its width; Stereoize opens a narrow mix."};
    for (int i = 0; i < 3; ++i)
    {
        auto& b = buttons[(size_t)i];
        b.setButtonText (texts[i]);
        b.setTooltip (tips[i]);
        applyToolButtonTextColours (b);
        b.onClick = [this, i] { setTab (i); };
        addAndMakeVisible (b);
        addChildComponent (panels[(size_t)i]);
    }
    setTab (0);
}

void MasterPanel::setTab (int index)
{
    // An index out of range is clamped: 7 opens the imager and -1 the chain.
    tab = juce::jlimit (0, 2, index);
    for (int i = 0; i < 3; ++i)
    {
        buttons[(size_t)i].setToggleState (i == tab, juce::dontSendNotification);
        panels[(size_t)i]->setVisible (i == tab);
    }
}

void MasterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void MasterPanel::resized()
{
    // The tab row takes at most 32 pixels; a panel only 20 high gives it all 20 and leaves the
    // hosted panels height 0.
    const int T = juce::jmin (getHeight(), 32);
    const int W = getWidth() >= 17 ? getWidth() - 16 : 0;
    RowPlacer row{8, 8 + W, 3, juce::jmax (T - 6, 0)};
    for (auto& b : buttons)
        row.placeWithin (b, 70, 4);
    // Hidden panels are placed too, so setTab needs no new layout.
    for (auto* p : panels)
        p->setBounds (0, T, getWidth(), getHeight() - T);
}
