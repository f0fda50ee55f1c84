#pragma once

#include "drums/drum-rack.h"
#include "drums/edit-panel.h"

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
