/*
 * Holds one fixed row per module and answers questions about it by module index: settings key,
 * title, heights, side margin and opening rule. The row lookups go through findModuleInfo, and
 * each supplies its own substitute when that gives nullptr, so an index outside the table still
 * gets an answer. getStoredSectionHeight combines the minimum and maximum lookups to check a
 * height read from the settings. The tables are constant, so the functions can be called in any
 * order.
 */
#include "ui/module-table.h"

namespace
{
using R = ModuleOpenRule;

// A row's position is its module index, so the rows must stay in the order of the Module enum, and
// the ones that never open still hold their places. Key and title are separate: index 9 is stored
// as "sectionDrive" but shown as "Color", and a changed key would no longer find the height stored
// under the old one. Where default, minimum and maximum are equal, as with the 40 of index 26, the
// height is fixed.
const ModuleInfo moduleTable[moduleCount] = {
    {"sectionTempo", "Tempo", 44, 36, 60, 8, R::deviceShown},
    {"sectionTuner", "Tuner", 120, 72, 220, 8, R::deviceShown},
    {"sectionSpectrum", "Spectrum", 170, 72, 1600, 8, R::deviceShown},
    {"sectionEq", "EQ", 440, 320, 1600, 8, R::deviceShown},
    {"sectionFx", "FX", 164, 72, 300, 8, R::deviceShown},
    {"sectionGlitch", "Glitch", 140, 72, 200, 8, R::deviceShown},
    {"sectionVocoder", "Vocoder", 140, 128, 220, 8, R::deviceShown},
    {"sectionComp", "Device", 140, 72, 1600, 8, R::never},
    {"sectionLimit", "Device", 140, 72, 1600, 8, R::never},
    {"sectionDrive", "Color", 172, 160, 220, 8, R::deviceShown},
    {"sectionArp", "MIDI", 148, 72, 1600, 8, R::deviceShown},
    {"sectionBeat", "Looper", 140, 180, 220, 0, R::deviceShown},
    {"sectionArrange", "Arrange", 340, 200, 1600, 0, R::deviceShown},
    {"sectionMixer", "Mixer", 318, 230, 1600, 8, R::deviceShown},
    {"sectionDrums", "Drums", 460, 120, 1600, 0, R::deviceShown},
    {"sectionEdit", "Edit", 248, 220, 1600, 0, R::deviceShown},
    {"sectionSeq", "Seq", 300, 120, 1600, 0, R::deviceShown},
    {"sectionSynth", "Synth", 540, 320, 1600, 0, R::never},
    {"sectionRoll", "Piano", 300, 120, 1600, 0, R::deviceShown},
    {"sectionDynamics", "Dynamics", 176, 72, 200, 8, R::deviceShown},
    {"sectionSampler", "Sampler", 430, 240, 1600, 8, R::deviceShown},
    {"sectionFilter", "Filter", 250, 200, 320, 8, R::deviceShown},
    {"sectionBrowser", "Browser", 460, 72, 1600, 0, R::areaShown},
    {"sectionClips", "Clips", 360, 120, 1600, 0, R::areaShown},
    {"sectionWave", "Wave", 128, 100, 1600, 0, R::areaShown},
    {"sectionPreview", "Device", 140, 72, 1600, 8, R::never},
    {"sectionIo", "Inputs/Outputs", 40, 40, 40, 0, R::areaShown},
    {"sectionRender", "Device", 140, 72, 1600, 8, R::never},
    {"sectionTransport", "Playback", 54, 54, 54, 0, R::areaShown},
    {"sectionPhoto", "Device", 140, 72, 1600, 8, R::never},
    {"sectionMaster", "Master", 300, 170, 420, 8, R::deviceShown},
    {"sectionExport", "Export", 80, 80, 80, 0, R::areaShown},
    {"sectionRecord", "Device", 140, 72, 1600, 8, R::never},
    {"sectionText", "Device", 140, 72, 1600, 8, R::never},
    {"sectionPresentation", "Device", 140, 72, 1600, 8, R::never},
};

// Row by row through the grid: zone 5 is row 1, column 2, hence "Right".
const char* const zoneNames[zoneCount] = {"Top left", "Top",         "Top right", "Left",        "Middle",
                                          "Right",    "Bottom left", "Bottom",    "Bottom right"};
} // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// deleted.
const ModuleInfo* findModuleInfo (int index)
{
    return index >= 0 && index < moduleCount ? &moduleTable[index] : nullptr;
}

juce::String sectionKeyName (int index)
{
    const auto* info = findModuleInfo (index);
    return info != nullptr ? juce::String (info->sectionKey) : juce::String ("section");
}

juce::String getModuleTitle (int index)
{
    const auto* info = findModuleInfo (index);
    return info != nullptr ? juce::String (info->title) : juce::String ("Device");
}

int getMinSectionHeight (int index)
{
    const auto* info = findModuleInfo (index);
    return info != nullptr ? info->minHeight : 72;
}

int getMaxSectionHeight (int index)
{
    const auto* info = findModuleInfo (index);
    return info != nullptr ? info->maxHeight : 1600;
}

int getDefaultModuleHeight (int index, bool mixerShowsTracks)
{
    // The track view replaces the mixer's table default of 318; 530 still lies within its limits
    // of 230 and 1600.
    if (index == Module::mixer && mixerShowsTracks)
        return 530;
    const auto* info = findModuleInfo (index);
    return info != nullptr ? info->zoneDefault : 140;
}

int getModuleSideMargin (int index)
{
    const auto* info = findModuleInfo (index);
    return info != nullptr ? info->sideMargin : 8;
}

// The two limits act differently: for index 0 (36 to 60) a stored 75 becomes 60, but a stored 35
// gives the fallback, not 36. The fallback is returned as it is, without a check against the
// limits.
int getStoredSectionHeight (int index, int storedHeight, int fallback)
{
    if (findModuleInfo (index) == nullptr || storedHeight < getMinSectionHeight (index))
        return fallback;
    return juce::jmin (storedHeight, getMaxSectionHeight (index));
}

// A device need not be able to open: 7, 8 and 17 count here although their rule is never.
bool isDeviceModule (int index)
{
    return (index >= 0 && index < 22) || index == Module::master;
}

juce::String getZoneName (int zone)
{
    return zone >= 0 && zone < zoneCount ? juce::String (zoneNames[zone]) : juce::String();
}
