#pragma once

#include "keys/keyboard-synth.h"
#include "ui/display-tick.h"
#include "ui/icon-text-button.h"
#include "window/drums/instrument-widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The piano-roll editor: toolbar, keyboard column, grid of pitch rows against steps, notes and
// playhead. The notes are the synth's, read and edited through its API; what the roll shows
// (the bars and rows in sight, fold, the lanes, the tools) and the selection are the panel's own,
// handed to the synth only for roll.json. Its poller runs while it is shown. Message thread.
class KeyboardSynth::RollPanel : public juce::Component, private juce::ScrollBar::Listener, private DisplayTimer
{
public:
    explicit RollPanel (KeyboardSynth& synth);
    ~RollPanel() override;

    // ---- What the roll shows ----
    const RollViewState& getView() const noexcept { return view; }
    // The view roll.json brought in.
    void takeStoredView (const RollViewState& stored);
    void setLowPitch (int pitch);
    void scrollRows (int delta) { setLowPitch (view.low + delta); }
    void zoomRows (bool zoomIn, int anchor);
    void zoomBars (bool zoomIn);
    void setBarsShown (int count);
    void scrollBars (int delta);
    void setFold (bool on);
    void setLanes (bool velocity, bool transpose);
    void setHear (bool on);
    bool getHear() const noexcept { return view.hear; }
    void setPencil (bool on);
    bool isPencilOn() const noexcept { return pencil; }
    std::function<void (bool on)> onPencilChanged;

    // ---- The selection and the clipboard ----
    // The selected notes as the roll holds them now (with their velocities).
    std::vector<RollNote> getSelectedNotes() const;
    void setSelection (std::vector<RollNote> notes);
    bool hasSelectedNotes() const { return !getSelectedNotes().empty(); }
    bool copySelectedNotes() { return synth.copyNotes (getSelectedNotes()); }
    bool cutSelectedNotes();
    bool pasteNotes() { return synth.pasteNotes (view.bar); }
    bool duplicateSelectedNotes() { return synth.duplicateNotes (getSelectedNotes()); }
    // Pasted, duplicated or brought-in notes: the new selection, put in sight when asked.
    void notesPlaced (const std::vector<RollNote>& placed, bool centre);

    // The Bounce menu's choice (1 audio, 2 MIDI) and the grid menu's.
    std::function<void (int kind)> onBounce;
    std::function<void (int grid)> onGridChosen;

    void syncControls();
    // The roll started or stopped: the poller keeps pace with the playhead while it plays.
    void rollPlayingChanged (bool playing);
    // The pitches shown, top row first; optionally how many rows could be shown and the
    // index of the first one shown among them (for the scroll bar).
    std::vector<int> visibleRows (int* candidates = nullptr, int* offset = nullptr) const;
    juce::Rectangle<int> gridArea() const;
    juce::Rectangle<int> noteArea() const;
    float rowHeight (int shown) const;
    juce::Rectangle<int> laneArea() const;
    // The (step, pitch) of a point in the note area; false outside.
    bool cellAt (juce::Point<int> p, int& step, int& pitch) const;
    int keyAt (juce::Point<int> p) const;
    int getToolbarHeight() const noexcept { return toolbarHeight; }
    // The note edge under a point (pencil off only): which edge, and the note's span and pitch.
    bool noteEdgeAt (juce::Point<int> p, bool& startEdge, int& start, int& length, int& pitch);
    void setToolIcons (const juce::Image& pencil, const juce::Image& hear);
    // The cursor the pencil draws with, from an image (a crosshair without one).
    void setPencilCursor (const juce::Image& image);
    juce::MouseCursor pencilCursor{juce::MouseCursor::CrosshairCursor};
    juce::Button& getPencilButton() noexcept { return pencilButton; }
    juce::Button& getListenButton() noexcept { return listenButton; }
    juce::Button& getPlayButton() noexcept { return play; }
    // The play button's tooltip: with no sample on the Sampler it says what to load.
    static juce::String playTooltip (bool samplerHasSample);
    void refreshPlayTooltip();
    // One poll, callable directly by tests.
    void poll() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::MouseCursor getMouseCursor() override;
    // The cursor for a point of the panel in the gesture that runs now.
    juce::MouseCursor cursorAt (juce::Point<int> p);

private:
    void timerCallback() override;
    // The playhead left the bars in sight, or all that sounds lies outside the rows: the view follows.
    void followPlayhead();
    // The view changed: the synth keeps it for roll.json (no save of its own).
    void viewChanged();
    void scrollBarMoved (juce::ScrollBar*, double) override;
    void showBounceMenu();
    void showGridMenu();
    void showCountMenu (juce::TextButton& at, bool measures);
    void pencilAt (int step, int pitch);
    void addAndHear (int step, int length, int pitch);
    void panTo (juce::Point<int> p);
    // With Fold on, the pitches that hold notes, top first; empty when Fold is off or none do
    // (the full keyboard is shown then).
    std::vector<int> foldedPitches() const;
    void updateScrollBar (int candidates, int shown, int offset);
    int firstStep() const;
    int visibleSteps() const;
    bool isSelected (const RollNote& note) const;

    static constexpr int keyColumn = 54;

    KeyboardSynth& synth;
    RollViewState view;
    bool pencil = false;
    std::vector<RollNote> selection;
    double lastRowScroll = -1.0e9;
    bool anyKeyLit = false;

    int toolbarHeight = 32;
    IconTextButton rewind, play, record, loopButton;
    juce::TextButton clear{"Clear"}, bounce{"Bounce"};
    juce::TextButton barBack{juce::CharPointer_UTF8 ("\xe2\x97\x80")},
        barForward{juce::CharPointer_UTF8 ("\xe2\x96\xb6")};
    juce::TextButton foldButton{"Fold"}, velocityButton{"Vel"}, transposeButton{"Trans"}, gridButton{"1/16"};
    ToolIcon pencilButton, listenButton;
    juce::TextButton barsButton{"Bars"}, lengthButton{"32 mm"};
    juce::ScrollBar scrollBar{true};
    std::vector<juce::TextButton*> flowing;

    void paintLanes (juce::Graphics&);
    bool laneDown (const juce::MouseEvent&);
    int velocityAt (int y) const;
    std::vector<RollNote> notesAtVelocityBar (int x);
    int dotAt (juce::Point<int> p);
    TransposeDot dotFor (juce::Point<int> p) const;
    void placeDot();

    enum class Drag
    {
        none,
        pencil,
        move,
        resize,
        select,
        key,
        velocity,
        dot,
        pan
    };
    Drag drag = Drag::none;
    bool drawAdds = false, moved = false, onlySelected = false;
    // An edge resize: which edge, whether it waits for 4 px of movement (a free-grid note just
    // drawn), the note's span at the press and as last applied, and the roll at the press.
    bool resizeStart = false, resizePending = false;
    int editPitch = 60, pressStart = 0, pressEnd = 1, currentStart = 0, currentLength = 1;
    std::vector<RollNote> notesAtPress;
    void startResize (bool startEdge, int start, int length, int pitch);
    void resizeTo (const juce::MouseEvent& e);
    std::vector<int> frozenRows;
    // First folded row shown while Fold is on. A middle-button pan moves by whole bars and rows
    // and carries what is left of the movement to the next drag event.
    int foldScroll = 0;
    float wheelTotal = 0; // zoom wheel travel not yet taken as a step
    juce::Point<int> panLast;
    juce::Point<float> panCarry;
    std::vector<RollNote> notesAtGrab, movingNotes;
    int anchorStep = 0, anchorPitch = 0, lastStep = -1, lastPitch = -1, lastShiftSteps = 0, lastShiftRows = 0;
    RollNote pressed;
    int keyDown = -1;
    juce::Rectangle<int> selectRect;
    std::vector<RollNote> velocityNotes;
    int velocityShown = -1;
    TransposeDot draggedDot;
    std::vector<TransposeDot> otherDots;
};
