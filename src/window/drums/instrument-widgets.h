#pragma once

#include "ui/knob-hand.h"
#include "ui/midi-mappable.h"
#include "ui/short-click-memory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The small widgets of the drum rack's panels. Each holds its own value and reports through
// callbacks its owner sets; an empty callback is skipped. Message thread.

// A MIDI-learnable rotary knob with a caption under it; dragging up raises the value.
class ArcKnob : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
{
public:
    ArcKnob();

    // Caption, tooltip, range, step (0 = continuous) and default; the value goes to the default
    // without notification.
    void configure (const juce::String& caption, const juce::String& tooltip, float minimum, float maximum, float step,
                    float defaultValue);

    float snapValue (float x) const;
    // Stores the snapped value when it differs (any difference for a stepped knob, more than
    // 0.00005 otherwise), repaints, and tells onValueChange when notify is set.
    void setValue (float x, bool notify);

    float getValue() const noexcept { return value; }
    float getMinimum() const noexcept { return minimum; }
    float getMaximum() const noexcept { return maximum; }
    float getStep() const noexcept { return step; }
    float getDefaultValue() const noexcept { return defaultValue; }
    const juce::String& getCaption() const noexcept { return caption; }

    float getMidiValue() override;
    void beginMidiChange() override;
    void setMidiValue (float proportion) override;
    void endMidiChange() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    std::function<void (float)> onValueChange;
    std::function<void()> onPress, onRelease;
    std::function<juce::String (float)> valueToText;
    KnobHand hand{*this};
    bool resetOnDoubleClick = true;

private:
    juce::String caption;
    float minimum = 0.0f, maximum = 1.0f, step = 0.0f, defaultValue = 0.0f, value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragged = false;
    ShortClickMemory clicks{4};
};

// Attack, decay, sustain and release with four draggable dots, each in a column of its own.
class EditEnvelope : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditEnvelope();

    void setValues (float attack, float decay, float sustain, float release);
    float getAttack() const noexcept { return attack; }
    float getDecay() const noexcept { return decay; }
    float getSustain() const noexcept { return sustain; }
    float getRelease() const noexcept { return release; }

    enum Dot
    {
        none = 0,
        attackDot,
        decayDot,
        sustainDot,
        releaseDot
    };
    // The dot's centre in the component, for the current size and values.
    juce::Point<float> dotPosition (int dot) const;
    // The nearest dot within 16 px (ties to the earlier), or none.
    int dotAt (juce::Point<float> p) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float attack, float decay, float sustain, float release)> onChange;

private:
    struct Geometry
    {
        float bottom, level, column;
    };
    Geometry geometry() const;
    void moveDot (int dot, juce::Point<float> p);

    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
    int activeDot = none, lastClickDot = none;
    ShortClickMemory clicks{4};
};

// A number with a caption, changed by dragging up and down; 110 px cover the whole range.
class EditNumber : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditNumber();

    void setRange (float minimum, float maximum, float defaultValue);
    // Clamped; nothing happens for a change of 0.00001 or less.
    void setValue (float x, bool notify);
    float getValue() const noexcept { return value; }
    float getDefaultValue() const noexcept { return defaultValue; }
    void setCaption (const juce::String& text);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }

    std::function<void()> onPress, onRelease, onValueChange;
    std::function<juce::String (float)> valueToText;

private:
    juce::String caption;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f, value = 0.0f, dragStartValue = 0.0f;
    ShortClickMemory clicks{4};
};

// An image button for tool bars; every click flips its toggle state.
class ToolIcon : public juce::Button
{
public:
    ToolIcon();
    void setImage (const juce::Image& newImage);
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Image image;
};

// The dark tool-button colours; a click leaves the keyboard focus where it was.
void styleToolButton (juce::TextButton& button);

// Value texts of the sound edit panel.
juce::String formatEditPercent (float x);    // "80%"
juce::String formatEditTime (float seconds); // "0", "250ms", "1.50s"
juce::String formatEditSemitones (int n);    // "+7 st", "0 st", "-5 st"
juce::String formatEditCents (float cents);  // "+20 ct"
juce::String formatEditPan (float pan);      // "C", "L35", "R100"
juce::String formatCutHertz (float hertz);   // "Off", "250", "1.5k", "12k"

// Cut amounts 0..1 as frequencies; 0 (off) below 0.001.
float lowCutHertz (float amount);
float highCutHertz (float amount);

// The bracket cursor over a note's start edge (opening) or end edge (closing), white with a
// black outline, its hot spot in the middle; made once, kept until the library shuts down.
const juce::MouseCursor& lengthHandleCursor (bool startEdge);
juce::Image makeLengthHandleImage (bool startEdge);

class IconTextButton;

// The transport faces shared by the drum sequencer and the piano roll: play (square while
// playing), record (red while recording) and loop, and the rewind icon.
void loadTransportIcons (IconTextButton& play, IconTextButton& record, IconTextButton& loop);
void loadRewindIcon (IconTextButton& rewind);
