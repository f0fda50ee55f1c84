#pragma once

#include "ui/display-tick.h"
#include "ui/small-widgets.h"
#include "ui/tempo-widgets.h"
#include "ui/theme.h"
#include "ui/tick-box.h"

#include <functional>
#include <memory>

// The main window's plain parts: containers, the work bar, the status mark and the tempo
// section. None knows the window; their owner places and wires them. Message thread.

// One side zone's scrolling view; its content holds the zone's modules.
class ZoneViewport : public juce::Viewport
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
class ToolColumn : public juce::Component, private juce::ScrollBar::Listener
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
class ModulePanel : public juce::Component
{
public:
    explicit ModulePanel (const juce::String& title);
    void paint (juce::Graphics&) override;

private:
    juce::String title;
};

// The information icon left of the status text.
class StatusMark : public juce::Component
{
public:
    StatusMark();
    void setDrawable (std::unique_ptr<juce::Drawable> drawable);
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};

// The thin progress bar of the work row; an unknown progress animates.
class WorkBar : public juce::Component, public juce::SettableTooltipClient, private DisplayTimer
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
class TempoPanel : public juce::Component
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
