#pragma once

#include "fx/device-settings.h"
#include "ui/clip-chip.h"
#include "window/devices/panel-knob.h"

#include <functional>
#include <vector>

// The eight-band EQ of one target: a response graph with a dot per band that is on, the band
// buttons, the all-bands switch, the shape and slope of the selected band with its Freq, Gain
// and Q knobs, and the target chip. It keeps its own copy of the bands and reports edits through
// the callbacks; a load never reports. The hidden cut section holds a clip's simple low cut,
// high cut, rolloff and switch while the panel is loaded and stored. Message thread.
class EqPanel : public juce::Component
{
public:
    EqPanel();

    std::function<void()> onEditStart, onChange, onEditEnd;
    std::function<void (const juce::String&)> onClipDropped, onTargetChosen;

    EqSettings getSettings() const;
    void setSettings (const EqSettings& settings, bool editable);
    void setCutControls (float lowHz, float highHz, int rolloff, bool editable, bool on);
    bool anyBandOn() const;
    float lowCutHz() const;
    float highCutHz() const;
    int rolloffChoice() const;
    bool isEditable() const noexcept { return editable; }
    bool isCutOn() const { return cutOn.getToggleState(); }

    void selectBand (int band);
    void toggleEq();
    void syncKnobsToBand();
    void syncControls();
    void setSpectrum (std::vector<float> levels, bool live);
    const std::vector<float>& getSpectrum() const noexcept { return spectrum; }
    bool isSpectrumLive() const noexcept { return spectrumLive; }

    int getSelectedBand() const noexcept { return selectedBand; }
    const EqBand& getBand (int band) const { return bands[juce::jlimit (0, 7, band)]; }
    ClipChip& getChip() noexcept { return chip; }
    juce::TextButton& getBandButton (int band) { return bandButtons[juce::jlimit (0, 7, band)]; }
    juce::TextButton& getAllBandsButton() noexcept { return allBands; }
    juce::ComboBox& getShapeBox() noexcept { return shapeBox; }
    juce::ComboBox& getSlopeBox() noexcept { return slopeBox; }
    PanelKnob& getFreqKnob() noexcept { return freqKnob; }
    PanelKnob& getGainKnob() noexcept { return gainKnob; }
    PanelKnob& getQKnob() noexcept { return qKnob; }

    // The curve view, and where a band's dot sits in it; the band under a point (-1 for none).
    juce::Rectangle<float> curveView() const;
    juce::Point<float> bandPoint (int band) const;
    int hitTestBand (juce::Point<float> point) const;

    // The knob texts.
    static juce::String freqText (float v);
    static juce::String gainText (float v);
    static juce::String qText (float v);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

private:
    void setUpKnob (PanelKnob& knob, const juce::String& caption, const juce::String& tooltip, float doubleClick,
                    std::function<juce::String (float)> text);
    void commonEnding();
    void setDefaultBands();
    float xToHz (float x) const;
    float yToGain (float y) const;

    juce::TextButton bandButtons[8];
    juce::TextButton allBands{"Off"};
    bool savedBandsOn[8]{};
    juce::ComboBox shapeBox, slopeBox;
    PanelKnob freqKnob, gainKnob, qKnob;
    EqBand bands[8];
    int selectedBand = 0;
    int dragBand = -1;
    bool editable = false;

    juce::Label lowCaption, lowValue, highCaption, highValue;
    juce::Slider lowCut, highCut;
    juce::ComboBox curveBox;
    juce::TextButton cutOn{"On"};
    ClipChip chip;
    bool loading = false;

    std::vector<float> spectrum;
    bool spectrumLive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqPanel)
};
