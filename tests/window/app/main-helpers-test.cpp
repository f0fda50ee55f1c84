/*
 * Checks the application's small helpers: snapping a meter unit, the step counts on offer, a pool
 * job that wraps a function, messages tied to a component's life, a checked cast and button
 * colours. The message tests share a fixture that starts JUCE and runs the loop on demand, because
 * a posted message reaches its handler only when the loop turns.
 */
#include "window/app/main-helpers.h"

#include <gtest/gtest.h>

#include <atomic>

TEST (MainHelpers, SnapMeterUnitPrefersTheLargerUnitOnATie)
{
    struct Case
    {
        int in;
        int out;
    };
    // Ties go up, so 3 gives 4 and 12 gives 16. Far values fall back to 4, as in a search that
    // starts from 4 at a distance of 99: 115 is 99 from 16 and the tie takes the larger 16, while
    // -97 is 99 from 2 and the tie keeps 4.
    for (const auto& c : {Case{1, 2},
                          {2, 2},
                          {3, 4},
                          {5, 4},
                          {6, 8},
                          {12, 16},
                          {16, 16},
                          {100, 16},
                          {115, 16},
                          {116, 4},
                          {200, 4},
                          {0, 2},
                          {-96, 2},
                          {-97, 4},
                          {-5000, 4}})
        EXPECT_EQ (snapMeterUnit (c.in), c.out) << c.in;
}

TEST (MainHelpers, StepCountChoices)
{
    const std::array<int, 9> expected{1, 2, 4, 8, 12, 16, 20, 24, 32};
    EXPECT_EQ (stepCountChoices, expected);
}

TEST (MainHelpers, FnJobRunsItsFunctionOnceOnThePool)
{
    std::atomic<int> runs{0};
    std::atomic<bool> onPoolThread{false};
    const auto caller = juce::Thread::getCurrentThreadId();
    {
        juce::ThreadPool pool (1);
        auto* job = new MainHelpers::FnJob (
            [&]
            {
                ++runs;
                onPoolThread = juce::Thread::getCurrentThreadId() != caller;
            });
        // Read before addJob, since passing true there lets the pool delete the job as soon as it
        // has finished.
        EXPECT_EQ (job->getJobName(), juce::String ("work"));
        pool.addJob (job, true);
        EXPECT_TRUE (pool.waitForJobToFinish (job, 5000));
    }
    EXPECT_EQ (runs.load(), 1);
    EXPECT_TRUE (onPoolThread.load());
}

namespace
{
class MessageLoop : public ::testing::Test
{
protected:
    void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
    juce::ScopedJuceInitialiser_GUI gui;
};
} // namespace

TEST_F (MessageLoop, PostWhileAliveCompletesAtOnceAndPostsTheFirstArgument)
{
    // Held by pointer so that the test can destroy it while a message is still queued.
    auto main = std::make_unique<juce::Component>();
    int completions = 0;
    juce::var result ("unset");
    juce::Array<juce::var> delivered;
    juce::Component* deliveredTo = nullptr;

    const auto handler = [&] (juce::Component& c, const juce::var& message)
    {
        deliveredTo = &c;
        delivered.add (message);
    };
    const auto complete = [&] (const juce::var& r)
    {
        ++completions;
        result = r;
    };

    postWhileAlive (main.get(), {}, complete, handler);
    EXPECT_EQ (completions, 1);
    // The completion gets an undefined value, while the handler later gets a void one for the
    // empty argument list.
    EXPECT_TRUE (result.isUndefined());
    EXPECT_TRUE (delivered.isEmpty()) << "handled in a later turn of the loop";

    postWhileAlive (main.get(), {juce::var ("first"), juce::var (2)}, complete, handler);
    pump();
    // The first pump delivers both calls in order; the second argument, 2, is not passed on.
    ASSERT_EQ (delivered.size(), 2);
    EXPECT_TRUE (delivered[0].isVoid());
    EXPECT_EQ (delivered[1], juce::var ("first"));
    EXPECT_EQ (deliveredTo, main.get());

    // A message still queued when the main component goes is dropped.
    postWhileAlive (main.get(), {juce::var ("late")}, complete, handler);
    main.reset();
    pump();
    EXPECT_EQ (delivered.size(), 2);
    // Completion runs inside each of the three calls, so it counts the dropped message too.
    EXPECT_EQ (completions, 3);
}

TEST_F (MessageLoop, TextEditorCastAndButtonColours)
{
    auto editor = std::make_unique<juce::TextEditor>();
    juce::Label label;
    juce::Component::SafePointer<juce::Component> toEditor (editor.get()), toLabel (&label);
    EXPECT_EQ (dynamicCastToTextEditor (toEditor), editor.get());
    EXPECT_EQ (dynamicCastToTextEditor (toLabel), nullptr);
    editor.reset();
    // The safe pointer became null with the editor, and the cast passes that on as null.
    EXPECT_EQ (dynamicCastToTextEditor (toEditor), nullptr);

    juce::TextButton button;
    styleTextButton (button);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff22282a));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffe7e9ea));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), juce::Colour (0xffe7e9ea));
}
