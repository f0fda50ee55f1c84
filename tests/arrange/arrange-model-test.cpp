/*
 * Checks how the arrangement turns into text and back, and how the track tools answer switches,
 * knobs and buttons. The text tests load a string over a starting model, so they show both what
 * the reader takes in and what it leaves untouched. They cover a full round trip, older layouts,
 * broken input and numbers far out of range. The tool tests drive one model and one editor state
 * through a sequence of calls. Later expectations in such a test rest on what earlier calls
 * switched on or left open, so the order of the lines matters.
 */
#include "arrange/arrange-model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The starting model comes in by value, so the caller's copy stays as it was and can seed several
// reads. Whatever the text does not mention keeps the value it had there.
ArrangeModel read (const juce::String& text, ArrangeModel model = {})
{
    readArrangeText (text, model);
    return model;
}

// The limits a loaded model must keep whatever the text said. A NaN fails both halves of a range
// check, so the float checks without isfinite still catch it.
void expectInRange (const ArrangeModel& m)
{
    for (const auto& r : m.arrangeRegions)
    {
        EXPECT_TRUE (std::isfinite (r.beat) && r.beat >= 0.0 && r.beat <= 100000.0) << r.beat;
        EXPECT_TRUE (r.track >= 0 && r.track < 8);
    }
    EXPECT_TRUE (std::isfinite (m.loopFrom) && m.loopFrom >= 0.0 && m.loopFrom <= 100000.0);
    EXPECT_TRUE (std::isfinite (m.loopTo) && m.loopTo >= 0.0 && m.loopTo <= 100000.0);
    for (const auto& t : m.trackTools)
    {
        for (const auto& b : t.eq.bands)
        {
            EXPECT_TRUE (b.hz >= 20.0f && b.hz <= 20000.0f) << b.hz;
            EXPECT_TRUE (b.db >= -12.0f && b.db <= 12.0f);
            EXPECT_TRUE (b.q >= 0.2f && b.q <= 12.0f);
            EXPECT_TRUE (b.type >= 0 && b.type <= 5);
        }
        // These six values of a slot all share the 0 to 1 range, including the extended ones that
        // are stored in "more".
        for (const auto* s : {&t.fx.reverb, &t.fx.delay, &t.fx.chorus})
            for (float v : {s->mix, s->a, s->b, s->preDelay, s->decay, s->width})
                EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
        EXPECT_TRUE (t.comp.compThreshold >= -48.0f && t.comp.compThreshold <= 0.0f);
        EXPECT_TRUE (t.comp.compRatio >= 1.0f && t.comp.compRatio <= 20.0f);
        EXPECT_TRUE (t.comp.compAttack >= 0.2f && t.comp.compAttack <= 80.0f);
        EXPECT_TRUE (t.comp.compRelease >= 10.0f && t.comp.compRelease <= 500.0f);
        EXPECT_TRUE (t.comp.compMakeup >= 0.0f && t.comp.compMakeup <= 24.0f);
        EXPECT_TRUE (t.limiter.limitThreshold >= -24.0f && t.limiter.limitThreshold <= 0.0f);
        EXPECT_TRUE (t.limiter.limitCeiling >= -12.0f && t.limiter.limitCeiling <= 0.0f);
        EXPECT_TRUE (t.limiter.limitRelease >= 10.0f && t.limiter.limitRelease <= 500.0f);
        for (float v : {t.drive.driveAmount, t.drive.driveFilter, t.drive.driveMix, t.glitch.glitchA, t.glitch.glitchB,
                        t.glitch.glitchC, t.glitch.glitchTone, t.glitch.glitchMix})
            EXPECT_TRUE (v >= 0.0f && v <= 1.0f) << v;
        EXPECT_TRUE (t.glitch.glitchKind >= 0 && t.glitch.glitchKind <= 4);
        EXPECT_TRUE (t.arp.pattern >= 0 && t.arp.pattern <= 7 && t.arp.rate >= 0 && t.arp.rate <= 5);
        EXPECT_TRUE (t.arp.octaves >= 1 && t.arp.octaves <= 4 && t.arp.gate >= 0.15f && t.arp.gate <= 1.0f);
    }
}
} // namespace

TEST (ArrangeText, WritesEveryFieldAndReadsItBack)
{
    ArrangeModel m;
    m.arrangeRegions.push_back ({newArrangeRegionId(), "clip-a", "Kick", 2, 4.5});
    m.arrangeRegions.push_back ({newArrangeRegionId(), "clip-b", "Pad", 7, 0.0});
    // Each flag list gets a different index, so a reader or writer that mixed up two lists would
    // fail the comparisons below.
    m.trackMute[1] = m.trackSolo[2] = m.trackMono[3] = m.trackArm[4] = true;
    m.loopFrom = 8.0;
    m.loopTo = 16.0;
    auto& t = m.trackTools[5];
    t.eq.on = true;
    t.eq.bands[6].db = -4.5f;
    t.fx.delay.on = true;
    t.fx.delay.a = 0.25f;
    t.fx.delay.decay = 0.8f; // an extended value, stored in "more"
    // Needs 45 bits, so it would be cut short by any step that passes through a 32-bit integer.
    t.glitch.glitchSteps = 0x123456789abcLL;
    t.glitch.glitchStyle = 3;
    t.comp.compRatio = 7.5f;
    t.limiter.limitCeiling = -1.0f;
    t.drive.driveMix = 0.4f;
    t.arp.octaves = 3;

    const auto text = arrangeToText (m);
    // The layout of the text is pinned as well as its content: CRLF line ends, the regions ahead
    // of the mute flags, and the loop range ahead of the tools.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_LT (text.indexOf ("\"regions\""), text.indexOf ("\"mute\""));
    EXPECT_LT (text.indexOf ("\"loopTo\""), text.indexOf ("\"tools\""));
    EXPECT_TRUE (m.arrangeRegions[0].id.startsWith ("arr-"));
    // Four characters of "arr-" and 32 lowercase hex digits make 36.
    EXPECT_EQ (m.arrangeRegions[0].id.length(), 36);
    EXPECT_TRUE (m.arrangeRegions[0].id.substring (4).containsOnly ("0123456789abcdef"));

    const auto back = read (text);
    ASSERT_EQ (back.arrangeRegions.size(), 2u);
    EXPECT_EQ (back.arrangeRegions[0].id, m.arrangeRegions[0].id);
    EXPECT_EQ (back.arrangeRegions[0].name, "Kick");
    EXPECT_EQ (back.arrangeRegions[0].track, 2);
    EXPECT_EQ (back.arrangeRegions[0].beat, 4.5);
    EXPECT_EQ (back.trackMute, m.trackMute);
    EXPECT_EQ (back.trackSolo, m.trackSolo);
    EXPECT_EQ (back.trackMono, m.trackMono);
    EXPECT_EQ (back.trackArm, m.trackArm);
    EXPECT_EQ (back.loopFrom, 8.0);
    EXPECT_EQ (back.loopTo, 16.0);
    const auto& b = back.trackTools[5];
    EXPECT_TRUE (b.eq.on);
    EXPECT_FLOAT_EQ (b.eq.bands[6].db, -4.5f);
    // Only the gain of this band was set above, so its type 5 is the band's starting type and has
    // to come through the trip unchanged.
    EXPECT_EQ (b.eq.bands[6].type, 5);
    EXPECT_TRUE (b.fx.delay.on);
    EXPECT_FLOAT_EQ (b.fx.delay.a, 0.25f);
    // A wider tolerance than the neighbouring checks: this value may move by up to 0.0001 on its
    // way through "more".
    EXPECT_NEAR (b.fx.delay.decay, 0.8f, 1e-4f);
    EXPECT_EQ (b.glitch.glitchSteps, 0x123456789abcLL);
    EXPECT_EQ (b.glitch.glitchStyle, 3);
    EXPECT_FLOAT_EQ (b.comp.compRatio, 7.5f);
    EXPECT_FLOAT_EQ (b.limiter.limitCeiling, -1.0f);
    EXPECT_FLOAT_EQ (b.drive.driveMix, 0.4f);
    EXPECT_EQ (b.arp.octaves, 3);
    // Writing what was read must give the identical text, so loading and saving again cannot
    // drift, even in fields not checked one by one above.
    EXPECT_EQ (arrangeToText (back), text);
}

TEST (ArrangeText, ReadsOlderFormsAndOddRegions)
{
    ArrangeModel before;
    before.trackMute[0] = true;
    before.loopTo = 9.0;
    // A bare list instead of an object. Of its four entries two survive: the one without a clip
    // and the plain 5 are skipped. Track 9 becomes 7 and -2 becomes 0, beat -3 becomes 0, and an
    // empty name is replaced by "clip".
    const auto bare = read (R"([{"id":"arr-1","clip":"c","name":"A","track":9,"beat":-3},
                                {"id":"arr-2","name":"no clip"},
                                {"id":"arr-3","clip":"c","name":"","track":-2,"beat":2}, 5])",
                            before);
    ASSERT_EQ (bare.arrangeRegions.size(), 2u);
    EXPECT_EQ (bare.arrangeRegions[0].track, 7);
    EXPECT_EQ (bare.arrangeRegions[0].beat, 0.0);
    EXPECT_EQ (bare.arrangeRegions[1].name, "clip");
    EXPECT_EQ (bare.arrangeRegions[1].track, 0);
    EXPECT_TRUE (bare.trackMute[0]); // the bare list leaves the rest alone
    EXPECT_EQ (bare.loopTo, 9.0);

    // Twenty regions on one track all load; the hand-over takes 16 of them.
    juce::String many = "{\"regions\":[";
    for (int i = 0; i < 20; ++i)
        many << (i > 0 ? "," : "") << "{\"id\":\"arr-" << i
             << "\",\"clip\":\"c\",\"name\":\"n\",\"track\":1,\"beat\":" << i << "}";
    many << "]}";
    EXPECT_EQ (read (many).arrangeRegions.size(), 20u);

    // None of these may yield a region or disturb the mute flag already in the model. The last one
    // is valid JSON whose "regions" is a number where a list belongs.
    for (const char* broken : {"", "not json", "42", "\"text\"", "{\"regions\": 5}"})
    {
        auto m = read (broken, before);
        EXPECT_TRUE (m.arrangeRegions.empty()) << broken;
        EXPECT_TRUE (m.trackMute[0]) << broken;
    }
}

TEST (ArrangeText, ReadsToolBlocksByTheirRules)
{
    ArrangeModel before;
    // Seeded so the test can tell a value that was kept from one that was reset when the glitch
    // block below omits it.
    before.trackTools[0].glitch.glitchStyle = 4;
    before.trackTools[0].glitch.glitchTone = 0.1f;
    // Ten entries for eight tracks. The first uses the older top-level "reverb", a glitch block
    // without "style" and an arp beyond its limits; the second gives the reverb in both places
    // with different values; the last two would switch a compressor on if they were read.
    juce::String tools = R"({"tools":[
        {"reverb":{"on":true,"mix":0.5}, "glitch":{"on":true,"kind":3,"a":0.4,"b":0.6},
         "arp":{"on":true,"pattern":12,"rate":9}},
        {"reverb":{"on":true,"mix":0.5}, "fx":{"reverb":{"on":false,"mix":0.1}}},
        {}, {}, {}, {}, {}, {}, {"comp":{"on":true}}, {"comp":{"on":true}}]})";
    const auto m = read (tools, before);
    const auto& t0 = m.trackTools[0];
    EXPECT_TRUE (t0.fx.reverb.on);
    EXPECT_FLOAT_EQ (t0.fx.reverb.mix, 0.5f);
    EXPECT_EQ (t0.glitch.glitchKind, 3);
    EXPECT_EQ (t0.glitch.glitchStyle, 4); // no "style": style, filter, tone and mix stay
    EXPECT_FLOAT_EQ (t0.glitch.glitchTone, 0.1f);
    // Pattern 12 and rate 9 stop at their upper limits. Octaves and gate are not in the block, so
    // they show the model's starting values, 2 and 0.7.
    EXPECT_EQ (t0.arp.pattern, 7);
    EXPECT_EQ (t0.arp.rate, 5);
    EXPECT_EQ (t0.arp.octaves, 2);
    EXPECT_FLOAT_EQ (t0.arp.gate, 0.7f);
    EXPECT_FALSE (m.trackTools[1].fx.reverb.on); // "fx" wins over the older top-level slot
    EXPECT_FLOAT_EQ (m.trackTools[1].fx.reverb.mix, 0.1f);
    for (const auto& t : m.trackTools)
        EXPECT_FALSE (t.comp.compOn); // only the first eight entries are read
}

TEST (ArrangeText, HostileNumbersLoadInRange)
{
    // Numbers of the wrong size, sign or kind in each block. Converting a double such as 1e300
    // straight to int is undefined in C++, so limits have to be applied before the conversion. The
    // "more" list also carries the words nan and inf, which some number parsers accept.
    const juce::String text = R"({"regions":[{"id":"arr-1","clip":"c","name":"x","track":1e300,"beat":1e308},
                                             {"id":"arr-2","clip":"c","name":"y","track":"two","beat":-1e308}],
        "loopFrom":-5, "loopTo":1e308,
        "tools":[{"eq":{"on":true,"points":[{"on":true,"type":99,"hz":-1e308,"gain":1e308,"q":0},
                                            {"hz":1e308,"q":1e308,"type":-4}]},
                  "fx":{"delay":{"on":true,"type":77,"mix":-9,"a":1e308,"b":"x","more":"nan,inf,-inf,9,9,2,9,7"}},
                  "glitch":{"on":true,"kind":-1,"a":1e308,"b":-1e308,"c":7,"style":1e9,"filter":-1e9,"tone":-3,"mix":8,"steps":1.5},
                  "comp":{"on":true,"threshold":1e308,"ratio":-1e308,"attack":0,"release":1e308,"gain":-1},
                  "limit":{"on":true,"threshold":50,"release":-50,"ceiling":50},
                  "drive":{"on":true,"drive":1e308,"filter":-1e308,"mix":2},
                  "arp":{"on":true,"pattern":-1e308,"rate":1e308,"octaves":0,"gate":1e308}}]})";
    const auto m = read (text);
    // A wild number is pulled into range; it does not cost the region that carries it.
    ASSERT_EQ (m.arrangeRegions.size(), 2u);
    expectInRange (m);
    EXPECT_EQ (m.arrangeRegions[0].track, 7);
    // The word "two" is no number, so the track falls back to 0.
    EXPECT_EQ (m.arrangeRegions[1].track, 0);
    EXPECT_EQ (m.arrangeRegions[1].beat, 0.0);
    EXPECT_EQ (m.loopFrom, 0.0);
}

TEST (TrackTools, SwitchesOpenAndReportByKind)
{
    ArrangeModel m;
    ArrangeToolEditor e;
    // Tracks count from 0 in the calls and from 1 in the sentences. Switching a tool on also opens
    // it in the editor.
    EXPECT_EQ (setTrackToolOn (m, e, 2, ChainDevice::drive, true), "Track 3 Drive on.");
    EXPECT_EQ (e.openToolTrack, 2);
    EXPECT_EQ (e.openTool, ChainDevice::drive);
    // One past the last track, then one past the last tool: both are refused with an empty
    // sentence.
    EXPECT_TRUE (setTrackToolOn (m, e, 8, ChainDevice::eq, true).isEmpty());
    EXPECT_TRUE (setTrackToolOn (m, e, 0, (ChainDevice)chainDeviceCount, true).isEmpty());

    // EQ on with every band off turns band 3 on, and only it; off and on again keeps it.
    setTrackToolOn (m, e, 0, ChainDevice::eq, true);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (m.trackTools[0].eq.bands[i].on, i == 3);
    // Switching off the tool that is open also closes the editor.
    EXPECT_EQ (setTrackToolOn (m, e, 0, ChainDevice::eq, false), "Track 1 EQ off.");
    EXPECT_EQ (e.openTool, std::nullopt);
    setTrackToolOn (m, e, 0, ChainDevice::eq, true);
    EXPECT_TRUE (m.trackTools[0].eq.bands[3].on);

    // FX on with no slot on resets the reverb; with a slot on it changes nothing.
    auto& fx = m.trackTools[1].fx;
    // Values unlike the reset ones, so that 0.28 and 0.55 below can only come from the reset.
    fx.reverb.mix = 0.9f;
    fx.reverb.a = 0.1f;
    setTrackToolOn (m, e, 1, ChainDevice::fx, true);
    EXPECT_TRUE (fx.reverb.on);
    EXPECT_FLOAT_EQ (fx.reverb.mix, 0.28f);
    EXPECT_FLOAT_EQ (fx.reverb.a, 0.55f);
    // Moved away from 0.28 again: a second reset would now show.
    fx.reverb.mix = 0.6f;
    setTrackToolOn (m, e, 1, ChainDevice::fx, true);
    EXPECT_FLOAT_EQ (fx.reverb.mix, 0.6f);

    setTrackToolOn (m, e, 4, ChainDevice::glitch, true);
    EXPECT_EQ (m.trackTools[4].glitch.glitchKind, 1);

    // The tool button: a tool that is on but not open only opens; the open one switches off.
    juce::String status;
    // Drive on track index 2 has been on since the first call, but the editor has moved on to
    // other tools. The first click therefore only opens it and says nothing; the second finds it
    // open and switches it off.
    EXPECT_EQ (clickTrackTool (m, e, 2, ChainDevice::drive, status), ToolClick::opened);
    EXPECT_TRUE (status.isEmpty());
    EXPECT_EQ (e.openToolTrack, 2);
    EXPECT_EQ (clickTrackTool (m, e, 2, ChainDevice::drive, status), ToolClick::switched);
    EXPECT_EQ (status, "Track 3 Drive off.");
    EXPECT_FALSE (m.trackTools[2].drive.driveOn);
    EXPECT_EQ (e.openTool, std::nullopt);
    // A tool that is off needs just one click, which switches it on.
    EXPECT_EQ (clickTrackTool (m, e, 5, ChainDevice::arp, status), ToolClick::switched);
    EXPECT_EQ (status, "Track 6 Arp on.");
}

// The buttons in their order, switched as the program of the earlier numbering switched them:
// the same sentences, and the same "arrange" text to the byte (its hash was taken from that
// program for this very sequence).
TEST (TrackTools, TheButtonsSwitchAndStoreAsBefore)
{
    const char* const names[] = {"EQ", "FX", "Glitch", "Comp", "Limit", "Drive", "Arp"};
    // No regions are added, so no newly made id enters the text and its hash can be a fixed
    // number.
    ArrangeModel m;
    ArrangeToolEditor e;
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
        for (size_t k = 0; k < trackToolOrder.size(); ++k)
            if ((t + (int)k) % 3 != 0)
                EXPECT_EQ (setTrackToolOn (m, e, t, trackToolOrder[k], true),
                           "Track " + juce::String (t + 1) + " " + names[k] + " on.");
    juce::String status;
    // The last tool switched on above was on track index 7, so nothing on track index 4 is open
    // when these clicks begin.
    for (size_t k = 0; k < trackToolOrder.size(); ++k)
    {
        // Repeats the rule of the loop above for track index 4: k = 2 and k = 5 give 6 and 9, so
        // Glitch and Drive start off and the other five start on.
        const bool wasOff = (4 + (int)k) % 3 == 0;
        EXPECT_EQ (clickTrackTool (m, e, 4, trackToolOrder[k], status),
                   wasOff ? ToolClick::switched : ToolClick::opened);
        EXPECT_EQ (e.openTool, trackToolOrder[k]);
        // Whichever way the first click went, the tool is now on and open, so this one switches it
        // off and closes the editor.
        EXPECT_EQ (clickTrackTool (m, e, 4, trackToolOrder[k], status), ToolClick::switched);
        EXPECT_EQ (status, juce::String ("Track 5 ") + names[k] + " off.");
        EXPECT_EQ (e.openTool, std::nullopt);
        EXPECT_EQ (trackToolName (trackToolOrder[k]), names[k]);
    }
    unsigned long long hash = 1469598103934665603ull; // FNV-1a over the text's bytes
    for (auto* p = arrangeToText (m).toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (unsigned char)*p) * 1099511628211ull;
    EXPECT_EQ (hash, 11443164954215847592ull);
}

TEST (TrackTools, KnobsAndModeButtonsWriteTheOpenTool)
{
    ArrangeModel m;
    ArrangeToolEditor e;
    setTrackToolOn (m, e, 3, ChainDevice::arp, true);
    // A knob move and the whole arp state expected after it. The cases share one model, so each
    // row carries on from the row before.
    struct Case
    {
        int param;
        float value;
        int pattern, rate, octaves;
        float gate;
    };
    // Whole-number knobs round ties to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Rate 9
    // stops at 5, 0.2 would round to 0 but octaves start at 1, and a gate of 0.01 is lifted to
    // 0.15.
    for (const auto& c : {Case{0, 2.5f, 2, 2, 2, 0.7f}, Case{0, 3.5f, 4, 2, 2, 0.7f}, Case{1, 9.0f, 4, 5, 2, 0.7f},
                          Case{2, 0.2f, 4, 5, 1, 0.7f}, Case{3, 0.01f, 4, 5, 1, 0.15f}})
    {
        EXPECT_TRUE (setTrackToolValue (m, e, c.param, c.value));
        const auto& a = m.trackTools[3].arp;
        EXPECT_EQ (a.pattern, c.pattern);
        EXPECT_EQ (a.rate, c.rate);
        EXPECT_EQ (a.octaves, c.octaves);
        EXPECT_FLOAT_EQ (a.gate, c.gate);
    }

    // The knobs write to whatever tool is open, so opening the EQ sends the next values there and
    // no longer to the arp.
    setTrackToolOn (m, e, 3, ChainDevice::eq, true);
    e.chosenEqBand = 5;
    setTrackToolValue (m, e, 0, 0.5f);
    // The frequency knob is logarithmic from 20 Hz to 20 kHz: halfway is 20 times the square root
    // of 1000, about 632 Hz.
    EXPECT_NEAR (m.trackTools[3].eq.bands[5].hz, 20.0 * std::sqrt (1000.0), 0.01);
    setTrackToolValue (m, e, 1, 30.0f);
    EXPECT_FLOAT_EQ (m.trackTools[3].eq.bands[5].db, 12.0f);

    EXPECT_TRUE (clickEqTypeButton (m, e));
    EXPECT_EQ (m.trackTools[3].eq.bands[5].type, 1);
    EXPECT_TRUE (clickToolModeButton (m, e, 5)); // the chosen band, on: switched off, the EQ stays on
    EXPECT_FALSE (m.trackTools[3].eq.bands[5].on);
    EXPECT_TRUE (m.trackTools[3].eq.on);
    // The eight bands are buttons 0 to 7, so 8 is refused.
    EXPECT_FALSE (clickToolModeButton (m, e, 8));

    setTrackToolOn (m, e, 3, ChainDevice::fx, true);
    // With a mix of 0 the delay could not be heard, so choosing its slot must lift the mix to 0.28
    // as well as switch it on.
    m.trackTools[3].fx.delay.mix = 0.0f;
    EXPECT_TRUE (clickToolModeButton (m, e, 1));
    EXPECT_EQ (e.chosenFxSlot, 1);
    EXPECT_TRUE (m.trackTools[3].fx.delay.on);
    EXPECT_FLOAT_EQ (m.trackTools[3].fx.delay.mix, 0.28f);
    // FX is the open tool now, so the EQ type button has nothing to act on.
    EXPECT_FALSE (clickEqTypeButton (m, e));

    // An editor state that points past the last track must be refused before it is used as an
    // index.
    e.openToolTrack = 9;
    EXPECT_FALSE (setTrackToolValue (m, e, 0, 0.5f));
}

TEST (TrackTools, EditorTexts)
{
    struct Case
    {
        double hz;
        const char* text;
    };
    // Each frequency goes through the knob's 0 to 1 position and back before it is written. From 1
    // kHz a "k" is used, with one decimal for 1500 and 2000 but none for 12400 and 20000.
    for (const auto& c : {Case{440.0, "440"}, Case{2000.0, "2.0k"}, Case{20.0, "20"}, Case{20000.0, "20k"},
                          Case{1500.0, "1.5k"}, Case{12400.0, "12k"}})
        EXPECT_EQ (formatEqFrequency (eqHzToNorm (c.hz)), c.text) << c.hz;
    // ln (1000 / 20) / ln (20000 / 20) = 3.912 / 6.908 = 0.5663.
    EXPECT_NEAR (eqHzToNorm (1000.0), 0.5663, 0.0001);
    EXPECT_EQ (formatTwoDecimals (-0.3), "-0.30");
    // A small negative number that rounds to zero must not keep its minus sign.
    EXPECT_EQ (formatTwoDecimals (-0.001), "0.00");
    EXPECT_EQ (formatTwoDecimals (12.0), "12.00");
    EXPECT_EQ (formatMillisecondsText (2000.0), "2.00 s");
    EXPECT_EQ (formatMillisecondsText (80.0), "80 ms");
}
