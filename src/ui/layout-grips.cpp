/*
 * Turns mouse gestures into changes of the window's layout through a shared LayoutGripHost. The
 * resizing grips note a start on press, write a new size into the layout on each drag step and
 * call relayout, which lets the change show while the button is held. Those for zones, sections
 * and side widths store the result in the settings on release, and their double-click stores a
 * default. ModuleHandle works differently: it shows the host's one ZoneDrop overlay during a drag
 * and moves the module only when it is dropped.
 */
#include "ui/layout-grips.h"

#include "ui/module-table.h"

namespace
{
const juce::Colour gripBackground (0xff000000);
const juce::Colour gripLine (0xff9197a1);
const juce::Colour titleText (0xffe7e9ea);

// Pointer positions for drags are taken in the top-level window, so that the
// grip moving under the pointer does not move the reference.
juce::Point<int> topLevelPosition (const juce::MouseEvent& e)
{
    auto* top = e.eventComponent != nullptr ? e.eventComponent->getTopLevelComponent() : nullptr;
    return top != nullptr ? e.getEventRelativeTo (top).getPosition() : e.getPosition();
}

// Draws the shared look of the thin grips: a plain bar, with a 1 px line along its middle while
// lit.
void paintGripLine (juce::Graphics& g, juce::Component& c, bool vertical, bool lit)
{
    g.fillAll (gripBackground);
    if (!lit)
        return;
    g.setColour (gripLine);
    if (vertical)
        g.fillRect (c.getWidth() / 2, 0, 1, c.getHeight());
    else
        g.fillRect (0, c.getHeight() / 2, c.getWidth(), 1);
}
} // namespace

// --- ModuleHandle

ModuleHandle::ModuleHandle (LayoutGripHost& o, int i) : owner (o), index (i)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setRepaintsOnMouseActivity (true);
}

juce::Rectangle<int> ModuleHandle::arrowArea() const
{
    // The arrow takes the last 22 px, so x 178 to 199 of a 200 px bar. A bar narrower than that is
    // all arrow.
    const int w = juce::jmin (getWidth(), 22);
    return {getWidth() - w, 0, w, getHeight()};
}

void ModuleHandle::mouseMove (const juce::MouseEvent& e)
{
    const bool hot = arrowArea().contains (e.getPosition()) && getLocalBounds().contains (e.getPosition());
    if (hot == arrowHot)
        return;
    arrowHot = hot;
    setMouseCursor (hot ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void ModuleHandle::mouseEnter (const juce::MouseEvent&)
{
    if (isDeviceModule (index))
        owner.showStatusHint ("Drag to move this device to another part of the window. The arrow folds it to just "
                              "this bar. Right-click for a list of places.");
    else
        owner.showStatusHint ("Drag to move the " + owner.getModuleTitle (index) +
                              " to another part of the window. Drop it in the middle to bring it back.");
}

void ModuleHandle::mouseExit (const juce::MouseEvent&)
{
    arrowHot = false;
    owner.endStatusHint();
}

void ModuleHandle::mouseDown (const juce::MouseEvent& e)
{
    gesture.press (e.position);
    // The popup button opens the menu on press; mouseDrag and the click part of mouseUp ignore it
    // for that reason.
    if (e.mods.isPopupMenu())
        owner.showModuleMenu (index);
}

void ModuleHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    // Until the gesture counts as a drag nothing is shown, so a small slip during a click can
    // still fold the module.
    if (!gesture.drag (e.position))
        return;

    auto& drop = owner.getZoneDrop();
    // The overlay is set up once per drag, at the first step that counts; later steps change just
    // the lit zone.
    if (!drop.isVisible())
    {
        drop.module = index;
        drop.setBounds (owner.getLayout().getZoneRects().dropArea);
        drop.setVisible (true);
        drop.toFront (false);
    }
    // Zones are looked up in the grip window's coordinates, not in those of this bar.
    drop.setZone (owner.getZoneAt (e.getEventRelativeTo (&owner.getGripWindow()).getPosition()));
}

void ModuleHandle::mouseUp (const juce::MouseEvent& e)
{
    // A finished drag ends here, so it can never also count as a click on the arrow.
    if (gesture.release())
    {
        auto& drop = owner.getZoneDrop();
        drop.setVisible (false);
        // Clears the lit zone, so the next drag does not open with the old one marked.
        drop.setZone (-1);
        const int zone = owner.getZoneAt (e.getEventRelativeTo (&owner.getGripWindow()).getPosition());
        // A drop outside the zones, or on the zone the module is already in, moves nothing.
        if (zone < 0 || zone == owner.getLayout().getZone (index))
            owner.relayout();
        else
            owner.moveModuleToZone (index, zone);
        return;
    }

    if (e.mods.isPopupMenu() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // A single click works on the arrow alone; elsewhere on the bar it takes a double-click.
    if (!arrowArea().contains (e.getPosition()) && e.getNumberOfClicks() < 2)
        return;

    auto& layout = owner.getLayout();
    // Outside modular mode, or in the middle zone, the browser is hidden as a whole instead of
    // folded to its bar. In another zone of modular mode it folds like the rest.
    if (index == Module::browser && (!layout.isModularMode() || layout.getZone (index) == middleZone))
    {
        owner.setBrowserHidden (true);
        owner.setStatus ("Browser hidden. The globe on the menu row shows it again.");
        return;
    }
    owner.toggleModuleFold (index);
}

void ModuleHandle::paint (juce::Graphics& g)
{
    const bool hover = isMouseOverOrDragging();
    g.setColour (hover ? juce::Colour::fromRGB (0x34, 0x37, 0x3c) : juce::Colour::fromRGB (0x26, 0x28, 0x2c));
    g.fillRect (0, 0, getWidth(), getHeight() - 1);

    g.setColour (gripLine);
    // Two columns of three 2 px dots, centred on the bar's height: at a height of 23 they start at
    // y 6, 10 and 14.
    for (int j = 0; j < 3; ++j)
        for (int x : {8, 12})
            g.fillRect (x, (getHeight() - 1) / 2 - 5 + 4 * j, 2, 2);

    const auto arrow = arrowArea().toFloat().withSizeKeepingCentre (8.0f, 8.0f);
    juce::Path triangle;
    // A folded module's arrow points left, an open one's points down.
    if (owner.getLayout().isFolded (index))
        triangle.addTriangle (arrow.getRight(), arrow.getY(), arrow.getRight(), arrow.getBottom(), arrow.getX(),
                              arrow.getCentreY());
    else
        triangle.addTriangle (arrow.getX(), arrow.getY(), arrow.getRight(), arrow.getY(), arrow.getCentreX(),
                              arrow.getBottom());
    g.setColour (arrowHot ? titleText : gripLine);
    g.fillPath (triangle);

    g.setColour (titleText);
    g.setFont (12.0f);
    // The title starts at 22, past the dots, and stops 6 px before the arrow: 150 px on a 200 px
    // bar. The lower bound of 0 covers bars too narrow for a title.
    const int textWidth = juce::jmax (0, getWidth() - 22 - juce::jmin (getWidth(), 22) - 6);
    g.drawText (owner.getModuleTitle (index), 22, 0, textWidth, getHeight(), juce::Justification::centredLeft, true);
}

// --- ZoneDrop

ZoneDrop::ZoneDrop (LayoutGripHost& o) : owner (o)
{
    // The overlay must not take the mouse, as it lies over the window while a handle is being
    // dragged.
    setInterceptsMouseClicks (false, false);
}

void ZoneDrop::setZone (int zone)
{
    if (zone == zoneUnderPointer)
        return;
    zoneUnderPointer = zone;
    repaint();
}

void ZoneDrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x8c000000));
    const int w = getWidth(), h = getHeight();
    for (int i = 0; i < zoneCount; ++i)
    {
        // Cells run row by row in a three-by-three grid, each inset by 6 px. In a 400 by 300
        // overlay, zone 5 is column 2 of row 1: it starts at 272, 106 and measures 121 by 88.
        const juce::Rectangle<float> cell ((float)(i % 3 * w / 3 + 6), (float)(i / 3 * h / 3 + 6),
                                           (float)juce::jmax (0, w / 3 - 12), (float)juce::jmax (0, h / 3 - 12));
        const bool hot = i == zoneUnderPointer;
        g.setColour (juce::Colours::white.withAlpha (hot ? 0.2f : 0.05f));
        g.fillRoundedRectangle (cell, 6.0f);
        const auto outline = juce::Colours::white.withAlpha (hot ? 0.85f : 0.3f);
        g.setColour (outline);
        g.drawRoundedRectangle (cell, 6.0f, hot ? 2.0f : 1.0f);
        g.setFont (hot ? 16.0f : 14.0f);
        g.drawText (getZoneName (i), cell, juce::Justification::centred, true);
    }
    // The range check also guards the title lookup when no module has been set.
    if (module >= 0 && module < moduleCount)
    {
        g.setColour (titleText);
        g.setFont (13.0f);
        g.drawText ("Move " + owner.getModuleTitle (module), 0, 0, w, juce::jmin (h, 24), juce::Justification::centred);
    }
}

// --- ZoneEdge

ZoneEdge::ZoneEdge (LayoutGripHost& o, int e) : owner (o), edge (e)
{
    setMouseCursor (edge < 2 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
    setRepaintsOnMouseActivity (true);
}

void ZoneEdge::mouseDown (const juce::MouseEvent& e)
{
    const auto p = topLevelPosition (e);
    dragStart = edge < 2 ? p.x : p.y;
    const auto& rects = owner.getLayout().getZoneRects();
    // Edges 0 to 3 resize zones 3, 5, 1 and 7: in the grid ZoneDrop paints, those left, right,
    // above and below the middle.
    const auto zone = rects.zones[(size_t)(edge == 0 ? 3 : edge == 1 ? 5 : edge == 2 ? 1 : 7)];
    // The size being dragged is larger than the zone's rectangle, by 8 px at the sides and 4 px
    // above and below.
    sizeAtStart = edge < 2 ? zone.getWidth() + 8 : zone.getHeight() + 4;
}

void ZoneEdge::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = topLevelPosition (e);
    int delta = (edge < 2 ? p.x : p.y) - dragStart;
    // Edges 1 and 3 lie on the inner side of the right and bottom zones, so moving left or up
    // makes those larger: 30 px to the left turns 428 into 458.
    if (edge == 1 || edge == 3)
        delta = -delta;

    auto& layout = owner.getLayout();
    int size = sizeAtStart + delta;
    // Height runs from 60 px to 70 percent of the window, 560 px in one 800 px high. The inner
    // maximum keeps the upper limit from falling below the lower one in a small window.
    if (edge >= 2)
        size = juce::jlimit (60, juce::jmax (60, owner.getGripWindow().getHeight() * 70 / 100), size);
    else
    {
        const auto other = layout.getZoneRects().zones[edge == 0 ? 5u : 3u];
        const int otherWidth = other.isEmpty() ? 0 : other.getWidth() + 13;
        // Keeps room for the opposite zone and 373 px besides. In a 1400 px window with an
        // opposite zone of 412 px the limit is 1400 - 425 - 373 = 602; with that zone empty it is
        // 1027.
        size = juce::jlimit (160, juce::jmax (160, owner.getGripWindow().getWidth() - otherWidth - 373), size);
    }
    if (size == layout.getZoneSize (edge))
        return;
    layout.setZoneSize (edge, size);
    owner.relayout();
}

void ZoneEdge::mouseUp (const juce::MouseEvent&)
{
    // Saved on release, not at each drag step, under a key such as "zoneSize0".
    owner.getSettings().setInt ("zoneSize" + juce::String (edge), owner.getLayout().getZoneSize (edge));
}

void ZoneEdge::mouseDoubleClick (const juce::MouseEvent&)
{
    const int size = edge < 2 ? 420 : 300;
    owner.getLayout().setZoneSize (edge, size);
    owner.getSettings().setInt ("zoneSize" + juce::String (edge), size);
    owner.relayout();
}

void ZoneEdge::paint (juce::Graphics& g)
{
    paintGripLine (g, *this, edge < 2, isMouseOverOrDragging());
}

// --- SectionGrip

SectionGrip::SectionGrip (LayoutGripHost& o, int i) : owner (o), index (i)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
}

void SectionGrip::mouseEnter (const juce::MouseEvent&)
{
    owner.showStatusHint ("Drag up or down to make this section taller or shorter. Double-click puts the height back.");
}

void SectionGrip::mouseExit (const juce::MouseEvent&)
{
    owner.endStatusHint();
}

void SectionGrip::mouseDown (const juce::MouseEvent& e)
{
    lastY = topLevelPosition (e).y;
    const int laidOut = owner.getLayout().getLaidOutHeight (index);
    // A section with no laid-out height yet starts from its minimum.
    height = laidOut > 0 ? laidOut : getMinSectionHeight (index);
    changed = false;
    repaint();
}

void SectionGrip::mouseDrag (const juce::MouseEvent& e)
{
    const int y = topLevelPosition (e).y;
    // Adds the step since the last event and limits the running height, so an overshoot is not
    // remembered. With a maximum of 300, moving 40 px down from 290 gives 300, and moving 10 px
    // back up gives 290 at once. ZoneEdge measures from the press instead, so there the pointer
    // must first return to the limit.
    height += y - lastY;
    lastY = y;
    height = juce::jlimit (getMinSectionHeight (index), getMaxSectionHeight (index), height);

    auto& layout = owner.getLayout();
    if (height == layout.getSectionHeight (index))
        return;
    changed = true;
    layout.setSectionHeight (index, height);
    // The zone is grown before the relayout, so that the new height is laid out in the larger
    // zone.
    owner.growZoneToFit (index);
    owner.relayout();
}

void SectionGrip::mouseUp (const juce::MouseEvent&)
{
    // A click without a change must not store a height, or a section left at 0 could become fixed
    // at its present size.
    if (changed)
        owner.getSettings().setInt (sectionKeyName (index), owner.getLayout().getSectionHeight (index));
    repaint();
}

void SectionGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    // A height of 0 stands for no height chosen by hand.
    owner.getLayout().setSectionHeight (index, 0);
    owner.getSettings().setInt (sectionKeyName (index), 0);
    owner.endStatusHint();
    owner.relayout();
}

void SectionGrip::paint (juce::Graphics& g)
{
    paintGripLine (g, *this, false, isMouseButtonDown());
}

// --- SideGrip

SideGrip::SideGrip (LayoutGripHost& o, int s, int t) : owner (o), side (s), target (t)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
}

void SideGrip::mouseEnter (const juce::MouseEvent&)
{
    owner.showStatusHint (target < 0 ? "Drag to resize the work area. Drag inward for wider black sides. "
                                       "Double-click to put the width back."
                                     : "Drag to make this zone narrower or wider; it stays centred. "
                                       "Double-click for the full width.");
}

void SideGrip::mouseExit (const juce::MouseEvent&)
{
    owner.endStatusHint();
}

void SideGrip::mouseDown (const juce::MouseEvent& e)
{
    lastX = topLevelPosition (e).x;
    // A negative target means the centred work area; target 0 means zone 1, and other values zone
    // 7.
    if (target < 0)
        width = juce::jmax (340, owner.centredColumn.getWidth());
    else
        width = owner.getLayout().getZoneRects().zones[target == 0 ? 1u : 7u].getWidth();
}

void SideGrip::mouseDrag (const juce::MouseEvent& e)
{
    const int x = topLevelPosition (e).x;
    // The area stays centred, so both sides move and the width changes by twice the pointer's
    // travel. With side 1, 10 px to the right adds 20; with side -1 the same move takes 20 away.
    width += (x - lastX) * side * 2;
    lastX = x;
    // Only a lower limit is applied here: 340 px for the work area, 240 px for a zone.
    width = juce::jmax (target < 0 ? 340 : 240, width);
    if (target < 0)
        owner.getLayout().focusWidth = width;
    else
        owner.getLayout().setZoneWidth (target, width);
    owner.relayout();
}

void SideGrip::mouseUp (const juce::MouseEvent&)
{
    auto& layout = owner.getLayout();
    if (target < 0)
    {
        // A click that never dragged leaves the width at 0, and then nothing is written.
        if (layout.focusWidth > 0)
            owner.getSettings().setInt ("focusWidth", layout.focusWidth);
    }
    else
        owner.getSettings().setInt ("zoneWidth" + juce::String (target), layout.getZoneWidth (target));
}

void SideGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    auto& layout = owner.getLayout();
    if (target < 0)
    {
        layout.focusWidth = 0;
        owner.getSettings().setInt ("focusWidth", 0);
    }
    else
    {
        layout.setZoneWidth (target, 0);
        owner.getSettings().setInt ("zoneWidth" + juce::String (target), 0);
    }
    owner.endStatusHint();
    owner.relayout();
}

void SideGrip::paint (juce::Graphics& g)
{
    paintGripLine (g, *this, true, isMouseButtonDown());
}

// --- PaneSplitter

PaneSplitter::PaneSplitter (LayoutGripHost& o) : owner (o)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
}

void PaneSplitter::mouseDown (const juce::MouseEvent& e)
{
    lastX = topLevelPosition (e).x;
    owner.splitterDragging = true;
    auto& layout = owner.getLayout();
    // With no width set yet, the drag starts from the one last laid out, so the column does not
    // jump at the first step.
    if (layout.workColumnWidth <= 0)
        layout.workColumnWidth = owner.lastWorkColumnWidth;
    repaint();
}

void PaneSplitter::mouseDrag (const juce::MouseEvent& e)
{
    const int x = topLevelPosition (e).x;
    // Moving left widens the work column: 10 px to the left turns 400 into 410.
    owner.getLayout().workColumnWidth += lastX - x;
    lastX = x;
    owner.relayout();
}

void PaneSplitter::mouseUp (const juce::MouseEvent&)
{
    // Both flags must change before the relayout, which runs with the drag already marked as over.
    owner.splitterDragging = false;
    owner.splitterSettle = true;
    owner.relayout();
}

void PaneSplitter::paint (juce::Graphics& g)
{
    paintGripLine (g, *this, true, owner.splitterDragging);
}
