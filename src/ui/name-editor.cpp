/*
 * Sets up a transparent one-line text field and ends an edit with at most one callback. Return and
 * lost focus lead to commit, Escape to cancel, and the done flag makes whichever comes first the
 * only one that counts. The owner sets onCommit and onCancel before the edit ends, because both
 * are cleared then.
 */
#include "ui/name-editor.h"

NameEditor::NameEditor()
{
    setMultiLine (false);
    setOpaque (false);
    setFont (juce::Font (13.5f));
    setJustification (juce::Justification::centredLeft);
    setIndents (leftIndent, 0);

    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xffe7e9ea));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff6e7681));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffe7e9ea));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffe7e9ea));

    onReturnKey = [this] { commit(); };
    onFocusLost = [this] { commit(); };
    onEscapeKey = [this] { cancel(); };
}

void NameEditor::commit()
{
    if (done)
        return;
    // Set before anything else, since giving up the focus or running the callback can bring a
    // focus loss that calls commit again.
    done = true;
    setWantsKeyboardFocus (false);

    const auto text = getText();
    // Moved to a local so that the members are already empty when it runs; a moved-from
    // std::function has no defined content, hence the explicit nullptr.
    auto callback = std::move (onCommit);
    onCommit = nullptr;
    onCancel = nullptr;
    if (callback)
        callback (text);
}

void NameEditor::cancel()
{
    if (done)
        return;
    done = true;
    setWantsKeyboardFocus (false);

    onCommit = nullptr;
    auto callback = std::move (onCancel);
    onCancel = nullptr;
    if (callback)
        callback();
}

void NameEditor::dismiss()
{
    // Ends the edit without a callback; a focus loss that follows, for example when the editor is
    // removed, finds done set.
    done = true;
    setWantsKeyboardFocus (false);
    onCommit = nullptr;
    onCancel = nullptr;
}

void NameEditor::resized()
{
    juce::TextEditor::resized();
    setIndents (leftIndent, 0);
}
