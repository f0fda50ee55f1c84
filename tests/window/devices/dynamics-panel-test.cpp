/*
 * Tests the dynamics panel with its compressor and limiter parts, and the functions that turn
 * device settings into status sentences. The panel tests share a rig whose callbacks append to one
 * log, which tells a user's gesture from a value load that must log nothing. They press the panel
 * through its click methods and read the parts back through getters. The text tests need no panel:
 * they fill a settings struct and compare the exact wording.
 */
#include "device-test-helpers.h"
#include "devices/device-texts.h"
#include "window/devices/dynamics-panel.h"

#include <gtest/gtest.h>

namespace
{
// The callbacks hold a reference to this object's own log, so it must stay where it was built and
// not be copied.
struct Dynamics
{
    Dynamics()
    {
        // The panel is given pointers to the two parts, which are declared before it and therefore
        // outlive it.
        panel.attachParts (&comp, &limit);
        panel.setSize (480, 140);
        // Keeps the bare pointer to the name, so callers must pass text that lasts, as the
        // literals here do.
        auto count = [this] (std::vector<juce::String>& log, const char* who)
        { return [&log, who] { log.push_back (who); }; };
        comp.onBeginEdit = count (events, "comp begin");
        comp.onChanged = count (events, "comp changed");
        comp.onEndEdit = count (events, "comp end");
        limit.onBeginEdit = count (events, "limit begin");
        limit.onChanged = count (events, "limit changed");
        limit.onEndEdit = count (events, "limit end");
        panel.onGateBeginEdit = count (events, "gate begin");
        panel.onGateChanged = count (events, "gate changed");
        panel.onGateEndEdit = count (events, "gate end");
    }
    CompPanel comp;
    LimitPanel limit;
    DynamicsPanel panel;
    std::vector<juce::String> events;
};
} // namespace

TEST (DynamicsPanel, PageButtonsShowThenSwitch)
{
    Dynamics d;
    d.panel.clickComp(); // page 0 shows: switches the compressor on
    EXPECT_TRUE (d.comp.isOn());
    // Switching a part by a click is one whole gesture: begin, changed, end.
    EXPECT_EQ (d.events.size(), 3u);
    // A click from another page shows the part and turns it on if it was off. The clicks after
    // this one show that a part already on stays on, and that turning it off takes a click on the
    // shown page.
    d.panel.clickLimit();
    EXPECT_EQ (d.panel.getPage(), 1);
    EXPECT_TRUE (d.limit.isOn());
    d.panel.clickComp(); // shows page 0 and leaves it on
    EXPECT_EQ (d.panel.getPage(), 0);
    EXPECT_TRUE (d.comp.isOn());
    d.panel.clickComp(); // now it turns off
    EXPECT_FALSE (d.comp.isOn());
    EXPECT_EQ (d.panel.getPowerButton().getButtonText(), "On"); // the limiter is still on
    // A page button lights for a part that is on, not for the page that shows: page 0 shows here,
    // yet button 1 is the lit one.
    EXPECT_TRUE (d.panel.getPageButton (1).getToggleState());
    EXPECT_FALSE (d.panel.getPageButton (0).getToggleState());
}

TEST (DynamicsPanel, PowerRemembersWhatWasOn)
{
    Dynamics d;
    d.panel.togglePower(); // nothing remembered: only the shown page's part
    EXPECT_TRUE (d.comp.isOn());
    EXPECT_FALSE (d.limit.isOn());
    EXPECT_FALSE (d.panel.isGateOn());

    d.panel.clickGate();
    EXPECT_TRUE (d.panel.isGateOn());
    // Compressor and gate are both on now, so power off has to remember the pair. The next toggle
    // brings back exactly those two and leaves the limiter off.
    d.panel.togglePower();
    EXPECT_FALSE (d.comp.isOn());
    EXPECT_FALSE (d.panel.isGateOn());
    EXPECT_EQ (d.panel.getPowerButton().getButtonText(), "Off");
    d.panel.togglePower();
    EXPECT_TRUE (d.comp.isOn());
    EXPECT_TRUE (d.panel.isGateOn());
    EXPECT_FALSE (d.limit.isOn());
}

TEST (DynamicsPanel, LoadingAndDisabledPartsAreSilent)
{
    Dynamics d;
    // A load fits values to the control's steps and range: -3.004 becomes -3.00, and a gain of 30
    // stops at 24.
    d.limit.setValues (-3.004f, 80.0f, -0.3f, 30.0f, true, true);
    EXPECT_NEAR (d.limit.getThreshold(), -3.0f, 1e-5);
    EXPECT_EQ (d.limit.getGain(), 24.0f);
    // Gain is kept in tenths, so 6.04 reads back as 6.0.
    d.limit.setValues (-3.0f, 80.0f, -0.3f, 6.04f, true, false);
    EXPECT_NEAR (d.limit.getGain(), 6.0f, 1e-5);
    // The ratio is kept as loaded and rounded only in its text, 3.333 against "3.33:1", while an
    // attack of 0.1 is raised to the minimum of 0.2.
    d.comp.setValues (-18.0f, 3.333f, 0.1f, 140.0f, 0.0f, true, false);
    EXPECT_NEAR (d.comp.getRatio(), 3.333f, 1e-5);
    EXPECT_EQ (d.comp.getKnob (1).getValueText(), "3.33:1");
    EXPECT_FLOAT_EQ (d.comp.getAttack(), 0.2f);
    EXPECT_EQ (d.comp.getKnob (4).getValueText(), "+0.00 dB");
    d.comp.setValues (-18.0f, 25.0f, 12.0f, 140.0f, 0.0f, true, false);
    EXPECT_EQ (d.comp.getRatio(), 20.0f);
    // A load that fired the callbacks would look like a user's edit to whoever listens.
    EXPECT_TRUE (d.events.empty());

    // A missing target: pages still switch, nothing turns on, the gate knobs are disabled.
    d.comp.setValues (-18.0f, 4.0f, 12.0f, 140.0f, 0.0f, false, false);
    d.limit.setValues (-3.0f, 80.0f, -0.3f, 0.0f, false, false);
    d.panel.setGateValues (0.5f, 0.3f, 0.5f, false, false);
    d.panel.clickLimit();
    d.panel.clickGate();
    d.panel.togglePower();
    // The gate was clicked last, so its page shows even though nothing could be switched on.
    EXPECT_EQ (d.panel.getPage(), 2);
    EXPECT_FALSE (d.limit.isOn());
    EXPECT_FALSE (d.panel.isGateOn());
    EXPECT_FALSE (d.panel.getGateKnob (0).isEnabled());
    EXPECT_TRUE (d.events.empty());
}

TEST (DynamicsPanel, MetersDecayAndReadout)
{
    Dynamics d;
    float reduction = 12.0f;
    // Reduction arrives as positive dB and is shown with a minus sign. The lambda reads the local
    // variable, so the test can change it between ticks.
    d.limit.getGainReduction = [&] { return reduction; };
    d.limit.tickMeter();
    EXPECT_EQ (d.limit.getReadout().getText(), "GR -12.00 dB");
    // 12 dB fills half of the meter, so its full height stands for 24 dB.
    EXPECT_FLOAT_EQ (d.limit.getMeterLevel(), 0.5f);
    reduction = 0.0f;
    d.limit.tickMeter();
    // The level falls gradually, from 0.5 to 0.41 in one tick, and the ticks that follow must end
    // at exactly 0.
    EXPECT_NEAR (d.limit.getMeterLevel(), 0.41f, 1e-5);
    for (int i = 0; i < 40; ++i)
        d.limit.tickMeter();
    EXPECT_EQ (d.limit.getMeterLevel(), 0.0f);
    // A negative reduction counts as none: the text stays at -0.00 and does not turn into a gain.
    reduction = -2.0f;
    d.limit.tickMeter();
    EXPECT_EQ (d.limit.getReadout().getText(), "GR -0.00 dB");

    float level = 1.0f;
    d.panel.getGateInputLevel = [&] { return level; };
    d.panel.tickMeters();
    EXPECT_FLOAT_EQ (d.panel.getInputMeter(), 1.0f);
    level = 0.0f;
    d.panel.tickMeters();
    EXPECT_NEAR (d.panel.getInputMeter(), 0.72f, 1e-5);
}

TEST (DeviceTexts, ValuesAndSentences)
{
    EXPECT_EQ (formatHundredths (-3.0f), "-3.00");
    EXPECT_EQ (formatHundredths (80.0f), "80.00");
    EXPECT_EQ (formatHundredths (-0.3f), "-0.30");
    // A value that rounds to zero loses its sign, so the text is not "-0.00".
    EXPECT_EQ (formatHundredths (-0.001f), "0.00");
    EXPECT_EQ (gateThresholdText (0.5f), "-40 dB");
    EXPECT_EQ (gateReleaseText (0.5f), "100 ms");

    LimiterSettings lim;
    lim.limitOn = true;
    // A gain too small to show leaves out the "pushed" part; 6 dB brings it in.
    lim.limitGain = 0.005f;
    EXPECT_EQ (limiterClipStatus (lim), "Limiter at -3.00 dB.");
    lim.limitGain = 6.0f;
    EXPECT_EQ (limiterClipStatus (lim), "Limiter at -3.00 dB, pushed +6.0 dB.");
    CompSettings comp;
    comp.compOn = true;
    EXPECT_EQ (compressorClipStatus (comp), "Compressor at -18.00 dB, 4.00:1.");
    EXPECT_EQ (limiterBusStatus (true, 0), "Limiter on Drums.");
    EXPECT_EQ (compressorBusStatus (false, 3), "Compressor off on Piano roll.");

    GlitchSettings glitch;
    glitch.glitchOn = true;
    glitch.glitchKind = 3;
    glitch.glitchFilter = 2;
    EXPECT_EQ (glitchClipStatus (glitch), "Crush, Classic, low after.");
    EXPECT_EQ (glitchBusStatus (glitch, 3), "Crush on Piano roll.");
    glitch.glitchOn = false;
    EXPECT_EQ (glitchBusStatus (glitch, 3), "Glitch off on Piano roll.");
    glitch.glitchOn = true;
    // For this kind glitchA is read as a gate threshold, so 0.5 gives the same -40 dB as
    // gateThresholdText above.
    glitch.glitchKind = 4;
    glitch.glitchA = 0.5f;
    EXPECT_EQ (glitchClipStatus (glitch), "Gate -40 dB.");

    FxSettings fx;
    EXPECT_EQ (fxClipStatus (fx), "FX off.");
    fx.harmonizer.on = true;
    // A harmonizer that is on without a single voice on makes no sound of its own, so the sentence
    // still says off.
    for (auto& v : fx.harmonizer.voices)
        v.on = false;
    EXPECT_EQ (fxClipStatus (fx), "FX off.");
    fx.reverb.on = true;
    fx.reverb.type = 1;
    fx.delay.on = true;
    fx.delay.a = 0.55f;
    EXPECT_EQ (fxClipStatus (fx), "Hall reverb, delay 1/4.");
}

TEST (DeviceTexts, EqAndColorSentences)
{
    EqSettings eq;
    eq.on = true;
    // The rows cover the edges: a low cut at 19 Hz and a high cut at 900 Hz are left out of the
    // sentence, zero points drop the second sentence, and one point takes the singular.
    const struct
    {
        float low, high;
        int curve, pointsOn;
        const char* sentence;
    } eqCases[] = {
        {0.0f, 0.0f, 1, 1, "Smooth rolloff off. 1 filter point on."},
        {120.0f, 8000.0f, 0, 0, "Gentle rolloff from 120 Hz to 8.00 kHz."},
        {40.0f, 900.0f, 2, 3, "Steep low cut at 40.0 Hz. 3 filter points on."},
        {19.0f, 12000.0f, 1, 0, "Smooth high cut at 12.0 kHz."},
    };
    for (const auto& c : eqCases)
    {
        // Writes all eight bands each time, because the rows share one eq and would otherwise
        // inherit points from the row before.
        for (int b = 0; b < 8; ++b)
            eq.bands[b].on = b < c.pointsOn;
        EXPECT_EQ (eqClipStatus (eq, c.low, c.high, c.curve), c.sentence);
    }
    eq.on = false;
    EXPECT_EQ (eqClipStatus (eq, 120.0f, 8000.0f, 0), "EQ off. The settings stay on this clip.");
    EXPECT_EQ (eqBusStatus (true, 0), "EQ on Drums.");
    EXPECT_EQ (eqBusStatus (false, 6), "EQ off on Vocoder.");

    DriveColorSettings d;
    EXPECT_EQ (driveClipStatus (d), "Color off.");
    EXPECT_EQ (colorBusStatus (d, 4), "Color off on Sampler.");
    d.color.ampOn = d.color.crushOn = true;
    EXPECT_EQ (driveClipStatus (d), "Color: Amp Crush.");
    EXPECT_EQ (colorBusStatus (d, 4), "Color on Sampler.");
    // Clears the amp and crush switches first, so the next sentence can come from the drive alone.
    d.color = {};
    d.driveOn = true;
    d.driveWave = 5;
    d.driveMode = 6;
    // Shown as a whole percentage: 0.354 reads 35%.
    d.driveAmount = 0.354f;
    d.driveMix = 0.8f;
    EXPECT_EQ (driveClipStatus (d), "Drive Tube, Phone, 35%.");
    EXPECT_EQ (colorBusStatus (d, 0), "Color on Drums.");
    // A drive with nothing of it in the mix leaves the bus sounding as it did.
    d.driveMix = 0.0f;
    EXPECT_EQ (colorBusStatus (d, 0), "Color off on Drums.");
}
