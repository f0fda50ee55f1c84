// The message thread's time for one edit of a full piano roll (3,995 notes of the 4,000 it
// holds): a right-click that removes a note and a wheel step over the roll, each sent through the
// roll panel's window as the desktop sends them, and the repaint that follows; and the timer's
// tick that hands the due roll.json to the disk pool. Needs an X server (run it under xvfb-run).
#include "keys/keyboard-synth.h"
#include "platform/x11-atoms.h"
#include "window/keys/keys-views.h"
#include "window/keys/roll-panel.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr int noteCount = 3995;

struct FullRoll
{
    FullRoll()
    {
        synth.setDataFolder (folder);
        synth.setDiskPool (&disk);
        auto s = synth.takeSnapshot();
        s.notes.clear();
        for (int i = 0; i < noteCount; ++i)
            s.notes.push_back ({i % 512, 1, 48 + i / 512, 100});
        synth.restoreSnapshot (s);
        auto& panel = views.getRollPanel();
        panel.setSize (54 + 18 + 1200, 600);
        panel.addToDesktop (0);
        panel.setVisible (true);
        pump (100);
    }
    ~FullRoll()
    {
        views.getRollPanel().removeFromDesktop();
        while (!synth.isIdle())
        {
            synth.tick();
            pump (5);
        }
        folder.deleteRecursively();
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::Point<float> cell (int step, int pitch)
    {
        auto& panel = views.getRollPanel();
        const auto rows = panel.visibleRows();
        const auto area = panel.noteArea();
        int row = 0;
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] == pitch)
                row = (int)r;
        const float t = (float)area.getWidth() / (float)(panel.getView().bars * synth.getStepsPerBar());
        return {(float)area.getX() + ((float)step + 0.5f) * t,
                (float)area.getY() + ((float)row + 0.5f) * panel.rowHeight ((int)rows.size())};
    }

    void send (juce::Point<float> at, juce::ModifierKeys buttons)
    {
        time += 500;
        views.getRollPanel().getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                                          juce::MouseInputSource::defaultPressure,
                                                          juce::MouseInputSource::defaultOrientation, time);
    }

    // The event and the paint it asks for, as one turn of the message thread.
    template <typename Event> double turnMs (Event&& event)
    {
        const auto start = std::chrono::steady_clock::now();
        event();
        auto& panel = views.getRollPanel();
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    struct Atoms
    {
        Atoms() { platform::internWindowManagerAtoms(); }
    } atoms;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder = juce::File::createTempFile ("roll-edits");
    juce::ThreadPool disk{1};
    KeyboardSynth synth;
    KeyboardSynthViews views{synth};
    juce::int64 time = juce::Time::currentTimeMillis();
};

void rightClickErase (benchmark::State& state)
{
    FullRoll roll;
    const auto at = roll.cell (10, 50);
    for (auto _ : state)
    {
        const double ms = roll.turnMs (
            [&]
            {
                roll.send (at, juce::ModifierKeys::rightButtonModifier);
                roll.send (at, {});
            });
        state.SetIterationTime (ms / 1000.0);
        state.PauseTiming();
        roll.synth.addNote (10, 1, 50);
        FullRoll::pump (5);
        state.ResumeTiming();
    }
    state.counters["notes"] = (double)roll.synth.getRollNotes().size();
}

void wheelStep (benchmark::State& state)
{
    FullRoll roll;
    const auto at = roll.cell (10, 50);
    float direction = 0.2f;
    for (auto _ : state)
    {
        const double ms = roll.turnMs (
            [&]
            {
                juce::MouseWheelDetails w{0.0f, direction, false, false, false};
                roll.time += 50;
                roll.views.getRollPanel().getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                                                       at, roll.time, w);
            });
        direction = -direction;
        state.SetIterationTime (ms / 1000.0);
    }
    state.counters["notes"] = (double)roll.synth.getRollNotes().size();
}

// The tick after an edit: the model's copy of the roll handed to the disk pool, which makes the
// text and writes it.
void saveHandOff (benchmark::State& state)
{
    FullRoll roll;
    const auto settle = [&roll]
    {
        while (!roll.synth.isIdle())
        {
            roll.synth.tick();
            FullRoll::pump (5);
        }
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        settle();
        roll.synth.setNotesVelocity (roll.synth.getRollNotes(), 90 + (int)(state.iterations() % 2));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        roll.synth.tick();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    settle();
}
} // namespace

BENCHMARK (rightClickErase)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (wheelStep)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (saveHandOff)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
