// The floor under the idle cost: a bare JUCE window (one empty component, nothing
// else) on the same JUCE build as the program. Measure it as the program is measured:
//
//   bench-idle-cost build/bench/bench-idle-floor
//
// It quits by itself after its first argument's seconds (40 unless given); without a display
// it only says so.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
class FloorWindow : public juce::DocumentWindow
{
public:
    FloorWindow() : juce::DocumentWindow ("idle floor", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new juce::Component(), false);
        centreWithSize (1280, 800);
        setVisible (true);
    }
};

class FloorApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "idle floor"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String& commandLine) override
    {
        const int seconds = commandLine.trim().isEmpty() ? 40 : commandLine.trim().getIntValue();
        window = std::make_unique<FloorWindow>();
        juce::Timer::callAfterDelay (juce::jmax (1, seconds) * 1000, [] { quit(); });
    }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<FloorWindow> window;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (FloorApp)

int main (int argc, char* argv[])
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "bench-idle-floor needs a display; measure it with bench-idle-cost\n");
        return 2;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**)argv);
}
