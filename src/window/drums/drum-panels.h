#pragma once

#include "drums/drum-rack.h"
#include "ui/icon-text-button.h"
#include "window/drums/edit-panel.h"
#include "window/drums/instrument-widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// "1 m" for one measure, "8 mm" for several.
juce::String formatMeasureCount (int measures);

// One pad of the pad grid: shows the pad, plays and selects it, carries it to another pad and
// takes clips, pads and sound files dropped on it.
class DrumPadButton : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    DrumPadButton (DrumRack& rack, int pad);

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

// The four-by-four grid of pad buttons. A hit lights its pad for five polls (250 ms).
class DrumRackPanel : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit DrumRackPanel (DrumRack& rack);
    void paint (juce::Graphics&) override;
    void resized() override;
    void repaintPads();
    DrumPadButton& getPad (int index) { return *pads[(size_t)juce::jlimit (0, 15, index)]; }

    // Takes the pads hit since the last poll; true while a pad is lit.
    bool pollLights();
    int getLitTicks (int pad) const noexcept { return pad >= 0 && pad < 16 ? litTicks[(size_t)pad] : 0; }

private:
    DrumRack& rack;
    std::array<std::unique_ptr<DrumPadButton>, 16> pads;
    std::array<int, 16> litTicks{};
};

// The step sequencer: transport and view controls over sixteen rows of steps and an optional
// velocity lane. The step selection and the view (the bars on screen, the lane, the pencil) are the
// panel's own; the rack keeps a copy of the view for rack.json.
class DrumSeqPanel : public juce::Component
{
public:
    using Pattern = DrumRack::Pattern;
    using StepRange = DrumRack::StepRange;
    static constexpr int barCount = DrumRack::barCount, stepCount = DrumRack::stepCount;
    static constexpr int freeGrid = DrumRack::freeGrid;

    explicit DrumSeqPanel (DrumRack& rack);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshFromPattern();
    void syncTransportButtons();

    // ---- The view ----
    const RackViewState& getView() const noexcept { return view; }
    // rack.json's view, taken when the rack reads it.
    void takeStoredView (const RackViewState& stored);
    bool isPencilOn() const noexcept { return view.pencil; }
    void setPencil (bool on);
    std::function<void (bool on)> onPencilChanged; // else the status line says it
    bool isVelocityLaneShown() const noexcept { return view.velocityLane; }
    void setVelocityLane (bool on);
    // The first bar on screen, clamped to 0..length - bars on screen.
    void setFirstBar (int bar);
    void setBarsShown (int bars);
    // The first bar on screen follows the playhead; true when it moved.
    bool followPlayhead();
    // The bars on screen take in the step (after a paste or a duplicate).
    void scrollToStep (int absoluteStep);
    // The pencil cursor from an image (the tip at its lower left), or a crosshair without one.
    void setPencilCursor (const juce::Image& image);
    juce::MouseCursor getPencilCursor() const;
    // The normal cursor, shown at once.
    void resetCursor();

    struct Cell
    {
        bool valid = false;
        int pad = 0, bar = 0, step = 0, column = 0;
    };
    Cell cellAt (juce::Point<int> p) const;

    // The selected steps: pads a..b, absolute steps c..d (clamped to the pattern).
    void setSelection (int padA, int padB, int stepA, int stepB);
    void clearSelection();
    bool hasSelection() const noexcept { return selection.has_value(); }
    const std::optional<StepRange>& getSelection() const noexcept { return selection; }
    // The window's copy, cut, paste and duplicate keys: the rack's step operations on the selection.
    bool copySteps() { return rack.copySteps (selection); }
    bool cutSteps() { return rack.cutSteps (selection); }
    bool pasteSteps();
    bool duplicateSteps();
    juce::Rectangle<int> getGridArea() const;
    juce::Rectangle<int> getVelocityLaneArea() const;
    int getHeaderHeight() const noexcept { return headerHeight; }
    juce::Label& getPositionLabel() noexcept { return position; }

    // The controls, for tests and the host's layout.
    static juce::String glyph (juce::juce_wchar c) { return juce::String::charToString (c); }
    IconTextButton rewind, play, record, loop;
    juce::TextButton clear{"Clear"}, bounce{"Bounce"}, velocity{"Vel"}, grid{"1/16"}, bars{"Bars"}, length{"1 m"},
        previousBar{glyph (0x25c0)}, nextBar{glyph (0x25b6)};
    ToolIcon pencil, headphones;
    juce::Image pencilImage;

    void showBounceMenu();
    void showGridMenu();
    void showCountMenu (juce::TextButton& at, bool asMeasures);

    // The velocity a height in the lane stands for, 1..127.
    int velocityForY (int y) const;
    // The steps a velocity drag at x changes: the nearest marker's step, or every selected step
    // that is on when that one is selected.
    std::vector<std::pair<int, int>> findVelocityTargets (int x) const;
    enum class Edge
    {
        none,
        start,
        end
    };
    // The note edge under a point while the pencil is off; pad, start and length of that note.
    Edge lengthHandleAt (juce::Point<int> p, int& pad, int& start, int& length) const;
    int getLanePad() const noexcept { return lanePad; }
    juce::Rectangle<float> getLassoRectangle() const noexcept { return lassoRect; }

private:
    struct View
    {
        int first = 0, shown = 1, length = 1, steps = 16, defaultSteps = 1, selectedPad = 0;
        bool velocityLane = false;
    };
    View readView() const;
    int rowsHeight() const;
    bool noteAt (const Cell& c, int& start, int& length) const;
    int absoluteStep (const Cell& c) const;
    void beginNoteDrag (int pad, int start, int pressedStep);
    void dragNotes (juce::Point<int> p);
    void strokeTo (const Cell& c);
    void paintVelocityLane (juce::Graphics& g, const Pattern& pattern, const View& v);
    bool isSelected (int pad, int step) const;
    bool isSoleSelection (int pad, int step) const;
    // The view changed: clamped to the pattern, handed to the rack for rack.json and shown.
    void viewChanged (RackViewState next);

    DrumRack& rack;
    RackViewState view;
    juce::Label position;
    int headerHeight = 32;
    std::optional<StepRange> selection;
    int selectionStepsPerBar = 0; // a new grid drops the selection
    juce::String lastButtonTexts;

    // Gestures on the grid, each from a press to its release.
    bool panning = false;
    juce::Point<int> panPoint;
    float panRemainder = 0.0f;
    int lanePad = 0;
    bool velocityDragging = false;
    int velocityValue = 127;
    std::vector<std::pair<int, int>> velocityTargets;
    int lastDrawnStep = -1;
    bool drawing = false, drawAdds = false;
    Cell lastDrawnCell;
    bool lasso = false;
    juce::Point<int> lassoStart;
    juce::Rectangle<float> lassoRect;
    bool noteDragPending = false, noteDragStarted = false, clickedSoleSelection = false;
    int clickedPad = 0, clickedNoteStart = 0, pressPad = 0, pressStep = 0;
    int padOffset = 0, stepOffset = 0;
    int savedSelection[4]{};
    std::vector<std::pair<int, int>> dragList;
    std::shared_ptr<const Pattern> savedPattern;
    bool lengthDragging = false;
    Edge lengthEdge = Edge::none;
    int lengthPad = 0, pressedStart = 0, pressedEnd = 0, currentStart = 0;
    bool movedSincePress = false;
    juce::Point<int> pressPoint;
};
