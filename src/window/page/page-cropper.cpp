/*
 * Turns mouse gestures on a bar into calls on the PageCrop model, which must outlive the bar. The
 * model holds the state. paint reads back whether it is pressed, so press, release and
 * double-click repaint.
 */
#include "window/page/page-cropper.h"

namespace page
{
PageCropper::PageCropper (PageCrop& m) : model (m)
{
    setOpaque (true);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void PageCropper::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (model.isPressed())
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.fillRect (0, getHeight() / 2, getWidth(), 1);
    }
}

void PageCropper::mouseEnter (const juce::MouseEvent&)
{
    if (model.showHint != nullptr)
        model.showHint (model.hintText());
}

void PageCropper::mouseExit (const juce::MouseEvent&)
{
    if (onHoverEnd != nullptr)
        onHoverEnd();
}

void PageCropper::mouseDown (const juce::MouseEvent&)
{
    model.press();
    repaint();
}

void PageCropper::mouseDrag (const juce::MouseEvent& e)
{
    // The distance runs from the press, not from the last event, so the model gets the whole
    // offset each time.
    model.drag (e.getDistanceFromDragStartY());
}

void PageCropper::mouseUp (const juce::MouseEvent&)
{
    model.release();
    repaint();
}

void PageCropper::mouseDoubleClick (const juce::MouseEvent&)
{
    model.doubleClick();
    repaint();
}
} // namespace page
