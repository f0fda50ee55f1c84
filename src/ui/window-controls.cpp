/*
 * Runs the About and Colors windows, opens folders on the desktop, stores the start page and shows
 * the update notice, reporting results as status lines. Desktop targets go through one opener that
 * can fail twice: at once, by its return value, or later through onFailed, which finds the wording
 * in failureTexts. Menu ids handed out by addMenuItems come back through handleMenuItem. The
 * update notice needs two steps: showUpdateReady records it and asks for a layout, and
 * placeUpdateNotice then gives its label and button their bounds.
 */
#include "ui/window-controls.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/session-log.h"
#include "ui/about-window.h"
#include "ui/accent-colours.h"
#include "ui/colours-window.h"
#include "ui/text-width.h"
#include "ui/theme.h"

namespace
{
const juce::String saveFolderFailure{"Could not open the save folder"};
const juce::String logsFolderFailure{"Could not open the Logs folder."};
} // namespace

WindowControls::WindowControls (SettingsAccess& settingsToUse, StatusSink& statusToUse, ModuleHost& hostToUse,
                                Links linksToUse)
    : settings (settingsToUse), status (statusToUse), host (hostToUse), links (std::move (linksToUse))
{
    Accents::loadFromSession();

    // Takes failures reported after open() has already returned true. The log gets the technical
    // reason, the user the text stored for that target; a target with no entry gets a generic
    // line.
    opener.onFailed = [this] (const juce::String& target, const juce::String& reason)
    {
        logError ("Could not open " + target + ": " + reason);
        const auto text = failureTexts.find (target);
        status.setStatus (text != failureTexts.end() ? text->second : "Could not open " + target, StatusKind::failure);
    };

    updateLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    updateLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    updateLabel.setFont (juce::Font (14.5f));
    updateLabel.setJustificationType (juce::Justification::centredLeft);
    updateLabel.setBorderSize ({});
    updateLabel.setInterceptsMouseClicks (false, false);
    // addChildComponent, unlike addAndMakeVisible, leaves the label hidden; showUpdateReady is
    // what reveals it and the button.
    host.getWindowComponent().addChildComponent (updateLabel);

    host.getWindowComponent().addChildComponent (updateButton);
    host.hintOnHover (updateButton, "Download this patch and restart " + getProductNameString() + ".");
    updateButton.onClick = [this]
    {
        if (onUpdateClicked)
            onUpdateClicked();
    };
}

WindowControls::~WindowControls()
{
    *alive = false;
    // Both windows hold callbacks that capture this, so they are destroyed here while the other
    // members still exist. The flag is cleared before that, so a close still queued by the Colors
    // window does nothing.
    colorsWindow.reset();
    aboutWindow.reset();
}

// ---- About and Colors

void WindowControls::showAboutWindow()
{
    // At most one About window exists: a second request raises the open one instead of building
    // another.
    if (aboutWindow != nullptr)
    {
        aboutWindow->toFront (true);
        return;
    }
    auto panel = std::make_unique<AboutPanel>();
    // Kept because the unique_ptr is moved into the window below, while the link callback and the
    // focus claim still need the panel.
    auto* content = panel.get();
    // The maker's site opens in the desktop's browser, like a folder in its file manager.
    content->getLink().openAddress = [this] (const juce::URL& url)
    { openOnDesktop (url.toString (false), "Could not open " + url.toString (false)); };
    auto& window = host.getWindowComponent();
    aboutWindow = std::make_unique<AboutWindow> (&window, std::move (panel), window.getLookAndFeel(),
                                                 [this] { closeAboutWindow(); });
    aboutWindow->setVisible (true);
    // Comes after the window is shown: keepInFrontOfOwner needs a native handle on both sides and
    // otherwise returns false without setting an owner.
    keepInFrontOfOwner (*aboutWindow, window);
    claimKeyboardFocus (*content);
}

void WindowControls::closeAboutWindow()
{
    aboutWindow.reset();
}

void WindowControls::showColorsWindow()
{
    if (colorsWindow != nullptr)
    {
        colorsWindow->toFront (true);
        return;
    }
    auto panel = std::make_unique<ColorsPanel>();
    panel->onAccentChanged = [this] (int index) { applyAccentColour (index); };
    std::weak_ptr<bool> weakAlive = alive;
    auto& window = host.getWindowComponent();
    colorsWindow = std::make_unique<ColorsWindow> (std::move (panel), window.getLookAndFeel(), &window,
                                                   [this, weakAlive]
                                                   {
                                                       // Closing deletes the ColorsWindow that is making
                                                       // this call, together with the callback itself, so
                                                       // the reset is posted to run after the call has
                                                       // returned. This object may be gone by then;
                                                       // weakAlive shows that without touching it, because
                                                       // the lock fails once the shared flag is freed.
                                                       juce::MessageManager::callAsync (
                                                           [this, weakAlive]
                                                           {
                                                               if (auto a = weakAlive.lock(); a != nullptr && *a)
                                                                   closeColorsWindow();
                                                           });
                                                   });
    colorsWindow->setVisible (true);
    keepInFrontOfOwner (*colorsWindow, window);
}

void WindowControls::closeColorsWindow()
{
    colorsWindow.reset();
}

void WindowControls::applyAccentColour (int index)
{
    Accents::saveToSession (index);
    host.getWindowComponent().repaint();
    status.setStatus (Accents::statusText (index));
}

// ---- Folders

void WindowControls::openOnDesktop (const juce::String& target, const juce::String& failureText)
{
    juce::String reason;
    if (opener.open (target, reason))
    {
        // Keyed by target, so opening the same target again replaces its text. The entry stays
        // after a success, since the opener can still report a failure later.
        failureTexts[target] = failureText;
        return;
    }
    logError ("Could not start the file manager for " + target + ": " + reason);
    status.setStatus (failureText, StatusKind::failure);
}

void WindowControls::showFileInFolder (const juce::File& file)
{
    openOnDesktop (file.getParentDirectory().getFullPathName(), "Could not open the folder of " + file.getFileName());
}

void WindowControls::openSaveFolder()
{
    // Without a saveFolder link this is an empty File: named is then false, no folder is created
    // and the failure status follows.
    const auto folder = links.saveFolder ? links.saveFolder() : juce::File();
    const bool named = folder.getFullPathName().isNotEmpty();
    if (named && !folder.isDirectory())
        folder.createDirectory();
    // The folder is tested again because createDirectory may have failed; its result is not used
    // above.
    if (!named || !folder.isDirectory())
    {
        status.setStatus (saveFolderFailure, StatusKind::failure);
        return;
    }
    openOnDesktop (folder.getFullPathName(), saveFolderFailure);
}

void WindowControls::openLogsFolder()
{
    const auto folder = getLogsFolder();
    const auto log = folder.getChildFile ("Tundrel.log");
    // A missing log is created, with its folder, so that the file named in the closing status is
    // there to attach. Neither result is checked; the folder test below decides whether to go on.
    if (folder.getFullPathName().isEmpty() || !log.existsAsFile())
    {
        folder.createDirectory();
        log.create();
    }
    if (!folder.isDirectory())
    {
        status.setStatus (logsFolderFailure, StatusKind::failure);
        return;
    }
    // xdg-open cannot select a file: it opens the folder the log is in.
    juce::String reason;
    // Calls the opener directly, because openOnDesktop returns nothing and the success message
    // below may be shown only when the start worked.
    if (!opener.open (folder.getFullPathName(), reason))
    {
        logError ("Could not start the file manager for " + folder.getFullPathName() + ": " + reason);
        status.setStatus (logsFolderFailure + " The log is " + log.getFullPathName(), StatusKind::failure);
        return;
    }
    failureTexts[folder.getFullPathName()] = logsFolderFailure + " The log is " + log.getFullPathName();
    status.setStatus ("Opened the Logs folder. Attach Tundrel.log to a bug report.");
}

void WindowControls::setStartPage (const juce::String& address)
{
    // Trimming first makes an address of only spaces count as a reset. Choosing the default site
    // by hand is stored just like a reset, as an empty setting, not as a fixed address.
    const auto trimmed = address.trim();
    if (trimmed.isEmpty() || trimmed == links.startPage.defaultSite)
    {
        settings.setString ("startPage", {});
        status.setStatus ("The browser opens on " + links.startPage.defaultSiteName + " at startup.");
        return;
    }
    settings.setString ("startPage", trimmed);
    status.setStatus ("The browser opens on " + trimmed + " at startup.");
}

// ---- Update notice

void WindowControls::showUpdateReady (const juce::String& version, const juce::String& address)
{
    // A running download keeps the version and address it started with, because a newer notice is
    // dropped here, not queued. A closing window or an empty argument also leaves the present
    // notice as it was.
    if (!*alive || (links.isClosing && links.isClosing()) || updateDownloadRunning || version.isEmpty() ||
        address.isEmpty())
        return;
    updateVersion = version;
    updateAddress = address;
    updateAvailable = true;
    updateLabel.setText ("Update " + version + " is ready", juce::dontSendNotification);
    updateLabel.setVisible (true);
    updateButton.setVisible (true);
    updateButton.setEnabled (true);
    // Being visible is not enough to be seen: the label and button have empty bounds until a
    // layout calls placeUpdateNotice with updateAvailable set.
    if (links.relayout)
        links.relayout();
}

juce::Rectangle<int> WindowControls::placeUpdateNotice (juce::Rectangle<int> row)
{
    // With no notice or too little room the bounds are emptied and the row goes back whole, so the
    // other contents of the row can use all of it.
    if (!updateAvailable || row.getWidth() < 120 || row.getHeight() < 8)
    {
        updateLabel.setBounds ({});
        updateButton.setBounds ({});
        return row;
    }
    const int buttonHeight = juce::jmin (row.getHeight(), 22);
    updateButton.setBounds (row.removeFromRight (64).withSizeKeepingCentre (64, buttonHeight));
    row.removeFromRight (8);
    // The label takes its text width plus 4, or what is left. In a row 400 wide, the button and
    // gap leave 328; a text of 146 takes 150, the last gap 12, and 166 is returned. A 120 wide row
    // leaves the label 48 and returns width 0.
    const int labelWidth = juce::jmin (row.getWidth(), textWidth (updateLabel.getFont(), updateLabel.getText()) + 4);
    updateLabel.setBounds (row.removeFromRight (labelWidth));
    row.removeFromRight (12);
    updateLabel.toFront (false);
    updateButton.toFront (false);
    return row;
}

// ---- Menu items

void WindowControls::addMenuItems (juce::PopupMenu& menu)
{
    const auto shown = links.shownAddress ? links.shownAddress().trim() : juce::String();
    const auto stored = settings.getString ("startPage");
    // The stored setting is resolved to a real address before comparing, so an unset start page
    // can still match the page on show. Without urlOf the stored text is compared as it is.
    const auto current = links.startPage.urlOf ? links.startPage.urlOf (stored) : stored;
    juce::PopupMenu start;
    // Enabled only for an http or https page that is not already the start page.
    start.addItem (useThisPageItem, "Use This Page at Startup",
                   (shown.startsWith ("http://") || shown.startsWith ("https://")) && shown != current);
    // Stays enabled; the last argument is the tick, shown while the default site is in force.
    start.addItem (resetStartPageItem, "Reset to " + links.startPage.defaultSiteName, true,
                   current == links.startPage.defaultSite);
    menu.addSubMenu ("Start Page", start);
    menu.addItem (colorsItem, "Colors");
    menu.addSeparator();
    menu.addItem (logsItem, "Logs");
    menu.addItem (aboutItem, "About");
}

bool WindowControls::handleMenuItem (int id)
{
    switch (id)
    {
    case useThisPageItem:
        // The address is read again at the click, so a page that changed while the menu was open
        // is the one stored. The id counts as handled even without the link.
        if (links.shownAddress)
            setStartPage (links.shownAddress());
        return true;
    case resetStartPageItem:
        setStartPage ({});
        return true;
    case colorsItem:
        showColorsWindow();
        return true;
    case logsItem:
        openLogsFolder();
        return true;
    case aboutItem:
        showAboutWindow();
        return true;
    // False tells the caller that the id belongs to someone else's menu item.
    default:
        return false;
    }
}
