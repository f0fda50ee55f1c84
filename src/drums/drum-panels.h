#pragma once

#include "drums/drum-rack.h"
#include "ui/tool-knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// "1 m" for one measure, "8 mm" for several.
juce::String formatMeasureCount (int measures);

// One pad of the pad grid: shows the pad, plays and selects it, carries it to another pad and
// takes clips, pads and sound files dropped on it.
class DrumRack::PadButton : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    PadButton (DrumRack& rack, int pad);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The pad menu's choice (ids 1..5), as the menu's result arrives.
    void menuChosen (int id);
    static juce::String noteName (int note);
    bool isHovered() const noexcept { return hover; }

private:
    DrumRack& rack;
    const int pad;
    bool hover = false, dragging = false;
};

// The four-by-four grid of pad buttons.
class DrumRack::RackPanel : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit RackPanel (DrumRack& rack);
    void paint (juce::Graphics&) override;
    void resized() override;
    void repaintPads();
    PadButton& getPad (int index) { return *pads[(size_t) juce::jlimit (0, 15, index)]; }

private:
    DrumRack& rack;
    std::array<std::unique_ptr<PadButton>, 16> pads;
};

// The step sequencer: transport and view controls over sixteen rows of steps and an optional
// velocity lane.
class DrumRack::SeqPanel : public juce::Component
{
public:
    explicit SeqPanel (DrumRack& rack);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshFromPattern();
    void syncTransportButtons();

    struct Cell
    {
        bool valid = false;
        int pad = 0, bar = 0, step = 0, column = 0;
    };
    Cell cellAt (juce::Point<int> p) const;
    juce::Rectangle<int> getGridArea() const;
    juce::Rectangle<int> getVelocityLaneArea() const;
    int getHeaderHeight() const noexcept { return headerHeight; }
    juce::Label& getPositionLabel() noexcept { return position; }

    // The controls, for tests and the host's layout.
    static juce::String glyph (juce::juce_wchar c) { return juce::String::charToString (c); }
    juce::TextButton rewind{glyph (0x00ab)}, play{glyph (0x25b6)}, record{glyph (0x25cf)}, loop{glyph (0x27f3)},
        clear{"Clear"}, bounce{"Bounce"}, velocity{"Vel"}, grid{"1/16"}, bars{"Bars"}, length{"1 m"},
        previousBar{glyph (0x25c0)}, nextBar{glyph (0x25b6)}, pencil{glyph (0x270e)}, headphones{glyph (0x266b)};

    void showBounceMenu();
    void showGridMenu();
    void showCountMenu (juce::TextButton& at, bool asMeasures);

private:
    struct View
    {
        int first = 0, shown = 1, length = 1, steps = 16, defaultSteps = 1, selectedPad = 0;
        bool velocityLane = false;
    };
    View readView() const;
    int rowsHeight() const;
    void applyCell (const Cell& c, bool dragStart);

    DrumRack& rack;
    juce::Label position;
    int headerHeight = 32;
    juce::String lastButtonTexts;
    // Gesture state.
    bool painting = false, paintOn = true, selecting = false, velocityDrag = false;
    // A note pressed: moved by its body, stretched by its end; a press without a move removes it.
    enum class NoteDrag
    {
        none,
        move,
        stretch
    };
    NoteDrag noteDrag = NoteDrag::none;
    bool noteMoved = false;
    int noteStart = 0, noteLength = 1;
    std::shared_ptr<Pattern> savedPattern;
    Cell pressCell;
    int velocityPad = 0;
};

// A draggable number with a caption: vertical drag changes it, a double click sets the default.
class EditNumber : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditNumber (const juce::String& caption, float minimum, float maximum, float defaultValue, float step);
    void setValue (float v, bool notify);
    float getValue() const noexcept { return value; }
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    std::function<void (float)> onChange;
    std::function<void()> onPress, onRelease;
    std::function<juce::String (float)> textFromValue;

private:
    juce::String caption;
    float minimum, maximum, defaultValue, step, value, dragStart = 0.0f;
    double lastClick = 0.0;
};

// The ADSR shape of a pad over its played region; the handles drag attack, decay with sustain,
// and release.
class EditEnvelope : public juce::Component
{
public:
    struct Shape
    {
        float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f, seconds = 1.0f;
    };
    void setShape (const Shape& s);
    const Shape& getShape() const noexcept { return shape; }
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    std::function<void (const Shape&)> onChange;
    std::function<void()> onPress, onRelease;
    // Handle points in the component: attack peak, decay end (at the sustain), release start.
    std::array<juce::Point<float>, 3> handles() const;

private:
    Shape shape;
    int dragged = -1;
};

// The sound editor of the selected pad: its name, the envelope and the knobs.
class DrumRack::EditPanel : public juce::Component
{
public:
    explicit EditPanel (DrumRack& rack);
    void paint (juce::Graphics&) override;
    void resized() override;
    // Fills the controls from the selected pad without notifications.
    void showTarget();

    EditEnvelope envelope;
    ToolKnob volume, pitch, fine, pan, lowCut, highCut, attack, decay, sustain, release;
    EditNumber start{"Start", 0.0f, 95.0f, 0.0f, 0.1f}, size{"Length", 5.0f, 100.0f, 100.0f, 0.1f};
    juce::TextButton mono{"Mono"};

private:
    void knobChanged();
    void beginGesture();
    void endGesture();
    DrumRack& rack;
    int shownPad = 0;
    bool updating = false;
    juce::String title;
};
