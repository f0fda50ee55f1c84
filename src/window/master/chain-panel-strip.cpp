// The block strip: its layout, painting and drags, and the menus that change and add blocks.
#include "window/master/chain-panel-menu.h"
#include "window/master/chain-panel.h"

#include "ui/accent-colours.h"
#include "ui/knob-hand.h"
#include "ui/row-placer.h"

namespace
{
// Blocks start 124 px apart and are 104 wide, which leaves a 20 px gap for the arrow. paint() has
// offsets such as 103, 106 and 112 written out to match, so change them together.
constexpr int blockStep = 124, blockWidth = 104;
constexpr int spectrumAccent = 2;
} // namespace

using chainpanel::showMenuFor;

juce::Rectangle<int> ChainPanel::blockBounds (int index) const
{
    return {stripBounds.getX() + blockStep * index, stripBounds.getY(), blockWidth, stripBounds.getHeight()};
}

// A point in the gap between two blocks belongs to neither and gives -1, as does one past the last
// block.
int ChainPanel::blockAt (juce::Point<int> p) const
{
    for (int i = 0; i < settings.slotCount; ++i)
        if (blockBounds (i).contains (p))
            return i;
    return -1;
}

// Gives the index the dragged block would end up at: the first block whose middle lies right of x,
// or the last one when none does. With the strip at 8 the middles are at 60, 184 and 308, so x =
// 100 gives 1.
int ChainPanel::dropIndexAt (int x) const
{
    if (settings.slotCount <= 1)
        return 0;
    for (int i = 0; i < settings.slotCount; ++i)
        if (stripBounds.getX() + blockWidth / 2 + blockStep * i > x)
            return i;
    return settings.slotCount - 1;
}

void ChainPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int R = juce::jmax (0, H - 12), C = juce::jmax (0, W - 16), right = 8 + C;
    const int T = juce::jmin (R, 26);
    RowPlacer row{8, right, 6, T};
    row.placeWithin (onButton, 48, 8);
    row.placeWithin (addButton, 70, 8);
    row.placeWithin (presetBox, 150, 4);
    row.placeWithin (saveButton, 30, 0);

    int y = 6 + T;
    const int bottom = 6 + R;
    // Hands out height from the top down and gives less, in the end 0, once the panel is used up.
    // For a height of 120 the strip gets 40 to 76 and the editor below it starts at 86 with 28 px
    // left.
    auto takeHeight = [&] (int wanted)
    {
        const int h = juce::jmax (0, juce::jmin (wanted, bottom - y));
        y += h;
        return h;
    };
    takeHeight (8);
    const int stripY = y;
    stripBounds = {8, stripY, C, takeHeight (36)};
    takeHeight (10);
    const int E = y, A = juce::jmax (0, bottom - y);
    hintBounds = {8, E, C, A};
    // Cleared on each layout because paint() draws the meter whenever these bounds are not empty;
    // only a selected block of kind 4 sets them again.
    meterBounds = {};

    const auto* slot = selectedSlot();
    int knobX = 8, knobRight = right;
    if (slot != nullptr)
    {
        // A selected block of whatever kind reserves a left column of up to 110 px for its boxes,
        // with the knobs starting 8 px after it, at 126 when there is room. The smaller limits
        // keep both inside a narrow panel.
        const int column = juce::jmin (110, C);
        knobX = juce::jmin (right, 8 + column + juce::jmin (8, C - column));
        int rowY = E;
        int rows[3];
        // Finds the tops of three rows, 24 px high and 6 px apart: 0, 30 and 60 below E. In a low
        // panel the later rows collapse onto the bottom edge instead of running past it.
        for (int r = 0; r < 3; ++r)
        {
            const int h = juce::jmax (0, juce::jmin (24, E + A - rowY));
            rows[r] = rowY;
            rowY += h + juce::jmax (0, juce::jmin (6, E + A - rowY - h));
        }
        const int rowH = juce::jmin (A, 24);
        const int w106 = juce::jmin (106, column);
        switch (slot->kind)
        {
        case 1:
            dynamicsBox.setBounds (8, rows[0], w106, rowH);
            break;
        case 2:
            colorBox.setBounds (8, rows[0], w106, rowH);
            // cabinetBox and crushTypeBox share the second row, so no more than one of them may be
            // visible at a time.
            cabinetBox.setBounds (8, rows[1], w106, rowH);
            crushTypeBox.setBounds (8, rows[1], w106, rowH);
            crushFilterBox.setBounds (8, rows[2], w106, rowH);
            break;
        case 3:
            monoBass.setBounds (8, rows[0], juce::jmin (100, column), rowH);
            break;
        case 4:
        {
            // The meter is cut from the right end of the knobs' space, so knobRight has to move
            // before the knob widths are worked out below.
            const int m = juce::jmin (12, knobRight - knobX);
            meterBounds = {knobRight - m, E, m, A};
            knobRight -= m;
            break;
        }
        case 5:
            fxModeBox.setBounds (8, rows[0], w106, rowH);
            fxTypeBox.setBounds (8, rows[1], w106, rowH);
            noteToggle.setBounds (8, rows[2], juce::jmin (60, column), rowH);
            break;
        default:
            break;
        }
    }

    // Only visible knobs take up space, so their visibility must be settled before this runs, and
    // a change to it needs a new layout. They share the width equally up to 78 px each: 466 px for
    // four knobs would be 116, so each gets 78.
    int visible = 0;
    for (auto& k : knobs)
        visible += k.isVisible() ? 1 : 0;
    if (visible > 0)
    {
        const int w = juce::jmin ((knobRight - knobX) / visible, 78);
        int kx = knobX;
        for (auto& k : knobs)
            if (k.isVisible())
            {
                k.setBounds (kx, E, juce::jmax (0, w), juce::jmin (A, 96));
                kx += w;
            }
    }
}

void ChainPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setFont (13.0f);
    if (settings.slotCount == 0)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText ("Add a block: EQ, Dynamics, Color, Width, or Limiter. They run left to right on the whole mix.",
                    stripBounds, juce::Justification::centredLeft, true);
        return;
    }
    const auto accent = Accents::get (spectrumAccent);
    for (int i = 0; i < settings.slotCount; ++i)
    {
        const auto& slot = settings.slots[i];
        const auto b = blockBounds (i).toFloat();
        const bool isSelected = i == selected;
        g.setColour (juce::Colour (isSelected ? 0xff2a2f36 : 0xff16191c));
        g.fillRoundedRectangle (b, 4.0f);
        g.setColour (juce::Colour (isSelected ? 0xffe7e9ea : 0xff22282a));
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, 103.0f, juce::jmax (b.getHeight() - 1.0f, 0.0f), 4.0f,
                                isSelected ? 1.4f : 1.0f);
        const float midY = b.getY() + b.getHeight() / 2.0f;
        // The dot lights up only when both the chain and the block are on, while the name dims for
        // the block alone. So with the chain off one can still tell which blocks are on.
        g.setColour (settings.on && slot.on ? accent : juce::Colour (0xff9197a1).withAlpha ((juce::uint8)0x66));
        g.fillEllipse (b.getX() + 7.0f, midY - 4.0f, 8.0f, 8.0f);
        g.setColour (slot.on ? juce::Colour (0xffe7e9ea) : juce::Colour (0xff9197a1).withAlpha ((juce::uint8)0x99));
        g.drawText (juce::String (i + 1) + "  " + chainBlockName (slot),
                    juce::Rectangle<float> (b.getX() + 22.0f, b.getY(), 82.0f, b.getHeight()),
                    juce::Justification::centredLeft, true);
        if (i + 1 < settings.slotCount)
        {
            juce::Path arrow;
            arrow.addTriangle (b.getX() + 112.0f, midY - 4.0f, b.getX() + 112.0f, midY + 4.0f, b.getX() + 118.0f, midY);
            g.setColour (juce::Colour (0xff9197a1));
            g.fillPath (arrow);
        }
    }
    if (dragging && dropTarget >= 0)
    {
        // The bar marks the side of the target where the block will land: just after it when
        // moving right, just before it when moving left. A drop target equal to the source takes
        // the second case.
        const int x = dragSource < dropTarget ? stripBounds.getX() + blockStep * dropTarget + 106
                                              : stripBounds.getX() + blockStep * dropTarget - 3;
        g.setColour (juce::Colour (0xffe7e9ea));
        g.fillRect (x, stripBounds.getY() - 2, 3, stripBounds.getHeight() + 4);
    }
    if (selected < 0)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.drawText ("Click a block to set it. Drag it to move it; right-click to turn it off or remove it.",
                    juce::Rectangle<int> (8, hintBounds.getY(), hintBounds.getWidth(), 24),
                    juce::Justification::centredLeft, true);
    }
    if (!meterBounds.isEmpty())
    {
        g.setColour (juce::Colour (0xff0d0f10));
        g.fillRect (meterBounds);
        // A reduction of 12 or more fills the meter. It grows downwards from the top, so 6 fills
        // the upper half.
        const float f = juce::jlimit (0.0f, 1.0f, shownReduction / 12.0f);
        g.setColour (juce::Colour (0xffe8913a));
        g.fillRect (meterBounds.toFloat().withHeight ((float)meterBounds.getHeight() * f));
        g.setColour (juce::Colour (0xff22282a));
        g.drawRect (meterBounds, 1);
    }
}

void ChainPanel::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &saveButton)
    {
        // The menu that a right press opens may take that press's release, and with it the
        // button's click: a left press starts clean.
        saveClickEaten = e.mods.isPopupMenu();
        if (saveClickEaten)
            showSavedPresetsMenu();
        return;
    }
    // Events from other child components carry positions relative to those components, which would
    // pick the wrong block.
    if (e.eventComponent != this)
        return;
    const int index = blockAt (e.getPosition());
    // Any earlier drag is forgotten before the test for a hit, so a press in a gap cannot move a
    // block.
    dragSource = dropTarget = -1;
    dragging = false;
    if (index < 0)
        return;
    if (e.mods.isPopupMenu())
    {
        selected = index;
        updateEditor();
        showBlockMenu (index);
    }
    else if (e.x - blockBounds (index).getX() < 20)
    {
        settings.slots[index].on = !settings.slots[index].on;
        settingsChanged();
    }
    else
    {
        dragSource = index;
        selected = index;
        updateEditor();
    }
}

void ChainPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || dragSource < 0)
        return;
    // Under 6 px of movement the press remains a plain click. Once a drag has begun it goes on
    // even if the pointer returns to where it started.
    if (!dragging && juce::roundToInt (e.getDistanceFromDragStart()) < 6)
        return;
    dragging = true;
    dropTarget = dropIndexAt (e.x);
    setMouseCursor (KnobHand::closedHand());
    // The extra 4 px cover the drop bar, which reaches 3 px left of the strip and 2 px above and
    // below it.
    repaint (stripBounds.expanded (4));
}

void ChainPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // Dropping a block on its own place leaves the settings alone and reports no change. After a
    // real move the selection follows the block to its new index.
    if (dragging && dragSource >= 0 && dropTarget != dragSource)
    {
        settings.moveSlot (dragSource, dropTarget);
        selected = dropTarget >= 0 && dropTarget < settings.slotCount ? dropTarget : -1;
        updateEditor();
        settingsChanged();
    }
    dragSource = dropTarget = -1;
    dragging = false;
    repaint();
}

void ChainPanel::visibilityChanged()
{
    // The poll for the meter runs every 50 ms, and only while the panel can be seen.
    if (isShowing())
        startTimer (50);
    else
        stopTimer();
}

void ChainPanel::timerCallback()
{
    // Reads 0 without a chain. The comparison is with the value last taken over, not the last one
    // read, so a slow drift still shows once it adds up to more than 0.05, while tiny changes cost
    // no repaint.
    const float r = chain != nullptr ? chain->gainReduction.load() : 0.0f;
    if (std::abs (r - shownReduction) > 0.05f)
    {
        shownReduction = r;
        repaint (meterBounds);
    }
}

void ChainPanel::showBlockMenu (int index)
{
    juce::PopupMenu menu;
    menu.addItem (1, settings.slots[index].on ? "Turn off" : "Turn on");
    menu.addItem (2, "Move earlier", index > 0);
    menu.addItem (3, "Move later", index + 1 < settings.slotCount);
    menu.addSeparator();
    menu.addItem (4, "Remove");
    showMenuFor (*this, menu, juce::PopupMenu::Options().withMousePosition(),
                 [index] (ChainPanel& panel, int id) { panel.applyBlockMenu (index, id); });
}

void ChainPanel::applyBlockMenu (int i, int id)
{
    // The menu answers later, so the index is checked against the chain as it is now; a dismissed
    // menu gives 0 and stops here too.
    if (id < 1 || id > 4 || i < 0 || i >= settings.slotCount)
        return;
    if (id == 1)
        settings.slots[i].on = !settings.slots[i].on;
    else if (id == 2 && i > 0)
    {
        settings.moveSlot (i, i - 1);
        selected = i - 1;
    }
    else if (id == 3 && i + 1 < settings.slotCount)
    {
        settings.moveSlot (i, i + 1);
        selected = i + 1;
    }
    else if (id == 4)
    {
        // Moves the later blocks down by one, then resets the slot freed at the end. Removing
        // block 0 of three leaves the old 1 and 2 at 0 and 1. The selection stays at the same
        // index, or steps back to the new last block, or becomes -1 when none remain.
        std::copy (settings.slots + i + 1, settings.slots + settings.slotCount, settings.slots + i);
        settings.slots[--settings.slotCount] = ChainSlot();
        selected = settings.slotCount > 0 ? juce::jmin (i, settings.slotCount - 1) : -1;
    }
    updateEditor();
    settingsChanged();
}

void ChainPanel::showAddMenu()
{
    // The limit of 8 is repeated in addBlock, so change both together.
    const bool room = settings.slotCount < 8;
    juce::PopupMenu menu;
    menu.addItem (1, "EQ", room);
    menu.addItem (2, "Width", room);
    menu.addSectionHeader ("Dynamics");
    menu.addItem (10, "Compressor", room);
    menu.addItem (11, "Multiband", room);
    menu.addItem (12, "De-esser", room);
    menu.addItem (13, "Gate", room);
    menu.addItem (14, "Limiter", room);
    menu.addSectionHeader ("FX");
    menu.addItem (20, "Reverb", room);
    menu.addItem (21, "Delay", room);
    menu.addItem (22, "Chorus", room);
    menu.addSectionHeader ("Color");
    menu.addItem (30, "Amp", room);
    menu.addItem (31, "Tape", room);
    menu.addItem (32, "Exciter", room);
    menu.addItem (33, "Crush", room);
    showMenuFor (*this, menu, juce::PopupMenu::Options().withTargetComponent (&addButton),
                 [] (ChainPanel& panel, int id) { panel.addBlock (id); });
}

// Turns a menu id into a new block at the end of the chain. In the tens groups the remainder is
// the mode: 12, the De-esser, becomes kind 1 with mode 2. The Limiter is listed under Dynamics but
// is made through makeChainSlot, so 14 must stay out of the 10 to 13 range.
void ChainPanel::addBlock (int id)
{
    ChainSlot slot;
    if (id == 1)
        slot = makeChainSlot (0);
    else if (id == 2)
        slot = makeChainSlot (3);
    else if (id >= 10 && id <= 13)
    {
        slot.kind = 1;
        slot.setDynamicsMode (id - 10);
    }
    else if (id == 14)
        slot = makeChainSlot (4);
    else if (id >= 20 && id <= 22)
    {
        slot.kind = 5;
        slot.setFxMode (id - 20);
    }
    else if (id >= 30 && id <= 33)
    {
        slot.kind = 2;
        slot.setColorMode (id - 30);
    }
    else
        return;
    // Tested again here because the chain may have filled up while the menu was open.
    if (settings.slotCount >= 8)
        return;
    slot.on = true;
    settings.slots[settings.slotCount] = slot;
    // The count before the increment is the new block's index, so the added block becomes the
    // selected one. The chain itself is switched on as well, so that the block takes effect at
    // once.
    selected = settings.slotCount++;
    settings.on = true;
    updateEditor();
    settingsChanged();
}
