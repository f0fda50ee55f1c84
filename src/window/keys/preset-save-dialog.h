#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The close cross of a dialog's own title bar.
class DialogCloseButton : public juce::Button
{
public:
    DialogCloseButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Asks for a name and, when folder labels are given, a folder: a title bar with a close cross,
// a message line, a one-line name field, the folder box, Save and Cancel. It writes nothing:
// Save hands the name and the folder index to onSave, which answers whether the dialog may
// close. The opener puts it inside its window over the panel it belongs to and makes it modal
// without a loop of its own (showOver); it leaves its modal state once, with 1 after a save and
// 0 when cancelled. Message thread.
class PresetSaveDialog : public juce::Component
{
public:
    PresetSaveDialog (const juce::String& defaultName, const juce::String& title, const juce::String& message,
                      const juce::StringArray& folderLabels, int preselectedIndex);
    ~PresetSaveDialog() override;

    std::function<bool (const juce::String& name, int folderIndex)> onSave;

    // Into the top-level component of `panel`, centred over it, modal, deleted when it closes,
    // with the keyboard focus in the name field.
    static void showOver (juce::Component& panel, PresetSaveDialog* dialog);

    void save();
    void cancel();
    bool isClosing() const noexcept { return closing; }
    int getResult() const noexcept { return result; }

    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::ComboBox& getFolderBox() noexcept { return folderBox; }
    juce::Label& getMessageLabel() noexcept { return messageLabel; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    DialogCloseButton& getCloseButton() noexcept { return closeButton; }
    const juce::String& getTitle() const noexcept { return title; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void close (int withResult);

    juce::String title;
    juce::Label messageLabel;
    juce::TextEditor nameField;
    juce::ComboBox folderBox;
    juce::TextButton saveButton{"Save"}, cancelButton{"Cancel"};
    DialogCloseButton closeButton;
    bool closing = false;
    int result = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};
