/*
 * Small helpers for running work later or elsewhere, and for a few interface chores. Deferred
 * calls go through a timer or the message queue, and those tied to a component check that it still
 * exists before acting.
 */
#include "window/app/main-helpers.h"

#include <cstdlib>

namespace MainHelpers
{
FnJob::FnJob (std::function<void()> work) : juce::ThreadPoolJob ("work"), fn (std::move (work)) {}

FnJob::~FnJob() = default;

juce::ThreadPoolJob::JobStatus FnJob::runJob()
{
    if (fn)
        fn();
    // Tells the pool not to run the job again; an empty function counts as done.
    return jobHasFinished;
}

namespace
{
void callAtOrAfter (juce::uint32 due, std::function<void()> fn)
{
    const auto now = juce::Time::getMillisecondCounter();
    // The signed difference survives the counter's wrap: due 5 and now 0xfffffffb give 10 ms left.
    // A timer that fires early is set again for the rest.
    const auto left = static_cast<int> (due - now);
    if (left <= 0)
    {
        fn();
        return;
    }
    juce::Timer::callAfterDelay (left, [due, fn = std::move (fn)]() mutable { callAtOrAfter (due, std::move (fn)); });
}
} // namespace

void callAfterAtLeast (int ms, std::function<void()> fn)
{
    const auto due = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, ms));
    // A delay of at least 1 ms makes fn run from a timer callback; a negative ms counts as 0.
    juce::Timer::callAfterDelay (juce::jmax (1, ms),
                                 [due, fn = std::move (fn)]() mutable { callAtOrAfter (due, std::move (fn)); });
}
} // namespace MainHelpers

juce::uint32 lastPopupTime = 0;

void postWhileAlive (juce::Component::SafePointer<juce::Component> main, const juce::Array<juce::var>& arguments,
                     const PageCallCompletion& complete, PageMessageHandler handle)
{
    // Answers the page before the handler runs, so no result of the handler can reach it.
    if (complete)
        complete (juce::var::undefined());

    // Copied because the arguments may be gone when the queued call runs; only the first is passed
    // on.
    const auto message = arguments.isEmpty() ? juce::var() : arguments.getReference (0);
    juce::MessageManager::callAsync (
        [main, message, handle = std::move (handle)]
        {
            if (auto* component = main.getComponent())
                if (handle)
                    handle (*component, message);
        });
}

void showPopupAsync (juce::Component* component, const juce::String& itemText, std::function<void()> action)
{
    lastPopupTime = juce::Time::getMillisecondCounter();

    juce::PopupMenu menu;
    menu.addItem (1, itemText, true, false);

    juce::Component::SafePointer<juce::Component> safe (component);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safe, action = std::move (action)] (int chosen)
                        {
                            // A menu dismissed without a choice gives 0.
                            if (chosen == 1 && safe != nullptr && action)
                                action();
                        });
}

void styleTextButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
}

// Picks the nearest of 2, 4, 8 and 16, a tie going to the larger: 12 is 4 away from both 8 and 16
// and gives 16. A unit more than 99 away from all four, such as 200, keeps the starting 4.
int snapMeterUnit (int unit)
{
    int best = 4;
    long long bestDistance = 99;
    for (const int candidate : {2, 4, 8, 16})
    {
        const auto distance = std::llabs (static_cast<long long> (unit) - candidate);
        if (distance < bestDistance || (distance == bestDistance && candidate > best))
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

juce::TextEditor* dynamicCastToTextEditor (const juce::Component::SafePointer<juce::Component>& component)
{
    // A deleted component reads as null, and the cast then gives null too.
    return dynamic_cast<juce::TextEditor*> (component.getComponent());
}
