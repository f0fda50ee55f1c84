#pragma once

#include "sampler/sample-piano.h"
#include "ui/display-tick.h"
#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"
#include "ui/short-click-memory.h"
#include "ui/theme.h"
#include "window/keys/keys-panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// A square switch that shows an image; its owner sets its state.
class IconToggle : public juce::Button
{
public:
    IconToggle();
    void setIcon (juce::Image image);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Image icon;
};

// The frame of the Sampler's switches: a lit switch is filled and ringed in the bright text
// colour, an unlit one is dark with a dim ring, so the two read apart at a glance.
void paintSwitchFrame (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted, bool down);

// The look of the Sampler's text buttons: the window's theme with the switch frame.
class SwitchLook : public TundrelTheme
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                               bool down) override;
};

// The Sampler's panel: its knobs, switches and graphs, the on-screen keyboard and the drop box
// for a sound file or a clip. It shows the model and hands every change to it; its poller, which
// moves the wheels MIDI moves, runs while it is shown. Message thread.
class SamplePiano::Panel : public juce::Component,
                           public juce::FileDragAndDropTarget,
                           public juce::DragAndDropTarget,
                           private SamplePiano::View,
                           private DisplayTimer
{
public:
    explicit Panel (SamplePiano& piano);
    ~Panel() override;

    SamplePiano& getPiano() noexcept { return piano; }

    void setToolIcons (const juce::Image& forward, const juce::Image& reverse, const juce::Image& bounce);
    void chooseSampleFile();
    // The keyboard's lowest note within what the panel's width shows.
    void setKeyBase (int base);
    int getKeyBase() const;
    int maxKeyBase() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    int keyAt (juce::Point<int> p) const;
    void pressScreenKey (juce::Point<int> p);
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    Knob& getKnob (int id) const { return *knobs[(size_t)id]; }
    EnvGraph& getEnvGraph() const { return *envGraph; }
    FilterGraph& getFilterGraph() const { return *filterGraph; }
    // Controls reached by name, for the window tests and the MIDI map.
    juce::TextButton& getButton (const juce::String& text);
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getKeyBaseLabel() noexcept { return keyBaseLabel; }
    juce::Label& getSliceCountLabel() noexcept { return sliceCount; }
    juce::ComboBox& getSliceModeBox() noexcept { return sliceMode; }
    IconToggle& getPlayModeToggle (int mode) noexcept
    {
        return mode == 1 ? reverseToggle : mode == 2 ? bounceToggle : forwardToggle;
    }
    PerformanceWheel& getPitchWheelControl() noexcept { return pitchWheel; }
    PerformanceWheel& getModWheelControl() noexcept { return modWheelControl; }

private:
    struct KeyGeometry
    {
        int kw = 0, kh = 0, octaves = 1, whiteKeys = 7, highestBase = 0, base = 0;
        double ww = 1.0, blackW = 0.0, blackH = 0.0;
    };
    KeyGeometry keyGeometry() const;
    void showControls() override;
    void showSlices() override;
    void updateToggles();
    void updateNameLabel();
    void updateKeyBaseLabel();
    void timerCallback() override;
    void buildControls();
    Knob& makeKnob (int id, const juce::String& caption, const juce::String& tip);

    SamplePiano& piano;
    std::array<std::unique_ptr<Knob>, numKnobs> knobs;
    std::unique_ptr<EnvGraph> envGraph;
    std::unique_ptr<FilterGraph> filterGraph;
    SwitchLook switchLook; // outlives the buttons that use it
    juce::TextButton onButton{"On"}, loadButton{"Load"}, clearButton{"Clear"}, resetButton{"Reset"},
        sliceButton{"Slice"}, toDrums{"To Drums"}, syncButton{"Sync"}, polyButton{"Poly"}, monoButton{"Mono"},
        lowButton{"Low"}, highButton{"High"}, bandButton{"Band"}, notchButton{"Notch"}, slope12{"12 dB"},
        slope24{"24 dB"}, vibButton{"Vib"}, filterTargetButton{"Filter"}, tremButton{"Trem"},
        octaveDown{juce::CharPointer_UTF8 ("\xe2\x96\xbc")}, octaveUp{juce::CharPointer_UTF8 ("\xe2\x96\xb2")};
    juce::ToggleButton loopToggle{"Loop"};
    juce::ComboBox sliceMode;
    juce::Slider sensitivity;
    juce::Label sliceCount, nameLabel, keyBaseLabel;
    IconToggle forwardToggle, reverseToggle, bounceToggle;
    PerformanceWheel pitchWheel{"Pitch"}, modWheelControl{"Mod"};
    float polledPitch = -1.0f, polledMod = -1.0f; // the wheels' values at the last poll
    int pressedKey = -1;
    bool silentKeySaid = false; // this press already said the Sampler has no sample
    int keyTop = 0;
    juce::Rectangle<int> dropBox;
    bool dragOver = false;
    juce::StringArray sectionTitles{"Sample", "Envelope", "LFO"};
    std::vector<juce::Rectangle<int>> sectionBoxes;
    std::shared_ptr<juce::FileChooser> chooser;
    bool chooserOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Panel)
    JUCE_DECLARE_NON_COPYABLE (Panel)
};

// The panel's rotary control: caption above, arc in the middle, value below.
class SamplePiano::Knob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    Knob (const juce::String& caption, double lo, double hi, double def);
    ~Knob() override;

    std::function<void()> onValueChange;
    void setValue (double x, bool notify);
    double getValue() const noexcept { return value; }
    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    double getDefault() const noexcept { return defaultValue; }
    void setDefault (double d) noexcept { defaultValue = juce::jlimit (minimum, maximum, d); }
    std::function<juce::String (double)> formatValue;
    bool resetOnDoubleClick = true;
    juce::String getValueText() const;
    const juce::String& getCaption() const noexcept { return caption; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    float getMidiValue() override;
    void beginMidiChange() override {}
    void setMidiValue (float v) override;
    void endMidiChange() override {}

private:
    KnobHand hand;
    juce::String caption;
    double minimum, maximum, value, defaultValue, dragStartValue = 0.0;
    bool dragCancelled = false;
    ShortClickMemory clicks{8};
};

// The amplitude envelope as four draggable dots.
class SamplePiano::EnvGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit EnvGraph (Panel& owner);
    struct Layout
    {
        juce::Rectangle<float> box;
        float x0 = 10, y0 = 8, iw = 0, ih = 0, s = 0, bottom = 0;
        juce::Point<float> dots[4];
    };
    Layout getLayout() const;
    int dotAt (juce::Point<float> p) const;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    Panel& piano;
    int dragDot = -1;
};

// The filter's response: drag sideways for the cutoff, up and down for the resonance.
class SamplePiano::FilterGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit FilterGraph (Panel& owner);
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // The response in dB at a frequency for the given knob values and settings.
    static double responseDb (double frequency, double cutoffKnob, double resonance, int type, int slope, bool on);

private:
    Panel& piano;
    bool dragging = false;
    double dragStartCutoff = 1.0, dragStartResonance = 0.0;
};
