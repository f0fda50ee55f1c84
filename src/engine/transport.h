#pragma once

#include "audio/transport.h"

#include <functional>
#include <vector>

class ArrangementEngine;
class ClipPreviewPlayer;
class DrumRack;
class KeyboardSynth;
class LooperBeat;
class LooperEngine;
class Metronome;

// The program's one transport: play and stop of what the engine plays (the clip preview, the
// arrangement, the looper's beat, the drum rack's sequence, the piano roll and the looper) and the
// count-in before an instrument's recording. The transport row, the window's keys and the AI
// control's stop all come here, with or without a window; a part above the engine that records
// or shows with the transport listens. Message thread.
class Transport
{
public:
    // What one stop ended.
    struct Stopped
    {
        bool armedTracks = false; // a listener's recording into the armed arrangement tracks
        bool arrangement = false, beat = false, rack = false, roll = false, looper = false, preview = false;
        // A player of the engine's own (not the preview, which the window's Stop ends itself) played.
        bool anyPlayer() const noexcept { return arrangement || beat || rack || roll || looper; }
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Before the players stop: ends a recording this part runs with them (it says so itself);
        // true when one ran.
        virtual bool endRecordingForStop() { return false; }
        // After they stopped: the players this stop ended. A part's own take and preview end here.
        virtual void transportStopped (const Stopped& stopped) { (void)stopped; }
    };

    Transport (ClipPreviewPlayer& preview, ArrangementEngine& arrangement, LooperEngine& looper, LooperBeat& beat,
               DrumRack& rack, KeyboardSynth& synth, Metronome& metronome);

    // Listeners are told in the order they came.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // ---- Play ----
    void setArrangementPlaying (bool on);
    bool isArrangementPlaying() const noexcept;
    void setBeatPlaying (bool on);
    void setRackPlaying (bool on);
    void setRollPlaying (bool on);
    // The looper's layers play from an empty or stopped looper, else stop; true when they now play.
    bool toggleLooper();

    // ---- Stop: everything that plays, the drums' live hits, repeating pads and tails too ----
    // A looper that waits for or records a layer stops as its own Stop does: that take is dropped.
    Stopped stop();

    // ---- Count-in of an instrument's record request (1 keyboard synth, 2 drum rack, 3 looper) ----
    // Runs action after one bar of metronome clicks (at once when enabled is false); the same kind
    // again while it waits only cancels. Returns the status to show (empty for none).
    juce::String toggleCountIn (int kind, std::function<void()> action, bool enabled);
    // The beats left as a status (empty when unchanged), the action run when the bar ends.
    juce::String pollCountIn();
    bool isCountInWaiting() const noexcept { return countIn.isWaiting(); }

private:
    ClipPreviewPlayer& preview;
    ArrangementEngine& arrangement;
    LooperEngine& looper;
    LooperBeat& beat;
    DrumRack& rack;
    KeyboardSynth& synth;
    Metronome& metronome;
    CountIn countIn;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (Transport)
};
