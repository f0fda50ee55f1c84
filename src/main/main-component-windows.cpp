#include "main/main-component-windows.h"
#include "main/main-component-browser-row.h"
#include "main/main-component-widgets.h"

#include "app/app-info.h"
#include "app/folders.h"
#include "app/session-log.h"
#include "page/navigation.h"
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

MainComponent::WindowControls::WindowControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    Accents::loadFromSession();

    opener.onFailed = [this] (const juce::String& target, const juce::String& reason)
    {
        logError ("Could not open " + target + ": " + reason);
        const auto text = failureTexts.find (target);
        owner.setStatus (text != failureTexts.end() ? text->second : "Could not open " + target);
    };

    updateLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    updateLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    updateLabel.setFont (juce::Font (14.5f));
    updateLabel.setJustificationType (juce::Justification::centredLeft);
    updateLabel.setBorderSize ({});
    updateLabel.setInterceptsMouseClicks (false, false);
    owner.addChildComponent (updateLabel);

    owner.addChildComponent (updateButton);
    owner.hintOnHover (updateButton, "Download this patch and restart " + getProductNameString() + ".");
    updateButton.onClick = [this]
    {
        if (onUpdateClicked)
            onUpdateClicked();
    };
}

MainComponent::WindowControls::~WindowControls()
{
    *alive = false;
    colorsWindow.reset();
    aboutWindow.reset();
}

// ---- About and Colors

void MainComponent::WindowControls::showAboutWindow()
{
    if (aboutWindow != nullptr)
    {
        aboutWindow->toFront (true);
        return;
    }
    auto panel = std::make_unique<AboutPanel>();
    auto* content = panel.get();
    // The maker's site opens in the desktop's browser, like a folder in its file manager.
    content->getLink().openAddress = [this] (const juce::URL& url)
    { openOnDesktop (url.toString (false), "Could not open " + url.toString (false)); };
    aboutWindow = std::make_unique<AboutWindow> (&owner, std::move (panel), owner.getLookAndFeel(),
                                                 [this] { closeAboutWindow(); });
    aboutWindow->setVisible (true);
    content->grabKeyboardFocus();
}

void MainComponent::WindowControls::closeAboutWindow()
{
    aboutWindow.reset();
}

void MainComponent::WindowControls::showColorsWindow()
{
    if (colorsWindow != nullptr)
    {
        colorsWindow->toFront (true);
        return;
    }
    auto panel = std::make_unique<ColorsPanel>();
    panel->onAccentChanged = [this] (int index) { applyAccentColour (index); };
    std::weak_ptr<bool> weakAlive = alive;
    colorsWindow = std::make_unique<ColorsWindow> (std::move (panel), owner.getLookAndFeel(), &owner,
                                                   [this, weakAlive]
                                                   {
                                                       juce::MessageManager::callAsync (
                                                           [this, weakAlive]
                                                           {
                                                               if (auto a = weakAlive.lock(); a != nullptr && *a)
                                                                   closeColorsWindow();
                                                           });
                                                   });
    colorsWindow->setVisible (true);
}

void MainComponent::WindowControls::closeColorsWindow()
{
    colorsWindow.reset();
}

void MainComponent::WindowControls::applyAccentColour (int index)
{
    Accents::saveToSession (index);
    owner.repaint();
    owner.setStatus (Accents::statusText (index));
}

// ---- Folders

void MainComponent::WindowControls::openOnDesktop (const juce::String& target, const juce::String& failureText)
{
    juce::String reason;
    if (opener.open (target, reason))
    {
        failureTexts[target] = failureText;
        return;
    }
    logError ("Could not start the file manager for " + target + ": " + reason);
    owner.setStatus (failureText);
}

void MainComponent::WindowControls::showFileInFolder (const juce::File& file)
{
    openOnDesktop (file.getParentDirectory().getFullPathName(), "Could not open the folder of " + file.getFileName());
}

void MainComponent::WindowControls::openSaveFolder()
{
    const auto folder = owner.saveFolder;
    const bool named = folder.getFullPathName().isNotEmpty();
    if (named && !folder.isDirectory())
        folder.createDirectory();
    if (!named || !folder.isDirectory())
    {
        owner.setStatus (saveFolderFailure);
        return;
    }
    openOnDesktop (folder.getFullPathName(), saveFolderFailure);
}

void MainComponent::WindowControls::openLogsFolder()
{
    const auto folder = getLogsFolder();
    const auto log = folder.getChildFile ("Tundrel.log");
    if (folder.getFullPathName().isEmpty() || !log.existsAsFile())
    {
        folder.createDirectory();
        log.create();
    }
    if (!folder.isDirectory())
    {
        owner.setStatus (logsFolderFailure);
        return;
    }
    // xdg-open cannot select a file: it opens the folder the log is in.
    juce::String reason;
    if (!opener.open (folder.getFullPathName(), reason))
    {
        logError ("Could not start the file manager for " + folder.getFullPathName() + ": " + reason);
        owner.setStatus (logsFolderFailure + " The log is " + log.getFullPathName());
        return;
    }
    failureTexts[folder.getFullPathName()] = logsFolderFailure + " The log is " + log.getFullPathName();
    owner.setStatus ("Opened the Logs folder. Attach Tundrel.log to a bug report.");
}

void MainComponent::WindowControls::setStartPage (const juce::String& address)
{
    const auto trimmed = address.trim();
    if (trimmed.isEmpty() || trimmed == page::defaultStartSite)
    {
        owner.settings.setString ("startPage", {});
        owner.setStatus ("The browser opens on " + juce::String (page::defaultStartSiteName) + " at startup.");
        return;
    }
    owner.settings.setString ("startPage", trimmed);
    owner.setStatus ("The browser opens on " + trimmed + " at startup.");
}

// ---- Update notice

void MainComponent::WindowControls::showUpdateReady (const juce::String& version, const juce::String& address)
{
    if (!*alive || owner.isClosing() || updateDownloadRunning || version.isEmpty() || address.isEmpty())
        return;
    updateVersion = version;
    updateAddress = address;
    updateAvailable = true;
    updateLabel.setText ("Update " + version + " is ready", juce::dontSendNotification);
    updateLabel.setVisible (true);
    updateButton.setVisible (true);
    updateButton.setEnabled (true);
    if (owner.getWidth() > 0)
        owner.resized();
}

juce::Rectangle<int> MainComponent::WindowControls::placeUpdateNotice (juce::Rectangle<int> row)
{
    if (!updateAvailable || row.getWidth() < 120 || row.getHeight() < 8)
    {
        updateLabel.setBounds ({});
        updateButton.setBounds ({});
        return row;
    }
    const int buttonHeight = juce::jmin (row.getHeight(), 22);
    updateButton.setBounds (row.removeFromRight (64).withSizeKeepingCentre (64, buttonHeight));
    row.removeFromRight (8);
    const int labelWidth = juce::jmin (row.getWidth(), textWidth (updateLabel.getFont(), updateLabel.getText()) + 4);
    updateLabel.setBounds (row.removeFromRight (labelWidth));
    row.removeFromRight (12);
    updateLabel.toFront (false);
    updateButton.toFront (false);
    return row;
}

// ---- Menu items

void MainComponent::WindowControls::addMenuItems (juce::PopupMenu& menu)
{
    const auto shown = owner.browserControls != nullptr ? owner.getBrowserControls().getAddressField().getText().trim()
                                                        : juce::String();
    const auto current = page::startPageUrl (owner.settings.getString ("startPage"));
    juce::PopupMenu start;
    start.addItem (useThisPageItem, "Use This Page at Startup",
                   (shown.startsWith ("http://") || shown.startsWith ("https://")) && shown != current);
    start.addItem (resetStartPageItem, "Reset to " + juce::String (page::defaultStartSiteName), true,
                   current == page::defaultStartSite);
    menu.addSubMenu ("Start Page", start);
    menu.addItem (colorsItem, "Colors");
    menu.addSeparator();
    menu.addItem (logsItem, "Logs");
    menu.addItem (aboutItem, "About");
}

bool MainComponent::WindowControls::handleMenuItem (int id)
{
    switch (id)
    {
    case useThisPageItem:
        if (owner.browserControls != nullptr)
            setStartPage (owner.getBrowserControls().getAddressField().getText());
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
    default:
        return false;
    }
}

// ---- The main component's own names for them (the menu bar calls these)

void MainComponent::showAboutWindow()
{
    windowControls->showAboutWindow();
}
void MainComponent::closeAboutWindow()
{
    windowControls->closeAboutWindow();
}
void MainComponent::showColorsWindow()
{
    windowControls->showColorsWindow();
}
void MainComponent::closeColorsWindow()
{
    windowControls->closeColorsWindow();
}
void MainComponent::applyAccentColour (int index)
{
    windowControls->applyAccentColour (index);
}
void MainComponent::openSaveFolder()
{
    windowControls->openSaveFolder();
}
void MainComponent::openLogsFolder()
{
    windowControls->openLogsFolder();
}
void MainComponent::setStartPage (const juce::String& address)
{
    windowControls->setStartPage (address);
}
void MainComponent::showUpdateReady (const juce::String& version, const juce::String& address)
{
    windowControls->showUpdateReady (version, address);
}
