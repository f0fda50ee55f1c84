#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "platform/desktop-opener.h"
#include "ui/module-host.h"

#include <functional>
#include <map>
#include <memory>

class AboutWindow;
class ColorsWindow;

// The small windows and the program's own files: the About and Colors windows, the
// save and Logs folders opened in the file manager, the start page choice and the
// update notice in the work row. Message thread.
class WindowControls
{
public:
    // The page's start site as the start page choice names it.
    struct StartPage
    {
        juce::String defaultSite, defaultSiteName;
        // The address the stored "startPage" opens.
        std::function<juce::String (const juce::String& stored)> urlOf;
    };

    // What it asks of the window, which wires it (empty = not there).
    struct Links
    {
        StartPage startPage;
        // The address the browser shows.
        std::function<juce::String()> shownAddress;
        std::function<juce::File()> saveFolder;
        std::function<bool()> isClosing;
        // A new layout of the window, after the update notice came.
        std::function<void()> relayout;
    };

    // The update notice's label and button are children of the host's window.
    WindowControls (SettingsAccess& settings, StatusSink& status, ModuleHost& host, Links links);
    ~WindowControls();

    // --- windows
    void showAboutWindow();
    void closeAboutWindow();
    void showColorsWindow();
    void closeColorsWindow();
    AboutWindow* getAboutWindow() const noexcept { return aboutWindow.get(); }
    ColorsWindow* getColorsWindow() const noexcept { return colorsWindow.get(); }
    // Saves the accent under its key, repaints the window and names the colour.
    void applyAccentColour (int index);

    // --- folders and the start page
    void openSaveFolder();
    void openLogsFolder();
    void setStartPage (const juce::String& address);

    // --- update notice
    void showUpdateReady (const juce::String& version, const juce::String& address);
    bool isUpdateAvailable() const noexcept { return updateAvailable; }
    const juce::String& getUpdateVersion() const noexcept { return updateVersion; }
    const juce::String& getUpdateAddress() const noexcept { return updateAddress; }
    juce::Label& getUpdateLabel() noexcept { return updateLabel; }
    juce::TextButton& getUpdateButton() noexcept { return updateButton; }
    // Set by the update download while it runs; a notice does not change meanwhile.
    void setUpdateDownloadRunning (bool running) noexcept { updateDownloadRunning = running; }
    // The update download starts here (empty until the download is built).
    std::function<void()> onUpdateClicked;
    // Takes the notice's room at the right end of the work row; returns what is left.
    juce::Rectangle<int> placeUpdateNotice (juce::Rectangle<int> row);

    // --- the window's right-click menu carries these until the menu bar does
    void addMenuItems (juce::PopupMenu& menu);
    bool handleMenuItem (int id);
    enum MenuItem
    {
        useThisPageItem = 300,
        resetStartPageItem,
        colorsItem,
        logsItem,
        aboutItem
    };

    platform::DesktopOpener& getOpener() noexcept { return opener; }

    // Starts the desktop's opener; the failure text is the status when it cannot start
    // or gives up later.
    void openOnDesktop (const juce::String& target, const juce::String& failureText);
    // The folder that holds a saved file, in the file manager (which cannot select the file).
    void showFileInFolder (const juce::File& file);

private:
    SettingsAccess& settings;
    StatusSink& status;
    ModuleHost& host;
    Links links;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    platform::DesktopOpener opener;
    std::map<juce::String, juce::String> failureTexts; // target -> its status text

    std::unique_ptr<AboutWindow> aboutWindow;
    std::unique_ptr<ColorsWindow> colorsWindow;

    juce::Label updateLabel;
    juce::TextButton updateButton{"Update"};
    juce::String updateVersion, updateAddress;
    bool updateAvailable = false, updateDownloadRunning = false;

    JUCE_DECLARE_NON_COPYABLE (WindowControls)
};
