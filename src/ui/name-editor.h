#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The one-line editor for renaming in place. It commits (Return, focus lost)
// or cancels (Escape) once; after that, or after dismiss, it ignores events.
class NameEditor : public juce::TextEditor
{
public:
    NameEditor();

    std::function<void (const juce::String&)> onCommit;
    std::function<void()> onCancel;

    void commit();
    void cancel();
    void dismiss();
    bool isDone() const noexcept { return done; }

    void resized() override;

private:
    const int leftIndent = 6;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameEditor)
};
