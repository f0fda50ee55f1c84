/*
 * Works out what dial moves and speaker clicks do to source levels, mute flags and the master
 * volume, keeping the last audible level for a later click.
 */
#include "audio/level-dials.h"

bool moveSourceLevel (SourceLevel& source, double level) noexcept
{
    source.level = juce::jlimit (0.0, 1.0, level);
    // At or below silence the flag and the remembered level stay untouched, so dragging to 0 keeps
    // the earlier level for the next click.
    if (source.level > silentLevel)
    {
        source.muted = false;
        source.levelBeforeMute = source.level;
    }
    return source.isSilent();
}

MuteClick clickSourceMute (SourceLevel& source) noexcept
{
    MuteClick click;
    if (source.isSilent())
    {
        source.muted = false;
        if (source.level <= silentLevel)
        {
            click.restoreLevel = true;
            source.level = source.levelBeforeMute > silentLevel ? juce::jlimit (0.0, 1.0, source.levelBeforeMute) : 1.0;
        }
        click.level = source.level;
        return click;
    }
    source.levelBeforeMute = source.level;
    source.muted = true;
    click.level = source.level;
    return click;
}

double clickMasterMute (double masterVolume, double& rememberedMaster) noexcept
{
    // From 1.5 a click remembers 1.5 and returns 0; the next returns 1.5.
    if (masterVolume > silentLevel)
    {
        rememberedMaster = masterVolume;
        return 0.0;
    }
    return rememberedMaster > silentLevel ? juce::jlimit (0.0, maxMasterVolume, rememberedMaster) : 1.0;
}

float masterGainFor (double level) noexcept
{
    return (float)juce::jlimit (0.0, maxMasterVolume, level);
}
