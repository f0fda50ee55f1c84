#include "ui/knob-hand.h"

KnobHand::KnobHand (juce::Component& owner) : component (owner)
{
    component.setMouseCursor (openHand());
    component.removeMouseListener (this);
    component.addMouseListener (this, false);
}

KnobHand::~KnobHand()
{
    component.removeMouseListener (this);
}

void KnobHand::mouseDown (const juce::MouseEvent&)
{
    component.setMouseCursor (closedHand());
}

void KnobHand::mouseUp (const juce::MouseEvent&)
{
    component.setMouseCursor (openHand());
}

juce::Image KnobHand::makeHandImage (bool closed)
{
    juce::Path hand;
    if (closed)
    {
        hand.addRoundedRectangle (6.0f, 9.5f, 12.5f, 10.5f, 3.5f);
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRectangle (6.3f + 3.05f * (float)i, 7.5f, 2.7f, 5.0f, 1.35f);
        hand.addRoundedRectangle (3.6f, 12.0f, 7.0f, 2.8f, 1.4f);
    }
    else
    {
        hand.addRoundedRectangle (6.0f, 11.0f, 12.5f, 10.0f, 3.5f);
        const float tops[] = {5.0f, 3.2f, 3.8f, 5.8f};
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRectangle (6.3f + 3.05f * (float)i, tops[i], 2.7f, 14.0f - tops[i], 1.35f);

        juce::Path thumb;
        thumb.addRoundedRectangle (4.6f, 9.5f, 2.8f, 8.0f, 1.4f);
        thumb.applyTransform (juce::AffineTransform::rotation (-0.6f, 6.0f, 17.0f));
        hand.addPath (thumb);
    }

    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    g.setColour (juce::Colour (0xff000000));
    g.strokePath (hand, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0xffffffff));
    g.fillPath (hand);
    return image;
}

namespace
{
// Lives until the library shuts down, so no cursor outlives the display.
struct HandCursors : public juce::DeletedAtShutdown
{
    ~HandCursors() override { clearSingletonInstance(); }

    const juce::MouseCursor open{juce::ScaledImage (KnobHand::makeHandImage (false), 2.0), {12, 12}};
    const juce::MouseCursor closed{juce::ScaledImage (KnobHand::makeHandImage (true), 2.0), {12, 12}};

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (HandCursors)
};

JUCE_IMPLEMENT_SINGLETON (HandCursors)

// Shutdown deletes in the reverse order of registration. A custom cursor makes
// the windowing system on first use, after the cursors registered, which would
// take the display down before them; a standard cursor made first registers it
// before the cursors, so it goes after them.
HandCursors& handCursors()
{
    if (auto* existing = HandCursors::getInstanceWithoutCreating())
        return *existing;
    {
        const juce::MouseCursor windowSystemFirst (juce::MouseCursor::CrosshairCursor);
    }
    return *HandCursors::getInstance();
}
} // namespace

const juce::MouseCursor& KnobHand::openHand()
{
    return handCursors().open;
}

const juce::MouseCursor& KnobHand::closedHand()
{
    return handCursors().closed;
}
