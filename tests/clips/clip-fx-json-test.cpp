/*
 * Checks how clip effect settings move between clip records, JSON objects and a compact text form.
 * Most cases feed a small JSON literal or a filled record through a reader or writer, then compare
 * fields, so they pin defaults, limits and older key layouts. Round trips write one record into a
 * JSON object and read it into a fresh one, which shows that both directions agree on the keys.
 */
#include "clips/clip-fx-json.h"
#include "clips/clip-record.h"
#include "fx/rack-text.h"

#include <gtest/gtest.h>

namespace
{
juce::DynamicObject::Ptr parse (const char* json)
{
    // The returned Ptr takes its own reference, so the object outlives the local var. Callers
    // dereference the result at once, so each literal must be a valid JSON object.
    auto v = juce::JSON::parse (json);
    return v.getDynamicObject();
}
} // namespace

TEST (ClipFxJson, LegacyAndSlotForms)
{
    ClipRecord clip;
    // The single-effect form: fxKind 2 routes the on flag and mix to the delay, and the absent a
    // and b come out as 0.55 and 0.35.
    readClipFx (*parse (R"({"fxKind":2,"fxOn":true,"fxMix":0.5})"), clip);
    EXPECT_TRUE (clip.devices.fx.delay.on);
    EXPECT_FLOAT_EQ (clip.devices.fx.delay.mix, 0.5f);
    EXPECT_FLOAT_EQ (clip.devices.fx.delay.a, 0.55f);
    EXPECT_FLOAT_EQ (clip.devices.fx.delay.b, 0.35f);
    EXPECT_EQ (clip.devices.fxShown, 2);
    EXPECT_FALSE (clip.devices.fx.reverb.on || clip.devices.fx.chorus.on);

    ClipRecord slots;
    // Having fxReverbOn present, even as false, selects the per-slot form, so fxKind 2 no longer
    // decides fxShown.
    readClipFx (*parse (R"({"fxReverbOn":false,"fxKind":2})"), slots);
    EXPECT_FALSE (slots.devices.fx.reverb.on || slots.devices.fx.delay.on || slots.devices.fx.chorus.on);
    EXPECT_EQ (slots.devices.fxShown, 1);

    ClipRecord clamp;
    readClipFx (*parse (R"({"fxReverbOn":true,"fxShown":0,"fxReverbMix":1.7})"), clamp);
    EXPECT_EQ (clamp.devices.fxShown, 1);
    EXPECT_FLOAT_EQ (clamp.devices.fx.reverb.mix, 1.0f);
    EXPECT_FLOAT_EQ (clamp.devices.fx.reverb.a, 0.55f);
    // The record is reused on purpose: this input has no reverb keys, so the mix must go from 1.0
    // to 0.28 instead of surviving from the previous read.
    readClipFx (*parse (R"({"fxDelayOn":true,"fxShown":9})"), clamp);
    EXPECT_EQ (clamp.devices.fxShown, 3);
    EXPECT_FLOAT_EQ (clamp.devices.fx.reverb.mix, 0.28f);
}

TEST (ClipFxJson, StoredExtrasAndTheirReader)
{
    ClipRecord clip;
    FxSettings fx;
    storeClipFx (clip, fx, 1);
    EXPECT_TRUE (clip.fxExtra.isEmpty());

    fx.delay.type = 2;
    storeClipFx (clip, fx, 2);
    EXPECT_TRUE (clip.fxExtra.startsWith ("dt=2;ct=0;rx="));
    EXPECT_EQ (juce::StringArray::fromTokens (clip.fxExtra, ";", "").size(), 6);
    EXPECT_EQ (clip.devices.fx.kind, 2);

    FxSettings back;
    // Keys may come in any order, and types above the range are limited: ct=3 becomes 2 and dt=7
    // becomes 3.
    parseClipFxText ("ct=3;dt=7;har=1,0.5,1,1,3,0,1,1,5,0,1,0,0,0,0,0,0,0,0,0.2,0.3,0.4", back);
    EXPECT_EQ (back.chorus.type, 2);
    EXPECT_EQ (back.delay.type, 3);
    EXPECT_TRUE (back.harmonizer.on);
    EXPECT_FLOAT_EQ (back.harmonizer.glide, 0.4f);

    // JSON round trip of the FX fields.
    ClipRecord edited;
    // fx still has delay type 2 from above, so the fxExtra compared after the round trip is not
    // empty.
    fx.reverb.on = true;
    fx.reverb.mix = 0.123f;
    storeClipFx (edited, fx, 1);
    juce::DynamicObject o;
    writeClipFx (o, edited);
    ClipRecord read;
    readClipFx (o, read);
    EXPECT_TRUE (read.devices.fx.reverb.on);
    EXPECT_FLOAT_EQ (read.devices.fx.reverb.mix, 0.123f);
    EXPECT_EQ (read.fxExtra, edited.fxExtra);
    EXPECT_TRUE (read.devices.fx.on);
}

TEST (ClipFxJson, EqDynamicsRules)
{
    ClipRecord clip;
    clip.devices.drive.color.ampOn = true;
    readClipEqDynamics (
        *parse (R"({"color":"1,0.4,0.5,0.5,0.5,0,2,0,0.3,0.5,0.2,0,0.3,3500,1,1,0.47,0.35,0,0,0.7,1"})"), clip);
    EXPECT_FALSE (clip.devices.drive.color.crushOn) << "color alone is not read";

    // The string "TRUE" and the number 1 both count as on. Slope 50 is limited to 24, while band
    // 4, with no keys, gets 12.
    readClipEqDynamics (*parse (R"({"eqP0on":false,"eqP2on":"TRUE","eqP3on":1,"eqP3slope":50})"), clip);
    EXPECT_TRUE (clip.devices.eq.bands[2].on);
    EXPECT_TRUE (clip.devices.eq.bands[3].on);
    EXPECT_FLOAT_EQ (clip.devices.eq.bands[3].hz, 20.0f);
    EXPECT_EQ (clip.devices.eq.bands[3].slope, 24);
    EXPECT_EQ (clip.devices.eq.bands[4].slope, 12);

    readClipEqDynamics (*parse (R"({"limitOn":true,"limitCeiling":-40})"), clip);
    EXPECT_FLOAT_EQ (clip.devices.limiter.limitRelease, 10.0f);
    EXPECT_FLOAT_EQ (clip.devices.limiter.limitCeiling, -12.0f);
    EXPECT_FLOAT_EQ (clip.devices.limiter.limitGain, 0.0f);

    ClipRecord original;
    original.devices.eq.bands[5].db = 3.25f;
    original.devices.drive.driveOn = true;
    original.devices.drive.driveWave = 9;
    original.devices.drive.color.exciterOn = true;
    juce::DynamicObject o;
    writeClipEqDynamics (o, original);
    // Indices start at 0, so this fixes eqP0on as the second property written.
    EXPECT_EQ (o.getProperties().getName (1).toString(), "eqP0on");
    ClipRecord back;
    readClipEqDynamics (o, back);
    EXPECT_FLOAT_EQ (back.devices.eq.bands[5].db, 3.25f);
    EXPECT_EQ (back.devices.drive.driveWave, 9);
    EXPECT_TRUE (back.devices.drive.color.exciterOn);
}

TEST (ClipFxJson, MetaEditsAndUpgrade)
{
    ClipRecord clip;
    clip.bpmEdited = true;
    clip.quality = "HQ";
    juce::DynamicObject o;
    writeClipMetaEdits (o, clip);
    ClipRecord back;
    // Seeded so the test can tell a field reset to empty from one left untouched.
    back.lengthText = "stale";
    readClipMetaEdits (o, back);
    EXPECT_TRUE (back.bpmEdited);
    EXPECT_EQ (back.quality, "HQ");
    EXPECT_EQ (back.lengthText, "");

    ClipRecord old;
    // Glitch kind 3 is moved to the crusher: its on flag becomes crushOn and its 0.6 becomes bits,
    // while the glitch returns to kind 1, off, at 0.2.
    old.devices.glitch.glitchKind = 3;
    old.devices.glitch.glitchOn = true;
    old.devices.glitch.glitchA = 0.6f;
    upgradeLoadedMode (old);
    EXPECT_EQ (old.devices.glitch.glitchKind, 1);
    EXPECT_FALSE (old.devices.glitch.glitchOn);
    EXPECT_FLOAT_EQ (old.devices.glitch.glitchA, 0.2f);
    EXPECT_TRUE (old.devices.drive.color.crushOn);
    EXPECT_FLOAT_EQ (old.devices.drive.color.bits, 0.6f);
}
