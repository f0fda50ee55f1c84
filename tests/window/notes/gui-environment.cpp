/*
 * Registers a global test environment that interns the window manager atoms, then keeps JUCE's GUI
 * runtime alive until the tests have ended.
 */
#include "platform/x11-atoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The library initialised once for the whole run.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        platform::internWindowManagerAtoms();
        init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { init.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};

// GoogleTest owns the registered environment and deletes it.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
} // namespace
