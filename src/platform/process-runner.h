#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace platform
{
// One child process started from an argument array, never through a shell.
// The child leads its own process group, so ending it ends everything it
// started (unless a descendant moved itself to another group or session).
// Its stdout and stderr are drained into memory by a reader thread, so a
// child that writes a lot never blocks on a full pipe.
// Methods are meant for one owning thread; the reader thread is internal.
class ProcessRunner
{
public:
    enum class Output
    {
        capture, // read into memory; see readLine / readAll
        discard, // /dev/null
        inherit  // the caller's own descriptor
    };

    enum class Stream
    {
        out,
        err
    };

    struct Options
    {
        // arguments[0] is the program: a path (a relative one is taken from the
        // caller's working directory), or a name looked up on the child's PATH.
        // Every argument reaches the child as it is, empty ones too.
        juce::StringArray arguments;

        // Where the child starts; the caller's working directory when unset.
        juce::File workingDirectory;

        // Variables set for the child on top of the caller's environment.
        std::vector<std::pair<juce::String, juce::String>> environment;

        Output stdoutMode = Output::capture;
        Output stderrMode = Output::capture;

        // Descriptors the child keeps under the same numbers (e.g. one end of a
        // socket pair). All other descriptors of the caller are closed on exec
        // as long as they were opened close-on-exec. Stdin is always /dev/null.
        std::vector<int> inheritedDescriptors;
    };

    // What run() reports about a finished (or timed-out) child.
    struct Completion
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1;
        juce::String output;
        juce::String errors;
        juce::String errorText; // why it could not start
    };

    ProcessRunner();
    ~ProcessRunner(); // ends the whole process group (see terminate)

    ProcessRunner (const ProcessRunner&) = delete;
    ProcessRunner& operator= (const ProcessRunner&) = delete;

    // Starts the child. False, with getErrorText(), when the program cannot be
    // found or executed, or when this runner already has a child.
    bool start (const Options& options);

    // Starts a child, waits up to timeoutMs for it to end and collects its
    // output; a child that overruns is ended with its group.
    static Completion run (const Options& options, int timeoutMs);

    bool isRunning();
    int getProcessId() const noexcept; // also the process group id; 0 before start

    // Waits up to timeoutMs (negative: without limit) for the child to exit.
    bool waitForExit (int timeoutMs);

    // Exit status once the child has exited: its exit code, or 128 + signal
    // number when a signal ended it; -1 while it runs or before start.
    int getExitCode();
    int getTerminatingSignal(); // 0 unless a signal ended the child

    // Sends SIGTERM to the whole process group, waits up to graceMs for the
    // group to empty, then sends SIGKILL to whatever is left. Returns once
    // the child itself has been reaped.
    void terminate (int graceMs = 2000);

    // Lets the child run on after this runner has gone (a program the user keeps,
    // such as a file manager): it is no longer ended with its group, its output is
    // no longer read, and a thread of its own reaps it when it exits.
    void detach();

    // Takes one line (without its '\n' or '\r\n') from a captured stream,
    // waiting up to timeoutMs. At end of stream an unterminated last piece
    // counts as a line. False on timeout or when nothing is left.
    bool readLine (juce::String& line, int timeoutMs, Stream stream = Stream::out);

    // Waits up to timeoutMs for the stream's end (the child and every holder
    // of the pipe closed it), then takes everything buffered so far.
    juce::MemoryBlock readAll (int timeoutMs, Stream stream = Stream::out);
    juce::String readAllText (int timeoutMs, Stream stream = Stream::out);

    // Takes whatever is buffered now, without waiting.
    juce::MemoryBlock takeAvailable (Stream stream = Stream::out);

    // True once the captured stream has reached its end.
    bool isStreamFinished (Stream stream = Stream::out);

    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    juce::String errorText;
};
} // namespace platform
