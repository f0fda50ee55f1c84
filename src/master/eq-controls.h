#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace juce
{
class Component;
}

// What the master section needs of the EQ device panel, so that the background curve and the
// control rules reach whichever panel the window shows. Message thread.
class EqPanelLink
{
public:
    virtual ~EqPanelLink() = default;
    // The curve behind the response (empty clears it); live curves move, still ones do not.
    virtual void setBackgroundSpectrum (const std::vector<float>& values, bool live) = 0;
    // The live bus 0..6 the EQ edits, or -1 when it edits a clip.
    virtual int targetBus() const = 0;
    // The clip row it edits (its clip target or the selected clip), -1 for none.
    virtual int targetClipIndex() const = 0;
    virtual bool isShowingOnScreen() const = 0;
    // The panel whose showing isShowingOnScreen tells; null when there is none to watch.
    virtual juce::Component* getPanelComponent() const { return nullptr; }
};

// One band's switch state as the band buttons and the EQ on/off button change it.
struct EqBandSwitches
{
    std::array<bool, 8> on{};
    int selected = 0;
    std::array<bool, 8> remembered{};
    bool hasRemembered = false;

    // A press on band n: the selected band flips, another becomes selected and is switched on.
    void pressBand (int n);
    // The EQ on/off button: every band off (remembering them), or the remembered ones back.
    void toggleShown();
    bool anyOn() const;
};

// The knob value texts of the EQ panel, from a knob position 0..1.
juce::String eqFrequencyText (double position); // 20 Hz .. 20 kHz
juce::String eqGainText (double position);      // -12.0 dB .. +12.0 dB
juce::String eqQText (double position);         // 0.30 .. 8.00
// A shape item 1..6 as the band shape 0..5; a slope item as 12, 24 or 96 dB per octave.
int eqShapeForItem (int item);
int eqSlopeForItem (int item);
