/*
 * Starts one process per target and keeps it in a list that a 100 ms timer polls. An entry leaves
 * the list once its process has ended or has run for watchMs, and the timer stops when the list is
 * empty. A failed start is returned by open itself; a later failure goes to onFailed, worded by
 * describeOpenerExit.
 */
#include "platform/desktop-opener.h"

namespace platform
{
juce::String describeOpenerExit (int exitCode)
{
    switch (exitCode)
    {
    case 1:
        return "xdg-open was given something it does not understand";
    case 2:
        return "xdg-open could not find it";
    case 3:
        return "no program to open it with is installed";
    case 4:
        return "the program that opens it failed";
    default:
        break;
    }
    // By shell convention, 128 plus the signal number: 143 reads as signal 15, while 128 itself
    // stays a plain status.
    if (exitCode > 128)
        return "xdg-open ended with signal " + juce::String (exitCode - 128);
    return "xdg-open ended with status " + juce::String (exitCode);
}

DesktopOpener::DesktopOpener() = default;

DesktopOpener::~DesktopOpener()
{
    stopTimer();
    // What the user opened stays open after the program has gone.
    for (auto& w : watched)
        w.runner->detach();
}

bool DesktopOpener::open (const juce::String& target, juce::String& reason)
{
    reason = {};
    auto runner = std::make_unique<ProcessRunner>();
    ProcessRunner::Options options;
    options.arguments = {program, target};
    options.stdoutMode = ProcessRunner::Output::discard;
    options.stderrMode = ProcessRunner::Output::discard;
    if (!runner->start (options))
    {
        reason = runner->getErrorText();
        return false;
    }
    watched.push_back ({std::move (runner), target, juce::Time::getMillisecondCounter()});
    // Starting a running timer again would restart its countdown and put off the poll of earlier
    // entries.
    if (!isTimerRunning())
        startTimer (100);
    return true;
}

void DesktopOpener::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Gathered first and reported after the loop, because onFailed may call open, whose push_back
    // would invalidate the iterator.
    std::vector<std::pair<juce::String, juce::String>> failures;
    for (auto it = watched.begin(); it != watched.end();)
    {
        auto& runner = *it->runner;
        if (runner.isRunning())
        {
            // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00
            // to 0x100 is 512 ms.
            if (now - it->startedMs < (juce::uint32)watchMs)
            {
                ++it;
                continue;
            }
            runner.detach();
        }
        else
        {
            if (runner.getExitCode() != 0)
                failures.emplace_back (it->target, describeOpenerExit (runner.getExitCode()));
            // Whatever the opener left running in its group (a file manager) stays.
            runner.detach();
        }
        it = watched.erase (it);
    }
    // Before the callbacks, so that an open made from onFailed finds the timer stopped and starts
    // it again.
    if (watched.empty())
        stopTimer();
    for (const auto& [target, reason] : failures)
        if (onFailed)
            onFailed (target, reason);
}
} // namespace platform
