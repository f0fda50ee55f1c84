/*
 * Connects the file list, the path field and the buttons to the model, and hands the result out
 * through onImport or onCancel. Both ways of choosing meet in importNow, which takes the typed
 * path first and the list's selection otherwise; files then leave through finish, and folders go
 * to showFolder. The list is filled on its own thread, which the destructor stops before the
 * members go. The window at the end owns one dialog and turns its close button into a cancel.
 */
#include "window/clips/import-dialog.h"

#include "ui/dark-window.h"

ImportDialog::ImportDialog (const juce::File& startFolder) : model (startFolder)
{
    listThread.startThread();
    contents.setDirectory (model.getFolder(), true, true);
    list.setMultipleSelectionEnabled (true);
    list.addListener (this);

    folderLabel.setMinimumHorizontalScale (1.0f);
    folderLabel.setText (model.getFolder().getFullPathName(), juce::dontSendNotification);
    errorLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff7070));
    pathLabel.setJustificationType (juce::Justification::centredRight);
    upButton.setEnabled (model.canGoUp());

    pathField.setTextToShowWhenEmpty ("A path, ~/... or a name in this folder", juce::Colour (0xff8b98a5));
    pathField.onReturnKey = [this] { importNow(); };
    // A message about the previous path is dropped as soon as the text is edited.
    pathField.onTextChange = [this] { showError ({}); };

    upButton.onClick = [this]
    {
        // goUp moves only the model; showFolder then brings the list, the label and the Up button
        // in line with it.
        model.goUp();
        showFolder (model.getFolder());
    };
    importButton.onClick = [this] { importNow(); };
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    // This copies the handler, so it has to come after cancelButton.onClick is set. The copy still
    // looks up onCancel when it runs, so the owner may set that later.
    pathField.onEscapeKey = cancelButton.onClick;

    for (auto* c : std::initializer_list<juce::Component*>{&upButton, &folderLabel, &list, &pathLabel, &pathField,
                                                           &errorLabel, &importButton, &cancelButton})
        addAndMakeVisible (c);
    setSize (640, 460);
}

ImportDialog::~ImportDialog()
{
    // The scan uses both contents and its filter, so it is ended here while both still exist. The
    // thread gets up to two seconds to finish.
    list.removeListener (this);
    contents.clear();
    listThread.stopThread (2000);
}

void ImportDialog::showFolder (const juce::File& folder)
{
    // A path that is not a folder leaves the list, label and selection as they were.
    if (!model.openFolder (folder))
        return;
    contents.setDirectory (model.getFolder(), true, true);
    // Rows selected in the previous folder would otherwise stand for other files in the new one.
    list.deselectAllRows();
    folderLabel.setText (model.getFolder().getFullPathName(), juce::dontSendNotification);
    upButton.setEnabled (model.canGoUp());
}

void ImportDialog::importNow()
{
    if (pathField.getText().trim().isNotEmpty())
        importTyped();
    else
        importChosen();
}

void ImportDialog::importTyped()
{
    const auto answer = model.answerTyped (pathField.getText());
    switch (answer.kind)
    {
    case ImportDialogModel::Answer::Kind::nothing:
        return;
    case ImportDialogModel::Answer::Kind::openFolder:
        showFolder (answer.file);
        // The field is emptied without a change message. With no text left, the next Enter acts on
        // the list's selection instead of opening the same folder again.
        pathField.setText ({}, false);
        return;
    case ImportDialogModel::Answer::Kind::import:
        finish ({answer.file});
        return;
    case ImportDialogModel::Answer::Kind::error:
        showError (answer.error);
        return;
    }
}

void ImportDialog::importChosen()
{
    juce::Array<juce::File> entries;
    for (int i = 0; i < list.getNumSelectedFiles(); ++i)
        entries.add (list.getSelectedFile (i));
    const auto chosen = ImportDialogModel::answerChosen (entries);
    // answerChosen sets a folder only when there are no files to import, so testing it first never
    // loses a file.
    if (chosen.folder != juce::File())
        showFolder (chosen.folder);
    else if (!chosen.files.isEmpty())
        finish (chosen.files);
    else
        showError (chosen.error);
}

void ImportDialog::finish (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.getFullPathName());
    // The dialog does not close itself; whoever set onImport decides what happens to it.
    if (onImport)
        onImport (paths);
}

void ImportDialog::showError (const juce::String& text)
{
    errorLabel.setText (text, juce::dontSendNotification);
}

void ImportDialog::selectionChanged()
{
    showError ({});
    // Files picked in the list after a path was typed are what the user now means.
    if (list.getNumSelectedFiles() > 0 && !pathField.isEmpty())
        pathField.setText ({}, false);
}

void ImportDialog::fileDoubleClicked (const juce::File& file)
{
    if (file.isDirectory())
        showFolder (file);
    else if (ImportDialogModel::isImportable (file))
        finish ({file});
}

bool ImportDialog::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets other keys travel on to the parent components.
    if (key != juce::KeyPress::escapeKey)
        return false;
    // triggerClick posts the click, so onCancel runs later from the message loop and not inside
    // this key handler.
    cancelButton.triggerClick();
    return true;
}

void ImportDialog::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void ImportDialog::resized()
{
    // Strips are cut from the edges and the list gets the rest. At 640 by 460 the margin leaves
    // 620 by 440; the rows and gaps take 34 above and 68 below, so the list is 620 by 338.
    auto area = getLocalBounds().reduced (10);
    auto top = area.removeFromTop (26);
    upButton.setBounds (top.removeFromLeft (48));
    top.removeFromLeft (8);
    folderLabel.setBounds (top);
    area.removeFromTop (8);

    auto buttons = area.removeFromBottom (28);
    cancelButton.setBounds (buttons.removeFromRight (84));
    buttons.removeFromRight (8);
    importButton.setBounds (buttons.removeFromRight (84));
    errorLabel.setBounds (buttons);
    area.removeFromBottom (6);
    auto path = area.removeFromBottom (26);
    pathLabel.setBounds (path.removeFromLeft (44));
    path.removeFromLeft (6);
    pathField.setBounds (path);
    area.removeFromBottom (8);
    list.setBounds (area);
}

ImportDialogWindow::ImportDialogWindow (juce::Component* owner, const juce::File& startFolder, juce::LookAndFeel& look)
    : ToolWindow ("Import sounds", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
{
    styleDarkWindow (*this, look);
    auto content = std::make_unique<ImportDialog> (startFolder);
    // The plain pointer is kept because setContentOwned takes over the ownership. That call also
    // fits the window to the content, so the centring below has to follow it to use the final
    // size.
    dialog = content.get();
    setContentOwned (content.release(), true);
    if (owner != nullptr)
        centreAroundComponent (owner, getWidth(), getHeight());
    else
        centreWithSize (getWidth(), getHeight());
}

void ImportDialogWindow::closeButtonPressed()
{
    if (dialog->onCancel)
        dialog->onCancel();
}
