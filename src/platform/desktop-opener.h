#pragma once

#include "platform/process-runner.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace platform
{
// Opens a folder, a file or an address in the desktop's own program (the file
// manager, the web browser) through "xdg-open", started from an argument array,
// never through a shell. An opener that ends with a failure within the watch time
// is reported; one that still runs then (it became the file manager itself) is left
// to run, also after this object has gone. Message thread.
class DesktopOpener : private juce::Timer
{
public:
    DesktopOpener();
    ~DesktopOpener() override;

    // Starts the opener for one target; false with the reason when it could not start.
    bool open (const juce::String& target, juce::String& reason);

    // A started opener ended with a failure: the target and why.
    std::function<void (const juce::String& target, const juce::String& reason)> onFailed;

    // The program that opens things, a name looked up on the PATH or a path.
    juce::String program{"xdg-open"};
    int watchMs = 5000;

    int getWatchedCount() const noexcept { return (int)watched.size(); }

private:
    struct Watched
    {
        std::unique_ptr<ProcessRunner> runner;
        juce::String target;
        juce::uint32 startedMs = 0;
    };

    void timerCallback() override;

    std::vector<Watched> watched;
};

// Why xdg-open gave up, from its documented exit status.
juce::String describeOpenerExit (int exitCode);
} // namespace platform
