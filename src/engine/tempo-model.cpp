/*
 * Holds one tempo, one time signature and two grids, and passes changes on to optional callbacks
 * and to the settings. A request is clamped or fitted first, then the members change, then the
 * targets are called, then the settings are written, and a status sentence goes back. Both loading
 * and changing ask fitGrid whether a meter and a grid go together. Loading fills the members
 * without calling a target.
 */
#include "engine/tempo-model.h"

#include "app/settings-store.h"
#include "platform/untrusted-input.h"

namespace
{
// Apart from 128, a grid fits when the bar comes to at most 32 whole steps. In 4/4 a grid of 16
// gives 4 * (16 / 4) = 16 steps and fits; in 12/4 it gives 48 and does not.
bool gridFits (int beats, int unit, int grid)
{
    if (grid == 128)
        return true;
    // Whole-note steps need a bar made of whole notes: 8/4 gives 2 steps, while 3/4 leaves a
    // remainder and fails.
    if (grid == 1)
        return unit > 0 && beats % unit == 0 && beats / unit >= 1 && beats / unit <= 32;
    if (grid == 4 || grid == 8 || grid == 16 || grid == 32)
        return unit > 0 && grid >= unit && grid % unit == 0 && beats * (grid / unit) <= 32;
    return false;
}

bool isGridChoice (int grid)
{
    return grid == 1 || grid == 4 || grid == 8 || grid == 16 || grid == 32 || grid == 128;
}
} // namespace

int fitGrid (int beats, int unit, int grid)
{
    if (grid == 128)
        return 128;
    if (grid != 1)
    {
        if (grid != 4 && grid != 8 && grid != 16 && grid != 32)
            grid = 16;
        if (gridFits (beats, unit, grid))
            return grid;
    }
    else if (gridFits (beats, unit, 1))
        return 1;

    // Finer grids are tried before coarser ones. For 12/4 and a grid of 16, both 16 and 32 give
    // too many steps (48 and 96), so the second loop goes down to 8, which gives 24.
    for (int g : {1, 4, 8, 16, 32})
        if (g >= grid && gridFits (beats, unit, g))
            return g;
    for (int g : {32, 16, 8, 4, 1})
        if (gridFits (beats, unit, g))
            return g;
    // Reached for a unit not above 0, or one such as 3 with 4 beats, which divides neither the bar
    // nor a grid.
    return 0;
}

TempoModel::TempoModel (SettingsAccess& settingsToUse, Targets targetsToUse)
    : settings (settingsToUse), targets (std::move (targetsToUse))
{
}

void TempoModel::addTargets (const Targets& more)
{
    const auto fill = [] (auto& slot, const auto& value)
    {
        // A filled slot keeps its callback, so a new window's targets take hold only after
        // dropWindowTargets has emptied the old ones.
        if (!slot)
            slot = value;
    };
    fill (targets.outputLevelSetTempo, more.outputLevelSetTempo);
    fill (targets.fxPanelSetTempo, more.fxPanelSetTempo);
    fill (targets.metronomeSetTimeSignature, more.metronomeSetTimeSignature);
    fill (targets.drumRackSetMeterAndGrid, more.drumRackSetMeterAndGrid);
    fill (targets.keyboardSynthSetMeterAndGrid, more.keyboardSynthSetMeterAndGrid);
    fill (targets.meterViewsChanged, more.meterViewsChanged);
}

void TempoModel::dropWindowTargets()
{
    targets.fxPanelSetTempo = nullptr;
    targets.drumRackSetMeterAndGrid = nullptr;
    targets.keyboardSynthSetMeterAndGrid = nullptr;
    targets.meterViewsChanged = nullptr;
}

void TempoModel::load (const std::function<int (int)>& snapUnit)
{
    tempo = clampTempo (settings.getNumberInRange ("metronomeBpm", 120.0, 20.0, 300.0));
    beats = settings.getIntInRange ("meterBeats", 4, 1, 12);
    unit = snapUnit (settings.getIntInRange ("meterUnit", 4, 2, 16));
    sequencerGrid = settings.getIntInRange ("gridDivision", 16, 1, 128);
    rollGrid = settings.getIntInRange ("rollGrid", sequencerGrid, 1, 128);

    const int seq = fitGrid (beats, unit, sequencerGrid);
    const int roll = fitGrid (beats, unit, rollGrid);
    // One misfit resets the meter and both grids together, because both grids depend on the same
    // meter; the tempo read above stays.
    if (seq == 0 || roll == 0)
    {
        beats = unit = 4;
        sequencerGrid = rollGrid = 16;
    }
    else
    {
        sequencerGrid = seq;
        rollGrid = roll;
    }
}

juce::String TempoModel::setTempo (double x, bool commit)
{
    x = clampTempo (x);
    tempo = x;
    if (targets.outputLevelSetTempo)
        targets.outputLevelSetTempo (x);
    if (targets.fxPanelSetTempo)
        targets.fxPanelSetTempo (x);

    // An uncommitted tempo reaches the targets but is not stored, so a moving control can call
    // this often without writing the settings.
    if (!commit)
        return {};

    settings.setDouble ("metronomeBpm", x);
    return metronomeOn ? "Metronome at " + formatTempo (x) + "." : juce::String();
}

juce::String TempoModel::commitTempoText (const juce::String& text)
{
    const auto trimmed = text.trim();
    double value = untrustedDouble (trimmed);
    if (trimmed.isEmpty() || !std::isfinite (value) || value <= 0.0)
        value = 120.0;
    return setTempo (value, true);
}

juce::String TempoModel::applyTimeSignature (int beatsTyped, int newUnit)
{
    // Zero or a negative number keeps the current beats, and anything above 12 becomes 12.
    int newBeats = beatsTyped > 0 ? beatsTyped : (beats > 0 ? beats : 1);
    newBeats = juce::jmin (newBeats, 12);

    // Both grids are fitted into locals before a member changes, so a refusal leaves the old state
    // whole. Going from 4/4 to 12/4 turns grids of 16 into 8.
    const int newSeq = fitGrid (newBeats, newUnit, sequencerGrid);
    const int newRoll = fitGrid (newBeats, newUnit, rollGrid);
    if (newSeq == 0 || newRoll == 0)
        return "That time signature does not fit the grid.";

    beats = newBeats;
    unit = newUnit;
    sequencerGrid = newSeq;
    rollGrid = newRoll;

    if (targets.metronomeSetTimeSignature)
        targets.metronomeSetTimeSignature (beats, unit);
    if (targets.drumRackSetMeterAndGrid)
        targets.drumRackSetMeterAndGrid (beats, unit, sequencerGrid, false);
    if (targets.keyboardSynthSetMeterAndGrid)
        targets.keyboardSynthSetMeterAndGrid (beats, unit, rollGrid, false);
    if (targets.meterViewsChanged)
        targets.meterViewsChanged();

    settings.setInt ("meterBeats", beats);
    settings.setInt ("meterUnit", unit);
    settings.setInt ("gridDivision", sequencerGrid);
    settings.setInt ("rollGrid", rollGrid);
    return juce::String (beats) + "/" + juce::String (unit);
}

juce::String TempoModel::setGrid (int grid, bool roll)
{
    if (!isGridChoice (grid))
        return {};
    // A direct choice is refused rather than replaced: in 3/4 a grid of 1 would become 4, so it is
    // turned down.
    if (fitGrid (beats, unit, grid) != grid)
        return "That grid does not fit the time signature.";

    if (roll)
    {
        rollGrid = grid;
        if (targets.keyboardSynthSetMeterAndGrid)
            targets.keyboardSynthSetMeterAndGrid (beats, unit, grid, true);
        settings.setInt ("rollGrid", grid);
        return grid == 128 ? juce::String ("Piano roll grid off. Draw a note as long or short as you like.")
                           : "Piano roll grid 1/" + juce::String (grid) + ".";
    }

    sequencerGrid = grid;
    if (targets.drumRackSetMeterAndGrid)
        targets.drumRackSetMeterAndGrid (beats, unit, grid, true);
    settings.setInt ("gridDivision", grid);
    return grid == 128 ? juce::String ("Sequencer grid off. Steps can start and end anywhere.")
                       : "Sequencer grid 1/" + juce::String (grid) + ".";
}

juce::String TempoModel::setSequencerGrid (int grid)
{
    return setGrid (grid, false);
}

juce::String TempoModel::setRollGrid (int grid)
{
    return setGrid (grid, true);
}
