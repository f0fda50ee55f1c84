#include "clips/clip-fx-json.h"
#include "fx/rack-text.h"

#include <gtest/gtest.h>

namespace
{
juce::DynamicObject::Ptr parse (const char* json)
{
    auto v = juce::JSON::parse (json);
    return v.getDynamicObject();
}
} // namespace

TEST (ClipFxJson, LegacyAndSlotForms)
{
    ClipEffectFields clip;
    readClipFx (*parse (R"({"fxKind":2,"fxOn":true,"fxMix":0.5})"), clip);
    EXPECT_TRUE (clip.delay.on);
    EXPECT_FLOAT_EQ (clip.delay.mix, 0.5f);
    EXPECT_FLOAT_EQ (clip.delay.a, 0.55f);
    EXPECT_FLOAT_EQ (clip.delay.b, 0.35f);
    EXPECT_EQ (clip.fxShown, 2);
    EXPECT_FALSE (clip.reverb.on || clip.chorus.on);

    ClipEffectFields slots;
    readClipFx (*parse (R"({"fxReverbOn":false,"fxKind":2})"), slots);
    EXPECT_FALSE (slots.reverb.on || slots.delay.on || slots.chorus.on);
    EXPECT_EQ (slots.fxShown, 1);

    ClipEffectFields clamp;
    readClipFx (*parse (R"({"fxReverbOn":true,"fxShown":0,"fxReverbMix":1.7})"), clamp);
    EXPECT_EQ (clamp.fxShown, 1);
    EXPECT_FLOAT_EQ (clamp.reverb.mix, 1.0f);
    EXPECT_FLOAT_EQ (clamp.reverb.a, 0.55f);
    readClipFx (*parse (R"({"fxDelayOn":true,"fxShown":9})"), clamp);
    EXPECT_EQ (clamp.fxShown, 3);
    EXPECT_FLOAT_EQ (clamp.reverb.mix, 0.28f);
}

TEST (ClipFxJson, StoredExtrasAndTheirReader)
{
    ClipEffectFields clip;
    FxSettings fx;
    storeClipFx (clip, fx, 1);
    EXPECT_TRUE (clip.fxExtra.isEmpty());

    fx.delay.type = 2;
    storeClipFx (clip, fx, 2);
    EXPECT_TRUE (clip.fxExtra.startsWith ("dt=2;ct=0;rx="));
    EXPECT_EQ (juce::StringArray::fromTokens (clip.fxExtra, ";", "").size(), 6);
    EXPECT_EQ (clip.fxKind, 2);

    FxSettings back;
    parseClipFxText ("ct=3;dt=7;har=1,0.5,1,1,3,0,1,1,5,0,1,0,0,0,0,0,0,0,0,0.2,0.3,0.4", back);
    EXPECT_EQ (back.chorus.type, 2);
    EXPECT_EQ (back.delay.type, 3);
    EXPECT_TRUE (back.harmonizer.on);
    EXPECT_FLOAT_EQ (back.harmonizer.glide, 0.4f);

    // JSON round trip of the FX fields.
    ClipEffectFields edited;
    fx.reverb.on = true;
    fx.reverb.mix = 0.123f;
    storeClipFx (edited, fx, 1);
    juce::DynamicObject o;
    writeClipFx (o, edited);
    ClipEffectFields read;
    readClipFx (o, read);
    EXPECT_TRUE (read.reverb.on);
    EXPECT_FLOAT_EQ (read.reverb.mix, 0.123f);
    EXPECT_EQ (read.fxExtra, edited.fxExtra);
    EXPECT_TRUE (read.fxOn);
}

TEST (ClipFxJson, EqDynamicsRules)
{
    ClipEffectFields clip;
    clip.drive.color.ampOn = true;
    readClipEqDynamics (
        *parse (R"({"color":"1,0.4,0.5,0.5,0.5,0,2,0,0.3,0.5,0.2,0,0.3,3500,1,1,0.47,0.35,0,0,0.7,1"})"), clip);
    EXPECT_FALSE (clip.drive.color.crushOn) << "color alone is not read";

    readClipEqDynamics (*parse (R"({"eqP0on":false,"eqP2on":"TRUE","eqP3on":1,"eqP3slope":50})"), clip);
    EXPECT_TRUE (clip.eqBands.bands[2].on);
    EXPECT_TRUE (clip.eqBands.bands[3].on);
    EXPECT_FLOAT_EQ (clip.eqBands.bands[3].hz, 20.0f);
    EXPECT_EQ (clip.eqBands.bands[3].slope, 24);
    EXPECT_EQ (clip.eqBands.bands[4].slope, 12);

    readClipEqDynamics (*parse (R"({"limitOn":true,"limitCeiling":-40})"), clip);
    EXPECT_FLOAT_EQ (clip.limiter.limitRelease, 10.0f);
    EXPECT_FLOAT_EQ (clip.limiter.limitCeiling, -12.0f);
    EXPECT_FLOAT_EQ (clip.limiter.limitGain, 0.0f);

    ClipEffectFields original;
    original.eqBands.bands[5].db = 3.25f;
    original.drive.driveOn = true;
    original.drive.driveWave = 9;
    original.drive.color.exciterOn = true;
    juce::DynamicObject o;
    writeClipEqDynamics (o, original);
    EXPECT_EQ (o.getProperties().getName (1).toString(), "eqP0on");
    ClipEffectFields back;
    readClipEqDynamics (o, back);
    EXPECT_FLOAT_EQ (back.eqBands.bands[5].db, 3.25f);
    EXPECT_EQ (back.drive.driveWave, 9);
    EXPECT_TRUE (back.drive.color.exciterOn);
}

TEST (ClipFxJson, MetaEditsAndUpgrade)
{
    ClipEffectFields clip;
    clip.bpmEdited = true;
    clip.quality = "HQ";
    juce::DynamicObject o;
    writeClipMetaEdits (o, clip);
    ClipEffectFields back;
    back.lengthText = "stale";
    readClipMetaEdits (o, back);
    EXPECT_TRUE (back.bpmEdited);
    EXPECT_EQ (back.quality, "HQ");
    EXPECT_EQ (back.lengthText, "");

    ClipEffectFields old;
    old.glitch.glitchKind = 3;
    old.glitch.glitchOn = true;
    old.glitch.glitchA = 0.6f;
    upgradeLoadedMode (old);
    EXPECT_EQ (old.glitch.glitchKind, 1);
    EXPECT_FALSE (old.glitch.glitchOn);
    EXPECT_FLOAT_EQ (old.glitch.glitchA, 0.2f);
    EXPECT_TRUE (old.drive.color.crushOn);
    EXPECT_FLOAT_EQ (old.drive.color.bits, 0.6f);
}
