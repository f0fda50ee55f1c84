/*
 * Checks how a TempoModel rounds, limits and stores tempo, time signature and grids, and which
 * callbacks hear of a change. Tests on MemorySettings count the stored writes and collect the
 * callbacks' values in local vectors. The grid fitting is also checked by itself as a table. The
 * last test uses the model inside an Engine, where a window's targets come and go, and it has to
 * put the folder bases back at its end.
 */
#include "engine/tempo-model.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "app/test-folders.h"
#include "engine/engine.h"
#include "rig/test-environment.h"

#include "rig/memory-settings.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
// The tests store only units that are already 2, 4, 8 or 16.
int snapForTest (int unit)
{
    return unit;
}
} // namespace

TEST (TempoModel, TypedTempoAndMetronomeReport)
{
    MemorySettings settings;
    std::vector<double> published;
    TempoModel::Targets targets;
    targets.outputLevelSetTempo = [&] (double t) { published.push_back (t); };
    TempoModel tempo (settings, targets);

    // Typed text is rounded to one decimal, 88.56 to 88.6, and the report stays empty while the
    // metronome is off.
    EXPECT_TRUE (tempo.commitTempoText ("88.56").isEmpty());
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 88.6);
    tempo.commitTempoText ("500");
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 300.0);
    tempo.commitTempoText ("  ");
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 120.0);
    // A negative number gives the default 120, as blank text does, and not the lower limit of 20
    // that a stored 0 gets on load.
    tempo.commitTempoText ("-4");
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 120.0);
    // The second 120 changes nothing, yet the callback still hears it.
    EXPECT_EQ (published, (std::vector<double>{88.6, 300.0, 120.0, 120.0}));

    tempo.setMetronomeOn (true);
    EXPECT_EQ (tempo.commitTempoText ("120"), juce::String ("Metronome at 120."));
    EXPECT_EQ (tempo.commitTempoText ("87.46"), juce::String ("Metronome at 87.5."));
    EXPECT_TRUE (tempo.setTempo (90.0, false).isEmpty());
    // Seven calls have set the tempo by now, four with the metronome off and three with it on, but
    // only six writes are expected.
    EXPECT_EQ (settings.writeCount ("metronomeBpm"), 6);
}

TEST (TempoModel, LoadClampsAndFallsBackTo44)
{
    MemorySettings settings;
    settings.values.set ("metronomeBpm", 88.54);
    settings.values.set ("meterBeats", 3);
    settings.values.set ("meterUnit", 4);
    settings.values.set ("gridDivision", 32);
    TempoModel tempo (settings, {});
    tempo.load (snapForTest);
    EXPECT_DOUBLE_EQ (tempo.getTempo(), 88.5);
    EXPECT_EQ (tempo.getBeats(), 3);
    EXPECT_EQ (tempo.getSequencerGrid(), 32); // 3 x 8 = 24 steps in a bar
    // No rollGrid was stored, so the roll takes the sequencer's grid.
    EXPECT_EQ (tempo.getRollGrid(), tempo.getSequencerGrid());

    settings.values.set ("metronomeBpm", 0);
    settings.values.set ("gridDivision", 1);
    // The second model reads the same settings, still in 3/4, where grid 1 would give 3 x 1/4 =
    // 0.75 of a step; 4 gives three whole steps.
    TempoModel second (settings, {});
    second.load (snapForTest);
    EXPECT_DOUBLE_EQ (second.getTempo(), 20.0);
    EXPECT_EQ (second.getSequencerGrid(), 4);
}

TEST (FitGrid, TimeSignaturesAndGrids)
{
    struct Case
    {
        int beats, unit, grid, result;
    };
    // Each row is beats, unit, wanted grid and fitted grid; a bar has beats x grid / unit steps.
    // 12/4 at 32 would be 96 steps and comes down to 8, which gives 24. A whole number of steps is
    // not enough: 6/8 at 4 has three, yet moves to 8. 7 is no grid and becomes 16.
    const Case cases[] = {
        {4, 4, 32, 32}, {4, 4, 1, 1},   {4, 4, 128, 128}, {3, 4, 1, 4},     {6, 8, 4, 8},
        {6, 8, 8, 8},   {6, 8, 16, 16}, {12, 16, 32, 32}, {12, 16, 16, 16}, {12, 4, 32, 8},
        {4, 4, 7, 16},  {12, 2, 4, 4},  {12, 2, 32, 4},   {8, 2, 1, 1},     {12, 16, 4, 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitGrid (c.beats, c.unit, c.grid), c.result) << c.beats << "/" << c.unit << " grid " << c.grid;
}

TEST (TempoModel, GridsAndTimeSignature)
{
    MemorySettings settings;
    std::vector<std::tuple<int, int, int, bool>> rack;
    TempoModel::Targets targets;
    targets.drumRackSetMeterAndGrid = [&] (int b, int u, int g, bool rec) { rack.emplace_back (b, u, g, rec); };
    TempoModel tempo (settings, targets);
    tempo.load (snapForTest);

    EXPECT_EQ (tempo.setSequencerGrid (32), juce::String ("Sequencer grid 1/32."));
    EXPECT_EQ (tempo.setSequencerGrid (128), juce::String ("Sequencer grid off. Steps can start and end anywhere."));
    EXPECT_TRUE (tempo.setSequencerGrid (2).isEmpty());
    EXPECT_EQ (tempo.setRollGrid (1), juce::String ("Piano roll grid 1/1."));
    EXPECT_EQ (tempo.setRollGrid (128),
               juce::String ("Piano roll grid off. Draw a note as long or short as you like."));
    // Three calls but two writes: the grid of 2 was refused with an empty answer and left no
    // trace.
    EXPECT_EQ (settings.writeCount ("gridDivision"), 2);
    EXPECT_EQ (settings.writeCount ("rollGrid"), 2);
    // Roll grid changes do not reach the rack's callback, so just the two accepted sequencer grids
    // are here.
    ASSERT_EQ (rack.size(), 2u);
    EXPECT_TRUE (std::get<3> (rack[0]));

    tempo.setSequencerGrid (32);
    EXPECT_EQ (tempo.applyTimeSignature (12, 4), juce::String ("12/4"));
    EXPECT_EQ (tempo.getSequencerGrid(), 8);
    EXPECT_EQ ((int)settings.values["gridDivision"], 8);
    EXPECT_EQ ((int)settings.values["meterBeats"], 12);
    // The flag is true when the grid itself was set and false when a new time signature moved it.
    EXPECT_FALSE (std::get<3> (rack.back()));

    EXPECT_EQ (tempo.applyTimeSignature (0, 4), juce::String ("12/4"));  // 0 beats keeps the current beats
    EXPECT_EQ (tempo.applyTimeSignature (40, 4), juce::String ("12/4")); // at most 12

    EXPECT_EQ (tempo.applyTimeSignature (3, 4), juce::String ("3/4"));
    EXPECT_EQ (tempo.setSequencerGrid (1), juce::String ("That grid does not fit the time signature."));
    EXPECT_EQ (tempo.getSequencerGrid(), 8);

    settings.writes.clear();
    tempo.setRollGrid (1);
    // Asking again gets the same refusal, and neither attempt may write.
    EXPECT_EQ (tempo.setRollGrid (1), juce::String ("That grid does not fit the time signature."));
    EXPECT_TRUE (settings.writes.empty());
}

// The engine's one tempo outlives each window on it: the output stage always follows it, and
// after a window dropped its targets the next window's are the ones that hear a change.
TEST (TempoModel, TheEnginesTempoFollowsOneWindowAtATime)
{
    rig::TempFolder root;
    useTestFolders (root.get());
    // The folders are redirected before the engine is built, and root is declared first so that it
    // outlives the engine.
    Engine engine{root / "audio-device.xml"};
    auto& tempo = engine.getTempoModel();

    std::vector<double> first, second;
    TempoModel::Targets window;
    window.fxPanelSetTempo = [&] (double t) { first.push_back (t); };
    tempo.addTargets (window);
    tempo.setTempo (100.0, true);
    tempo.dropWindowTargets();

    window.fxPanelSetTempo = [&] (double t) { second.push_back (t); };
    tempo.addTargets (window);
    tempo.setTempo (90.0, true);
    EXPECT_EQ (first, std::vector<double>{100.0});
    EXPECT_EQ (second, std::vector<double>{90.0});
    // Dropping the window's targets left the engine's own link to the output stage in place.
    EXPECT_DOUBLE_EQ (engine.getOutputStage().getTempo(), 90.0);
    EXPECT_DOUBLE_EQ (sessionGetNumberInRange ("metronomeBpm", 0.0, 0.0, 300.0), 90.0);
    // The bases outlast this test. EXPECT goes on after a failure, so this line is still reached;
    // a failing ASSERT above would return early and skip it.
    setFolderBases (platform::systemFolderBases());
}
