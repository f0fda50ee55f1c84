#pragma once

#include "synths/sh101-settings.h"
#include "window/synths/synth-editor-control.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The editor of the analog model: every field of the patch as a fader, a
// switch or the envelope graph, in titled sections that flow into rows. It
// edits its own copy of the patch and reports through the three hooks.
// Message thread only.
class Sh101Panel : public juce::Component
{
public:
    class Control : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        int preferredWidth = 36;
        juce::String label;

        // Redraws from the editor's settings after new settings arrive.
        virtual void refresh() = 0;

    protected:
        void drawTextBand (juce::Graphics&, const juce::String& value, bool hot);
    };

    // A vertical fader with tick marks; the only MIDI-learnable control here.
    class Fader : public Control, public SynthEditorControl
    {
    public:
        Fader();

        int trackLength() const;

        void refresh() override { repaint(); }

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
    };

    // A list of options with indicator lamps; a click outside the list steps to the next.
    class Switch : public Control
    {
    public:
        Switch();

        std::function<int()> getIndex;
        std::function<void (int)> setIndex;
        juce::StringArray options;

        // The list's top and height above the text band.
        juce::Range<int> listSpan() const;

        void refresh() override { repaint(); }
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // An ADSR envelope shaped by dragging its four dots.
    class EnvGraph : public Control
    {
    public:
        EnvGraph();

        std::function<float (int)> getStage;
        std::function<void (int, float)> setStage;
        std::function<juce::String (int, float)> formatStage;
        std::function<void()> onBeginChange;
        std::function<void()> onEndChange;
        std::array<float, 4> stageDefaults{0.0f, 0.35f, 0.6f, 0.3f};
        int activeDot = -1;

        int findDot (juce::Point<float> point) const;

        void refresh() override { repaint(); }
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

    private:
        void stages (float out[4]) const;
    };

    struct Section
    {
        juce::String title;
        std::vector<Control*> controls;
        juce::Rectangle<int> bounds;
    };

    Sh101Panel();
    ~Sh101Panel() override;

    std::function<void()> onBeginChange;
    std::function<void (const Sh101::Settings&)> onChange;
    std::function<void()> onEndChange;
    Sh101::Settings settings;
    std::vector<std::unique_ptr<Section>> sections;
    std::vector<std::unique_ptr<Control>> controls;
    Section* envelopeSection = nullptr;
    bool editFilterEnvelope = false;
    juce::TextButton ampButton{"Amp"};
    juce::TextButton filterButton{"Filter"};
    juce::TextButton filterOnButton{"On"};

    // Shows the current settings in every control (after the owner wrote them).
    void syncFromSettings();
    // A section's natural width: its controls' preferred widths or its title, whichever is wider.
    int naturalWidth (const Section&) const;

    // The height at which every row of sections keeps its controls' own height at this width.
    int getMinimumHeight (int width) const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void begin();
    void changed();
    void end();
    Section* addSection (const juce::String& title);
    Fader* addFader (Section&, const juce::String& label, float reset, std::function<juce::String (float)> text,
                     const juce::String& tooltip);
    Fader* addLevelFader (Section&, const juce::String& label, float Sh101::Settings::*field, float reset,
                          std::function<juce::String (float)> text, const juce::String& tooltip);
    Fader* addCountFader (Section&, const juce::String& label, int Sh101::Settings::*field, int maximum, int reset,
                          const juce::String& tooltip);
    Switch* addSwitch (Section&, const juce::String& label, int Sh101::Settings::*field,
                       const juce::StringArray& options, const juce::String& tooltip);
    EnvGraph* addEnvGraph (Section&);
    void addControl (Section&, std::unique_ptr<Control>, const juce::String& label, const juce::String& tooltip);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sh101Panel)
};
