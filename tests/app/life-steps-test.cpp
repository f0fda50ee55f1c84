#include "app/life-steps.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Part final : LifePart
{
    explicit Part (std::vector<juce::String>& log, const char* name) : log (log), name (name) {}
    void runStartStep (StartStep step) override { log.push_back (name + juce::String (":") + stepName (step)); }
    void runCloseStep (CloseStep step) override { log.push_back (name + juce::String (":") + stepName (step)); }
    std::vector<juce::String>& log;
    juce::String name;
};
} // namespace

// The first part to take a step keeps it (a test's part stands in for the window's own); a step
// nobody holds is skipped; a released part is never called again.
TEST (LifeSteps, TheFirstTakerRunsTheStepUntilItReleasesIt)
{
    std::vector<juce::String> log;
    Part test (log, "test"), own (log, "own");
    LifeSteps steps;
    EXPECT_TRUE (steps.take (CloseStep::saveClipList, test));
    EXPECT_FALSE (steps.take (CloseStep::saveClipList, own));
    EXPECT_TRUE (steps.take (CloseStep::stopTransport, own));
    EXPECT_TRUE (steps.take (StartStep::loadClipList, own));

    steps.run (CloseStep::saveClipList);
    steps.run (CloseStep::stopTransport);
    steps.run (CloseStep::removeDeviceOutput); // nobody holds it
    steps.run (StartStep::loadClipList);
    EXPECT_EQ (log, (std::vector<juce::String>{"test:saveClipList", "own:stopTransport", "own:loadClipList"}));

    steps.release (own);
    EXPECT_FALSE (steps.has (CloseStep::stopTransport));
    EXPECT_TRUE (steps.has (CloseStep::saveClipList));
    log.clear();
    steps.run (CloseStep::stopTransport);
    steps.run (StartStep::loadClipList);
    EXPECT_TRUE (log.empty());
}
