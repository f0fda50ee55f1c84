/*
 * Runs an outside tool and turns the bytes it prints into lines. The order is startTool, then
 * runChildProcess on a background thread, which polls both pipes and feeds one splitter for each
 * until the child ends or the watchdog raises its flag. The watchdog's thread does not touch the
 * child: reading and terminating both happen on the thread that called runChildProcess. Runs and
 * cancelToolRuns meet only in the atomic toolCancelGeneration, so a cancel needs no handle to a
 * run.
 */
#include "fetch/child-process.h"
#include "platform/untrusted-input.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace fetch
{
std::atomic<int> toolCancelGeneration{0};

void cancelToolRuns() noexcept
{
    toolCancelGeneration.fetch_add (1);
}

juce::String stripAnsiEscapes (juce::String text)
{
    // Each pass takes out one ESC, so the loop ends: for ESC, "[31mred", ESC, "[0m" the first pass
    // leaves "red", ESC, "[0m" and the second leaves "red".
    for (;;)
    {
        const int escape = text.indexOfChar ((juce::juce_wchar)27);
        if (escape < 0)
            return text;
        const int end = text.indexOfChar (escape + 1, 'm');
        if (end < 0)
            return text.substring (0, escape);
        text = text.substring (0, escape) + text.substring (end + 1);
    }
}

ChildLineSplitter::ChildLineSplitter (const LineCallback& callback, juce::String& outputText)
    : onLine (callback), output (outputText)
{
    line.setSize (maxLineBytes);
}

void ChildLineSplitter::addBytes (const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = bytes[i];
        if (b == '\n')
        {
            // After CR LF the CR has already ended the line and used is 0, so the pair gives one
            // line.
            if (used > 0)
                endLine();
        }
        else if (b == '\r')
        {
            endLine();
        }
        else if (used < (size_t)maxLineBytes)
        {
            static_cast<unsigned char*> (line.getData())[used++] = b;
        }
    }
}

void ChildLineSplitter::endLine()
{
    if (used == 0)
        return;
    auto text = textFromOutside (line.getData(), used);
    // Reset before the early return below, so a line of nothing but colour codes or spaces does
    // not run into the next one.
    used = 0;
    text = stripAnsiEscapes (text).trim();
    if (text.isEmpty())
        return;
    // The length is tested before the append, so output can pass the limit by one line.
    if (output.length() < maxOutputChars)
        output << text << "\n";
    if (onLine)
        onLine (text);
}

bool startTool (platform::ProcessRunner& process, const juce::StringArray& arguments, juce::String* error,
                const std::vector<std::pair<juce::String, juce::String>>& environment, const juce::File& workingFolder)
{
    platform::ProcessRunner::Options options;
    options.arguments = arguments;
    options.environment = environment;
    options.workingDirectory = workingFolder;
    options.stdoutMode = platform::ProcessRunner::Output::capture;
    options.stderrMode = platform::ProcessRunner::Output::capture;
    const bool ok = process.start (options);
    if (!ok && error != nullptr)
        *error = process.getErrorText();
    return ok;
}

namespace
{
// Polls every 250 ms; wakes at once when the run is done, so joining never waits.
class Watchdog
{
public:
    Watchdog (int limitMs, int generation)
        : startMs (juce::Time::getMillisecondCounter()), limit (juce::jmax (1, limitMs)), generationAtStart (generation)
    {
        // Started in the body, when the members that run() reads are already initialised.
        thread = std::thread ([this] { run(); });
    }

    ~Watchdog()
    {
        {
            // run() holds this lock from its test of done until it waits, so the wake-up cannot
            // fall between the two and be missed.
            std::lock_guard<std::mutex> guard (lock);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }

    bool hasFired() const noexcept { return killed.load(); }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        while (!done)
        {
            // Unsigned subtraction stays right when the millisecond counter wraps: a start at
            // 4294967290 and a reading of 10 give 16 ms.
            const auto elapsed = (juce::uint32) (juce::Time::getMillisecondCounter() - startMs);
            if (elapsed > (juce::uint32)limit || toolCancelGeneration.load() != generationAtStart)
            {
                // Only the flag is raised here; runChildProcess sees it on its next pass and
                // terminates the child.
                killed.store (true);
                return;
            }
            wake.wait_for (guard, std::chrono::milliseconds (250));
        }
    }

    const juce::uint32 startMs;
    const int limit;
    const int generationAtStart;
    std::atomic<bool> killed{false};
    bool done = false;
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
};
} // namespace

bool runChildProcess (platform::ProcessRunner& process, int timeLimitMs, const ChildLineSplitter::LineCallback& onLine,
                      juce::String& output)
{
    using Stream = platform::ProcessRunner::Stream;
    // One splitter per stream, so a line of stderr never lands inside one of stdout.
    ChildLineSplitter outLines (onLine, output), errLines (onLine, output);
    const int generation = toolCancelGeneration.load();
    Watchdog watchdog (timeLimitMs, generation);

    auto drain = [&]
    {
        const auto out = process.takeAvailable (Stream::out);
        const auto err = process.takeAvailable (Stream::err);
        outLines.addBytes (out.getData(), out.getSize());
        errLines.addBytes (err.getData(), err.getSize());
        return out.getSize() + err.getSize() > 0;
    };

    while (!watchdog.hasFired())
    {
        if (drain())
            continue;
        if (process.getProcessId() == 0)
            break;
        if (!process.isRunning())
        {
            // The child has gone: take what its pipes still hold. A descendant that
            // keeps them open is not waited for beyond this.
            for (auto stream : {Stream::out, Stream::err})
            {
                const auto rest = process.readAll (200, stream);
                (stream == Stream::out ? outLines : errLines).addBytes (rest.getData(), rest.getSize());
            }
            break;
        }
        juce::Thread::sleep (20);
    }

    // The flag is read again because the limit may pass, or a cancel come, during the last
    // readAll; such a run counts as ended by the watchdog.
    const bool endedByItself = !watchdog.hasFired();
    if (!endedByItself)
    {
        process.terminate (500);
        drain();
    }
    // A last line without a line end is still in its splitter; this hands it on.
    outLines.endLine();
    errLines.endLine();
    return endedByItself;
}
} // namespace fetch
