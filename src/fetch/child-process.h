#pragma once

#include "platform/process-runner.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace fetch
{
// Bumped (never reset) when the user cancels the grabs and when the main window
// closes; every tool run that copied an older value is ended by its watchdog.
extern std::atomic<int> toolCancelGeneration;

// Message thread: ends every tool run started before this call.
void cancelToolRuns() noexcept;

// The text with its colour sequences removed: ESC up to and including the next
// "m"; an ESC with no "m" after it cuts the text there.
juce::String stripAnsiEscapes (juce::String text);

// Splits a child's output bytes into lines: LF and CR both end a line (so a
// progress line rewritten in place arrives once per update), a line keeps its
// first 8000 bytes, colour sequences and surrounding white space go, and empty
// lines are dropped. The kept text stops growing at about 1.5 M characters; the
// callback still sees every line.
class ChildLineSplitter
{
public:
    static constexpr int maxLineBytes = 8000;
    static constexpr int maxOutputChars = 1500000;

    using LineCallback = std::function<void (const juce::String&)>;

    ChildLineSplitter (const LineCallback& onLine, juce::String& output);

    void addBytes (const void* data, size_t size);
    void endLine();

private:
    const LineCallback& onLine;
    juce::String& output;
    juce::MemoryBlock line;
    size_t used = 0;
};

// Starts a tool from an argument array (arguments[0] the program), both of its
// output streams captured, with environment set on top of this process's own, in
// workingFolder when one is given; false with the reason in error when it cannot start.
bool startTool (platform::ProcessRunner& process, const juce::StringArray& arguments, juce::String* error = nullptr,
                const std::vector<std::pair<juce::String, juce::String>>& environment = {},
                const juce::File& workingFolder = {});

// Background thread: drives an already started child to its end, handing each
// line to onLine and keeping the lines in output. A watchdog thread ends the
// child and its whole process group when timeLimitMs (at least 1) has passed
// or toolCancelGeneration has moved on. True when the child ended by itself;
// the exit code is the caller's to ask for.
bool runChildProcess (platform::ProcessRunner& process, int timeLimitMs, const ChildLineSplitter::LineCallback& onLine,
                      juce::String& output);
} // namespace fetch
