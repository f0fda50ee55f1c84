#pragma once

#include "fx/device-settings.h"

// One slot's summary as a clip stores it.
struct ClipFxSlotSummary
{
    bool on = false;
    float mix = 0.28f;
    float a = 0.55f;
    float b = 0.35f;
};

// The effect fields of a clip record that the JSON codecs below read and write.
struct ClipEffectFields
{
    ClipEffectFields() { eqBands.setDefaultBands(); }

    int eqPointShown = 0;
    EqSettings eqBands; // the bands; the clip's "eqOn" is stored by the clip list itself
    LimiterSettings limiter;
    DriveColorSettings drive; // drive values and the colour stages

    int fxKind = 0; // the shown slot, 1..3
    int fxType = 0; // the reverb slot's variant
    float fxMix = 0.28f, fxA = 0.55f, fxB = 0.35f;
    bool fxOn = false;
    int fxShown = 1;
    ClipFxSlotSummary reverb, delay, chorus;
    juce::String fxExtra;

    GlitchSettings glitch; // read by the clip list itself; used by upgradeLoadedMode

    bool kindEdited = false, bpmEdited = false, keyEdited = false;
    juce::String lengthText, rateText, quality, bitText;
};

void writeClipFx (juce::DynamicObject& object, const ClipEffectFields& clip);
void readClipFx (const juce::DynamicObject& object, ClipEffectFields& clip);

void writeClipEqDynamics (juce::DynamicObject& object, const ClipEffectFields& clip);
void readClipEqDynamics (const juce::DynamicObject& object, ClipEffectFields& clip);

void writeClipMetaEdits (juce::DynamicObject& object, const ClipEffectFields& clip);
void readClipMetaEdits (const juce::DynamicObject& object, ClipEffectFields& clip);

// Stores an FX device edited in the FX panel into the clip's FX fields.
void storeClipFx (ClipEffectFields& clip, const FxSettings& fx, int shownSlot);

// The FX extras text ("dt=..;ct=..;rx=..;dx=..;cx=..;har=..") and its reader.
juce::String writeClipFxText (const FxSettings& fx);
void parseClipFxText (const juce::String& text, FxSettings& fx);

// A key's number clamped to 0..1, or the default when the key is missing.
float readUnitValue (const juce::DynamicObject& object, const juce::Identifier& key, float defaultValue);

// Moves the crush values of an older clip's glitch kind 3 into the colour stages.
void upgradeLoadedMode (ClipEffectFields& clip);
