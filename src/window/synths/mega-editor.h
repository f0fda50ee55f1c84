#pragma once

#include "synths/mega-settings.h"
#include "window/synths/synth-editor-control.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The editor of the FM model: a Simple page of macros, an Advanced page of the
// algorithm, the chip's LFO and four operators, and a Voices column on both.
// It edits its own copy of the patch and reports every edit through the three
// hooks; it never touches an engine. Message thread only.
class MegaPanel : public juce::Component
{
public:
    // A MIDI-learnable knob or slider; its value lives with the editor.
    class Control : public juce::Component, public juce::SettableTooltipClient, public SynthEditorControl
    {
    public:
        Control();

        juce::String label;

        // Vertical drag in pixels that sweeps the whole range.
        virtual int getDragPixels();

        bool isHot() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

    protected:
        void drawLabelAndValue (juce::Graphics&, juce::Rectangle<int> area);
    };

    class Knob : public Control
    {
    public:
        void paint (juce::Graphics&) override;
    };

    class Slider : public Control
    {
    public:
        int getDragPixels() override;
        int trackLength() const;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // Stacked options, one picked by a click.
    class Switch : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Switch();

        std::function<int()> getIndex;
        std::function<void (int)> setIndex;
        juce::StringArray options;
        juce::String label;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // An operator's envelope shape; a click steps its SSG-EG repeat mode.
    class EnvView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        EnvView (MegaPanel& owner, int operatorIndex);

        MegaPanel& owner;
        int operatorIndex = 0;
        bool compact = false;

        void setRepeatMode (int mode);
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
    };

    // One operator's velocity, key scaling and tremolo switch, shown in a call-out.
    class MoreBox : public juce::Component
    {
    public:
        MoreBox (MegaPanel& owner, int operatorIndex);

        juce::Component::SafePointer<MegaPanel> owner;
        int operatorIndex = 0;
        std::vector<std::unique_ptr<Knob>> knobs;
        juce::TextButton tremoloButton{"Tremolo"};

        void paint (juce::Graphics&) override;
        void resized() override;
    };

    struct OperatorModule
    {
        std::vector<Knob*> knobs;
        std::unique_ptr<Slider> level;
        std::unique_ptr<EnvView> envelope;
        juce::TextButton more;
        juce::Rectangle<int> bounds;
    };

    MegaPanel();
    ~MegaPanel() override;

    std::function<void()> onBeginChange;
    std::function<void (const Mega::Settings&)> onChange;
    std::function<void()> onEndChange;
    Mega::Settings settings;

    std::vector<std::unique_ptr<Knob>> knobs;
    std::array<OperatorModule, 4> operators;
    std::vector<juce::Rectangle<int>> emptyCells;
    std::unique_ptr<Switch> toneSwitch;
    juce::TextButton retrigButton{"Retrigger"};
    juce::TextButton prevAlgorithmButton{juce::CharPointer_UTF8 ("\xe2\x97\x80")};
    juce::TextButton nextAlgorithmButton{juce::CharPointer_UTF8 ("\xe2\x96\xb6")};
    Knob* lfoSpeedKnob = nullptr;
    Knob* lfoVibratoKnob = nullptr;
    Knob* lfoTremoloKnob = nullptr;
    Knob* voicesKnob = nullptr;
    Knob* glideKnob = nullptr;
    Knob* octaveKnob = nullptr;
    Knob* velocityKnob = nullptr;
    Knob* bendKnob = nullptr;
    Knob* modWheelKnob = nullptr;
    Knob* levelKnob = nullptr;
    juce::Rectangle<int> patchArea, voicesArea, algorithmTextArea, algorithmNameArea;
    int outBusY = 0;
    juce::TextButton pageButton;
    std::array<juce::TextButton, 6> waveButtons;
    std::array<juce::TextButton, 5> layerButtons;
    Knob* brightnessKnob = nullptr;
    Knob* biteKnob = nullptr;
    Knob* pluckKnob = nullptr;
    Knob* wobbleKnob = nullptr;
    Knob* attackKnob = nullptr;
    Knob* decayKnob = nullptr;
    Knob* sustainKnob = nullptr;
    Knob* releaseKnob = nullptr;
    std::unique_ptr<EnvView> simpleEnvelope;
    juce::Rectangle<int> soundArea, layerArea, envelopeArea;
    std::vector<juce::Component*> advancedOnly;
    std::vector<juce::Component*> simpleOnly;

    // Shows the current settings in every control (after the host assigned them).
    void syncFromSettings();
    // Reports the edited settings and redraws the envelope views.
    void settingsChanged();
    // Steps the algorithm by -1 or +1, wrapping, as one change.
    void stepAlgorithm (int delta);
    void togglePage();
    void chooseWave (int index);
    void chooseLayer (int index);

    // The height at which every control of the shown page has its own size at this width.
    int getMinimumHeight (int width) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    static void styleButton (juce::TextButton&);
    static void drawSection (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title);

private:
    void begin();
    void end();
    Knob* makeKnob (const juce::String& label, float defaultValue, const juce::String& tooltip);
    Knob* addIntKnob (const juce::String& label, int minimum, int maximum, int defaultValue,
                      std::function<int (const Mega::Settings&)> getter,
                      std::function<void (Mega::Settings&, int)> setter, std::function<juce::String (int)> formatter,
                      const juce::String& tooltip);
    Knob* addFloatKnob (const juce::String& label, float defaultValue,
                        std::function<float (const Mega::Settings&)> getter,
                        std::function<void (Mega::Settings&, float)> setter,
                        std::function<juce::String (float)> formatter, const juce::String& tooltip);
    Knob* addMacroKnob (const juce::String& label, float defaultValue, float Mega::Settings::*field,
                        const juce::String& tooltip);
    Knob* addOperatorKnob (int operatorIndex, const juce::String& label, int minimum, int maximum, int registerDefault,
                           int Mega::Settings::Operator::*field, bool inverted, const juce::String& tooltip);
    void buildPatchColumn();
    void buildOperatorModule (int index);
    void showMoreBox (int index);

    void layoutVoicesColumn();
    void layoutSimplePage (juce::Rectangle<int> area);
    void layoutAdvancedPage (juce::Rectangle<int> area, int colW);
    void layoutOperatorGrid (juce::Rectangle<int> area);
    void layoutOperatorModule (OperatorModule&);
    void paintAdvancedPage (juce::Graphics&);
    void drawAlgorithmDiagram (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MegaPanel)
};
