#pragma once

#include "main/main-component-widgets.h"
#include "main/main-component.h"
#include "ui/display-tick.h"
#include "ui/midi-mappable.h"
#include "ui/tempo-widgets.h"
#include "ui/theme.h"
#include "ui/tick-box.h"

// The small components that the main component owns. Each reads the layout
// state through its owner and reports back through it.

// A module's 18 px title bar: drag it to another zone, fold it, right-click it.
class MainComponent::ModuleHandle : public juce::Component
{
public:
    ModuleHandle (MainComponent& owner, int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<int> arrowArea() const;

    MainComponent& owner;
    const int index;
    ModuleDragGesture gesture;
    bool arrowHot = false;
};

// The nine drop zones drawn over the window while a title bar is dragged.
class MainComponent::ZoneDrop : public juce::Component
{
public:
    explicit ZoneDrop (MainComponent& owner);
    void setZone (int zone);
    void paint (juce::Graphics&) override;

    int zoneUnderPointer = -1;
    int module = -1;

private:
    MainComponent& owner;
};

// The 5 px edge that sizes a side zone: 0 left, 1 right, 2 top, 3 bottom.
class MainComponent::ZoneEdge : public juce::Component
{
public:
    ZoneEdge (MainComponent& owner, int edge);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    MainComponent& owner;
    const int edge;
    int dragStart = 0, sizeAtStart = 0;
};

// The 5 px grip under a section that sets its height.
class MainComponent::SectionGrip : public juce::Component
{
public:
    SectionGrip (MainComponent& owner, int index);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    MainComponent& owner;
    const int index;
    int lastY = 0, height = 0;
    bool changed = false;
};

// The grips at the sides of the centred work column (target -1) and of the
// top (0) and bottom (1) strips; side -1 is the left grip, +1 the right.
class MainComponent::SideGrip : public juce::Component
{
public:
    SideGrip (MainComponent& owner, int side, int target);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    MainComponent& owner;
    const int side, target;
    int lastX = 0, width = 0;
};

// The splitter between the browser pane and the work column.
class MainComponent::PaneSplitter : public juce::Component
{
public:
    explicit PaneSplitter (MainComponent& owner);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    MainComponent& owner;
    int lastX = 0;
};

// One side zone's scrolling view; its content holds the zone's modules.
class MainComponent::ZoneViewport : public juce::Viewport
{
public:
    ZoneViewport();
    juce::Component content;

    // Called when the view scrolls or the viewport is resized.
    std::function<void()> onVisibleAreaChanged;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;
};

// The scrolling column of the work column.
// It also holds the work area's modular scroll bar and the backdrop behind
// the top bar, both children of the main component, which lives as long.
class MainComponent::ToolColumn : public juce::Component, private juce::ScrollBar::Listener
{
public:
    ToolColumn();
    ~ToolColumn() override;
    void paint (juce::Graphics&) override;

    // The height the last layout placed in the column (its scroll range).
    int contentHeight = 0;

    ChunkyScrollLook chunkyLook; // outlives the scroll bar below
    juce::ScrollBar modularScrollBar{true};
    MenuBackdrop backdrop;
    // Given the new offset when the user moves the modular scroll bar.
    std::function<void (int offset)> onModularScroll;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
};

// The place of a module whose panel is built by another part of the program:
// black, with the module's title faintly in the middle.
class MainComponent::ModulePanel : public juce::Component
{
public:
    explicit ModulePanel (const juce::String& title);
    void paint (juce::Graphics&) override;

private:
    juce::String title;
};

// The information icon left of the status text.
class MainComponent::StatusMark : public juce::Component
{
public:
    StatusMark();
    void setDrawable (std::unique_ptr<juce::Drawable> drawable);
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};

// Polls the tooltip under the pointer every 80 ms for the status line.
// Shows the tooltip of what the mouse is over in the status line. It polls only while the mouse
// moves over the window: what is under a still mouse does not change, so the poll then stops until
// the next mouse event.
class MainComponent::TipBar : public DisplayTimer, private juce::MouseListener
{
public:
    explicit TipBar (MainComponent& owner);
    ~TipBar() override;
    void timerCallback() override;

private:
    juce::String findTooltip() const;
    void wake();
    void mouseEnter (const juce::MouseEvent&) override { wake(); }
    void mouseExit (const juce::MouseEvent&) override { wake(); }
    void mouseMove (const juce::MouseEvent&) override { wake(); }
    void mouseDrag (const juce::MouseEvent&) override { wake(); }
    void mouseUp (const juce::MouseEvent&) override { wake(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wake(); }

    MainComponent& owner;
    juce::Point<float> lastMouse;
    int stillTicks = 0;
};

// The thin progress bar of the work row; an unknown progress animates.
class MainComponent::WorkBar : public juce::Component, public juce::SettableTooltipClient, private DisplayTimer
{
public:
    WorkBar();
    ~WorkBar() override;

    std::function<void (bool)> onHover;
    void setProgress (double progress);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    double progress = -1.0;
    juce::Colour fillColour{0xffe7e9ea};
    float phase = 0.0f;
};

// The tempo section's opaque background, holding its controls.
class MainComponent::TempoPanel : public juce::Component
{
public:
    TempoPanel();
    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<TempoBox> tempoBox;
    std::unique_ptr<TapButton> tapButton;
    std::unique_ptr<MetronomeKnob> metronome;
    juce::TextEditor beats, unit;
    juce::Label slash{{}, "/"};
    // Added as children by the layout; their owner wires state and clicks.
    TickBox countInTick{"4-count"};
    TickBox recordingTick{"Metronome when recording"};
};
