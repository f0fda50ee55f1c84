// What the media fetcher prints: the --print lines, path lines and progress lines.
#include "fuzz-support.h"

#include "fetch/fetch-output.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = fuzz::text (data, size);
    const auto fields = fetch::readFetchOutput (text);
    juce::ignoreUnused (fields, fetch::lastOutputLine (text), fetch::fetchFailureReason (text));

    fetch::FetchProgressTracker tracker (
        [] (double value)
        {
            // The range is tested for what is allowed and then negated, so NaN, which fails every
            // comparison, traps too.
            if (!(value == -1.0 || (value >= 0.0 && value <= 1.0)))
                __builtin_trap();
        });
    // One tracker takes all the lines in order, while the total starts from zero for each line.
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        double total = 0;
        const double percent = fetch::parseProgressLine (line, total);
        // Percent here runs to 100, while the tracker reports 0 to 1.
        if (!(percent == -1.0 || (percent >= 0.0 && percent <= 100.0)))
            __builtin_trap();
        tracker.addLine (line);
        juce::ignoreUnused (fetch::parseByteSize (line));
    }
    return 0;
}
