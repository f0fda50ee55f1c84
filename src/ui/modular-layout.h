#pragma once

#include "app/settings-access.h"
#include "ui/module-table.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// What the panels tell the layout before each pass: which modules are open
// and have a component, and the few panel states that change a height.
struct ModuleFacts
{
    std::array<bool, moduleCount> open{};
    std::array<bool, moduleCount> hasComponent{};
    bool tunerShowsAutoTune = false;
    bool fxIsTall = false;
    int midiMode = 0;
    bool midiShowsExtra = false;
    bool mixerShowsTracks = false;

    bool counts (int index) const { return open[(size_t)index] && hasComponent[(size_t)index]; }
};

// Rectangles of one layout pass, in main-component coordinates. Side zone
// rectangles: 3 the left column, 5 the right column, 1 the top strip, 7 the
// bottom strip; the others stay empty. Edges: 0 left, 1 right, 2 top, 3 bottom.
struct ZoneRects
{
    juce::Rectangle<int> area, dropArea, middle;
    std::array<juce::Rectangle<int>, zoneCount> zones{};
    std::array<juce::Rectangle<int>, 4> edges{};
    std::array<bool, zoneCount> used{};
};

// Where one module of a side zone goes, in its zone's content coordinates.
struct ModulePlacement
{
    int module = -1;
    int zone = -1;
    bool folded = false;
    juce::Rectangle<int> title, component, grip;
};

struct ZonePlacement
{
    bool visible = false;
    juce::Rectangle<int> viewport; // main-component coordinates
    int contentWidth = 0, contentHeight = 0;
    bool scrolls = false; // the zone got less than it needs
};

struct ZoneLayout
{
    std::array<ZonePlacement, zoneCount> zones{};
    std::vector<ModulePlacement> modules;
    std::array<juce::Rectangle<int>, 4> edges{};      // empty = hidden
    std::array<juce::Rectangle<int>, 4> stripGrips{}; // top left, top right, bottom left, bottom right
};

// The stored state of the modular layout and the geometry computed from it.
// Every change that the user makes is written through SettingsAccess at once;
// the texts returned are the status sentences, empty when nothing changed.
class ModularLayout
{
public:
    ModularLayout();

    // Reads every key of the layout with its clamp.
    void load (SettingsAccess& settings);

    // --- per-module state
    int getZone (int index) const;
    bool isFolded (int index) const;
    int getSectionHeight (int index) const;
    void setSectionHeight (int index, int height);
    int getLaidOutHeight (int index) const;
    void setLaidOutHeight (int index, int height);
    int getOpeningStamp (int index) const;

    // The section height that a zone gives the module.
    int getModuleHeight (int index, const ModuleFacts& facts) const;

    juce::String moveModuleToZone (int index, int zone, SettingsAccess& settings);
    // The end of a title-bar drag: a drop outside the grid or on the module's
    // own zone changes and writes nothing.
    juce::String dropModule (int index, int zone, SettingsAccess& settings);
    juce::String putEveryModuleInMiddle (SettingsAccess& settings);
    juce::String setModularMode (bool on, SettingsAccess& settings);
    bool isModularMode() const { return modularMode; }
    void toggleModuleFold (int index, SettingsAccess& settings);

    // --- zones
    int getZoneSize (int edge) const;
    void setZoneSize (int edge, int size);
    int getZoneWidth (int strip) const;
    void setZoneWidth (int strip, int width);
    void setModularScroll (int offset, int visibleHeight);
    int getModularScrollOffset() const { return scrollOffset; }
    int getModularVisibleHeight() const { return visibleHeight; }

    // --- modular scroll of the work area (modular mode only)
    // The content height the work area scrolls over; 0 until the first settle.
    int getModularContentHeight() const { return contentHeight; }
    // True when the content is taller than the visible height by more than 2 px.
    bool modularScrolls (int visible) const;
    // The offset kept within 0 .. content - visible.
    int clampModularScroll (int offset, int visible) const;
    // Moves the offset by delta within its range; true when it moved.
    bool scrollModularBy (int delta);
    // Takes the height the last layout needed. True when the content height
    // changed and one more layout should follow; after three in a row, or a
    // change under 5 px, it settles and answers false.
    bool settleModularContent (int needed);

    int getZoneContentHeight (int zone, const ModuleFacts& facts) const;
    bool isZoneUsed (int zone, const ModuleFacts& facts) const;
    const ZoneRects& computeZoneRects (juce::Rectangle<int> area, const ModuleFacts& facts);
    const ZoneRects& getZoneRects() const { return rects; }
    ZoneLayout layoutZones (const ModuleFacts& facts, int windowWidth);
    int getZoneAt (juce::Point<int> point) const;
    void growZoneToFit (int index, const ModuleFacts& facts, SettingsAccess& settings);

    // --- opening order of the tool column's sections
    void updateSectionOpened (const ModuleFacts& facts, SettingsAccess& settings);
    std::vector<int> sortByOpeningOrder (const std::vector<int>& tableOrder) const;

    // --- window-geometry values that the handles change
    int focusWidth = 0;      // "focusWidth", 0 = automatic
    int workColumnWidth = 0; // set by the splitter, memory only, 0 = automatic

    // Puts every module, zone size and width and the mode back to the usual
    // form and stores it (the modules' part of the layout reset).
    void resetModules (SettingsAccess& settings);

private:
    std::array<int, moduleCount> zone{};
    std::array<bool, moduleCount> folded{};
    std::array<int, moduleCount> sectionHeight{};
    std::array<int, moduleCount> laidOutHeight{};
    std::array<int, moduleCount> openingStamp{};
    std::array<bool, moduleCount> openAtLastCheck{};
    int stampCounter = 0;
    bool stampsLoaded = false;

    std::array<int, 4> zoneSize{420, 420, 300, 300};
    std::array<int, 2> zoneWidth{};
    bool modularMode = false;
    int scrollOffset = 0;
    int visibleHeight = 0;
    int contentHeight = 0;
    int relayoutRepeats = 0;

    ZoneRects rects;
};

// The press-drag-release of a module's title bar: it becomes a drag only
// once the pointer is at least 5 px (rounded) from where it went down.
class ModuleDragGesture
{
public:
    void press (juce::Point<float> position);
    // True while the gesture is a drag (from this call or an earlier one).
    bool drag (juce::Point<float> position);
    // True when the released gesture had become a drag.
    bool release();
    bool isDragging() const { return dragging; }

private:
    juce::Point<float> downPosition;
    bool dragging = false;
};
