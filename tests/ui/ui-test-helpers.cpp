/*
 * Starts JUCE once around the whole test run and gives the tests ways to paint a component, fake a
 * mouse event, run the message loop and compare pixels. The set-up hangs on a GoogleTest
 * environment registered before main, so a test needs no set-up call of its own. The pixel checks
 * build on colourDistance and work on the image that render returns, without a window.
 */
#include "ui-test-helpers.h"

#include "platform/x11-atoms.h"
#include "ui/theme.h"

namespace
{
// The library initialised once for the whole run, with the theme as the
// default look, as the main component sets it.
class GuiEnvironment : public ::testing::Environment
{
public:
    // GoogleTest calls this before the first test and TearDown after the last one.
    void SetUp() override
    {
        platform::internWindowManagerAtoms();
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        theme = std::make_unique<TundrelTheme>();
        juce::LookAndFeel::setDefaultLookAndFeel (theme.get());
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: JUCE holds the theme by plain pointer, so the default is
        // cleared before the theme dies, and the theme dies while the library is still up.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        theme.reset();
        init.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    std::unique_ptr<TundrelTheme> theme;
};

// GoogleTest takes ownership and deletes the object; the variable exists to make the call run at
// static initialisation.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
} // namespace

namespace uitest
{
juce::Image render (juce::Component& component, float scale)
{
    const int w = juce::roundToInt ((float)component.getWidth() * scale);
    const int h = juce::roundToInt ((float)component.getHeight() * scale);
    // At least 1 by 1, so a component without a size still gives a valid image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

juce::MouseEvent mouse (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                        juce::ModifierKeys mods, int clicks, bool dragged)
{
    // One time serves as both press and event time, so the press has no length.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now,
                             clicks, dragged);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// For 0xff0c0c0c and 0xff22282a the differences are 22, 28, 30 and 0, so the result is 30.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int)a.getRed() - (int)b.getRed()), std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()),
                       std::abs ((int)a.getAlpha() - (int)b.getAlpha()));
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::uint32 argb, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    if (colourDistance (actual, juce::Colour (argb)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toString() << ", expected "
                                         << juce::Colour (argb).toString();
}

bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb, int tolerance)
{
    // An area wholly outside the image becomes empty, and the answer is then false.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), juce::Colour (argb)) <= tolerance)
                return true;
    return false;
}

juce::Colour brightestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    juce::Colour best (0xff000000);
    // Below any real sum, so even a black pixel is taken; on a tie the first in row order stays,
    // and an empty area gives opaque black.
    int bestSum = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int sum = c.getRed() + c.getGreen() + c.getBlue();
            if (sum > bestSum)
            {
                bestSum = sum;
                best = c;
            }
        }
    return best;
}
} // namespace uitest
