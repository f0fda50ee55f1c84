#pragma once

#include "commands/hotkey-bindings.h"
#include "main/main-component.h"
#include "ui/folder-chooser.h"

#include <functional>
#include <memory>

class HotkeysPanel;
class HotkeysWindow;

// The menu bar (File, Edit, View, Options, Help) and the commands behind it: the
// instrument exports, "Bounce to clip", the screenshot, and the user's hotkeys with
// their window and the page's key map. Message thread.
class MainComponent::MenuControls : public juce::MenuBarModel
{
public:
    explicit MenuControls (MainComponent& owner);
    ~MenuControls() override;

    // --- the menu bar
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int itemId, int menuIndex) override;
    // A closed menu paints the window again.
    void menuBarActivated (bool isActive) override;
    // The Export submenu; the clip list's own menu uses it too.
    void getExportMenu (juce::PopupMenu& menu, bool singleClipEnabled);
    // True when some item of the Export submenu has something to export.
    bool anythingToExport();

    // --- the window's right-click menus: the background's, and the wave's (which names the
    // clip its export and bounce items act on)
    juce::PopupMenu buildBackgroundMenu();
    juce::PopupMenu buildWindowMenu (juce::String& clipId);
    void contextMenuChosen (int id, const juce::String& clipId);
    enum ContextItem
    {
        resetViewContextItem = 12,
        modularContextItem = 15,
        effectsOffContextItem = 16,
        exportClipContextItem = 90,
        bounceContextItem = 91
    };

    // --- commands
    void exportPianoRollMidi();
    void exportSequenceMidi();
    void exportPianoRollWav();
    void exportRackAudio (bool sequence);
    void bounceClipToNewClip (const juce::String& clipId);
    // The window's pixels are read at once; the file is encoded and written on the disk pool,
    // and the clipboard and the status line follow when it is done.
    void takeScreenshot();
    // Where screenshots go: "Tundrel" in the user's Pictures folder.
    juce::File getScreenshotFolder() const;
    bool isExportChooserOpen() const noexcept { return exportChooserOpen; }
    // The chooser of an instrument export; the default is an asynchronous folder chooser.
    // Tests answer it themselves (an empty file: cancelled).
    std::function<void (const juce::String& title, const juce::File& start, std::function<void (juce::File)> done)>
        chooseExportFolder;

    // --- hotkeys
    const HotkeyBindings& getBindings() const noexcept { return bindings; }
    void loadHotkeys();
    void saveHotkeys();
    void resetHotkeys();
    void assignHotkey (int action, const juce::String& chordText);
    void captureHotkey (int action, const juce::KeyPress& press);
    void assignMouseControl (int control, const juce::String& chordText);
    void captureWheelChord (int control, const juce::ModifierKeys& mods, float deltaY);
    void captureMouseButtonChord (int control, const juce::MouseEvent& press);
    void pushPageHotkeys();
    juce::String hotkeyShortcutText (int action) const { return bindings.shortcutText (action); }
    void showHotkeysWindow();
    void closeHotkeysWindow();
    HotkeysWindow* getHotkeysWindow() const noexcept { return hotkeysWindow.get(); }
    HotkeysPanel* getHotkeysPanel() const noexcept { return hotkeysPanel; }

    // --- what other concerns connect (an item stays disabled while its hook is empty)
    std::function<bool (int track)> arrangementHasAudio;  // -1: any track
    std::function<bool (int itemId)> handleExportCommand; // ids 48 to 57
    std::function<void()> openAiControl;
    std::function<bool()> isAiControlRunning;
    std::function<void()> openAudioSettings;
    std::function<bool()> armedRecordingRuns;
    std::function<void()> allEffectsOff;
    std::function<void()> toggleArrangeView;
    std::function<bool()> isArrangeViewShown;

    // Menu item ids of the File menu and of the Export submenu.
    enum FileItem
    {
        openItem = 1,
        saveItem,
        saveAsItem,
        importItem
    };
    enum ExportItem
    {
        exportAllItem = 40,
        exportDrumsItem,
        exportSequenceItem,
        exportRollItem,
        exportSequenceMidiItem,
        exportRollMidiItem,
        exportSingleItem,
        arrangeMixItem = 48, // the arrangement's export ids (its handler reads them)
        arrangeTracksItem = 49,
        arrangeTrackItem = 50 // and one per track up to 57
    };

private:
    juce::PopupMenu fileMenu();
    juce::PopupMenu editMenu();
    juce::PopupMenu viewMenu();
    juce::PopupMenu optionsMenu();
    juce::PopupMenu helpMenu();
    bool choosersIdle();
    juce::String busyReason(); // why the File items are greyed, empty when they are not
    void startInstrumentExport (const juce::String& title, std::function<void (const juce::File&)> run);
    void afterHotkeyChange (const HotkeyBindings::Outcome& outcome, bool keyChanged);
    void refreshPanel();

    MainComponent& owner;
    void drawScreenshot (const juce::File& file);
    // Disk pool; self is only reached back on the message thread while the token lives.
    static void writeScreenshot (MenuControls* self, const juce::Image& image, const juce::File& file,
                                 const std::weak_ptr<bool>& token);
    void finishScreenshot (const juce::File& file, const juce::MemoryBlock& png, bool saved);
    juce::StringArray screenshotsBeingWritten; // their names are taken
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    HotkeyBindings bindings;
    bool exportChooserOpen = false;
    std::unique_ptr<FolderChooser> chooser;
    std::unique_ptr<HotkeysWindow> hotkeysWindow;
    HotkeysPanel* hotkeysPanel = nullptr;
    std::unique_ptr<juce::MenuBarComponent> menuBar;

    friend class HotkeysPanel;
    JUCE_DECLARE_NON_COPYABLE (MenuControls)
};
