#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "ui/modular-layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZoneDrop;

// What the main window's title bars, edges and grips ask of the window they size: its layout
// and settings, its status hints, and the moves they make. The main component implements it.
// Message thread.
class LayoutGripHost
{
public:
    virtual ~LayoutGripHost() = default;

    // The window the grips lie in (pointer positions are taken in it).
    virtual juce::Component& getGripWindow() = 0;
    // Lays the window out again after a grip moved.
    virtual void relayout() = 0;
    virtual ModularLayout& getLayout() = 0;
    virtual SettingsAccess& getSettings() = 0;
    virtual ZoneDrop& getZoneDrop() const = 0;
    virtual void setStatus (const juce::String& text, StatusKind kind = StatusKind::news) = 0;
    virtual void showStatusHint (const juce::String& hint) = 0;
    virtual void endStatusHint() = 0;
    virtual juce::String getModuleTitle (int index) const = 0;
    virtual int getZoneAt (juce::Point<int> point) const = 0;
    virtual void moveModuleToZone (int index, int zone) = 0;
    virtual void toggleModuleFold (int index) = 0;
    virtual void growZoneToFit (int index) = 0;
    virtual void showModuleMenu (int index) = 0;
    virtual void setBrowserHidden (bool hidden) = 0;

    // State the grips change during their drags (window geometry).
    bool splitterDragging = false;
    bool splitterSettle = false;
    int lastWorkColumnWidth = 0;
    juce::Rectangle<int> centredColumn;
};

// A module's 18 px title bar: drag it to another zone, fold it, right-click it.
class ModuleHandle : public juce::Component
{
public:
    ModuleHandle (LayoutGripHost& owner, int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<int> arrowArea() const;

    LayoutGripHost& owner;
    const int index;
    ModuleDragGesture gesture;
    bool arrowHot = false;
};

// The nine drop zones drawn over the window while a title bar is dragged.
class ZoneDrop : public juce::Component
{
public:
    explicit ZoneDrop (LayoutGripHost& owner);
    void setZone (int zone);
    void paint (juce::Graphics&) override;

    int zoneUnderPointer = -1;
    int module = -1;

private:
    LayoutGripHost& owner;
};

// The 5 px edge that sizes a side zone: 0 left, 1 right, 2 top, 3 bottom.
class ZoneEdge : public juce::Component
{
public:
    ZoneEdge (LayoutGripHost& owner, int edge);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    LayoutGripHost& owner;
    const int edge;
    int dragStart = 0, sizeAtStart = 0;
};

// The 5 px grip under a section that sets its height.
class SectionGrip : public juce::Component
{
public:
    SectionGrip (LayoutGripHost& owner, int index);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    LayoutGripHost& owner;
    const int index;
    int lastY = 0, height = 0;
    bool changed = false;
};

// The grips at the sides of the centred work column (target -1) and of the
// top (0) and bottom (1) strips; side -1 is the left grip, +1 the right.
class SideGrip : public juce::Component
{
public:
    SideGrip (LayoutGripHost& owner, int side, int target);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    LayoutGripHost& owner;
    const int side, target;
    int lastX = 0, width = 0;
};

// The splitter between the browser pane and the work column.
class PaneSplitter : public juce::Component
{
public:
    explicit PaneSplitter (LayoutGripHost& owner);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    LayoutGripHost& owner;
    int lastX = 0;
};
