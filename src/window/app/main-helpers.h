#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace MainHelpers
{
// The one kind of background job: runs one callable once on a pool thread.
// Add it with the pool's delete-when-finished option so the pool owns it.
class FnJob : public juce::ThreadPoolJob
{
public:
    explicit FnJob (std::function<void()> work);
    ~FnJob() override;

    JobStatus runJob() override;

private:
    std::function<void()> fn;
    JUCE_DECLARE_NON_COPYABLE (FnJob)
};

// Runs fn on the message thread no sooner than ms milliseconds from now.
// The JUCE timer may fire early by the time its thread last slept; this waits
// out the rest.
void callAfterAtLeast (int ms, std::function<void()> fn);
} // namespace MainHelpers

// Completes a page's host-function call with its result.
using PageCallCompletion = std::function<void (const juce::var& result)>;

// Handles one page message on the message thread, given the live main component.
using PageMessageHandler = std::function<void (juce::Component& main, const juce::var& message)>;

// The body of the page host function: completes the call at once with an
// undefined result, then posts the first argument (void when there is none)
// to the message thread, where handle gets it only if main still exists.
void postWhileAlive (juce::Component::SafePointer<juce::Component> main, const juce::Array<juce::var>& arguments,
                     const PageCallCompletion& complete, PageMessageHandler handle);

// Millisecond counter time of the last one-item popup menu; 0 until the first.
extern juce::uint32 lastPopupTime;

// A one-item popup menu at the mouse; the action runs only when the item is
// chosen and the component still exists. Message thread.
void showPopupAsync (juce::Component* component, const juce::String& itemText, std::function<void()> action);

// The standard colours of a text button.
void styleTextButton (juce::TextButton& button);

// The nearest time-signature unit of 2, 4, 8 and 16; ties go to the larger.
int snapMeterUnit (int unit);

// The component as a text editor; none when it is gone or is something else.
juce::TextEditor* dynamicCastToTextEditor (const juce::Component::SafePointer<juce::Component>& component);

// The step counts offered by the step sequencer and the piano roll.
constexpr std::array<int, 9> stepCountChoices{1, 2, 4, 8, 12, 16, 20, 24, 32};
