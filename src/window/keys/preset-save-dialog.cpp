/*
 * A modal dialog that asks for a name and, when there are folders to offer, a folder. showOver
 * places it over a panel and starts the modal state, which also takes over its deletion. Button,
 * Return and Escape all lead to save or cancel, and both end in close, which acts once. save hands
 * the name and folder index to onSave and closes only if that returns true, so the caller can
 * refuse a name and leave the dialog open.
 */
#include "window/keys/preset-save-dialog.h"
#include "ui/focus-claim.h"

namespace
{
const juce::Colour fill (0xff0c0c0c), frame (0xff22282a), lightText (0xffe7e9ea), outline (0xff6e7681);

void styleDialogButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, fill);
    button.setColour (juce::TextButton::buttonOnColourId, frame);
    button.setColour (juce::TextButton::textColourOffId, lightText);
    button.setColour (juce::TextButton::textColourOnId, lightText);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

bool plainKey (const juce::KeyPress& key)
{
    // With Shift, Ctrl or Alt held, keyPressed leaves the key to others.
    const auto mods = key.getModifiers();
    return !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}
} // namespace

DialogCloseButton::DialogCloseButton() : juce::Button ("close")
{
    setTooltip ("Close");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void DialogCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    if (highlighted || down)
    {
        g.setColour (juce::Colour (0xff1a1a1a));
        g.fillRect (getLocalBounds());
    }
    g.setColour (highlighted ? juce::Colour (0xffffffff) : lightText);
    g.drawLine (0.36f * w, 0.34f * h, 0.64f * w, 0.66f * h, 1.3f);
    g.drawLine (0.64f * w, 0.34f * h, 0.36f * w, 0.66f * h, 1.3f);
}

PresetSaveDialog::PresetSaveDialog (const juce::String& defaultName, const juce::String& titleText,
                                    const juce::String& message, const juce::StringArray& folderLabels,
                                    int preselectedIndex)
    : title (titleText)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    messageLabel.setText (message, juce::dontSendNotification);
    messageLabel.setFont (juce::Font (13.0f));
    messageLabel.setColour (juce::Label::textColourId, lightText);
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (messageLabel);

    nameField.setMultiLine (false);
    nameField.setFont (juce::Font (14.0f));
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    nameField.setColour (juce::TextEditor::textColourId, lightText);
    nameField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff2e3438));
    nameField.setColour (juce::CaretComponent::caretColourId, lightText);
    nameField.setColour (juce::TextEditor::outlineColourId, outline);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9197a1));
    nameField.setText (defaultName, false);
    nameField.onReturnKey = [this] { save(); };
    nameField.onEscapeKey = [this] { cancel(); };
    addAndMakeVisible (nameField);

    // Item ids are the label's index plus 1, because a ComboBox keeps 0 for no selection. Empty
    // labels are skipped without renumbering: for A, an empty one and B the ids are 1 and 3, so
    // save still returns index 2 for B. The variable id only counts the items added.
    int id = 0;
    for (int i = 0; i < folderLabels.size(); ++i)
        if (folderLabels[i].isNotEmpty())
        {
            folderBox.addItem (folderLabels[i], i + 1);
            ++id;
        }
    folderBox.setWantsKeyboardFocus (false);
    folderBox.setMouseClickGrabsKeyboardFocus (false);
    const bool withFolders = id > 0;
    if (withFolders)
    {
        // An index out of range picks the nearest end, so -1 selects the first label.
        const int index = juce::jlimit (0, folderLabels.size() - 1, preselectedIndex);
        folderBox.setSelectedId (index + 1, juce::dontSendNotification);
    }
    addChildComponent (folderBox);
    // Set before setSize below, because resized gives the box a row only if it is visible.
    folderBox.setVisible (withFolders);

    for (auto* b : {&saveButton, &cancelButton})
    {
        styleDialogButton (*b);
        addAndMakeVisible (*b);
    }
    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this] { cancel(); };
    closeButton.onClick = [this] { cancel(); };
    addAndMakeVisible (closeButton);

    // The 38 extra pixels are the folder row of 28 and its gap of 10.
    setSize (380, withFolders ? 206 : 168);
}

PresetSaveDialog::~PresetSaveDialog() = default;

void PresetSaveDialog::showOver (juce::Component& panel, PresetSaveDialog* dialog)
{
    auto* top = panel.getTopLevelComponent();
    if (top == nullptr)
        top = &panel;
    top->addAndMakeVisible (dialog);
    // The panel's centre in the window's coordinates, as the dialog becomes the window's child.
    const auto centre = top->getLocalPoint (&panel, panel.getLocalBounds().getCentre());
    dialog->setCentrePosition (centre);
    // Kept inside the window, so the title bar is never out of reach.
    dialog->setTopLeftPosition (
        juce::jlimit (0, juce::jmax (0, top->getWidth() - dialog->getWidth()), dialog->getX()),
        juce::jlimit (0, juce::jmax (0, top->getHeight() - dialog->getHeight()), dialog->getY()));
    dialog->toFront (false);
    // The last argument deletes the dialog once it is dismissed, so the caller must not delete it
    // or keep a plain pointer to it.
    dialog->enterModalState (true, nullptr, true);
    // The safe pointer turns null if the field goes first, so the callback never touches a dead
    // one.
    claimKeyboardFocus (dialog->nameField,
                        [field = juce::Component::SafePointer<juce::TextEditor> (&dialog->nameField)]
                        {
                            if (field != nullptr)
                                field->selectAll();
                        });
}

void PresetSaveDialog::save()
{
    if (closing || onSave == nullptr)
        return;
    // With nothing selected, or no folders, the id is 0 and the index becomes 0. The name goes
    // over as typed, even when empty, so checking it is up to onSave.
    const int index = juce::jmax (folderBox.getSelectedId() - 1, 0);
    // onSave may answer after opening something of its own; the dialog closes only on true.
    if (onSave (nameField.getText(), index))
        close (1);
}

void PresetSaveDialog::cancel()
{
    close (0);
}

void PresetSaveDialog::close (int withResult)
{
    if (closing)
        return;
    // Set before the modal state ends, so a second click or key press finds the dialog already
    // closing.
    closing = true;
    result = withResult;
    // The false counts the dialog as modal even when another modal component is in front of it.
    if (isCurrentlyModal (false))
        exitModalState (withResult);
}

bool PresetSaveDialog::keyPressed (const juce::KeyPress& key)
{
    if (!plainKey (key))
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        save();
        return true;
    }
    return false;
}

void PresetSaveDialog::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (fill);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (0, 0, w, 32);
    g.setColour (frame);
    g.fillRect (0, 31, w, 1);
    g.setColour (lightText);
    g.setFont (juce::Font (14.5f));
    // 14 pixels on the left and 34 on the right keep a long title clear of the close button.
    g.drawText (title, juce::Rectangle<int> (14, 0, juce::jmax (w - 48, 0), 32), juce::Justification::centredLeft,
                true);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);
}

void PresetSaveDialog::resized()
{
    const int w = getWidth();
    closeButton.setBounds (w - 32, 0, 32, 32);
    const int contentWidth = w < 33 ? 0 : w - 32;
    int y = 44;
    // Height still to hand out: all but the 32-pixel title bar and 24 pixels of margin. Each row
    // takes its gap and then its height from this, so in a short dialog the last rows shrink to
    // nothing instead of running over the edge. At a height of 206 the rows start at 44, 74, 112
    // and 154.
    int left = juce::jmax (getHeight() - 32 - 24, 0);
    const auto row = [&] (int gap, int height)
    {
        const int g = juce::jmin (gap, left);
        y += g;
        left -= g;
        const int h = juce::jmin (height, left);
        const juce::Rectangle<int> r (16, y, contentWidth, h);
        y += h;
        left -= h;
        return r;
    };
    messageLabel.setBounds (row (0, 22));
    nameField.setBounds (row (8, 28));
    if (folderBox.isVisible())
        folderBox.setBounds (row (10, 28));
    const auto buttons = row (14, 28);
    // Cancel gets its width first and Save what remains. At a width of 380 Cancel runs from 280 to
    // 364 and Save from 188 to 272.
    const int cancelWidth = juce::jmin (84, contentWidth);
    const int saveWidth = juce::jmin (84, juce::jmax (contentWidth - cancelWidth - 8, 0));
    cancelButton.setBounds (buttons.getRight() - cancelWidth, buttons.getY(), cancelWidth, buttons.getHeight());
    saveButton.setBounds (cancelButton.getX() - 8 - saveWidth, buttons.getY(), saveWidth, buttons.getHeight());
}
