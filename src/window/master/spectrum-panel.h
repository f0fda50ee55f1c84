#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The spectrum pane: the still spectrum of the selected clip (Clip) or the moving spectrum of
// one analyser tap with its peak curve (Live); it marks and names the strongest frequency.
// It only draws what the window hands it. Message thread.
class SpectrumPanel : public juce::Component
{
public:
    SpectrumPanel();

    std::function<void()> onViewChanged;
    std::function<void (bool)> onSwitch;

    void setMode (int mode);
    int getMode() const noexcept { return mode; }
    void setLiveSpectrum (const std::vector<float>& values, const std::vector<float>& peaks);
    void setClipSpectrum (const std::vector<float>& values, double low, double high, double peak, bool valid);
    void setConcertA (int hz);
    void setOn (bool on);
    bool isOn() const noexcept { return onButton.getToggleState(); }
    // The tap the live curve listens to.
    int getLiveSource() const noexcept { return juce::jmax (sourceBox.getSelectedId() - 1, 0); }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    juce::TextButton& getOnButton() noexcept { return onButton; }
    // The strongest frequency shown, 0 for none, and its header text.
    double strongestFrequency() const;
    juce::String headerText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    juce::Rectangle<int> plotArea() const;

    juce::TextButton onButton{"On"}, clipButton{"Clip"}, liveButton{"Live"};
    juce::ComboBox sourceBox;
    int mode = 0;
    std::vector<float> liveValues, livePeaks, clipValues;
    double clipLow = 20.0, clipHigh = 20000.0, clipPeak = 0.0;
    int concertA = 440;
    bool clipValid = false, hovering = false;
    float hoverX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SpectrumPanel)
};
