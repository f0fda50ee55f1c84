#pragma once

#include "app/settings-access.h"

#include <functional>

// Whether a grid (steps per whole note; 128 = no grid) fits a time
// signature; returns the grid itself when it fits, else the nearest that
// fits, else 0.
int fitGrid (int beats, int unit, int grid);

// The one tempo and time signature of the program, and the grids of the drum
// sequencer and the piano roll. Each operation stores its keys and returns
// its status sentence (empty when there is none). Message thread only.
class TempoModel
{
public:
    // The engines that follow the tempo and the meter; each may be empty.
    struct Targets
    {
        std::function<void (double)> outputLevelSetTempo; // by atomic exchange in the output stage
        std::function<void (double)> fxPanelSetTempo;     // the note-synced delay
        std::function<void (int beats, int unit)> metronomeSetTimeSignature;
        std::function<void (int beats, int unit, int grid, bool record)> drumRackSetMeterAndGrid;
        std::function<void (int beats, int unit, int grid, bool record)> keyboardSynthSetMeterAndGrid;
        std::function<void()> meterViewsChanged; // the sequencer and piano roll views repaint
    };

    TempoModel (SettingsAccess& settings, Targets targets);

    // Fills the targets that are still empty (the engines that exist once the window is built).
    void addTargets (const Targets& more);
    // Empties the targets that live in a window (the FX panel, the drum rack, the keyboard synth,
    // the meter views), so that the next window on the same engine fills its own; the output
    // stage's and the metronome's stay.
    void dropWindowTargets();

    // Reads tempo, meter and grids; snapUnit maps a stored unit to 2, 4, 8 or 16.
    void load (const std::function<int (int)>& snapUnit);

    juce::String setTempo (double tempo, bool commit);
    // An empty text, or one that is not a finite number above 0, counts as 120.
    juce::String commitTempoText (const juce::String& text);
    // beatsTyped: the leading integer of the beats field (0 when none);
    // unit: the unit field's integer already snapped to 2, 4, 8 or 16.
    juce::String applyTimeSignature (int beatsTyped, int unit);
    juce::String setSequencerGrid (int grid);
    juce::String setRollGrid (int grid);

    void setMetronomeOn (bool on) { metronomeOn = on; }
    bool isMetronomeOn() const { return metronomeOn; }

    double getTempo() const { return tempo; }
    int getBeats() const { return beats; }
    int getUnit() const { return unit; }
    int getSequencerGrid() const { return sequencerGrid; }
    int getRollGrid() const { return rollGrid; }

private:
    juce::String setGrid (int grid, bool roll);

    SettingsAccess& settings;
    Targets targets;
    double tempo = 120.0;
    int beats = 4, unit = 4;
    int sequencerGrid = 16, rollGrid = 16;
    bool metronomeOn = false;
};
