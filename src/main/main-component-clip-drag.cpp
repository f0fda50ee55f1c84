/*
 * Turns a press and move on a clip row into a drag, and handles what follows from it. mouseDrag
 * stores the mouse position and the clip's id before the table panel starts the drag; while the
 * timer runs, scrollTick uses that stored position to move the list. A drop on a pad arrives
 * through the rack's callback and copies the clip's kept samples. Separately, routeWheel passes a
 * wheel turn to the modular column unless something under the mouse has a better claim to it. The
 * clip controls and drum controls must exist before this object, as its constructor hooks into
 * both.
 */
#include "main/main-component-clip-drag.h"

#include "clips/clip-table-ops.h"
#include "devices/comp-knob.h"
#include "drums/drum-controls.h"
#include "main/main-component-clips.h"
#include "main/module-table.h"
#include "ui/tool-knob.h"

namespace
{
bool isInside (const juce::Component* c, const juce::Component* area)
{
    return c != nullptr && area != nullptr && (c == area || area->isParentOf (c));
}

// Knobs and sliders take the wheel as a value change, never as a scroll.
bool isValueControl (const juce::Component* c)
{
    return dynamic_cast<const juce::Slider*> (c) != nullptr || dynamic_cast<const ToolKnob*> (c) != nullptr ||
           dynamic_cast<const CompKnob*> (c) != nullptr;
}

// The component itself counts too, not just its parents.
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
    // A positive delta moves towards the top. With 500 px of content in a 200 px view the last
    // position is 300, so at 300 a downward turn gives 300 < 300, false, and the wheel is free for
    // the column.
    return deltaY > 0.0f ? y > 0 : y < content->getHeight() - v.getViewHeight();
}
} // namespace

MainComponent::ClipDragControls::ClipDragControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    // True also listens to the table's children, as the rows and cells are what receive the mouse.
    table().addMouseListener (this, true);
    owner.getDrumControls().getRack().onPadClipDrop = [this] (int pad, const juce::String& id)
    { loadClipOntoPad (pad, id); };
}

MainComponent::ClipDragControls::~ClipDragControls()
{
    stopTimer();
    owner.getDrumControls().getRack().onPadClipDrop = nullptr;
    table().removeMouseListener (this);
}

// The clip's kept region becomes the pad's sound.
void MainComponent::ClipDragControls::loadClipOntoPad (int pad, const juce::String& id)
{
    const auto* clip = owner.clipList.find (id);
    if (clip == nullptr || clip->audio == nullptr || !juce::isPositiveAndBelow (pad, DrumRack::padCount))
        return;
    const int n = clip->audio->getNumSamples();
    const int start = juce::jlimit (0, n, clip->cropStart);
    // A negative cropEnd means the end of the sound. With 1000 samples, start 200 and end -1 keep
    // 800; an end of 100 is raised to 200, which leaves nothing, and the pad stays as it was.
    const int end = clip->cropEnd < 0 ? n : juce::jlimit (start, n, clip->cropEnd);
    const int channels = clip->audio->getNumChannels();
    if (end - start < 1 || channels < 1)
        return;
    juce::AudioBuffer<float> region (channels, end - start);
    for (int c = 0; c < channels; ++c)
        region.copyFrom (c, 0, *clip->audio, c, start, end - start);
    owner.getDrumControls().getRack().loadPadFromClip (pad, region, clip->sampleRate, clip->name, clip->id);
    owner.setStatus ("Pad " + juce::String (pad + 1) + ": " + clip->name + ".");
}

juce::TableListBox& MainComponent::ClipDragControls::table() const
{
    return owner.getClipControls().getTablePanel().getTable();
}

bool MainComponent::ClipDragControls::dragRunning() const
{
    return owner.getClipControls().getTablePanel().isDragAndDropActive();
}

void MainComponent::ClipDragControls::clearDragClip()
{
    dragClipId = {};
    table().repaint();
}

void MainComponent::ClipDragControls::mouseDrag (const juce::MouseEvent& e)
{
    // The gesture's events keep coming to the pressed row while a drag runs: the edge scroll
    // reads where the mouse was last seen.
    lastDragPosition = e.getScreenPosition();
    const bool running = dragRunning();
    // A pending mark with no drag running is left over from one that ended or never began.
    // Clearing it and the clip id lets a later drag start.
    if (dragPending && !running)
        dragPending = false;
    if (!running && dragClipId.isNotEmpty())
        clearDragClip();

    auto& list = table();
    if (dragPending || running || !e.mods.isLeftButtonDown() || !isInside (e.eventComponent, &list))
        return;
    // The row pressed is the one dragged: a quick move may already be over its neighbour.
    const auto pressed = e.getEventRelativeTo (&list).getMouseDownPosition();
    // Small movements stay clicks, and a press on the header belongs to the columns, not to a
    // clip.
    if (e.getDistanceFromDragStart() < clipDragThreshold || pressed.y < list.getHeaderHeight())
        return;

    // The row number indexes the records directly, so the table has to show them in list order. A
    // press below the last row gives no valid row and stops here.
    const int row = list.getRowContainingPosition (pressed.x, pressed.y);
    const auto& clips = owner.clipList.getRecords();
    if (!juce::isPositiveAndBelow (row, (int)clips.size()))
        return;
    const auto& clip = clips[(size_t)row];
    // There is nothing to drop from a clip without samples, nor from one still being captured.
    if (clipAudioLength (clip) < 1 || clip.state == ClipState::capturing)
        return;

    // Set before startDragging, so that whatever it calls already finds the clip id and the
    // selection state.
    dragPending = true;
    dragClipId = clip.id;
    dragRowSelected = list.isRowSelected (row);
    const int selectedRows = list.getNumSelectedRows();
    const auto image = makeDragImage (clipDragLabel (clip.name, selectedRows));
    owner.getClipControls().getTablePanel().startDragging ("clip:" + clip.id, &list, juce::ScaledImage (image, 1.0),
                                                           true, nullptr, &e.source);
    list.repaint();
}

void MainComponent::ClipDragControls::mouseUp (const juce::MouseEvent&)
{
    dragPending = false;
    if (dragClipId.isNotEmpty())
        clearDragClip();
}

juce::Image MainComponent::ClipDragControls::makeDragImage (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 24, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181a));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (13.0f);
    g.drawText (text, juce::Rectangle<int> (6, 0, 120 - 12, 24), juce::Justification::centredLeft, true);
    return image;
}

void MainComponent::ClipDragControls::dragStarted()
{
    // About 60 scroll steps a second.
    startTimer (16);
}

void MainComponent::ClipDragControls::dragEnded()
{
    stopTimer();
}

bool MainComponent::ClipDragControls::scrollTick()
{
    // Stops the timer here as well, in case the drag ended without dragEnded being called.
    if (!dragRunning())
    {
        stopTimer();
        return false;
    }
    auto* view = table().getViewport();
    if (view == nullptr)
        return false;
    // A null source means screen coordinates, which is how mouseDrag stored the position.
    const auto mouse = view->getLocalPoint (nullptr, lastDragPosition);
    const int height = view->getHeight();
    if (mouse.x < 0 || mouse.x > view->getWidth() || height <= 0)
        return false;
    const int step = clipEdgeScrollStep (mouse.y, height);
    if (step == 0)
        return false;
    const int before = view->getViewPositionY();
    view->setViewPosition (view->getViewPositionX(), before + step);
    // The viewport limits the position to its content, so no change means the list is already at
    // that end: from 0, a step of -8 stays at 0.
    if (view->getViewPositionY() == before)
        return false;
    // The rows have moved under a mouse that may be still, so the row it points at must be worked
    // out again.
    owner.getClipControls().getTablePanel().refreshDropRow();
    return true;
}

bool MainComponent::ClipDragControls::routeWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto* origin = e.originalComponent;
    auto& list = table();
    // These keep the wheel for themselves, even when the column could scroll.
    if (hasParentOfType<juce::ComboBox> (origin) || hasParentOfType<juce::TextEditor> (origin) ||
        isInside (origin, owner.getModuleComponent (Module::synth)) ||
        isInside (origin, owner.getModuleComponent (Module::piano)) || isInside (origin, list.getViewport()))
        return false;

    auto& layout = owner.getLayout();
    // The column takes the wheel only when its content is taller than the space for it; a turn
    // with Ctrl held is left alone.
    const bool columnScrolls = layout.isModularMode() &&
                               layout.getModularContentHeight() > layout.getModularVisibleHeight() &&
                               !e.mods.isCtrlDown();
    if (!columnScrolls || isInside (origin, &list))
        return false;
    // Walks outwards from the component under the mouse to the window. A knob or slider on the way
    // keeps the wheel, and so does an inner viewport with room left; one already at its end lets
    // the turn through.
    for (const auto* c = origin; c != nullptr && c != &owner; c = c->getParentComponent())
    {
        if (isValueControl (c))
            return false;
        if (auto* inner = dynamic_cast<const juce::Viewport*> (c);
            inner != nullptr && viewportCanScroll (*inner, wheel.deltaY))
            return false;
    }
    // The sign flips because a positive delta moves towards the top: 0.25 gives 0.25 * 224 = 56,
    // so the column scrolls by -56. The window is laid out again only if it moved.
    if (!layout.scrollModularBy (-juce::roundToInt (wheel.deltaY * 224.0f)))
        return false;
    owner.resized();
    return true;
}
