/*
 * Draws the pads and step grid of a drum rack and turns mouse gestures, drops and menu choices
 * into calls on it. The pads, their panel and the sequencer refer to one DrumRack, which must
 * outlive them; it holds pattern, selection and playback, while they keep hover, layout and
 * gesture state. The sequencer draws and hit-tests from a clamped copy of the view settings made
 * by readView. A press that edits steps opens a change with beginChange, drags work inside it, and
 * mouseUp closes and saves it. Menus answer later, so their callbacks first check that the
 * component still exists.
 */
#include "drums/drum-panels.h"

#include "drums/sound-files.h"
#include "ui/accent-colours.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
const juce::Colour textBright (0xffe7e9ea);
const juce::Colour textDim (0xff9197a1);
const juce::Colour outlineDim (0xff2a2e32);

} // namespace

// Zero and negative counts take the plural form, since the singular is chosen for exactly 1.
juce::String formatMeasureCount (int measures)
{
    return juce::String (measures) + (measures == 1 ? " m" : " mm");
}

// ---- Pad button ----

DrumRack::PadButton::PadButton (DrumRack& r, int p) : rack (r), pad (p)
{
}

// Counts octaves so that note 0 is C-1: note 60 gives index 60 % 12 = 0 and octave 60 / 12 - 1 =
// 4, hence "C4".
juce::String DrumRack::PadButton::noteName (int note)
{
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The range check comes before the table lookup because a negative note would give a negative
    // index. Out of range yields an empty string.
    if (note < 0 || note > 127)
        return {};
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

// Selects the pad for either button, then opens the menu on a right click or plays the pad at full
// level on another one. A pad without a sample is selected but makes no sound.
void DrumRack::PadButton::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    rack.selectPad (pad);
    if (e.mods.isRightButtonDown())
    {
        // Edit and Clear depend on this pad having a sample, while Clear all depends on the whole
        // rack, so it stays available on an empty pad.
        const bool has = rack.getPadSound (pad).sample != nullptr;
        juce::PopupMenu menu;
        menu.addItem (1, "Edit", has);
        menu.addItem (2, "Clear", has);
        menu.addItem (3, "Clear all", rack.hasAnySample());
        menu.addSeparator();
        menu.addItem (4, "Learn MIDI note");
        menu.addItem (5, "Forget MIDI note", rack.getPadMidiNote (pad) >= 0);
        // The menu is asynchronous and this button may be deleted while it is open. The safe
        // pointer then turns null and the choice is dropped.
        juce::Component::SafePointer<PadButton> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                            [safe] (int id)
                            {
                                if (safe != nullptr)
                                    safe->menuChosen (id);
                            });
        return;
    }
    if (rack.getPadSound (pad).sample != nullptr)
        rack.triggerPad (pad, 1.0f);
}

// The ids must match those given to the menu in mouseDown. Dismissing the menu delivers 0, which
// falls through to the default and does nothing.
void DrumRack::PadButton::menuChosen (int id)
{
    switch (id)
    {
        case 1:
            if (rack.onEditPad)
                rack.onEditPad (pad);
            break;
        case 2: rack.clearPad (pad); break;
        case 3: rack.clearAllPads(); break;
        case 4:
            if (rack.onLearnPadNote)
                rack.onLearnPadNote (pad);
            break;
        // A note of -1 stands for no note: paint and the menu both test for a value of 0 or more.
        case 5: rack.setPadMidiNote (pad, -1); break;
        default: break;
    }
}

// Starts carrying the pad once the pointer has travelled far enough. It runs for each mouse
// movement, so the dragging flag and the container's own state together keep it from starting a
// second drag on top of a running one.
void DrumRack::PadButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (dragging)
    {
        if (container != nullptr && container->isDragAndDropActive())
            return;
        // The container has finished its drag though the button is still held, so the flag is
        // cleared and a new drag may begin.
        dragging = false;
    }
    // A travel of up to 7 pixels still counts as a click, so a slightly unsteady press doesn't
    // pick the pad up. Without a container there is nothing to carry it.
    if (e.getDistanceFromDragStart() <= 7 || container == nullptr || container->isDragAndDropActive())
        return;
    if (rack.getPadSound (pad).sample == nullptr)
        return;
    dragging = true;
    // The picture under the pointer is 96 by 28 pixels. The name gets 84 of the width from x = 6,
    // which leaves 6 pixels free on both sides.
    juce::Image image (juce::Image::ARGB, 96, 28, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff16181a));
        g.setColour (textBright);
        g.setFont (13.0f);
        g.drawFittedText (rack.getPadName (pad), 6, 0, 84, 28, juce::Justification::centred, 1);
    }
    // The text "pad:" plus the zero-based index is the whole message to the drop target.
    // isInterestedInDragSource and itemDropped parse this form, so the three must change together.
    container->startDragging ("pad:" + juce::String (pad), this, juce::ScaledImage (image), true);
}

void DrumRack::PadButton::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

// Being lit takes priority over having a sample when the background is chosen. An empty pad shows
// its number counted from 1 in place of a name, so pad 0 reads "1".
void DrumRack::PadButton::paint (juce::Graphics& g)
{
    const auto sound = rack.getPadSound (pad);
    const bool has = sound.sample != nullptr;
    const bool lit = rack.getLitTicks (pad) >= 1;
    const bool selected = rack.getSelectedPad() == pad;
    g.fillAll (lit ? juce::Colour (0xff2a2e32) : has ? juce::Colour (0xff16181a) : juce::Colour (0xff0c0c0c));
    g.setColour (hover || selected ? textBright : outlineDim);
    g.drawRect (getLocalBounds(), selected ? 2 : 1);
    g.setColour (textBright);
    g.setFont (12.5f);
    g.drawText (has ? rack.getPadName (pad) : juce::String (pad + 1), getLocalBounds().reduced (4),
                juce::Justification::centred, true);
    const int note = rack.getPadMidiNote (pad);
    if (note >= 0)
    {
        g.setColour (textDim);
        g.setFont (10.0f);
        g.drawText (noteName (note), getLocalBounds().reduced (4, 2), juce::Justification::topLeft, false);
    }
}

bool DrumRack::PadButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One sound file among the dragged files is enough. filesDropped asks the same helper, so the
    // file that made the pad accept the drag is the one it loads.
    return firstSoundFile (files).isNotEmpty();
}

void DrumRack::PadButton::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void DrumRack::PadButton::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void DrumRack::PadButton::filesDropped (const juce::StringArray& files, int, int)
{
    hover = false;
    repaint();
    juce::String error;
    // A failed load reaches the status display only if it left a message; a failure without text
    // passes silently.
    if (! rack.loadPadFromFile (pad, firstSoundFile (files), error) && error.isNotEmpty())
        rack.status (error);
}

// Accepts clips and other pads, and is strict about pad text because itemDropped parses the number
// without checking it again. "pad:7" passes on a pad other than 7, while "pad:16", "pad:-1" and
// "pad:" are refused.
bool DrumRack::PadButton::isInterestedInDragSource (const SourceDetails& d)
{
    const auto text = d.description.toString();
    if (text.startsWith ("clip:"))
        return true;
    if (! text.startsWith ("pad:"))
        return false;
    const auto number = text.fromFirstOccurrenceOf ("pad:", false, false);
    // The length limit of two digits comes before the conversion, so a long run of digits can't
    // overflow the integer.
    if (! number.containsOnly ("0123456789") || number.isEmpty() || number.length() > 2)
        return false;
    const int from = number.getIntValue();
    return from >= 0 && from < 16 && from != pad;
}

void DrumRack::PadButton::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void DrumRack::PadButton::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

void DrumRack::PadButton::itemDropped (const SourceDetails& d)
{
    hover = false;
    repaint();
    const auto text = d.description.toString();
    // The number starts at character 4, right after "pad:". What isn't a pad must be a clip here,
    // as isInterestedInDragSource lets nothing else through.
    if (text.startsWith ("pad:"))
        rack.movePad (text.substring (4).getIntValue(), pad);
    else if (rack.onPadClipDrop)
        rack.onPadClipDrop (pad, text.fromFirstOccurrenceOf ("clip:", false, false));
}

// ---- Rack panel ----

DrumRack::RackPanel::RackPanel (DrumRack& r) : rack (r)
{
    for (int i = 0; i < 16; ++i)
    {
        pads[(size_t) i] = std::make_unique<PadButton> (rack, i);
        addAndMakeVisible (*pads[(size_t) i]);
    }
}

void DrumRack::RackPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// Fits sixteen square pads with 4-pixel gaps, sized by the tighter direction. A panel of 300 by
// 252 gives hu = 240 and wu = 292, so c is the smaller of 57 and 70, and block is 4 * 57 + 12 =
// 240.
void DrumRack::RackPanel::resized()
{
    const int hu = juce::jmax (getHeight() - 12, 0), wu = juce::jmax (getWidth() - 8, 0);
    // The 12 taken off is the three gaps between four pads. The floor of 1 keeps the pads at a
    // positive size when the panel is tiny or not yet laid out.
    const int c = juce::jmin (juce::jmax ((hu - 12) / 4, 1), juce::jmax ((wu - 12) / 4, 1));
    const int block = 4 * c + 12;
    const int x0 = juce::jmax ((wu - block) / 2, 0);
    const int y0 = (hu - block) / 2 > 0 ? 6 + (hu - block) / 2 : 6;
    for (int i = 0; i < 16; ++i)
        pads[(size_t) i]->setBounds (x0 + (i % 4) * (c + 4), y0 + (i / 4) * (c + 4), c, c);
}

void DrumRack::RackPanel::repaintPads()
{
    for (auto& p : pads)
        p->repaint();
}

// ---- Sequencer panel ----

DrumRack::SeqPanel::SeqPanel (DrumRack& r) : rack (r)
{
    rewind.setTooltip ("Rewind. Back to the start of the sequence. While it plays, it plays on from there.");
    play.setTooltip ("Play the sequence. Click again to stop.");
    record.setTooltip ("Record. Hit the pads, or play drum keys on a MIDI keyboard, and each hit is written onto the "
                       "nearest step. Starts playback. Click again to keep the take.");
    loop.setTooltip ("Loop. Repeat the length. Off plays the length once. The bars on screen follow playback.");
    bounce.setTooltip ("Bounce the sequence. All pads as one clip, each pad on its own, or a MIDI file.");
    velocity.setTooltip ("Velocity. Show a lane under the steps for the row you last clicked. Drag a bar up or down to "
                         "set how hard that step plays, 1 to 127. Selected steps move together.");
    grid.setTooltip ("Sequencer grid. 1/1, 1/4, 1/8, 1/16, or 1/32. Each step is that note at the tempo. 1/4 at 120 "
                     "is one beat. No Grid places and stretches steps anywhere, and keeps them where they play. The "
                     "piano roll keeps its own grid.");
    bars.setTooltip ("Bars on screen: 1, 2, 4, 8, 12, 16, 20, 24, or 32. More than the length makes the length that "
                     "long. The steps resize to fit.");
    length.setTooltip ("Length in measures (m is one, mm is several): 1, 2, 4, 8, 12, 16, 20, 24, or 32. Playback "
                       "uses this. Loop repeats it. Off plays it once.");
    pencil.setTooltip ("Pencil. Click or drag to draw steps. Click it again, or press B, for the normal cursor.");
    headphones.setTooltip ("Headphones. A new hit plays when you add it. Click to keep new hits quiet.");

    for (auto* b : {&rewind, &play, &record, &loop, &clear, &bounce, &velocity, &grid, &bars, &length, &previousBar,
                    &nextBar, &pencil, &headphones})
    {
        // Play and record are left out because their handlers flip the rack's state and
        // syncTransportButtons sets how they look. The handlers of these four read the button's
        // own toggle state instead.
        const bool toggles = b == &loop || b == &velocity || b == &pencil || b == &headphones;
        applyToolButtonColours (*b, toggles);
        addAndMakeVisible (*b);
    }
    rewind.onClick = [this]
    {
        rack.rewind();
        repaint();
    };
    play.onClick = [this]
    {
        // The loop setting is handed over before playback is switched, so a start already runs
        // with what the loop button shows.
        rack.setLoop (loop.getToggleState());
        rack.setPlaying (! rack.isPlaying());
    };
    record.onClick = [this] { rack.setRecording (! rack.isRecording()); };
    loop.onClick = [this] { rack.setLoop (loop.getToggleState()); };
    clear.onClick = [this]
    {
        rack.clearBarsOnScreen();
        repaint();
    };
    bounce.onClick = [this] { showBounceMenu(); };
    velocity.onClick = [this]
    {
        rack.setVelocityLane (velocity.getToggleState());
        repaint();
    };
    grid.onClick = [this] { showGridMenu(); };
    bars.onClick = [this] { showCountMenu (bars, false); };
    length.onClick = [this] { showCountMenu (length, true); };
    // The step of one bar isn't limited here: at bar 0 this asks setView for bar -1.
    previousBar.onClick = [this] { rack.setView (rack.getFirstBar() - 1, rack.getBarsOnScreen()); };
    nextBar.onClick = [this] { rack.setView (rack.getFirstBar() + 1, rack.getBarsOnScreen()); };
    pencil.onClick = [this] { rack.setPencil (pencil.getToggleState()); };
    headphones.onClick = [this] { rack.setHear (headphones.getToggleState()); };

    position.setFont (14.0f);
    position.setJustificationType (juce::Justification::centred);
    position.setColour (juce::Label::textColourId, textBright);
    position.setMinimumHorizontalScale (0.7f);
    position.setInterceptsMouseClicks (false, false);
    // These come last because they overwrite the initial texts and states with those of the rack,
    // and may lay the buttons out again.
    syncTransportButtons();
    refreshFromPattern();
}

// Copies the rack's state onto the buttons. The changes are made without notification, since a
// notified change would count as a click and run onClick, which for play would flip playback once
// more.
void DrumRack::SeqPanel::syncTransportButtons()
{
    play.setToggleState (rack.isPlaying(), juce::dontSendNotification);
    // The play button shows what a click will do: a square while playing, a triangle while
    // stopped.
    play.setButtonText (glyph (rack.isPlaying() ? 0x25a0 : 0x25b6));
    record.setToggleState (rack.isRecording(), juce::dontSendNotification);
    record.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe5484d));
    loop.setToggleState (rack.isLoopOn(), juce::dontSendNotification);
    headphones.setToggleState (rack.isHearOn(), juce::dontSendNotification);
    pencil.setToggleState (rack.isPencilOn(), juce::dontSendNotification);
    velocity.setToggleState (rack.isVelocityLaneShown(), juce::dontSendNotification);
}

// Copies the view settings under the lock and forces them into range, so callers can divide by
// steps and index the pattern without checks of their own. The spin lock is not re-entrant, so
// this must not be called while rack.lock is held.
DrumRack::SeqPanel::View DrumRack::SeqPanel::readView() const
{
    View v;
    const juce::SpinLock::ScopedLockType sl (rack.lock);
    // The order matters, as each limit builds on the ones before. With a length of 4, a first bar
    // of 3 and 4 bars asked for, shown becomes 1, since one bar is left from there.
    v.length = juce::jlimit (1, barCount, rack.patternLength);
    v.first = juce::jlimit (0, v.length - 1, rack.firstBar);
    v.shown = juce::jlimit (1, v.length - v.first, rack.barsShown);
    v.steps = juce::jlimit (1, stepCount, rack.stepsPerBar);
    v.defaultSteps = juce::jmax (rack.defaultNoteSteps, 1);
    v.selectedPad = rack.selectedPad;
    v.velocityLane = rack.velocityLane.load();
    return v;
}

void DrumRack::SeqPanel::refreshFromPattern()
{
    const auto remembered = length.getButtonText() + grid.getButtonText();
    const auto v = readView();
    int storedShown;
    {
        const juce::SpinLock::ScopedLockType sl (rack.lock);
        // The label uses the stored number of bars, not the limited one in v. With 4 bars stored,
        // bar index 6 and a length of 8 it reads "7-8 / 8".
        storedShown = rack.barsShown;
    }
    length.setButtonText (formatMeasureCount (v.length));
    const int f = v.first, n = storedShown;
    position.setText (n > 1 ? juce::String (f + 1) + "-" + juce::String (juce::jmin (f + n, v.length)) + " / "
                                  + juce::String (v.length)
                            : juce::String (f + 1) + " / " + juce::String (v.length),
                      juce::dontSendNotification);
    grid.setButtonText (rack.isFreeGrid() ? "No Grid" : "1/" + juce::String (rack.getGridDivision()));
    // The header is laid out again only when one of these texts changed, because button widths
    // follow their texts and may push buttons onto another row.
    if (length.getButtonText() + grid.getButtonText() != remembered)
        resized();
}

// Places four buttons in a fixed block at the right and lets the others flow from the left,
// wrapping as needed. The number of rows decides headerHeight, from which the grid, the velocity
// lane and hit-testing take their top edge.
void DrumRack::SeqPanel::resized()
{
    const int w = getWidth();
    // The block is 124 wide: four buttons of 28 and three gaps of 4. On a narrow panel it stops at
    // x = 8 instead of leaving the left edge.
    const int rightX = juce::jmax (w - 8 - 124, 8);
    int x = rightX;
    for (auto* b : {&previousBar, &nextBar, &pencil, &headphones})
    {
        b->setBounds (x, 4, 28, 24);
        x += 32;
    }
    auto font = getLookAndFeel().getTextButtonFont (clear, 24);
    auto widthOf = [&] (juce::TextButton& b) -> int
    {
        if (&b == &rewind || &b == &play || &b == &record || &b == &loop)
            return 28;
        int text = font.getStringWidth (b.getButtonText());
        // Grid and length get a minimum width from a sample text, so picking a shorter value such
        // as "1/4" doesn't shift the buttons after them.
        if (&b == &grid)
            text = juce::jmax (text, font.getStringWidth ("1/16"));
        if (&b == &length)
            text = juce::jmax (text, font.getStringWidth ("8 mm"));
        return juce::jmax (text + 16, 16);
    };
    int row = 0;
    x = 8;
    for (auto* b : {&rewind, &play, &record, &loop, &clear, &bounce, &velocity, &grid, &bars, &length})
    {
        const int bw = widthOf (*b);
        // The first row must end 8 pixels before the right-hand block, while later rows may use
        // the full width. At a width of 600 the limits are 460 and 592.
        const int limit = row == 0 ? w - 8 - 124 - 8 : juce::jmax (w - 8, 8);
        // The test for x != 8 keeps a button that is wider than the row at the row's start;
        // without it, such a button would leave an empty row above itself.
        if (x != 8 && x + bw > limit)
        {
            ++row;
            x = 8;
        }
        b->setBounds (x, 4 + 30 * row, bw, 24);
        x += bw + 4;
    }
    // One row gives 32, the initial value of headerHeight, and two give 62. A change needs a
    // repaint because everything below the header moves.
    const int h = (row + 1) * 30 + 2;
    if (h != headerHeight)
    {
        headerHeight = h;
        repaint();
    }
}

// Leaves 6 pixels free at the bottom. A height of 200 under a 32-pixel header leaves 162, and a
// room of 6 or less gives a height of 0, never a negative one.
juce::Rectangle<int> DrumRack::SeqPanel::getGridArea() const
{
    const int room = getHeight() - headerHeight;
    const int g = room > 5 && room - 6 != 0 ? room - 6 : 0;
    return {0, headerHeight, getWidth(), g};
}

int DrumRack::SeqPanel::rowsHeight() const
{
    const int g = getGridArea().getHeight();
    // The lane takes a third of the grid, at most 70: of 162 it takes 54 and leaves 108 for the
    // rows. getVelocityLaneArea repeats this split, so both must change together.
    return rack.isVelocityLaneShown() ? g - juce::jmin (g / 3, 70) : g;
}

juce::Rectangle<int> DrumRack::SeqPanel::getVelocityLaneArea() const
{
    if (! rack.isVelocityLaneShown())
        return {};
    const int g = getGridArea().getHeight();
    const int lane = juce::jmin (g / 3, 70);
    // The lane starts 6 pixels below the rows and gives up that much height. With a header of 32
    // and a grid of 162 it runs from 146 to 194. A grid under 21 pixels leaves no height, which
    // paint and the mouse handlers test for.
    return {0, headerHeight + (g - lane) + 6, getWidth() - 8, lane - 6};
}

// Turns a point into a pad and step, using the 28-pixel number strip at the left and the 8-pixel
// margin at the right that paint uses. Points outside the rows return a cell with valid false, and
// callers must test that first.
DrumRack::SeqPanel::Cell DrumRack::SeqPanel::cellAt (juce::Point<int> p) const
{
    Cell c;
    const int h = headerHeight, r = rowsHeight(), cw = juce::jmax (getWidth() - 8 - 28, 0);
    if (p.x < 28 || p.y < h || p.x >= 28 + cw || p.y >= h + r || cw <= 0 || r <= 0)
        return c;
    const auto v = readView();
    const int visible = v.shown * v.steps;
    // Rows and columns are divided as floating point because the area rarely splits evenly. The
    // limits catch a rounding result just past the last one.
    c.pad = juce::jlimit (0, 15, (int) ((p.y - h) / (r / 16.0)));
    c.column = juce::jlimit (0, visible - 1, (int) ((p.x - 28) / ((double) cw / visible)));
    // Columns count from the left edge of the view. With 16 steps, a first bar of 2 and column 20,
    // this gives bar 3 and step 4.
    c.bar = v.first + c.column / v.steps;
    c.step = c.column % v.steps;
    c.valid = true;
    return c;
}

void DrumRack::SeqPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0c));
    // Only the copies are made under the rack's lock; drawing works on them.
    const auto v = readView();
    const auto pattern = rack.copyPattern();
    bool selection;
    int selPadA, selPadB, selStepA, selStepB;
    {
        const juce::SpinLock::ScopedLockType sl (rack.lock);
        selection = rack.selectionActive;
        selPadA = rack.selPadA;
        selPadB = rack.selPadB;
        selStepA = rack.selStepA;
        selStepB = rack.selStepB;
    }
    const int shownBarNow = rack.getShownBar(), shownStepNow = rack.getShownStep();

    const int h = headerHeight, r = rowsHeight(), cw = juce::jmax (getWidth() - 8 - 28, 0);
    if (r <= 0 || cw <= 0)
        return;
    const int visible = v.shown * v.steps;
    const double colW = (double) cw / visible;
    // Rounding the shared edges, not the row height, keeps rows free of gaps. At a height of 108
    // the tops lie at 0, 7, 14 and 20, and a row ends where the next begins.
    auto rowTop = [&] (int row) { return h + (int) std::round (row * r / 16.0); };
    auto colX = [&] (int column) { return 28.0f + (float) (column * colW); };

    for (int row = 0; row < 16; ++row)
    {
        const int y0 = rowTop (row), y1 = juce::jmax (rowTop (row + 1), y0 + 1);
        g.setColour (row == v.selectedPad ? juce::Colour (0xff1c2024) : (row % 2 == 0 ? juce::Colour (0xff121416)
                                                                                        : juce::Colour (0xff101214)));
        g.fillRect (28, y0, cw, y1 - y0);
        g.setColour (row == v.selectedPad ? textBright : textDim);
        g.setFont (juce::jmin (11.0f, (float) (y1 - y0)));
        g.drawText (juce::String (row + 1), 0, y0, 24, y1 - y0, juce::Justification::centredRight, false);
    }
    // Beat and bar lines.
    for (int k = 0; k <= visible; ++k)
    {
        const bool barLine = k % v.steps == 0;
        const int perBeat = juce::jmax (rack.stepsPerBeat, 1);
        // Below 6 pixels a column, the plain step lines would crowd the grid, so just beat and bar
        // lines remain.
        if (! barLine && k % perBeat != 0 && colW < 6.0)
            continue;
        g.setColour (barLine ? juce::Colour (0xff545d63) : (k % perBeat == 0 ? juce::Colour (0xff2a2e32)
                                                                              : juce::Colour (0xff1a1d20)));
        g.drawVerticalLine ((int) colX (k), (float) h, (float) (h + r));
    }
    // Notes.
    const auto noteColour = Accents::get (0);
    for (int p = 0; p < 16; ++p)
    {
        const int y0 = rowTop (p), y1 = juce::jmax (rowTop (p + 1), y0 + 1);
        for (int k = 0; k < visible; ++k)
        {
            const int bar = v.first + k / v.steps, step = k % v.steps;
            if (pattern->stepOn[p][bar][step] == 0)
                continue;
            // A stored length of 0 means the step has none of its own and takes the default.
            const int len = pattern->stepLength[p][bar][step] != 0 ? pattern->stepLength[p][bar][step] : v.defaultSteps;
            // Selections and notes are measured in steps from the start of the pattern, so bar 1,
            // step 4 at 16 steps is 20. Both ends of the selection are included.
            const int abs = bar * v.steps + step;
            const bool selected = selection && p >= selPadA && p <= selPadB && abs >= selStepA && abs <= selStepB;
            // Velocity shows as opacity from about 0.45 up to 1. A velocity of 64 gives about
            // 0.73, so quiet steps stay visible.
            const float alpha = 0.45f + 0.55f * pattern->stepVelocity[p][bar][step] / 127.0f;
            auto cell = juce::Rectangle<float> (colX (k) + 1.0f, (float) y0 + 1.0f,
                                                juce::jmax (2.0f, (float) (len * colW) - 2.0f), (float) (y1 - y0) - 2.0f);
            g.setColour (noteColour.withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (cell, 2.0f);
            if (selected)
            {
                g.setColour (textBright);
                g.drawRoundedRectangle (cell, 2.0f, 1.0f);
            }
        }
    }
    if (selection)
    {
        // Moves the selection into view columns and cuts it at the edges. Steps 14 to 20 viewed
        // from bar 1 at 16 steps become -2 to 4, drawn from column 0 up to the end of column 4,
        // hence b + 1.
        const int a = selStepA - v.first * v.steps, b = selStepB - v.first * v.steps;
        if (b >= 0 && a < visible)
        {
            g.setColour (textBright.withAlpha (0.5f));
            g.drawRect (juce::Rectangle<float> (colX (juce::jmax (a, 0)), (float) rowTop (selPadA),
                                                colX (juce::jmin (b + 1, visible)) - colX (juce::jmax (a, 0)),
                                                (float) (rowTop (selPadB + 1) - rowTop (selPadA))),
                        1.0f);
        }
    }
    // The playhead.
    if (shownStepNow >= 0 && shownBarNow >= v.first && shownBarNow < v.first + v.shown)
    {
        const int k = (shownBarNow - v.first) * v.steps + shownStepNow;
        g.setColour (Accents::get (1).withAlpha (0.35f));
        g.fillRect (juce::Rectangle<float> (colX (k), (float) h, (float) colW, (float) r));
    }
    // The velocity lane of the selected pad.
    const auto lane = getVelocityLaneArea();
    // An empty rectangle covers both a hidden lane and a panel too low to hold one.
    if (! lane.isEmpty())
    {
        g.setColour (juce::Colour (0xff121416));
        g.fillRect (lane.withLeft (28));
        g.setColour (textDim);
        g.setFont (10.0f);
        g.drawText ("Vel", lane.withWidth (26), juce::Justification::centred, false);
        const int p = v.selectedPad;
        for (int k = 0; k < visible; ++k)
        {
            const int bar = v.first + k / v.steps, step = k % v.steps;
            if (pattern->stepOn[p][bar][step] == 0)
                continue;
            const float height = lane.getHeight() * pattern->stepVelocity[p][bar][step] / 127.0f;
            g.setColour (noteColour);
            g.fillRect (juce::Rectangle<float> (colX (k) + 1.0f, (float) lane.getBottom() - height,
                                                juce::jmax (2.0f, (float) colW * 0.5f), height));
        }
    }
}

// The first cell of a stroke decides what the stroke does: it takes the opposite of that step, and
// later cells get the same value. Passing over a cell twice therefore doesn't flip it back.
void DrumRack::SeqPanel::applyCell (const Cell& c, bool dragStart)
{
    if (! c.valid)
        return;
    if (dragStart)
        paintOn = ! rack.getStep (c.pad, c.bar, c.step);
    rack.setStep (c.pad, c.bar, c.step, paintOn);
    repaint();
}

// Sorts a press into one of four gestures: velocity drag, selection, note drag or painting. The
// flags set here tell mouseDrag and mouseUp what to do, and a press outside the cells sets none,
// so the rest of that gesture changes nothing.
void DrumRack::SeqPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto lane = getVelocityLaneArea();
    if (lane.contains (e.getPosition()) && e.x >= 28)
    {
        velocityDrag = true;
        rack.beginChange();
        // Handling the press as a drag makes a single click set a velocity at once.
        mouseDrag (e);
        return;
    }
    pressCell = cellAt (e.getPosition());
    if (! pressCell.valid)
        return;
    rack.selectPad (pressCell.pad);
    if (e.mods.isShiftDown() || e.mods.isRightButtonDown())
    {
        selecting = true;
        const auto v = readView();
        const int abs = pressCell.bar * v.steps + pressCell.step;
        // A selection starts as one cell and opens no change, which is why mouseUp doesn't close
        // one for it.
        rack.setSelection (pressCell.pad, pressCell.pad, abs, abs);
        return;
    }
    rack.clearSelection();
    // A press to a release is one change, whatever the drag does.
    rack.beginChange();
    const auto v = readView();
    const int abs = pressCell.bar * v.steps + pressCell.step;
    int start, len;
    if (rack.findNoteAt (pressCell.pad, abs, start, len))
    {
        const int cw = juce::jmax (getWidth() - 8 - 28, 0);
        const double colW = (double) cw / (v.shown * v.steps);
        const double inColumn = (e.x - 28) - pressCell.column * colW;
        // A note stretches when pressed on its last step, in the right 40 percent of that column;
        // elsewhere it moves. With columns 20 pixels wide, that means more than 12 pixels in.
        noteDrag = abs == start + len - 1 && inColumn > colW * 0.6 ? NoteDrag::stretch : NoteDrag::move;
        noteStart = start;
        noteLength = len;
        noteMoved = false;
        // Later drag events work from this copy and the full distance from the press, so their
        // shifts don't add up.
        savedPattern = rack.copyPattern();
        return;
    }
    painting = true;
    applyCell (pressCell, true);
}

void DrumRack::SeqPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (velocityDrag)
    {
        const auto lane = getVelocityLaneArea();
        // Only the column matters here, so the point is put in the top row; the pointer's real
        // height lies outside the rows and would give an invalid cell.
        const auto c = cellAt ({e.x, getGridArea().getY()});
        if (c.valid && lane.getHeight() > 0)
        {
            // Height in the lane maps to velocity: with the lane's bottom at 194 and a height of
            // 48, y = 170 gives 63.5, rounded to 64. A pointer below the lane stays at 1, one
            // above it at 127.
            const int vel = juce::jlimit (1, 127, (int) std::round (127.0 * (lane.getBottom() - e.y) / lane.getHeight()));
            rack.setStepVelocity (rack.getSelectedPad(), c.bar, c.step, vel);
        }
        repaint();
        return;
    }
    const auto c = cellAt (e.getPosition());
    if (selecting && c.valid)
    {
        const auto v = readView();
        // The pressed cell stays the anchor, so the second end may lie before the first when
        // dragging up or left. paint treats selPadA and selStepA as the lower ends.
        rack.setSelection (pressCell.pad, c.pad, pressCell.bar * v.steps + pressCell.step, c.bar * v.steps + c.step);
        return;
    }
    if (painting && c.valid)
        applyCell (c, false);
    if (noteDrag != NoteDrag::none && c.valid && savedPattern != nullptr)
    {
        const auto v = readView();
        const int delta = (c.bar * v.steps + c.step) - (pressCell.bar * v.steps + pressCell.step);
        // Until the pointer reaches another step the press still counts as a click. Once the note
        // has moved, a distance of 0 is passed on, so that dragging back returns it.
        if (delta == 0 && ! noteMoved)
            return;
        noteMoved = true;
        int outStart, outLength;
        if (noteDrag == NoteDrag::stretch)
            rack.moveNote (*savedPattern, pressCell.pad, noteStart, noteStart, juce::jmax (1, noteLength + delta),
                           outStart, outLength);
        else
            rack.moveNote (*savedPattern, pressCell.pad, noteStart, juce::jmax (0, noteStart + delta), noteLength,
                           outStart, outLength);
        repaint();
    }
}

void DrumRack::SeqPanel::mouseUp (const juce::MouseEvent&)
{
    if (noteDrag != NoteDrag::none && ! noteMoved)
    {
        const auto v = readView();
        // The note is removed at its start, as the press may have landed further along it. A start
        // of 20 at 16 steps is bar 1, step 4. This happens before endChange, so it belongs to the
        // same change.
        rack.setStep (pressCell.pad, noteStart / v.steps, noteStart % v.steps, false);
    }
    // These are the gestures that called beginChange, so the two calls stay paired. The flags may
    // be reset only after this test.
    if (painting || velocityDrag || noteDrag != NoteDrag::none)
    {
        rack.endChange();
        rack.saveRackJson();
    }
    painting = selecting = velocityDrag = false;
    noteDrag = NoteDrag::none;
    savedPattern.reset();
    repaint();
}

juce::MouseCursor DrumRack::SeqPanel::getMouseCursor()
{
    if (noteDrag == NoteDrag::stretch)
        return juce::MouseCursor::LeftRightResizeCursor;
    if (noteDrag == NoteDrag::move)
        return juce::MouseCursor::DraggingHandCursor;
    return rack.isPencilOn() ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor;
}

void DrumRack::SeqPanel::showBounceMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce all to Audio");
    menu.addItem (2, "Bounce Individual");
    menu.addItem (3, "Bounce Midi");
    juce::Component::SafePointer<SeqPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounce),
                        [safe] (int id)
                        {
                            // Dismissing the menu gives 0, so just a real choice is passed on.
                            if (safe != nullptr && id > 0 && safe->rack.onBounce)
                                safe->rack.onBounce (id);
                        });
}

void DrumRack::SeqPanel::showGridMenu()
{
    int beats, unit;
    {
        const juce::SpinLock::ScopedLockType sl (rack.lock);
        beats = rack.meterBeats;
        unit = rack.meterUnit;
    }
    const bool free = rack.isFreeGrid();
    const int division = rack.getGridDivision();
    juce::PopupMenu menu;
    // The item id is the division itself, so the callback can hand it on unchanged. Divisions that
    // gridFits rejects for the current meter are shown but can't be chosen.
    for (int n : {1, 4, 8, 16, 32})
        menu.addItem (n, "1/" + juce::String (n), DrumRack::gridFits (n, beats, unit), ! free && division == n);
    menu.addSeparator();
    menu.addItem (freeGrid, "No Grid", true, free);
    juce::Component::SafePointer<SeqPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&grid),
                        [safe] (int id)
                        {
                            if (safe != nullptr && id > 0 && safe->rack.onGridChosen)
                                safe->rack.onGridChosen (id);
                        });
}

// Serves both the length and the bars menu, where the item id is the count itself. The current
// count is ticked, and a count that isn't in the list leaves the menu without a tick.
void DrumRack::SeqPanel::showCountMenu (juce::TextButton& at, bool asMeasures)
{
    const int current = asMeasures ? rack.getPatternLength() : rack.getBarsOnScreen();
    juce::PopupMenu menu;
    for (int n : {1, 2, 4, 8, 12, 16, 20, 24, 32})
        menu.addItem (n, asMeasures ? formatMeasureCount (n) : juce::String (n), true, n == current);
    juce::Component::SafePointer<SeqPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at),
                        [safe, asMeasures] (int n)
                        {
                            if (safe == nullptr || n <= 0)
                                return;
                            auto& model = safe->rack;
                            if (asMeasures)
                                model.setPatternLength (n);
                            else
                            {
                                // The pattern grows before the view does, because readView never
                                // shows more bars than the length. Choosing 8 with a length of 4
                                // makes the length 8 first; choosing fewer bars leaves the length
                                // alone.
                                if (n > model.getPatternLength())
                                    model.setPatternLength (n);
                                model.setView (model.getFirstBar(), n);
                            }
                        });
}
