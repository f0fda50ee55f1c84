#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "ui/boxed-icon-button.h"
#include "ui/folder-chooser.h"
#include "ui/module-host.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The export row in its module place: take mode and kind, the save folder with its two
// buttons, and the save format, bit depth and rate (or the video format in Video mode).
class ExportRow : public juce::Component
{
public:
    // What the row asks of the window: the one save folder it shows and sets, and its opening.
    struct Links
    {
        std::function<juce::File()> saveFolder;
        std::function<void (const juce::File& folder)> setSaveFolder;
        std::function<void()> openSaveFolder;
    };

    ExportRow (SettingsAccess& settings, StatusSink& status, ModuleHost& host, Links links);
    ~ExportRow() override;

    void resized() override;
    // Lays the row out in its two lines inside the rectangle.
    void layoutExportRow (juce::Rectangle<int> area);

    juce::ComboBox takeMode, takeKind, videoFormat, saveFormat, bitDepth, sampleRate;
    juce::TextEditor saveFolderField;
    std::unique_ptr<BoxedIconButton> downloadButton, setFolderButton, openFolderButton;
    juce::Label hiddenLabel;

    // Called with the download button (the page concern owns the download itself).
    std::function<void()> onDownload;
    // The folder chooser's or the field's folder becomes the save folder, made when missing;
    // one that cannot be made keeps the old folder and says why. False then.
    bool useSaveFolder (const juce::File& folder);
    bool isFolderChooserOpen() const noexcept { return folderChooser != nullptr; }

private:
    juce::File askedToMake; // a typed folder named like a file, made at the second Return
    void storeTakeSettings();
    void applyTypedSaveFolder();
    void chooseSaveFolder();

    juce::File currentFolder() const;

    SettingsAccess& settings;
    StatusSink& status;
    Links links;
    bool filling = false;
    std::unique_ptr<FolderChooser> folderChooser;

    JUCE_DECLARE_NON_COPYABLE (ExportRow)
};
