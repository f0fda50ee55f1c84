#include "device-test-helpers.h"
#include "window/devices/glitch-panel.h"

#include <gtest/gtest.h>

namespace
{
struct Edits
{
    explicit Edits (GlitchPanel& p)
    {
        p.onBeginEdit = [this] { ++begins; };
        p.onChanged = [this] { ++changes; };
        p.onEndEdit = [this] { ++ends; };
    }
    int begins = 0, changes = 0, ends = 0;
};
} // namespace

TEST (StutterGrid, PaintClearAndBounds)
{
    StutterGrid grid;
    grid.setSize (46 + 160, 66); // 10 px columns, 10 px rows
    int presses = 0, changes = 0, releases = 0;
    grid.onPress = [&] { ++presses; };
    grid.onChange = [&] { ++changes; };
    grid.onRelease = [&] { ++releases; };

    // Press step 0 row 1 (x2) and drag over steps 1..3 on another row: the press's row is painted.
    grid.mouseDown (devtest::mouse (grid, {45, 15}, {45, 15}));
    for (const float x : {55.0f, 65.0f, 75.0f})
        grid.mouseDrag (devtest::mouse (grid, {x, 45}, {45, 15}));
    grid.mouseUp (devtest::mouse (grid, {75, 45}, {45, 15}));
    EXPECT_EQ (grid.pattern, 0x2222ull);
    EXPECT_EQ (presses, 1);
    EXPECT_EQ (changes, 4);
    EXPECT_EQ (releases, 1); // one stroke, one end

    // Pressing a lit cell clears, and the drag clears whatever the steps held.
    grid.mouseDown (devtest::mouse (grid, {45, 15}, {45, 15}));
    grid.mouseDrag (devtest::mouse (grid, {75, 55}, {45, 15}));
    grid.mouseUp (devtest::mouse (grid, {75, 55}, {45, 15}));
    EXPECT_EQ (grid.pattern, 0x0220ull);

    // The label column and past the last step do nothing.
    for (const float x : {20.0f, 204.0f})
        devtest::click (grid, {x, 20.0f});
    EXPECT_EQ (grid.pattern, 0x0220ull);
    EXPECT_EQ (presses, 2);

    EXPECT_EQ (StutterGrid::stepValue (0xf0ull, 1), 15); // shown as no lit cell
}

TEST (GlitchPanel, KindsKnobsAndOneEditPerGesture)
{
    GlitchPanel panel;
    panel.setSize (600, 160);
    Edits e (panel);
    panel.showState (0, 0.2f, 0.7f, true, false);
    EXPECT_EQ (e.begins, 0);
    panel.clickKind (3); // Crush on a panel that is off
    EXPECT_TRUE (panel.isOn());
    EXPECT_EQ (panel.getKind(), 3);
    EXPECT_EQ (e.begins, 1);
    EXPECT_EQ (e.ends, 1);
    EXPECT_FALSE (panel.getKnob (2).isEnabled()); // Tone waits for a filter
    EXPECT_EQ (panel.getKnob (0).getLabel(), "Bits");

    // Double-clicks: Rate lands on 4/6 ("1/16"), Bits on 8.
    auto& rate = panel.getKnob (1);
    rate.mouseDown (devtest::mouse (rate, {5, 5}, {5, 5}, 2));
    EXPECT_EQ (rate.getValueText(), "1/16");
    auto& bits = panel.getKnob (0);
    bits.mouseDown (devtest::mouse (bits, {5, 5}, {5, 5}, 2));
    EXPECT_EQ (bits.getValueText(), "8");

    panel.clickKind (1);
    auto& size = panel.getKnob (0);
    size.setValue (0.47f, true);
    EXPECT_FLOAT_EQ (size.getValue(), 0.4f);
    EXPECT_EQ (size.getValueText(), "1/8");

    // Reverse on a clip holds Size on Whole; on a bus it is a Size knob.
    panel.clickKind (2);
    EXPECT_FALSE (size.isEnabled());
    EXPECT_EQ (size.getValueText(), "Whole");
    panel.setLiveTarget (true);
    EXPECT_TRUE (size.isEnabled());

    // A gate block shows Stutter, switched off.
    panel.showState (4, 0.5f, 0.5f, true, true);
    EXPECT_FALSE (panel.isOn());
    EXPECT_EQ (panel.getKind(), 1);

    // Clear on an empty pattern is still one edit.
    const int before = e.ends;
    panel.setPattern (0);
    EXPECT_EQ (e.ends, before + 1);

    // A missing target: no kind or power works.
    panel.showState (0, 0.2f, 0.7f, false, false);
    panel.clickKind (3);
    panel.clickPower();
    EXPECT_EQ (e.ends, before + 1);
    EXPECT_FALSE (panel.getPowerButton().isEnabled());
}

TEST (GlitchPanel, RandomPatternsLeaveRoom)
{
    GlitchPanel panel;
    int empty = 0;
    for (int i = 0; i < 50; ++i)
    {
        panel.randomPattern();
        for (int s = 0; s < 16; ++s)
        {
            const int v = StutterGrid::stepValue (panel.getPattern(), s);
            EXPECT_LE (v, 6);
            empty += v == 0 ? 1 : 0;
        }
    }
    EXPECT_NEAR (empty / 800.0, 0.55, 0.08);
}
