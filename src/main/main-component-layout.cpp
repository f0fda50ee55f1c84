/*
 * Turns the window's size and the layout model's state into bounds and visibility for the window's
 * parts. resized runs the whole pass: scroll offset, top bar, side zones, then the browser pane
 * beside the work column or that column centred alone, and at last the column's rows and sections.
 * The column functions take a running y and hand back the next one, so the order of calls is the
 * order on screen. Parts are moved to a new parent on the spot when they change between window,
 * zone and tool column. In modular mode the pass ends by measuring its content and may post itself
 * again.
 */
#include "main/main-component-parts.h"
#include "ui/window-controls.h"

#include "ui/icon-tick.h"
#include "ui/module-table.h"
#include "ui/text-width.h"
#include "ui/tool-knob.h"
#include "ui/window-geometry.h"
#include "window/clips/clip-table-controls.h"
#include "window/devices/comp-knob.h"
#include "window/keys/keys-controls.h"
#include "window/master/meter-controls.h"

namespace
{
constexpr int titleHeight = 18;
constexpr int gripHeight = 5;

// Knobs and sliders take the wheel as a value change, never as a scroll.
bool isValueControl (const juce::Component* c)
{
    return dynamic_cast<const juce::Slider*> (c) != nullptr || dynamic_cast<const ToolKnob*> (c) != nullptr ||
           dynamic_cast<const CompKnob*> (c) != nullptr;
}

// The search starts at c itself, so a component of the wanted type counts as its own parent. Null
// gives false.
template <typename Wanted> bool hasParentOfType (const juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const Wanted*> (c) != nullptr)
            return true;
    return false;
}

bool viewportCanScroll (const juce::Viewport& v, float deltaY)
{
    const auto* content = v.getViewedComponent();
    if (content == nullptr || !v.isVerticalScrollBarShown())
        return false;
    const int y = v.getViewPositionY();
    // A positive deltaY scrolls up and needs something above the view; otherwise there must be
    // content left below. With content 500 high in a view of 200, position 300 is the end, so a
    // downward wheel gives false and can go on to the work area.
    return deltaY > 0.0f ? y > 0 : y < content->getHeight() - v.getViewHeight();
}

bool isInside (const juce::Component* c, const juce::Component* area)
{
    return c != nullptr && area != nullptr && (c == area || area->isParentOf (c));
}

// The tool column's sections in table order with their column default height
// and side margin.
struct ColumnSection
{
    int module, defaultHeight, margin;
};

// The first number is the module index, and a module without a row here is skipped by
// layoutColumnSection. The margin comes off both sides: 8 in a column of 560 leaves a panel 544
// wide.
const ColumnSection columnSections[] = {
    {15, 248, 0}, {20, 430, 8}, {0, 44, 8},   {1, 120, 8},  {2, 170, 8},  {3, 440, 8},  {4, 164, 8},
    {5, 190, 8},  {6, 160, 8},  {19, 176, 8}, {30, 300, 8}, {9, 172, 8},  {10, 148, 8}, {21, 250, 8},
    {11, 140, 0}, {12, 340, 0}, {13, 318, 8}, {14, 460, 0}, {16, 300, 0}, {17, 540, 0}, {18, 300, 0},
};

const ColumnSection* findColumnSection (int module)
{
    for (const auto& s : columnSections)
        if (s.module == module)
            return &s;
    return nullptr;
}

// Adding a child takes it away from its former parent but does not show it, so callers set the
// visibility afterwards. A null child is skipped.
void putInto (juce::Component& parent, juce::Component* child)
{
    if (child != nullptr && child->getParentComponent() != &parent)
        parent.addChildComponent (child);
}

// The clip table's minimum with both outlines, as its panel answers it.
int clipListMinimum (const juce::Component* panel)
{
    if (const auto* sizing = dynamic_cast<const ClipListSizing*> (panel))
        return sizing->getClipTableMinimumHeight() + 2 * sizing->getClipTableOutline();
    return 120; // the place holder until the clip table's panel is installed
}
} // namespace

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = juce::jmin (h, 32);
    juce::Rectangle<int> work (0, top + 1, w, juce::jmax (0, h - top - 1));
    const int visible = work.getHeight();
    // The facts feed the zone and section heights further down, so they are refreshed before
    // anything is measured.
    refreshFacts();

    // Modular mode scrolls the whole work area when its content is taller.
    auto& scrollBar = toolColumn->modularScrollBar;
    auto& backdrop = toolColumn->backdrop;
    if (scrollBar.getParentComponent() != this)
    {
        addChildComponent (backdrop);
        addChildComponent (scrollBar);
        // The column reports an absolute offset while the layout model scrolls by a difference,
        // hence the subtraction. The layout runs again only if the model really moved.
        toolColumn->onModularScroll = [this] (int offset)
        {
            if (layout.scrollModularBy (offset - layout.getModularScrollOffset()))
                resized();
        };
    }
    int offset = 0;
    if (layout.modularScrolls (visible))
    {
        const int content = layout.getModularContentHeight();
        offset = layout.clampModularScroll (layout.getModularScrollOffset(), visible);
        const int barWidth = juce::jmin (17, w);
        scrollBar.setBounds (w - barWidth, top + 1, barWidth, juce::jmax (0, visible - 3));
        // The bar is updated silently, because a notification could come back through
        // onModularScroll and start another layout inside this one.
        scrollBar.setRangeLimits (0.0, (double)content, juce::dontSendNotification);
        scrollBar.setCurrentRange ((double)offset, (double)visible, juce::dontSendNotification);
        scrollBar.setVisible (true);
        // From here on everything is placed in scrolled coordinates. With a top of 32 and an
        // offset of 200, the work area starts at y = -167 and is as tall as the content, not the
        // window.
        work = {0, top + 1 - offset, w, content};
    }
    else
        scrollBar.setVisible (false);
    // When the content fits, offset is still 0 here, so an earlier scroll position is dropped.
    layout.setModularScroll (offset, visible);
    backdrop.setBounds (0, 0, w, top + 1);
    backdrop.setVisible (layout.isModularMode() && offset > 0);

    refreshViewToggles();
    layoutTopBar (top);

    const auto rects = layout.computeZoneRects (work, facts);
    applyZoneLayout (layout.layoutZones (facts, w));

    auto middle = rects.middle;
    const bool leftColumn = !rects.zones[3].isEmpty();
    const bool rightColumn = !rects.zones[5].isEmpty();
    // The margins are capped by the width that remains, so a narrow window cannot drive it below
    // zero. On the right, outside modular mode and with no right zone column, they add up to 5 + 5
    // + 17 = 27; the 17 is the strip layoutToolColumn uses for its scroll bar.
    middle.removeFromLeft (juce::jmin (middle.getWidth(), leftColumn ? 5 : 10));
    middle.removeFromRight (
        juce::jmin (middle.getWidth(), 5 + (rightColumn ? 0 : 5) + (layout.isModularMode() ? 0 : 17)));
    middle.removeFromBottom (juce::jmin (middle.getHeight(), 3));

    // A browser in a side zone has already been placed by applyZoneLayout, so the work column is
    // then centred just as if the browser were hidden.
    const bool browserInZone = layout.isModularMode() && layout.getZone (Module::browser) != middleZone;
    const bool beside = !panes.browserHidden && !browserInZone;
    juce::Rectangle<int> column;
    // Grips 0 and 1 belong to the centred column and come back only in the branch that centres it.
    // Grips 2 to 5 belong to the side zones.
    for (size_t i = 0; i < 2; ++i)
        sideGrips[i]->setVisible (false);

    if (beside)
    {
        const int width = workColumnWidthBesideBrowser (middle.getWidth(), layout.workColumnWidth, splitterDragging);
        lastWorkColumnWidth = width;
        column = middle.removeFromRight (width);
        const auto gap = middle.removeFromRight (juce::jmin (5, middle.getWidth()));
        splitter->setBounds (gap);
        splitter->setVisible (!gap.isEmpty());
        // The page pane keeps its unscrolled top and ends above the visible bottom.
        auto pane = middle;
        if (layout.isModularMode())
        {
            // Adding the offset undoes the scroll for the page: a top of -167 with an offset of
            // 200 becomes 33 again. The outer jmax below keeps the height from turning negative in
            // a very low window.
            pane.setTop (pane.getY() + offset);
            pane.setBottom (juce::jmax (pane.getY(), juce::jmin (pane.getBottom(), top + 1 + visible - 3)));
        }
        layoutPane (pane);
        splitterSettle = false;
    }
    else
    {
        splitter->setVisible (false);
        const int width = centredColumnWidth (middle.getWidth(), layout.focusWidth, layout.workColumnWidth);
        column = {middle.getX() + (middle.getWidth() - width) / 2, middle.getY(), width, middle.getHeight()};
        centredColumn = column;
        if (column.getHeight() >= 41)
        {
            // The grips stand just outside the column but are held inside the window, even when
            // the column reaches its edges.
            sideGrips[0]->setBounds (juce::jmax (0, column.getX() - 5), column.getY(), 5, column.getHeight());
            sideGrips[1]->setBounds (juce::jmin (column.getRight(), w - 5), column.getY(), 5, column.getHeight());
            sideGrips[0]->setVisible (true);
            sideGrips[1]->setVisible (true);
        }
        // An empty pane makes layoutPane hide the browser and its title, unless they sit in a side
        // zone.
        layoutPane ({});
    }

    layoutWorkColumn (column);

    if (backdrop.isVisible())
    {
        // Scrolled content can reach up behind the top bar, so the backdrop is raised to cover it.
        // The toggles and the work row's parts must be raised after it, or it would cover them
        // too. Passing false leaves the keyboard focus where it is.
        backdrop.toFront (false);
        for (auto& toggle : viewToggles)
            toggle->toFront (false);
    }
    for (juce::Component* c :
         {(juce::Component*)statusMark.get(), (juce::Component*)&statusLabel, (juce::Component*)workBar.get(),
          (juce::Component*)&activityLabel, (juce::Component*)&stopGrabButton, (juce::Component*)&workRowLabel})
        c->toFront (false);
    if (scrollBar.isVisible())
        scrollBar.toFront (false);
    if (zoneDrop->isVisible())
        zoneDrop->toFront (false);

    if (!layout.isModularMode())
        return;

    // The content height settles over at most three posted layouts.
    const auto& zones = layout.getZoneRects();
    const bool bottomStrip = !zones.zones[7].isEmpty();
    // Measured from the top of the work area, which moves with the scroll, so the offset cancels
    // out and the needed height does not depend on the scroll position.
    int needed = toolViewport->getY() - work.getY() + toolColumn->contentHeight +
                 (bottomStrip ? zones.zones[7].getHeight() + 5 : 0) + 6;
    // In each row the first zone gives the column's top and the other three are the zones stacked
    // in it. Content heights of 100, 200 and 0 add 108 + 208 + 8 = 324 to that top and its 6; the
    // tallest column decides.
    const int columns[2][4] = {{3, 0, 3, 6}, {5, 2, 5, 8}};
    for (const auto& c : columns)
    {
        if (zones.zones[(size_t)c[0]].isEmpty())
            continue;
        int columnNeed = zones.zones[(size_t)c[0]].getY() - work.getY() + 6;
        for (int i = 1; i < 4; ++i)
            columnNeed += layout.getZoneContentHeight (c[i], facts) + 8;
        needed = juce::jmax (needed, columnNeed);
    }
    // The next layout is posted rather than called, so this one finishes first. The window may be
    // gone by the time the message runs, which the safe pointer checks.
    if (layout.settleModularContent (needed))
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->resized();
            });
    }
}

void MainComponent::layoutTopBar (int top)
{
    // With a top of 32 this gives (32 - 6 - 22) / 2 + 3 = 5, so the toggles, 22 high, span 5 to
    // 27.
    const int toggleY = (top - 6 - 22) / 2 + 3;
    int right = getWidth() - 8;
    int leftmost = -1;
    // From the right: Devices, Inputs and outputs, Browser, Modular, Clips, Export.
    for (size_t index : {0u, 2u, 5u, 4u, 1u, 3u})
    {
        auto& toggle = *viewToggles[index];
        toggle.setVisible (!panes.ticksHidden);
        if (panes.ticksHidden)
            continue;
        toggle.setBounds (right - 24, toggleY, 24, 22);
        leftmost = right - 24;
        right -= 24 + 6;
    }

    const int rowLeft = 12;
    // In a window 1000 wide the six toggles start at 968, 938 and so on down to 818, so the work
    // row ends at 800. With the toggles hidden leftmost stays -1 and the row ends 20 before the
    // window's edge.
    const int rowRight = leftmost >= 0 ? leftmost - 18 : getWidth() - 20;
    juce::Rectangle<int> workRow{rowLeft, 3, juce::jmax (0, rowRight - rowLeft), juce::jmax (0, top - 6)};
    // The update notice is placed first, and the work row goes on with the rectangle it hands
    // back.
    if (windowControls != nullptr)
        workRow = windowControls->placeUpdateNotice (workRow);
    layoutWorkRow (workRow);
}

// Has three outcomes: the row label alone, the progress bar with whatever fits beside it, or
// nothing. Parts are put away by empty bounds, not by hiding, because the visibility of the label
// and the stop button is read here to decide what is wanted.
void MainComponent::layoutWorkRow (juce::Rectangle<int> r)
{
    const bool shown = workBarModel->getView().shown;
    if (workRowLabel.isVisible() && r.getWidth() >= 40 && r.getHeight() > 8)
    {
        workRowLabel.setBounds (r.getX(), r.getY() + 2, r.getWidth(), r.getHeight() - 4);
        workBar->setBounds ({});
        activityLabel.setBounds ({});
        stopGrabButton.setBounds ({});
        return;
    }

    if (shown && r.getWidth() >= 48 && r.getHeight() >= 8)
    {
        const int width = r.getWidth() > 16 ? r.getWidth() - 8 : r.getWidth();
        // The bar takes the right half, at least 40 wide. In a row 300 wide starting at 12 the
        // usable width is 292, so the bar is 146 wide at x = 158. A visible stop button then goes
        // to 102, and the activity label gets 12 to 96. A label with less than 40 left is dropped.
        const int barWidth = juce::jmin (width, juce::jmax (40, width / 2));
        const int barX = r.getX() + width - barWidth;
        workBar->setBounds (barX, r.getCentreY() - 4, barWidth, 8);

        int labelRight = barX - 8;
        if (stopGrabButton.isVisible() && barX - r.getX() > 51)
        {
            const int buttonHeight = juce::jmin (r.getHeight(), 22);
            stopGrabButton.setBounds (barX - 8 - 48, r.getCentreY() - buttonHeight / 2, 48, buttonHeight);
            labelRight = stopGrabButton.getX() - 6;
        }
        else
            stopGrabButton.setBounds ({});

        if (labelRight - r.getX() >= 40)
            activityLabel.setBounds (r.getX(), r.getY() + 2, labelRight - r.getX(), r.getHeight() - 4);
        else
            activityLabel.setBounds ({});
        workRowLabel.setBounds ({});
        return;
    }

    for (juce::Component* c : {(juce::Component*)workBar.get(), (juce::Component*)&activityLabel,
                               (juce::Component*)&stopGrabButton, (juce::Component*)&workRowLabel})
        c->setBounds ({});
}

void MainComponent::applyZoneLayout (const ZoneLayout& zones)
{
    for (size_t e = 0; e < 4; ++e)
    {
        zoneEdges[e]->setBounds (zones.edges[e]);
        zoneEdges[e]->setVisible (!zones.edges[e].isEmpty());
    }
    for (size_t g = 0; g < 4; ++g)
    {
        // Shifted by two because the first two side grips belong to the centred column.
        sideGrips[g + 2]->setBounds (zones.stripGrips[g]);
        sideGrips[g + 2]->setVisible (!zones.stripGrips[g].isEmpty());
    }

    // Marks the modules this pass gave a place, so that the last loop can tell which side zone
    // modules were left out.
    std::array<bool, moduleCount> placed{};
    for (int z = 0; z < zoneCount; ++z)
    {
        auto& viewport = *zoneViewports[(size_t)z];
        const auto& zone = zones.zones[(size_t)z];
        viewport.setVisible (zone.visible);
        if (!zone.visible)
            continue;
        viewport.setBounds (zone.viewport);
        viewport.content.setSize (zone.contentWidth, zone.contentHeight);
    }

    for (const auto& p : zones.modules)
    {
        // The handle, grip and panel move into the zone's content first, because the bounds that
        // follow are relative to it. A folded module keeps only its title.
        auto& content = zoneViewports[(size_t)p.zone]->content;
        auto* handle = moduleHandles[(size_t)p.module].get();
        auto* grip = sectionGrips[(size_t)p.module].get();
        auto* panel = modulePanels[(size_t)p.module].get();
        putInto (content, handle);
        putInto (content, grip);
        putInto (content, panel);
        placed[(size_t)p.module] = true;

        handle->setBounds (p.title);
        handle->setVisible (true);
        grip->setVisible (!p.folded);
        panel->setVisible (!p.folded);
        if (!p.folded)
        {
            grip->setBounds (p.grip);
            panel->setBounds (p.component);
        }
        handle->repaint();
    }

    if (!layout.isModularMode())
        return;
    // Hides a side zone module that got no place, unless its panel still sits in the tool column.
    // Modules of the middle zone are left to the column functions.
    for (int i = 0; i < moduleCount; ++i)
    {
        if (layout.getZone (i) == middleZone || placed[(size_t)i])
            continue;
        auto* panel = modulePanels[(size_t)i].get();
        if (panel != nullptr && panel->getParentComponent() == toolColumn.get())
            continue;
        if (panel != nullptr)
            panel->setVisible (false);
        moduleHandles[(size_t)i]->setVisible (false);
        sectionGrips[(size_t)i]->setVisible (false);
    }
}

void MainComponent::layoutPane (juce::Rectangle<int> pane)
{
    auto* browser = modulePanels[Module::browser].get();
    auto* handle = moduleHandles[Module::browser].get();
    const bool browserInZone = layout.isModularMode() && layout.getZone (Module::browser) != middleZone;
    // applyZoneLayout has already placed the browser in its zone; going on would pull it back into
    // the window.
    if (browserInZone)
        return;

    putInto (*this, browser);
    putInto (*this, handle);
    if (pane.isEmpty() || panes.browserHidden)
    {
        browser->setVisible (false);
        handle->setVisible (false);
        return;
    }

    int y = pane.getY();
    if (layout.isModularMode())
    {
        handle->setBounds (pane.getX(), y + 4, pane.getWidth(), titleHeight);
        handle->setVisible (true);
        y += 4 + titleHeight;
    }
    else
        handle->setVisible (false);

    // The page view, its top row and its find row come with the browser.
    const bool folded = layout.isModularMode() && layout.isFolded (Module::browser);
    browser->setVisible (!folded);
    // With a pane top of 33 the page starts at 37. In modular mode the title takes 37 to 55 first
    // and the page starts at 59. The bounds are set for a folded browser too.
    browser->setBounds (pane.getX(), y + 4, pane.getWidth(), juce::jmax (0, pane.getBottom() - y - 4));
}

// Places one fixed row and returns the y for the next; a closed row, or one in a side zone, takes
// no space. From y = 40 a row of height 32 returns 78. In modular mode the title adds 18 + 4,
// giving 100, or 62 when folded. Near the column's bottom the row is cut to the height left.
int MainComponent::layoutFixedModule (int index, juce::Rectangle<int> column, int y, int height)
{
    auto* panel = modulePanels[(size_t)index].get();
    auto* handle = moduleHandles[(size_t)index].get();
    if (layout.isModularMode() && layout.getZone (index) != middleZone)
        return y;

    putInto (*this, panel);
    putInto (*this, handle);
    const bool open = isModuleOpen (index);
    handle->setVisible (layout.isModularMode() && open);
    if (layout.isModularMode() && open)
    {
        handle->setBounds (column.getX(), y, column.getWidth(), titleHeight);
        y += titleHeight + 4;
    }
    const bool showRow = open && !(layout.isModularMode() && layout.isFolded (index));
    panel->setVisible (showRow);
    if (showRow)
    {
        const int rowHeight = juce::jmin (juce::jmax (0, column.getBottom() - y), height);
        panel->setBounds (column.getX(), y, column.getWidth(), rowHeight);
        y += rowHeight + 6;
    }
    return y;
}

void MainComponent::layoutWorkColumn (juce::Rectangle<int> column)
{
    int y = column.getY() + 4;
    y = layoutFixedModule (Module::io, column, y, 32);
    y = layoutFixedModule (Module::exportRow, column, y, 72);

    juce::Rectangle<int> rest (column.getX(), y, column.getWidth(), juce::jmax (0, column.getBottom() - y));
    const int row = statusRowHeight (statusLabel.getFont().getHeight());
    statusArea = {};
    // Worked out from the full rest, before the status row is cut off it, so it lies at the
    // column's bottom whether or not that row is shown.
    noteArea = rest.withTrimmedTop (juce::jmax (0, rest.getHeight() - row)).withTrimmedBottom (4);
    // The status row takes space only with tooltips on and more than 48 left over for the tools.
    // With a row of 24, a rest of 72 is still too low and the tool column keeps all of it.
    if (statusLine.areTooltipsOn() && rest.getHeight() > row + 48)
        statusArea = rest.removeFromBottom (row);
    layoutStatusLine();
    layoutToolColumn (rest);
}

// Places one section with its title, panel and grip at y and returns the y below it. A closed
// section takes no height and a folded one only its title's 18. A module without a panel or a
// table row is left untouched.
int MainComponent::layoutColumnSection (int index, int y, int width)
{
    auto* panel = modulePanels[(size_t)index].get();
    auto* handle = moduleHandles[(size_t)index].get();
    auto* grip = sectionGrips[(size_t)index].get();
    const auto* section = findColumnSection (index);
    if (panel == nullptr || section == nullptr)
        return y;

    putInto (*toolColumn, panel);
    putInto (*toolColumn, handle);
    putInto (*toolColumn, grip);
    if (!isModuleOpen (index))
    {
        panel->setVisible (false);
        handle->setVisible (false);
        grip->setVisible (false);
        return y;
    }

    handle->setVisible (layout.isModularMode());
    if (layout.isModularMode())
    {
        handle->setBounds (0, y, width, titleHeight);
        y += titleHeight;
        if (layout.isFolded (index))
        {
            panel->setVisible (false);
            grip->setVisible (false);
            return y;
        }
    }

    // The table default, or 530 for a mixer that shows track faders, is only the fallback for the
    // stored height.
    const int fallback = index == Module::mixer && facts.mixerShowsTracks ? 530 : section->defaultHeight;
    int height = getStoredSectionHeight (index, layout.getSectionHeight (index), fallback);
    if (index == Module::midi)
        height = layout.getModuleHeight (index, facts);
    // These are floors that raise a height the user set too low for what is shown. The piano
    // roll's floor is itself capped by its table maximum: with 300 stored, 700 needed and a
    // maximum of 600, it gets 600.
    if (index == Module::tuner && facts.tunerShowsAutoTune)
        height = juce::jmax (height, 168);
    if (index == Module::fx && facts.fxIsTall)
        height = juce::jmax (height, 250);
    if (index == Module::piano && keysControls != nullptr)
        height = juce::jmax (height, juce::jmin (findModuleInfo (index)->maxHeight,
                                                 keysControls->getNeededHeight (width - 2 * section->margin)));
    // The layout model is told the height really used, which the floors above may have raised over
    // the stored one.
    layout.setLaidOutHeight (index, height);

    panel->setBounds (section->margin, y, juce::jmax (0, width - 2 * section->margin), height);
    panel->setVisible (true);
    grip->setBounds (0, y + height, width, gripHeight);
    grip->setVisible (true);
    return y + height + gripHeight;
}

void MainComponent::layoutToolColumn (juce::Rectangle<int> area)
{
    const int rightLimit =
        !layout.getZoneRects().zones[5].isEmpty() ? layout.getZoneRects().edges[1].getX() : getWidth();
    // Keeps 19 free before the right limit but does not go below 560. An area 700 wide ending at
    // 990 in a window of 1000 overshoots by 9, so the column becomes 691.
    int width = juce::jmax (560, area.getWidth() - juce::jmax (0, area.getRight() + 19 - rightLimit));
    const bool modular = layout.isModularMode();
    const auto inMiddle = [this, modular] (int index) { return !modular || layout.getZone (index) == middleZone; };
    int y = 0;

    // The wave and the playback row, unless they sit in a side zone.
    for (int index : {(int)Module::wave, (int)Module::transport})
    {
        if (!inMiddle (index))
            continue;
        auto* panel = modulePanels[(size_t)index].get();
        auto* handle = moduleHandles[(size_t)index].get();
        auto* grip = sectionGrips[(size_t)index].get();
        putInto (*toolColumn, panel);
        putInto (*toolColumn, handle);
        putInto (*toolColumn, grip);
        // Each piece is shown or hidden once, as it ends up: a focused panel hidden for a
        // moment would hand the keyboard focus to the column's first text box.
        const bool open = isModuleOpen (index);
        const bool folded = open && modular && layout.isFolded (index);
        const bool shown = open && !folded;
        handle->setVisible (open && modular);
        // Of these two only the wave can be resized, so only it gets a grip and a stored height;
        // the playback row is fixed at 46.
        grip->setVisible (shown && index == Module::wave);
        panel->setVisible (shown);
        if (!open)
            continue;
        if (modular)
        {
            handle->setBounds (0, y, width, titleHeight);
            y += titleHeight;
            if (folded)
            {
                y += index == Module::wave ? 4 : 0;
                continue;
            }
        }
        const int height = index == Module::wave ? layout.getModuleHeight (index, facts) : 46;
        panel->setBounds (0, y, width, height);
        y += height;
        if (index == Module::wave)
        {
            layout.setLaidOutHeight (index, height);
            grip->setBounds (0, y, width, gripHeight);
            y += gripHeight;
        }
        else
            y += 4;
    }
    y += 4;

    if (panes.devicesHidden)
    {
        for (auto& button : deviceButtons)
            if (button != nullptr)
                button->setVisible (false);
    }
    else
    {
        // The call fills buttonSlots and returns the height the rows of buttons take, so it must
        // run before the slots are read.
        y += layoutDeviceButtons (buttonSlots, width, y);
        for (const auto& slot : buttonSlots)
            if (auto* button = deviceButtons[(size_t)slot.module].get())
            {
                button->setBounds (slot.bounds);
                button->setVisible (slot.visible);
            }
    }

    // The opening order is brought up to date before it is used for sorting. Sections then stack
    // in that order, not in the table's.
    layout.updateSectionOpened (facts, settings);
    std::vector<int> order;
    for (const auto& s : columnSections)
        order.push_back (s.module);
    for (int index : layout.sortByOpeningOrder (order))
        if (inMiddle (index))
            y = layoutColumnSection (index, y, width);

    // The clip list: at least its table's minimum, else down to the view's bottom.
    int content = y;
    if (inMiddle (Module::clips))
    {
        auto* panel = modulePanels[Module::clips].get();
        auto* handle = moduleHandles[Module::clips].get();
        putInto (*toolColumn, panel);
        putInto (*toolColumn, handle);
        const bool open = isModuleOpen (Module::clips);
        handle->setVisible (open && modular);
        bool shown = false;
        if (open)
        {
            if (modular)
            {
                handle->setBounds (0, y, width, titleHeight);
                y += titleHeight;
            }
            content = y;
            if (!(modular && layout.isFolded (Module::clips)))
            {
                const int minimum = clipListMinimum (panel);
                const int meterRoom = meterControls != nullptr ? meterControls->getRoomUnderList() : 0;
                // The list stretches to fill the view, but only its minimum counts as content, so
                // stretching alone causes no scrolling. In an area 800 high with no meter room and
                // a minimum of 120, a list at y = 500 gets 300 and the content is 620. At y = 750
                // it gets 120 and the content is 870, which scrolls.
                const int height = juce::jmax (minimum, area.getHeight() - y - meterRoom);
                panel->setBounds (0, y, width, height);
                shown = height > 0;
                content = y + minimum + meterRoom;
            }
        }
        panel->setVisible (shown);
    }

    // The viewport's own 17 px bars: outside modular mode the vertical one
    // stands in the margin kept for it right of the column.
    const bool vertical = content > area.getHeight();
    auto view = area;
    if (!modular)
        view.setRight (juce::jmin (getWidth(), area.getRight() + 17));
    else if (vertical)
        width = juce::jmax (560, juce::jmin (width, area.getWidth() - 17));
    toolViewport->setBounds (view);
    toolColumn->contentHeight = content;
    // The column is at least as high as the area, so short content still fills the view.
    toolColumn->setBounds (0, 0, width, juce::jmax (area.getHeight(), content));
}

// In modular mode the wheel over the window that no child used scrolls the work area.
bool MainComponent::routeWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto* origin = e.originalComponent;
    auto& list = clipControls->getTable();
    // Drop-downs, text boxes, the two keyboard modules and the clip table's rows keep the wheel
    // for themselves.
    if (hasParentOfType<juce::ComboBox> (origin) || hasParentOfType<juce::TextEditor> (origin) ||
        isInside (origin, getModuleComponent (Module::synth)) ||
        isInside (origin, getModuleComponent (Module::piano)) || isInside (origin, list.getViewport()))
        return false;

    const bool columnScrolls = layout.isModularMode() &&
                               layout.getModularContentHeight() > layout.getModularVisibleHeight() &&
                               !e.mods.isCtrlDown();
    if (!columnScrolls || isInside (origin, &list))
        return false;
    // Walks from the component under the mouse up to the window. A value control stops the scroll,
    // and so does an inner viewport that can still move in the wheel's direction; one already at
    // its end lets the wheel through.
    for (const auto* c = origin; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (isValueControl (c))
            return false;
        if (auto* inner = dynamic_cast<const juce::Viewport*> (c);
            inner != nullptr && viewportCanScroll (*inner, wheel.deltaY))
            return false;
    }
    // The sign flips because a wheel turned up has to lower the offset: a deltaY of 0.25 gives
    // -56. If the model reports no movement, the wheel counts as unused and no layout runs.
    if (!layout.scrollModularBy (-juce::roundToInt (wheel.deltaY * 224.0f)))
        return false;
    resized();
    return true;
}
