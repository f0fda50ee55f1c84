#include "audio/output-gap-notice.h"

#include <gtest/gtest.h>

// Gaps far apart say nothing; three within ten seconds say so once, naming the block; more of them
// within the minute after say nothing more, and a new burst after it is told again.
TEST (OutputGapNotice, ABurstOfGapsIsToldOnceAMinute)
{
    OutputGapNotice notice;
    struct Heard
    {
        int underruns;
        double atMs;
        bool told;
    };
    const Heard steps[] = {
        {1, 0.0, false},      {2, 11000.0, false},  {3, 22000.0, false}, // one every 11 s
        {4, 23000.0, false},  {5, 24000.0, true},                        // three within 10 s
        {8, 30000.0, false},  {12, 70000.0, false},                      // within the minute after
        {13, 90000.0, false}, {15, 91000.0, true},                       // a new burst after it
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.atMs);
        const auto text = notice.heard (step.underruns, step.atMs, 128);
        EXPECT_EQ (text.isNotEmpty(), step.told) << text;
        if (step.told)
            EXPECT_TRUE (text.startsWith ("The sound server could not keep up with 128-sample blocks: ")) << text;
    }
    // A device opened afresh counts from nothing.
    EXPECT_EQ (notice.heard (1, 200000.0, 256), "");
}
