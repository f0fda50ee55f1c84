/*
 * Checks that programs started for the user outlive the objects that started them, and that
 * failures to open something are reported. Children are followed from outside through their pid
 * and /proc. A small shell script takes the place of the desktop's opener: it writes down its pid,
 * then fails or stays, depending on its argument.
 */
#include "platform/desktop-opener.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
bool isLive (int pid)
{
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // state is looked for after the last one: "412 (sleep) S 1" gives "S". A process that is gone
    // leaves the text empty.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart().substring (0, 1);
    return stat.isNotEmpty() && state != "Z" && state != "X";
}

// The pid the stand-in opener wrote down, once it has.
int waitForPid (const juce::File& file)
{
    for (int i = 0; i < 200; ++i)
    {
        // A missing or still empty file reads as 0, so the loop goes on, for about two seconds at
        // most.
        const int pid = file.loadFileAsString().trim().getIntValue();
        if (pid > 0)
            return pid;
        juce::Thread::sleep (10);
    }
    return 0;
}
} // namespace

TEST (ProcessRunner, ADetachedChildOutlivesItsRunnerAndIsReaped)
{
    int pid = 0;
    {
        platform::ProcessRunner runner;
        platform::ProcessRunner::Options options;
        options.arguments = {"sleep", "0.6"};
        options.stdoutMode = options.stderrMode = platform::ProcessRunner::Output::discard;
        ASSERT_TRUE (runner.start (options)) << runner.getErrorText();
        pid = runner.getProcessId();
        runner.detach();
    }
    EXPECT_TRUE (isLive (pid)) << "the runner's end did not end the detached child";
    // It exits by itself and is reaped, leaving no zombie behind.
    for (int i = 0; i < 300 && juce::File ("/proc/" + juce::String (pid)).exists(); ++i)
        juce::Thread::sleep (10);
    // A zombie keeps its /proc entry until it is reaped, so the entry itself must go; isLive would
    // already be false for a zombie.
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (pid)).exists());
}

TEST (DesktopOpener, AnOpenerThatStaysIsLeftRunningAndOneThatFailsIsReported)
{
    juce::ScopedJuceInitialiser_GUI gui;
    rig::TempFolder root;
    const auto script = root / "opener";
    // exec keeps the shell's pid, so the number written is also that of the sleep. Line ends are
    // plain "\n" because a carriage return would become part of the interpreter's name.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\necho $$ > \"$0.pid\"\n[ \"$1\" = fail ] && exit 2\nexec sleep 3\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    juce::StringArray failures;
    int stayed = 0;
    {
        platform::DesktopOpener opener;
        opener.program = script.getFullPathName();
        opener.watchMs = 300;
        opener.onFailed = [&] (const juce::String& target, const juce::String& reason)
        { failures.add (target + ": " + reason); };

        juce::String reason;
        // The script does start, so open succeeds; its exit code 2 arrives later through onFailed,
        // while messages are dispatched.
        ASSERT_TRUE (opener.open ("fail", reason)) << reason;
        for (int i = 0; i < 100 && failures.isEmpty(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_EQ (failures.size(), 1);
        EXPECT_EQ (failures[0], juce::String ("fail: xdg-open could not find it"));

        // The failed run wrote its pid too, and waitForPid would return that one.
        script.getSiblingFile ("opener.pid").deleteFile();
        ASSERT_TRUE (opener.open ("/some folder", reason)) << reason;
        stayed = waitForPid (script.getSiblingFile ("opener.pid"));
        ASSERT_GT (stayed, 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (600); // past the watch time
        EXPECT_EQ (opener.getWatchedCount(), 0);
        EXPECT_EQ (failures.size(), 1) << "a program still running is not a failure";
    }
    EXPECT_TRUE (isLive (stayed)) << "the opened program stays after the opener has gone";
    ::kill (stayed, SIGKILL);

    platform::DesktopOpener missing;
    missing.program = (root / "no-such-opener").getFullPathName();
    juce::String reason;
    EXPECT_FALSE (missing.open ("/x", reason));
    EXPECT_TRUE (reason.isNotEmpty());
}
