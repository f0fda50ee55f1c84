#include "fx/fx-device.h"
#include "window/devices/fx-panel.h"

#include <gtest/gtest.h>

namespace
{
struct Edits
{
    explicit Edits (FxPanel& p)
    {
        p.onBeginEdit = [this] { ++begins; };
        p.onChanged = [this] { ++changes; };
        p.onEndEdit = [this] { ++ends; };
    }
    int begins = 0, changes = 0, ends = 0;
};
} // namespace

TEST (FxPanel, EffectButtonsPowerAndVariants)
{
    FxPanel panel;
    panel.setSize (600, 180);
    Edits e (panel);
    panel.selectEffect (2); // shows the delay and switches it on; the reverb keeps its flag
    EXPECT_EQ (panel.getShownEffect(), 2);
    EXPECT_TRUE (panel.slot (2).on);
    EXPECT_FALSE (panel.slot (1).on);
    EXPECT_EQ (panel.getPowerButton().getButtonText(), "On");
    panel.selectEffect (2); // its own button: off, still shown
    EXPECT_FALSE (panel.slot (2).on);
    EXPECT_FALSE (panel.getEffectButton (2).getToggleState());
    EXPECT_EQ (panel.getPowerButton().getButtonText(), "Off");
    EXPECT_EQ (e.begins, 2);
    EXPECT_EQ (e.ends, 2);

    panel.selectEffect (3);
    EXPECT_FALSE (panel.getVariantButton (3).isVisible());
    panel.selectVariant (3);
    EXPECT_EQ (panel.slot (3).type, 2);
    EXPECT_EQ (panel.getVariantButton (0).getButtonText(), "Chorus");

    FxSettings loaded;
    loaded.chorus.type = 5;
    panel.setSettings (loaded, 3, true);
    EXPECT_EQ (panel.getSettings().chorus.type, 2);
}

TEST (FxPanel, NoteDivisionsTempoAndRates)
{
    FxPanel panel;
    panel.setSize (600, 180);
    FxSettings s;
    s.delay.timeSync = true;
    s.delay.a = 0.55f;
    panel.setSettings (s, 2, true);
    EXPECT_EQ (panel.getA().getValueText(), "1/4");
    EXPECT_EQ (panel.getA().getTooltip(), "Delay time, as a note at the current tempo. 500 ms. A dot is longer. T is a "
                                          "triplet. Drag up or down. Double-click returns to 1/4.");
    panel.getA().setValue (4.0f / 11.0f, true);
    EXPECT_EQ (panel.getA().getValueText(), "1/8T");
    panel.clickNote(); // milliseconds: the separately kept position comes back
    EXPECT_FLOAT_EQ (panel.getA().getValue(), 0.62f);
    EXPECT_EQ (panel.getNoteButton().getButtonText(), "ms");

    panel.setTempo (0.0);
    EXPECT_EQ (panel.getTempo(), 120.0);
    panel.setTempo (400.0);
    EXPECT_EQ (panel.getTempo(), 300.0);

    struct Case
    {
        int variant;
        const char* text;
    };
    for (const auto c : {Case{0, "4.15 Hz"}, Case{1, "4.05 Hz"}, Case{2, "7.15 Hz"}})
    {
        FxSettings chorus;
        chorus.chorus.rateSync = false;
        chorus.chorus.type = c.variant;
        chorus.chorus.a = 1.0f;
        panel.setSettings (chorus, 3, true);
        EXPECT_EQ (panel.getA().getValueText(), c.text);
    }
}

TEST (FxPanel, HarmonizerViewAndDisabledLoads)
{
    FxPanel panel;
    panel.setSize (600, 180);
    juce::Component editor;
    HarmonizerSettings shown;
    panel.setHarmonyEditor (&editor, [&] (const HarmonizerSettings& h, bool) { shown = h; });
    panel.clickHarmonizer();
    EXPECT_TRUE (panel.isHarmonizerView());
    EXPECT_TRUE (shown.on);
    EXPECT_TRUE (editor.isVisible());
    panel.getPowerButton().setToggleState (false, juce::dontSendNotification);
    panel.clickPower(); // switches the harmonizer, not the effect underneath
    EXPECT_FALSE (panel.getSettings().harmonizer.on);
    EXPECT_FALSE (panel.slot (1).on);
    panel.selectEffect (2); // from the harmonizer view: shown, its flag unchanged
    EXPECT_FALSE (panel.isHarmonizerView());
    EXPECT_FALSE (panel.slot (2).on);

    panel.setSettings (FxSettings(), 1, false);
    EXPECT_FALSE (panel.getMix().isEnabled());
    EXPECT_FALSE (panel.getVariantButton (0).isEnabled());
    Edits e (panel);
    panel.selectEffect (1);
    EXPECT_EQ (e.begins, 0);
}

// The Decay knob reads the time the reverb's tail takes to fall 60 dB with the shown type, size
// and tone (the measured side is the reverb unit's test): the defaults' "1.6 s" knob position
// is a 0.8 s room, and the same position on the Hall rings longer.
TEST (FxPanel, DecayReadsTheTailsTimeForTheShownReverb)
{
    FxPanel panel;
    panel.setSize (600, 180);
    panel.selectEffect (1);
    auto& decay = *panel.knobList()[1];
    auto told = [&panel]
    {
        const double s = reverbDecaySeconds (panel.slot (1));
        return juce::String (s, 1) + " s";
    };
    EXPECT_EQ (decay.getValueText(), "0.8 s");
    EXPECT_EQ (decay.getValueText(), told());
    panel.selectVariant (1); // Hall
    EXPECT_EQ (panel.slot (1).type, 1);
    EXPECT_EQ (decay.getValueText(), told());
    EXPECT_GT (decay.getValueText().getDoubleValue(), 1.5);
    panel.getA().setValue (1.0f, true); // the size moves the time too
    EXPECT_EQ (decay.getValueText(), told());
}
