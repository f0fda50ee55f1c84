/*
 * Turns a left-button drag on a table row into a drag of that clip, scrolls the list while the
 * drag is near an edge, and cuts out the kept region for a pad. mouseDrag records the clip and
 * asks the container to start; dragStarted and dragEnded then switch the 16 ms timer on and off.
 * The timer has no mouse event of its own, so scrollTick works from the screen position that
 * mouseDrag last stored. mouseUp, or a later mouseDrag that finds no drag running, clears the
 * state.
 */
#include "window/clips/clip-drag-controls.h"

#include "clips/clip-table-ops.h"
#include "ui/clip-drag.h"

#include <utility>

namespace
{
bool isInside (const juce::Component* c, const juce::Component* area)
{
    return c != nullptr && area != nullptr && (c == area || area->isParentOf (c));
}
} // namespace

ClipDragControls::ClipDragControls (juce::TableListBox& tableToUse, juce::DragAndDropContainer& containerToUse,
                                    ClipList& clipsToUse, StatusSink& statusToUse, Links linksToUse)
    : table (tableToUse), container (containerToUse), clips (clipsToUse), status (statusToUse),
      links (std::move (linksToUse))
{
    // The true also brings in events from child components such as the rows, which is why
    // mouseDrag converts positions to the table's own coordinates.
    table.addMouseListener (this, true);
}

ClipDragControls::~ClipDragControls()
{
    stopTimer();
    table.removeMouseListener (this);
}

void ClipDragControls::loadClipOntoPad (int pad, const juce::String& id)
{
    const auto* clip = std::as_const (clips).find (id);
    // A sound still being captured grows in place: only a finished one is shared with a pad.
    if (clip == nullptr || clip->audio == nullptr || clip->state == ClipState::capturing || !links.loadPad ||
        !juce::isPositiveAndBelow (pad, links.padCount))
        return;
    const int n = clip->audio->getNumSamples();
    // A negative cropEnd means the end of the sound. With 1000 samples and a crop of 200 to 1500,
    // the pad gets start 200 and count 800. A cropEnd of 100 would be raised to 200, leaving an
    // empty region that the next check turns away.
    const int start = juce::jlimit (0, n, clip->cropStart);
    const int end = clip->cropEnd < 0 ? n : juce::jlimit (start, n, clip->cropEnd);
    if (end - start < 1 || clip->audio->getNumChannels() < 1)
        return;
    links.loadPad (pad, clip->audio, start, end - start, clip->sampleRate, clip->name, clip->id);
    status.setStatus ("Pad " + juce::String (pad + 1) + ": " + clip->name + ".");
}

void ClipDragControls::clearDragClip()
{
    dragClipId = {};
    table.repaint();
}

void ClipDragControls::mouseDrag (const juce::MouseEvent& e)
{
    // The gesture's events keep coming to the pressed row while a drag runs: the edge scroll
    // reads where the mouse was last seen.
    lastDragPosition = e.getScreenPosition();
    const bool running = dragRunning();
    // A flag left over from a drag that ended without a mouseUp here would block every later drag.
    if (dragPending && !running)
        dragPending = false;
    if (!running && dragClipId.isNotEmpty())
        clearDragClip();

    auto& list = table;
    if (dragPending || running || !e.mods.isLeftButtonDown() || !isInside (e.eventComponent, &list))
        return;
    // The row pressed is the one dragged: a quick move may already be over its neighbour.
    const auto pressed = e.getEventRelativeTo (&list).getMouseDownPosition();
    // The threshold keeps a slightly shaky click from becoming a drag, and a press within the
    // header's height belongs to no row.
    if (e.getDistanceFromDragStart() < clipDragThreshold || pressed.y < list.getHeaderHeight())
        return;

    const int row = list.getRowContainingPosition (pressed.x, pressed.y);
    const auto* found = std::as_const (clips).at (row);
    if (found == nullptr)
        return;
    const auto& clip = *found;
    if (clipAudioLength (clip) < 1 || clip.state == ClipState::capturing)
        return;

    // Set before startDragging, so code called from inside it already sees the clip, and a further
    // mouseDrag does not start a second drag.
    dragPending = true;
    dragClipId = clip.id;
    dragRowSelected = list.isRowSelected (row);
    const int selectedRows = list.getNumSelectedRows();
    const auto image = makeDragImage (clipDragLabel (clip.name, selectedRows));
    // The true lets the drag go on to JUCE components in other windows, and e.source ties it to
    // the pointer that began it.
    container.startDragging (clipDragDescription (clip.id), &list, juce::ScaledImage (image, 1.0), true, nullptr,
                             &e.source);
    list.repaint();
}

void ClipDragControls::mouseUp (const juce::MouseEvent&)
{
    dragPending = false;
    if (dragClipId.isNotEmpty())
        clearDragClip();
}

juce::Image ClipDragControls::makeDragImage (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 24, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181a));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (13.0f);
    g.drawText (text, juce::Rectangle<int> (6, 0, 120 - 12, 24), juce::Justification::centredLeft, true);
    return image;
}

void ClipDragControls::dragStarted()
{
    startTimer (16);
}

void ClipDragControls::dragEnded()
{
    stopTimer();
}

bool ClipDragControls::scrollTick()
{
    // The timer also stops itself here, in case the drag is over before dragEnded has been called.
    if (!dragRunning())
    {
        stopTimer();
        return false;
    }
    auto* view = table.getViewport();
    if (view == nullptr)
        return false;
    // A null source means screen coordinates. Converting on each tick keeps the list scrolling
    // while the mouse is held still.
    const auto mouse = view->getLocalPoint (nullptr, lastDragPosition);
    const int height = view->getHeight();
    // Only a pointer off to the left or right ends the step; one above or below the view is still
    // passed to clipEdgeScrollStep.
    if (mouse.x < 0 || mouse.x > view->getWidth() || height <= 0)
        return false;
    const int step = clipEdgeScrollStep (mouse.y, height);
    if (step == 0)
        return false;
    const int before = view->getViewPositionY();
    view->setViewPosition (view->getViewPositionX(), before + step);
    // The viewport limits the position to its content, so at either end of the list nothing moves
    // and the drop line needs no refresh.
    if (view->getViewPositionY() == before)
        return false;
    if (links.refreshDropRow)
        links.refreshDropRow();
    return true;
}
