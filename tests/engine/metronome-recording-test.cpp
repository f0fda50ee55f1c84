// "Metronome when recording" on the engine alone: each kind of take, started and ended where the
// program starts and ends it, makes the metronome click through the device callback while it
// runs, with the metronome's own switch off, and silence once it ends.
#include "engine/engine.h"
#include "rig/offline-device.h"
#include "rig/test-environment.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The loudest sample of a second of the engine's output.
float secondPeak (rig::OfflineDevice& device)
{
    float peak = 0.0f;
    for (int done = 0; done < (int)rate; done += blockSize)
    {
        device.pull (blockSize);
        peak = std::max (peak, device.getOutput().getMagnitude (0, blockSize));
    }
    return peak;
}
} // namespace

TEST (MetronomeWhenRecording, ClicksWhileEachKindOfTakeRunsAndStopsWithIt)
{
    struct Case
    {
        const char* name;
        std::function<void (Engine&, bool on)> take;
    };
    const Case cases[] = {
        {"a take of the recorder (microphone, Desktop Audio, browser, armed tracks)",
         [] (Engine& e, bool on) { e.getInputTap().recording.store (on); }},
        {"the looper waiting for its layer", [] (Engine& e, bool on)
         { on ? (void)e.getLooper().armLayer ((int)rate * 2) : (void)e.getLooper().stopRecording(); }},
        {"the drum rack's take", [] (Engine& e, bool on) { e.getDrumRack().setRecording (on); }},
        {"the piano roll's take", [] (Engine& e, bool on) { e.getKeyboardSynth().setRecording (on); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig::TempFolder temp;
        Engine engine (temp / "audio-device.xml");
        engine.getDrumRack().setDataFolder (temp / "drum-rack");
        engine.getKeyboardSynth().setDataFolder (temp / "keys");
        auto& metronome = engine.getOutputStage().getMetronome();
        metronome.setOn (false, 120.0);
        metronome.setWhenRecording (true);

        rig::OfflineDevice device (rate, blockSize);
        device.start (&engine.connectOutput());
        EXPECT_EQ (secondPeak (device), 0.0f) << "nothing records yet";
        c.take (engine, true);
        EXPECT_GT (secondPeak (device), 0.1f) << "the clicks while the take runs";
        c.take (engine, false);
        secondPeak (device); // the block the take ended in
        EXPECT_EQ (secondPeak (device), 0.0f) << "and none once it ended";
        device.stop();
        engine.removeAudioOutput();
    }
}
