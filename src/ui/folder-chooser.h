#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The folder chooser of the exports and the save folder: the shown folder's folders, and a
// "Folder" box where a typed name (of the shown folder) or full path names the folder, one that
// is not there yet made when it is chosen. Choose is always there to press: with nothing typed
// or picked it takes the shown folder. Message thread.
class FolderChooserPanel : public juce::Component, private juce::FileBrowserListener
{
public:
    explicit FolderChooserPanel (const juce::File& start);
    ~FolderChooserPanel() override;

    // The folder chosen, once it is there; the panel is done then.
    std::function<void (const juce::File& folder)> onChosen;
    std::function<void()> onCancel;

    // Choose (and Enter in the box): the typed or picked folder, made when missing; a file, or a
    // folder that cannot be made, says why in the panel and chooses nothing.
    void chooseNow();

    juce::FileBrowserComponent& getBrowser() noexcept { return browser; }
    juce::Button& getChooseButton() noexcept { return chooseButton; }
    juce::String getErrorText() const { return errorLabel.getText(); }

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // A folder picked in the list clears the last refusal; the browser also calls this when its
    // box loses the focus (after a quick click on Choose has said why), which changes nothing.
    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File&) override {}

    juce::FileBrowserComponent browser;
    juce::TextButton chooseButton{"Choose"}, cancelButton{"Cancel"};
    juce::Label errorLabel;
    juce::File picked;      // the folder highlighted in the list when the refusal was said
    juce::File askedToMake; // a missing folder named like a file, made at the second Choose

    JUCE_DECLARE_NON_COPYABLE (FolderChooserPanel)
};

// The panel in a window of its own over the owner; the answer (an empty file when cancelled)
// comes after the window has gone, so the callback may let go of the chooser.
class FolderChooser
{
public:
    FolderChooser (const juce::String& title, const juce::File& start);
    ~FolderChooser();

    void launchAsync (juce::Component* owner, std::function<void (const juce::File& folder)> done);
    bool isOpen() const noexcept { return window != nullptr; }
    FolderChooserPanel* getPanel() const noexcept { return panel; }

private:
    void finish (const juce::File& folder);

    juce::String title;
    juce::File start;
    std::unique_ptr<juce::DocumentWindow> window;
    FolderChooserPanel* panel = nullptr; // owned by the window
    std::function<void (const juce::File&)> callback;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (FolderChooser)
};
