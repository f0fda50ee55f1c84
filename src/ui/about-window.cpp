/*
 * Shows a small fixed-size panel with the product title, a description and a clickable site link,
 * inside a dark tool window. Escape in the panel and the window's close button take the same path,
 * which posts the owner's close request to the message loop.
 */
#include "ui/about-window.h"

#include "app/app-info.h"
#include "ui/dark-window.h"
#include "ui/text-width.h"

AboutPanel::SiteLink::SiteLink()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Needed because paint picks its colour and underline from the hover state.
    setRepaintsOnMouseActivity (true);
    openAddress = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
}

void AboutPanel::SiteLink::paint (juce::Graphics& g)
{
    const juce::Font font (15.0f);
    const bool over = isMouseOver();
    g.setFont (font);
    g.setColour (juce::Colour (over ? 0xffffffff : 0xffe7e9ea));
    g.drawText (siteHost(), getLocalBounds(), juce::Justification::centredLeft, true);
    if (over)
        g.fillRect (0, getHeight() - 2, textWidth (font, siteHost()), 1);
}

// Acts on release, and only for a real click: a drag, or a release outside the link, opens
// nothing.
void AboutPanel::SiteLink::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || !getLocalBounds().contains (e.getPosition()))
        return;

    if (openAddress)
        openAddress (juce::URL ("https://" + siteHost()));
}

AboutPanel::AboutPanel()
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (link);
    // Comes last because it triggers resized, which places the link.
    setSize (380, 118);
}

juce::String AboutPanel::siteHost()
{
    return "varn.audio";
}

juce::String AboutPanel::titleText()
{
    return getProductNameString() + " " + getDisplayVersion() + " by Varn";
}

juce::String AboutPanel::descriptionText()
{
    return "Sample anything, then edit, record, master, and share it.";
}

void AboutPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (titleText(), 20, 18, getWidth() - 40, 24, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (13.0f));
    g.drawText (descriptionText(), 20, 46, getWidth() - 40, 20, juce::Justification::centredLeft, true);
}

void AboutPanel::resized()
{
    // Uses the same 15-point font as the link's paint, so the clickable area fits the text, plus 4
    // pixels to spare.
    link.setBounds (20, 78, textWidth (juce::Font (15.0f), siteHost()) + 4, 24);
}

// Accepts Escape only without Shift, Ctrl or Alt. Other keys return false and stay available to
// other handlers.
bool AboutPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (onCloseRequest)
        onCloseRequest();
    return true;
}

AboutWindow::AboutWindow (juce::Component* ownerComponent, std::unique_ptr<AboutPanel> content, juce::LookAndFeel& look,
                          std::function<void()> closeRequest)
    : ToolWindow ("About", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true), owner (ownerComponent),
      onCloseRequest (std::move (closeRequest))
{
    styleDarkWindow (*this, look);

    if (content != nullptr)
    {
        content->onCloseRequest = [this] { closeButtonPressed(); };
        // Ownership passes to the window, which resizes to fit the panel. Centring below depends
        // on that size.
        setContentOwned (content.release(), true);
    }
    centreAroundComponent (ownerComponent, getWidth(), getHeight());
}

// Deferred so that the key or button handler has returned before the request runs. The callback
// captures copies, not the window, so the window may be gone by then.
void AboutWindow::closeButtonPressed()
{
    juce::MessageManager::callAsync (
        [safeOwner = owner, request = onCloseRequest]
        {
            if (safeOwner != nullptr && request)
                request();
        });
}

// Passes focus on to the panel, since Escape is handled there.
void AboutWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}
