#include "engine/tempo-model.h"
#include "ui/tempo-tap.h"

#include "app/settings-store.h"
#include "rig/memory-settings.h"

#include <gtest/gtest.h>

namespace
{
// The tests store only units that are already 2, 4, 8 or 16.
int snapForTest (int unit)
{
    return unit;
}
} // namespace

TEST (TapTempo, TapsHalfASecondApartGive120)
{
    TapTempo tap;
    auto r = tap.tap (1000.0);
    EXPECT_FALSE (r.hasTempo);
    EXPECT_EQ (r.status, juce::String ("Tap again to set the tempo."));

    r = tap.tap (1500.0);
    ASSERT_TRUE (r.hasTempo);
    EXPECT_DOUBLE_EQ (r.tempo, 120.0);
    EXPECT_EQ (r.status, juce::String ("Tempo 120."));

    // Closer than 150 ms: ignored.
    r = tap.tap (1600.0);
    EXPECT_FALSE (r.counted);
    EXPECT_EQ (tap.getTapCount(), 2);

    r = tap.tap (2000.0);
    EXPECT_EQ (r.status, juce::String ("Tempo 120."));
}

TEST (TapTempo, SeriesRulesAndClamp)
{
    TapTempo tap;
    // Seven taps: only the last six count (intervals 400 each after a first of 1000).
    double t = 0.0;
    tap.tap (t);
    t += 1000.0;
    tap.tap (t);
    TapTempo::Result r;
    for (int i = 0; i < 5; ++i)
    {
        t += 400.0;
        r = tap.tap (t);
    }
    EXPECT_EQ (tap.getTapCount(), 6);
    EXPECT_DOUBLE_EQ (r.tempo, 150.0);

    // A gap of more than 2000 ms starts again.
    r = tap.tap (t + 2001.0);
    EXPECT_FALSE (r.hasTempo);
    EXPECT_EQ (tap.getTapCount(), 1);

    r = tap.tap (t + 2001.0 + 1990.0); // 30.15 bpm
    EXPECT_EQ (r.status, juce::String ("Tempo 30.2."));
    tap.stop();
    tap.tap (0.0);
    EXPECT_DOUBLE_EQ (tap.tap (160.0).tempo, 300.0);
}

TEST (TempoBox, DragMovesAfterThreePixelsAndCommitsOnceOnRelease)
{
    MemorySettings settings;
    TempoModel tempo (settings, {});
    tempo.load (snapForTest);
    TempoDrag drag;

    // The field's text is what the drag starts from; the release commits the
    // tempo that the last drag set, once.
    const auto run = [&] (std::initializer_list<int> moves)
    {
        drag.press (formatTempo (tempo.getTempo()), tempo.getTempo());
        for (int dy : moves)
        {
            const double t = drag.drag (dy);
            if (t > 0.0)
                tempo.setTempo (t, false);
        }
        if (drag.release())
            tempo.setTempo (tempo.getTempo(), true);
    };

    run ({1, 2, -2});
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 120.0);
    EXPECT_TRUE (settings.writes.empty());

    run ({-10, -30, -50});
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 125.0);
    ASSERT_EQ (settings.writes.size(), 1u);
    EXPECT_EQ (settings.writes[0].first, juce::String ("metronomeBpm"));
    EXPECT_DOUBLE_EQ ((double)settings.writes[0].second, 125.0);

    drag.press ("abc", 99.0);
    EXPECT_DOUBLE_EQ (drag.drag (10), 98.0);
    drag.press ("", 99.0);
    EXPECT_DOUBLE_EQ (drag.drag (-3000), 300.0);
}
