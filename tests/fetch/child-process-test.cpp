/*
 * Runs real shell commands through fetch::runChildProcess and feeds raw bytes to
 * ChildLineSplitter, checking what is reported when output ends normally, hits the time limit or
 * is cancelled. The process tests go through runScript, which starts the child, times the run and
 * returns a ToolRun to inspect afterwards. The splitter test needs no process, so it decides
 * exactly where the byte chunks break.
 */
#include "fetch/child-process.h"
#include "rig/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using platform::ProcessRunner;

namespace
{
juce::StringArray shell (const juce::String& script)
{
    return {"/bin/sh", "-c", script};
}

struct ToolRun
{
    bool ended = false;
    juce::StringArray lines;
    juce::String output;
    std::chrono::milliseconds took{};
    std::shared_ptr<rig::Span> span;
    int group = 0;
};

ToolRun runScript (const juce::String& script, int limitMs)
{
    ToolRun run;
    ProcessRunner process;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function must return a ToolRun.
    EXPECT_TRUE (fetch::startTool (process, shell (script)));
    run.group = process.getProcessId();
    // The clock starts before runChildProcess is entered, so the measured time covers the whole
    // limit and a 1000 ms limit can be checked with took >= 1000.
    run.span = std::make_shared<rig::Span>();
    run.ended = fetch::runChildProcess (
        process, limitMs, [&] (const juce::String& line) { run.lines.add (line); }, run.output);
    run.span->stop();
    run.took = std::chrono::milliseconds ((long long)run.span->elapsedMs());
    return run;
}

// No live member of the process group is left (a zombie awaiting its reaper counts as gone).
bool groupIsGone (int group)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 2 && fields[2].getIntValue() == group && fields[0] != "Z" && fields[0] != "X")
            return false;
    }
    return true;
}
} // namespace

TEST (ChildProcess, TimeLimitEndsTheWholeGroupAndKeepsTheLinesReadSoFar)
{
    // CR LF counts as one line end and a lone CR as another; c has no line end and must still be
    // delivered when the limit stops the run.
    const auto run = runScript ("printf 'a\\r\\nb\\rc'; sleep 5 & sleep 5", 1000);
    EXPECT_FALSE (run.ended);
    EXPECT_EQ (run.lines, juce::StringArray ({"a", "b", "c"}));
    EXPECT_EQ (run.output, "a\nb\nc\n");
    EXPECT_GE (run.took.count(), 1000);
    EXPECT_TRUE (groupIsGone (run.group));

    // A limit below one counts as one: the watchdog's first look ends the child.
    const auto zero = runScript ("sleep 5", 0);
    EXPECT_FALSE (zero.ended);
    RIG_EXPECT_ON_TIME (run.span->judge (4000.0, 500.0), "the run the limit ended (the 5 s sleep would end it later)");
    RIG_EXPECT_ON_TIME (zero.span->judge (4000.0, 500.0),
                        "the run the first look ended (the 5 s sleep would end it later)");
}

TEST (ChildProcess, SplitsCleansAndBoundsLines)
{
    juce::StringArray lines;
    juce::String output;
    const fetch::ChildLineSplitter::LineCallback onLine = [&] (const juce::String& l) { lines.add (l); };
    fetch::ChildLineSplitter splitter (onLine, output);
    // Blank lines and lines holding only colour codes vanish, the escape cut off after abc is
    // dropped, and the spaces around two are trimmed. The chunk stops inside three, which the
    // newline opening the next chunk completes.
    const juce::String text = "one\r\n\n   \n\x1b[32m\x1b[0m\n\x1b[32m"
                              "42\x1b[0m\nabc\x1b[12\n  two  \rthree";
    splitter.addBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const std::string longLine (9000, 'x');
    // The 6 extra bytes are the leading newline plus the five of "\nlast"; last has no line end,
    // so only endLine delivers it.
    splitter.addBytes (("\n" + longLine + "\nlast").data(), longLine.size() + 6);
    splitter.endLine();

    ASSERT_EQ (lines.size(), 7);
    EXPECT_EQ (lines.joinIntoString ("|").replace (juce::String::repeatedString ("x", 8000), "X8000"),
               "one|42|abc|two|three|X8000|last");

    // Past 1.5 M characters the kept text stops growing while every line is still seen.
    juce::String big;
    int seen = 0;
    const fetch::ChildLineSplitter::LineCallback count = [&] (const juce::String&) { ++seen; };
    fetch::ChildLineSplitter bounded (count, big);
    const std::string row = std::string (999, 'y') + "\n";
    // Each row is 1000 characters with its newline, so the text reaches its bound at row 1500 and
    // the other 500 rows only raise the count.
    for (int i = 0; i < 2000; ++i)
        bounded.addBytes (row.data(), row.size());
    EXPECT_EQ (seen, 2000);
    EXPECT_EQ (big.length(), 1500000);
}

TEST (ChildProcess, ReadsBothStreamsToTheEndAndCancellingEndsEveryEarlierRun)
{
    const auto whole = runScript ("echo out; echo err >&2; printf tail", 10000);
    EXPECT_TRUE (whole.ended);
    EXPECT_EQ (whole.lines.size(), 3) << whole.output;
    EXPECT_TRUE (whole.lines.contains ("out") && whole.lines.contains ("err") && whole.lines.contains ("tail"));

    ToolRun first, second;
    std::thread a ([&] { first = runScript ("sleep 20", 60000); });
    std::thread b ([&] { second = runScript ("sleep 20", 60000); });
    // Both runs must be under way before the cancel: one that started after it would sleep its
    // full 20 s and report ended as true.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    fetch::cancelToolRuns();
    a.join();
    b.join();
    EXPECT_FALSE (first.ended);
    EXPECT_FALSE (second.ended);
    EXPECT_TRUE (groupIsGone (first.group) && groupIsGone (second.group));

    // A run that starts after the increment is not affected by it.
    const auto later = runScript ("sleep 0.6; echo done", 10000);
    EXPECT_TRUE (later.ended);
    EXPECT_EQ (later.lines, juce::StringArray ({"done"}));
    RIG_EXPECT_ON_TIME (first.span->judge (15000.0, 1000.0),
                        "the run the cancel ended (the 20 s sleep would end it later)");
}
