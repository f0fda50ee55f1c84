/*
 * Draws the pad grid and the step sequencer's controls, and turns clicks, drags, drops and menu
 * choices into calls on the DrumRack they share. Pads light by polling: pollLights reads the
 * rack's hits, counts them down and repaints the pads that changed. In the sequencer, a view the
 * user chooses goes through viewChanged, which limits it to the pattern, stores it in the rack and
 * refreshes the controls, while followPlayhead moves the view without storing it. The grid's areas
 * and cellAt start from headerHeight, which resized works out, so layout has to come before hit
 * testing.
 */
#include "window/drums/drum-panels.h"

#include "drums/sound-files.h"
#include "ui/accent-colours.h"
#include "ui/clip-drag.h"
#include "ui/widget-style.h"

#include <cmath>

namespace
{
const juce::Colour textBright (0xffe7e9ea);
const juce::Colour textDim (0xff9197a1);
const juce::Colour outlineDim (0xff2a2e32);

} // namespace

// 1 gives "1 m" and 8 gives "8 mm", the text resized measures for the length button.
juce::String formatMeasureCount (int measures)
{
    return juce::String (measures) + (measures == 1 ? " m" : " mm");
}

// ---- Pad button ----

DrumPadButton::DrumPadButton (DrumRack& r, int p) : rack (r), pad (p) {}

// Counts octaves so that note 60 is C4: 60 % 12 is 0, and 60 / 12 - 1 is 4. Note 0 is therefore
// C-1. Outside 0 to 127 the name is empty.
juce::String DrumPadButton::noteName (int note)
{
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (note < 0 || note > 127)
        return {};
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

void DrumPadButton::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Selected before the button is looked at, so a right click also moves the selection to the
    // pad its menu acts on.
    rack.selectPad (pad);
    if (e.mods.isRightButtonDown())
    {
        const bool has = rack.getPadSound (pad).sample != nullptr;
        juce::PopupMenu menu;
        menu.addItem (1, "Edit", has);
        menu.addItem (2, "Clear", has);
        menu.addItem (3, "Clear all", rack.hasAnySample());
        menu.addSeparator();
        menu.addItem (4, "Learn MIDI note");
        menu.addItem (5, "Forget MIDI note", rack.getPadMidiNote (pad) >= 0);
        // The menu returns at once and answers later, when this button may be gone; the
        // SafePointer is null by then.
        juce::Component::SafePointer<DrumPadButton> safe (this);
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

// The ids are those given to the menu in mouseDown. A dismissed menu answers 0 and falls to
// default.
void DrumPadButton::menuChosen (int id)
{
    switch (id)
    {
    case 1:
        if (rack.onEditPad)
            rack.onEditPad (pad);
        break;
    case 2:
        rack.clearPad (pad);
        break;
    case 3:
        rack.clearAllPads();
        break;
    case 4:
        if (rack.onLearnPadNote)
            rack.onLearnPadNote (pad);
        break;
    case 5:
        // -1 is how the rack marks a pad without a note, the same value the menu tests before it
        // offers Forget.
        rack.setPadMidiNote (pad, -1);
        break;
    default:
        break;
    }
}

// Called again and again during one gesture, so dragging remembers that a drag was started. If the
// flag is set but the container's drag has ended, it is cleared and the gesture may start another.
void DrumPadButton::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (dragging)
    {
        if (container != nullptr && container->isDragAndDropActive())
            return;
        dragging = false;
    }
    // Up to 7 pixels of movement still counts as a click, so a slightly shaky hit on a pad does
    // not pick it up.
    if (e.getDistanceFromDragStart() <= 7 || container == nullptr || container->isDragAndDropActive())
        return;
    if (rack.getPadSound (pad).sample == nullptr)
        return;
    dragging = true;
    juce::Image image (juce::Image::ARGB, 96, 28, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff16181a));
        g.setColour (textBright);
        g.setFont (13.0f);
        g.drawFittedText (rack.getPadName (pad), 6, 0, 84, 28, juce::Justification::centred, 1);
    }
    // The text "pad:" and the index is the whole message of the drag; isInterestedInDragSource
    // checks it and itemDropped reads it. The last argument lets the drag leave this window for
    // another one of the application.
    container->startDragging ("pad:" + juce::String (pad), this, juce::ScaledImage (image), true);
}

void DrumPadButton::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void DrumPadButton::paint (juce::Graphics& g)
{
    const auto sound = rack.getPadSound (pad);
    const bool has = sound.sample != nullptr;
    // The light's countdown is kept by the panel, so the button looks it up through its parent.
    // Outside a DrumRackPanel it stays unlit.
    const auto* grid = findParentComponentOfClass<DrumRackPanel>();
    const bool lit = grid != nullptr && grid->getLitTicks (pad) >= 1;
    const bool selected = rack.getSelectedPad() == pad;
    // Lit wins over loaded, and loaded over empty.
    g.fillAll (lit ? juce::Colour (0xff2a2e32) : has ? juce::Colour (0xff16181a) : juce::Colour (0xff0c0c0c));
    g.setColour (hover || selected ? textBright : outlineDim);
    g.drawRect (getLocalBounds(), selected ? 2 : 1);
    g.setColour (textBright);
    g.setFont (12.5f);
    // An empty pad shows its number counted from 1, so pad 0 reads "1".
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

bool DrumPadButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstSoundFile (files).isNotEmpty();
}

void DrumPadButton::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void DrumPadButton::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void DrumPadButton::filesDropped (const juce::StringArray& files, int, int)
{
    hover = false;
    repaint();
    juce::String error;
    // A failed load is reported only when the rack gave a reason.
    if (!rack.loadPadFromFile (pad, firstSoundFile (files), error) && error.isNotEmpty())
        rack.status (error);
}

bool DrumPadButton::isInterestedInDragSource (const SourceDetails& d)
{
    const auto text = d.description.toString();
    if (isClipDrag (text))
        return true;
    if (!text.startsWith ("pad:"))
        return false;
    const auto number = text.fromFirstOccurrenceOf ("pad:", false, false);
    // Just one or two digits pass, which keeps other text from being read as pad 0. Over pad 3,
    // "pad:7" is accepted, "pad:16" is out of range, "pad:123" is too long and "pad:3" is the pad
    // itself.
    if (!number.containsOnly ("0123456789") || number.isEmpty() || number.length() > 2)
        return false;
    const int from = number.getIntValue();
    return from >= 0 && from < 16 && from != pad;
}

void DrumPadButton::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void DrumPadButton::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

void DrumPadButton::itemDropped (const SourceDetails& d)
{
    hover = false;
    repaint();
    const auto text = d.description.toString();
    // The index needs no second check: a drop reaches only a target that accepted the drag in
    // isInterestedInDragSource. What lacks the prefix is a clip.
    if (text.startsWith ("pad:"))
        rack.movePad (text.substring (4).getIntValue(), pad);
    else if (rack.onPadClipDrop)
        rack.onPadClipDrop (pad, draggedClipId (text));
}

// ---- Rack panel ----

DrumRackPanel::DrumRackPanel (DrumRack& r) : rack (r)
{
    for (int i = 0; i < 16; ++i)
    {
        pads[(size_t)i] = std::make_unique<DrumPadButton> (rack, i);
        addAndMakeVisible (*pads[(size_t)i]);
    }
}

void DrumRackPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

// Fits sixteen square pads with gaps of 4 by taking the smaller of the sizes that height and width
// allow, and centres the block. In 420 by 440, the width gives (412 - 12) / 4 = 100 and the height
// 104, so pads are 100 and the block is 412. It starts at x 0 and y 6 + 8 = 14. A panel too small
// still gets pads of 1 pixel, not negative sizes.
void DrumRackPanel::resized()
{
    const int hu = juce::jmax (getHeight() - 12, 0), wu = juce::jmax (getWidth() - 8, 0);
    const int c = juce::jmin (juce::jmax ((hu - 12) / 4, 1), juce::jmax ((wu - 12) / 4, 1));
    const int block = 4 * c + 12;
    const int x0 = juce::jmax ((wu - block) / 2, 0);
    const int y0 = (hu - block) / 2 > 0 ? 6 + (hu - block) / 2 : 6;
    for (int i = 0; i < 16; ++i)
        pads[(size_t)i]->setBounds (x0 + (i % 4) * (c + 4), y0 + (i / 4) * (c + 4), c, c);
}

void DrumRackPanel::repaintPads()
{
    for (auto& p : pads)
        p->repaint();
}

// Meant to be called regularly, as the countdown runs in calls and not in time. The return value
// says whether a pad is still lit, so the caller knows if more calls are needed.
bool DrumRackPanel::pollLights()
{
    const auto mask = rack.takeHitMask();
    bool lit = false;
    for (int i = 0; i < 16; ++i)
    {
        auto& ticks = litTicks[(size_t)i];
        const int was = ticks;
        // Bit i of the mask is pad i. A hit sets 5 and later calls without a hit count 4, 3, 2, 1,
        // 0, so the pad goes dark on the fifth call after its last hit.
        if ((mask >> i) & 1)
            ticks = 5;
        else if (ticks > 0)
            --ticks;
        // Repaints when the light goes on or off, or on a new hit, and not for the counts in
        // between.
        if ((was >= 1) != (ticks >= 1) || ((mask >> i) & 1))
            pads[(size_t)i]->repaint();
        lit = lit || ticks > 0;
    }
    return lit;
}

// ---- Sequencer panel ----

DrumSeqPanel::DrumSeqPanel (DrumRack& r) : rack (r)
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

    loadTransportIcons (play, record, loop);
    loadRewindIcon (rewind);
    for (auto* b : std::initializer_list<juce::TextButton*>{&rewind, &play, &record, &loop, &clear, &bounce, &velocity,
                                                            &grid, &bars, &length, &previousBar, &nextBar})
    {
        // These two are handled as toggles, and their click handlers read the button's state. Play
        // and record ask the rack for its state and flip that.
        const bool toggles = b == &loop || b == &velocity;
        applyToolButtonColours (*b, toggles);
        addAndMakeVisible (*b);
    }
    for (auto* icon : {&pencil, &headphones})
    {
        // Keeps the keyboard focus where it was when an icon is clicked, so shortcuts go on
        // working there.
        icon->setWantsKeyboardFocus (false);
        icon->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*icon);
    }
    rewind.onClick = [this]
    {
        rack.rewind();
        repaint();
    };
    play.onClick = [this]
    {
        // The loop setting goes to the rack first, so playback starts with what the button shows.
        rack.setLoop (loop.getToggleState());
        rack.setPlaying (!rack.isPlaying());
    };
    record.onClick = [this] { rack.setRecording (!rack.isRecording()); };
    loop.onClick = [this] { rack.setLoop (loop.getToggleState()); };
    clear.onClick = [this]
    {
        // Clears the bars on screen, not the whole pattern; readView has already cut the range to
        // the pattern's end.
        const auto v = readView();
        rack.clearBars (v.first, v.shown);
        repaint();
    };
    bounce.onClick = [this] { showBounceMenu(); };
    velocity.onClick = [this] { setVelocityLane (velocity.getToggleState()); };
    grid.onClick = [this] { showGridMenu(); };
    bars.onClick = [this] { showCountMenu (bars, false); };
    length.onClick = [this] { showCountMenu (length, true); };
    // May ask for a bar before the start or past the end; viewChanged limits it.
    previousBar.onClick = [this] { setFirstBar (view.firstBar - 1); };
    nextBar.onClick = [this] { setFirstBar (view.firstBar + 1); };
    pencil.onClick = [this] { setPencil (pencil.getToggleState()); };
    headphones.onClick = [this] { rack.setHear (headphones.getToggleState()); };

    // The label is set up here but not added as a child: DrumControls passes it to the sequencer's
    // ModulePlace.
    position.setFont (14.0f);
    position.setJustificationType (juce::Justification::centred);
    position.setColour (juce::Label::textColourId, textBright);
    position.setMinimumHorizontalScale (0.7f);
    position.setInterceptsMouseClicks (false, false);
    // Taken directly and not through viewChanged, as a view that comes from the rack need not be
    // stored there again.
    view = rack.getStoredView();
    syncTransportButtons();
    refreshFromPattern();
}

void DrumSeqPanel::viewChanged (RackViewState next)
{
    // Limited before it is compared, so a request that ends up at the current view, such as a step
    // past the last page, stops here with nothing stored or redrawn.
    next = next.clampedTo (rack.getPatternLength());
    if (next == view)
        return;
    view = next;
    rack.setStoredView (view);
    syncTransportButtons();
    refreshFromPattern();
    repaint();
}

// For a view that comes from the rack: it is not written back. It refreshes even when the view is
// the same, because the transport or the pattern may have changed with it.
void DrumSeqPanel::takeStoredView (const RackViewState& stored)
{
    view = stored.clampedTo (rack.getPatternLength());
    syncTransportButtons();
    refreshFromPattern();
    repaint();
}

void DrumSeqPanel::setPencil (bool on)
{
    // Keeps the message below from being repeated when the pencil is already in that state.
    if (view.pencil == on)
        return;
    auto next = view;
    next.pencil = on;
    viewChanged (next);
    // An owner that sets onPencilChanged takes over telling the user; the status text is the
    // fallback.
    if (onPencilChanged)
        onPencilChanged (on);
    else
        rack.status (on ? "Pencil. Draw on the sequencer. Click the pen, or press B, to put the cursor back."
                        : "Pencil off.");
}

void DrumSeqPanel::setVelocityLane (bool on)
{
    auto next = view;
    next.velocityLane = on;
    viewChanged (next);
}

void DrumSeqPanel::setFirstBar (int bar)
{
    auto next = view;
    next.firstBar = bar;
    viewChanged (next);
}

void DrumSeqPanel::setBarsShown (int bars)
{
    auto next = view;
    next.barsShown = bars;
    viewChanged (next);
}

// Moves the bars on screen to the playhead and says whether it did. It neither repaints nor
// updates the position text, so on true the caller has to refresh.
bool DrumSeqPanel::followPlayhead()
{
    const int len = rack.getPatternLength();
    const int b = rack.getShownBar();
    if (!rack.isPlaying() || b < 0 || b >= len)
        return false;
    const auto v = view.clampedTo (len);
    // A playhead already on screen moves nothing. Otherwise the view starts at its bar, but no
    // later than the last full page: with a length of 8 and 4 bars shown, bar 4 gives first bar 4,
    // and bar 6 gives 4 as well.
    if (b >= v.firstBar && b <= v.firstBar + v.barsShown - 1)
        return false;
    // Followed, not chosen: rack.json keeps the bar the user last chose.
    view.firstBar = juce::jmin (juce::jmax (len - v.barsShown, 0), b);
    return true;
}

void DrumSeqPanel::scrollToStep (int absoluteStep)
{
    // The step is counted from the start of the pattern: with 16 steps to a bar, step 35 is in bar
    // 2. The jmax guards the division against 0.
    const int bar = absoluteStep / juce::jmax (rack.getStepsPerBar(), 1);
    if (bar < view.firstBar || bar >= view.firstBar + view.barsShown)
        setFirstBar (bar);
}

// Copies the rack's and the view's state onto the buttons. Without dontSendNotification, the
// update could run the click handlers and change the rack in turn.
void DrumSeqPanel::syncTransportButtons()
{
    play.setToggleState (rack.isPlaying(), juce::dontSendNotification);
    record.setToggleState (rack.isRecording(), juce::dontSendNotification);
    loop.setToggleState (rack.isLoopOn(), juce::dontSendNotification);
    headphones.setToggleState (rack.isHearOn(), juce::dontSendNotification);
    pencil.setToggleState (view.pencil, juce::dontSendNotification);
    velocity.setToggleState (view.velocityLane, juce::dontSendNotification);
}

// Gives drawing and hit testing one consistent set of numbers. It relies on a pattern length of at
// least 1, or the limits would cross.
DrumSeqPanel::View DrumSeqPanel::readView() const
{
    View v;
    v.length = rack.getPatternLength();
    v.first = juce::jlimit (0, v.length - 1, view.firstBar);
    // Cut to the bars left after the first: with a length of 8, first bar 6 and 4 bars wanted, 2
    // are shown.
    v.shown = juce::jlimit (1, v.length - v.first, view.barsShown);
    v.steps = juce::jlimit (1, stepCount, rack.getStepsPerBar());
    v.defaultSteps = juce::jmax (rack.getDefaultNoteSteps(), 1);
    v.selectedPad = rack.getSelectedPad();
    v.velocityLane = view.velocityLane;
    return v;
}

// Takes two pads and two steps in either order, so a drag may run up or to the left. Steps count
// across the whole pattern: 16 to a bar and 4 bars allow 0 to 63.
void DrumSeqPanel::setSelection (int a, int b, int c, int d)
{
    const int total = juce::jmax (rack.getStepsPerBar(), 1) * rack.getPatternLength();
    selection = StepRange{juce::jlimit (0, 15, juce::jmin (a, b)), juce::jlimit (0, 15, juce::jmax (a, b)),
                          juce::jlimit (0, juce::jmax (total - 1, 0), juce::jmin (c, d)),
                          juce::jlimit (0, juce::jmax (total - 1, 0), juce::jmax (c, d))};
    // Kept so that refreshFromPattern can tell when the grid has changed and these step numbers no
    // longer mean the same places.
    selectionStepsPerBar = rack.getStepsPerBar();
    repaint();
}

void DrumSeqPanel::clearSelection()
{
    if (!selection.has_value())
        return;
    selection.reset();
    repaint();
}

bool DrumSeqPanel::pasteSteps()
{
    // Pastes at the first bar on screen. An empty result means nothing was written, and the view
    // and selection stay as they are.
    const auto written = rack.pasteSteps (readView().first);
    if (written.has_value())
    {
        scrollToStep (written->stepA);
        setSelection (written->padA, written->padB, written->stepA, written->stepB);
    }
    return written.has_value();
}

bool DrumSeqPanel::duplicateSteps()
{
    // The selection is optional and may be empty here. The range that comes back becomes the new
    // selection, so a second call works on from the steps just made.
    const auto moved = rack.duplicateSteps (selection);
    if (moved.has_value())
    {
        scrollToStep (moved->stepA);
        setSelection (moved->padA, moved->padB, moved->stepA, moved->stepB);
    }
    return moved.has_value();
}

void DrumSeqPanel::refreshFromPattern()
{
    // The texts of the two buttons whose width can change; they are compared at the end so that
    // the header is laid out again only when one differs.
    const auto remembered = length.getButtonText() + grid.getButtonText();
    view = view.clampedTo (rack.getPatternLength()); // a shorter pattern keeps the bars shown inside it
    const auto v = readView();
    // The selection follows the pattern: a new grid drops it, a shorter length cuts it.
    if (selection.has_value())
    {
        // With 16 steps to a bar and the length cut to 2 bars, total is 32: a selection of steps
        // 20 to 40 becomes 20 to 31, and one starting at 40 is dropped.
        const int total = v.steps * v.length;
        if (selectionStepsPerBar != rack.getStepsPerBar() || selection->stepA >= total)
            selection.reset();
        else
            selection->stepB = juce::jmin (selection->stepB, total - 1);
    }
    const int storedShown = view.barsShown;
    length.setButtonText (formatMeasureCount (v.length));
    const int f = v.first, n = storedShown;
    // Bars are shown counted from 1: first bar 4 with 4 shown out of 8 reads "5-8 / 8", and with
    // one bar shown "5 / 8".
    position.setText (n > 1 ? juce::String (f + 1) + "-" + juce::String (juce::jmin (f + n, v.length)) + " / " +
                                  juce::String (v.length)
                            : juce::String (f + 1) + " / " + juce::String (v.length),
                      juce::dontSendNotification);
    grid.setButtonText (rack.isFreeGrid() ? "No Grid" : "1/" + juce::String (rack.getGridDivision()));
    if (length.getButtonText() + grid.getButtonText() != remembered)
        resized();
}

void DrumSeqPanel::resized()
{
    const int w = getWidth();
    // The group on the right is four buttons of 28 with gaps of 4, which makes 124.
    const int rightX = juce::jmax (w - 8 - 124, 8);
    int x = rightX;
    juce::Button* rightGroup[] = {&previousBar, &nextBar, &pencil, &headphones};
    for (auto* b : rightGroup)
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
        // Measured against a typical label, so going from 1/16 to 1/4 does not shift the buttons
        // after it. The length button does the same below.
        if (&b == &grid)
            text = juce::jmax (text, font.getStringWidth ("1/16"));
        if (&b == &length)
            text = juce::jmax (text, font.getStringWidth ("8 mm"));
        return juce::jmax (text + 16, 16);
    };
    int row = 0;
    x = 8;
    for (auto* b : std::initializer_list<juce::TextButton*>{&rewind, &play, &record, &loop, &clear, &bounce, &velocity,
                                                            &grid, &bars, &length})
    {
        const int bw = widthOf (*b);
        // The first row has to stop short of the group on the right; the rows under it may use the
        // full width.
        const int limit = row == 0 ? w - 8 - 124 - 8 : juce::jmax (w - 8, 8);
        // The test for x != 8 leaves at least one button on a row, even one too wide for it, so no
        // row is left empty.
        if (x != 8 && x + bw > limit)
        {
            ++row;
            x = 8;
        }
        b->setBounds (x, 4 + 30 * row, bw, 24);
        x += bw + 4;
    }
    // One row gives 32 and two give 62. The grid starts at this height, so a change moves it and
    // needs a repaint.
    const int h = (row + 1) * 30 + 2;
    if (h != headerHeight)
    {
        headerHeight = h;
        repaint();
    }
}

juce::Rectangle<int> DrumSeqPanel::getGridArea() const
{
    const int room = getHeight() - headerHeight;
    // Leaves 6 pixels free under the grid: a room of 200 gives 194, and 6 or less gives 0, not a
    // negative height.
    const int g = room > 5 && room - 6 != 0 ? room - 6 : 0;
    return {0, headerHeight, getWidth(), g};
}

int DrumSeqPanel::rowsHeight() const
{
    const int g = getGridArea().getHeight();
    // The velocity lane takes a third of the grid, at most 70: a height of 300 leaves 230 for the
    // rows, and 150 leaves 100.
    return view.velocityLane ? g - juce::jmin (g / 3, 70) : g;
}

juce::Rectangle<int> DrumSeqPanel::getVelocityLaneArea() const
{
    if (!view.velocityLane)
        return {};
    const int g = getGridArea().getHeight();
    // The same split as in rowsHeight, so the two must change together. The lane starts 6 pixels
    // below the rows and is that much shorter.
    const int lane = juce::jmin (g / 3, 70);
    return {0, headerHeight + (g - lane) + 6, getWidth() - 8, lane - 6};
}

DrumSeqPanel::Cell DrumSeqPanel::cellAt (juce::Point<int> p) const
{
    Cell c;
    const int h = headerHeight, r = rowsHeight(), cw = juce::jmax (getWidth() - 8 - 28, 0);
    // The 28 pixels on the left and 8 on the right hold no steps. Outside the rows the cell is
    // returned as constructed, without valid being set, so callers must test valid first.
    if (p.x < 28 || p.y < h || p.x >= 28 + cw || p.y >= h + r || cw <= 0 || r <= 0)
        return c;
    const auto v = readView();
    const int visible = v.shown * v.steps;
    c.pad = juce::jlimit (0, 15, (int)((p.y - h) / (r / 16.0)));
    // At a width of 676 the steps have 640 pixels. Two bars of 16 make 32 columns of 20, so x 428
    // is column 20; with first bar 4 that is bar 5, step 4. The limit catches rounding at the
    // right edge.
    c.column = juce::jlimit (0, visible - 1, (int)((p.x - 28) / ((double)cw / visible)));
    c.bar = v.first + c.column / v.steps;
    c.step = c.column % v.steps;
    c.valid = true;
    return c;
}

void DrumSeqPanel::showBounceMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce all to Audio");
    menu.addItem (2, "Bounce Individual");
    menu.addItem (3, "Bounce Midi");
    juce::Component::SafePointer<DrumSeqPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bounce),
                        [safe] (int id)
                        {
                            // The id goes straight on as the choice DrumControls::bounce switches
                            // on; 0 is a dismissed menu.
                            if (safe != nullptr && id > 0 && safe->rack.onBounce)
                                safe->rack.onBounce (id);
                        });
}

void DrumSeqPanel::showGridMenu()
{
    const int beats = rack.getMeterBeats(), unit = rack.getMeterUnit();
    const bool free = rack.isFreeGrid();
    const int division = rack.getGridDivision();
    juce::PopupMenu menu;
    // The item ids are the grid values themselves. Grids that do not fit the meter are greyed out,
    // and onGridChosen tests again because the meter can change while the menu is open.
    for (int n : {1, 4, 8, 16, 32})
        menu.addItem (n, "1/" + juce::String (n), DrumRack::gridFits (n, beats, unit), !free && division == n);
    menu.addSeparator();
    menu.addItem (freeGrid, "No Grid", true, free);
    juce::Component::SafePointer<DrumSeqPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&grid),
                        [safe] (int id)
                        {
                            if (safe != nullptr && id > 0 && safe->rack.onGridChosen)
                                safe->rack.onGridChosen (id);
                        });
}

// Serves both the length and the bars button; the item ids are the counts themselves, so a
// dismissed menu's 0 cannot be mistaken for a choice.
void DrumSeqPanel::showCountMenu (juce::TextButton& at, bool asMeasures)
{
    const int current = asMeasures ? rack.getPatternLength() : view.barsShown;
    juce::PopupMenu menu;
    for (int n : {1, 2, 4, 8, 12, 16, 20, 24, 32})
        menu.addItem (n, asMeasures ? formatMeasureCount (n) : juce::String (n), true, n == current);
    juce::Component::SafePointer<DrumSeqPanel> safe (this);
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
                                // The pattern grows first, because setBarsShown limits the view to
                                // its length: with a length of 4, choosing 8 in the other order
                                // would be cut back.
                                if (n > model.getPatternLength())
                                    model.setPatternLength (n);
                                safe->setBarsShown (n);
                            }
                        });
}
