/*
 * Checks the shown version: missing parts count as 0, and under a leading 0 the middle part is
 * dropped and the last padded to three digits, so 0.12.1234 gives v0.1234.
 */
#include "app/app-info.h"

#include <gtest/gtest.h>

TEST (AppInfo, DisplayVersionFollowsTheVersionText)
{
    struct Case
    {
        const char* version;
        const char* shown;
    };
    const Case cases[] = {
        {"1.1.21", "v1.1.21"},    {"2", "v2.0.0"},      {"3.4", "v3.4.0"}, {"0.0.7", "v0.007"},
        {"0.12.1234", "v0.1234"}, {"0.0.-5", "v0.000"}, {"", "v0.000"},    {"0..", "v0.000"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatDisplayVersion (c.version), juce::String (c.shown)) << c.version;

    EXPECT_EQ (getDisplayVersion(), juce::String ("v1.1.21"));
}
