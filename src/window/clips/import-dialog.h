#pragma once

#include "ui/dark-window.h"
#include "window/clips/import-dialog-model.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The "Import sounds" dialog: the shown folder's folders and importable files (several can be
// chosen), and a path field where a typed path does what clicking it would. Message thread.
class ImportDialog : public juce::Component, private juce::FileBrowserListener
{
public:
    explicit ImportDialog (const juce::File& startFolder);
    ~ImportDialog() override;

    // The files to import, once chosen; the dialog is done then.
    std::function<void (const juce::StringArray& paths)> onImport;
    std::function<void()> onCancel;

    // The Import button (and Enter in the path field): the typed path when there is one, else
    // the chosen entries. Choosing entries in the list clears a typed path: the later one counts.
    void importNow();
    void showFolder (const juce::File& folder);

    const ImportDialogModel& getModel() const noexcept { return model; }
    juce::TextEditor& getPathField() noexcept { return pathField; }
    juce::FileListComponent& getList() noexcept { return list; }
    const juce::DirectoryContentsList& getContents() const noexcept { return contents; }
    juce::Button& getImportButton() noexcept { return importButton; }
    juce::String getErrorText() const { return errorLabel.getText(); }

    // Escape anywhere in the dialog is Cancel.
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void importTyped();
    void importChosen();
    void finish (const juce::Array<juce::File>& files);
    void showError (const juce::String& text);

    // FileBrowserListener
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    ImportDialogModel model;
    juce::TimeSliceThread listThread{"Import sounds list"}; // folders are read off the message thread
    // Runs on the list's thread.
    struct Filter : juce::FileFilter
    {
        Filter() : juce::FileFilter ("Sound and video files") {}
        bool isFileSuitable (const juce::File& file) const override { return ImportDialogModel::isImportable (file); }
        bool isDirectorySuitable (const juce::File&) const override { return true; }
    } filter;
    juce::DirectoryContentsList contents{&filter, listThread};
    juce::FileListComponent list{contents};
    juce::TextButton upButton{"Up"}, importButton{"Import"}, cancelButton{"Cancel"};
    juce::Label folderLabel, pathLabel{{}, "Path"}, errorLabel;
    juce::TextEditor pathField;

    JUCE_DECLARE_NON_COPYABLE (ImportDialog)
};

// The dialog in a window of its own over the main window; the close button cancels.
class ImportDialogWindow : public ToolWindow
{
public:
    ImportDialogWindow (juce::Component* owner, const juce::File& startFolder, juce::LookAndFeel& look);

    ImportDialog& getDialog() const noexcept { return *dialog; }
    void closeButtonPressed() override;

private:
    ImportDialog* dialog; // owned as the window's content

    JUCE_DECLARE_NON_COPYABLE (ImportDialogWindow)
};
