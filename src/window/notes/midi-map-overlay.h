#pragma once

#include "app/status-sink.h"
#include "notes/midi-map.h"
#include "ui/display-tick.h"
#include "ui/midi-mappable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

bool isMidiMappableControl (juce::Component* component);
// The run-time class name, demangled, without spaces, ".", ":", "/" or "|".
juce::String controlClassText (const juce::Component& component);

// The MIDI map's layer: transparent over the whole window, it lights every control MIDI can
// drive while map mode is on, and a picked control is linked to the next control change or note.
// It applies what the map queued to the controls its links name, each burst bracketed as the
// control's own gesture. Message thread.
class MidiMapOverlay : public juce::Component, private DisplayTimer, private juce::ComponentListener
{
public:
    MidiMapOverlay (juce::Component& root, MidiMap& map);
    ~MidiMapOverlay() override;

    void setMapMode (bool on);
    bool isMapMode() const noexcept { return mapMode; }
    // Every link goes, and the status says so.
    void clearLinks();

    juce::String getControlPath (juce::Component* control) const;
    juce::Component* findControl (const juce::String& path) const;
    void endIdleGestures (bool force);
    // Picks a control as a click in map mode does.
    void pickControl (juce::Component* control);
    // Runs one timer tick now: what the MIDI thread queued, and gestures that went idle. MIDI
    // that arrives wakes the message thread for it; the tick runs on only while the map is shown
    // or a MIDI gesture is open.
    void drainNow() { timerCallback(); }
    // The tick runs (map mode, an open gesture, or no way to be woken).
    bool isTicking() const noexcept { return isTimerRunning(); }

    struct Lit
    {
        juce::Component::SafePointer<juce::Component> control;
        juce::Rectangle<int> area;
    };
    std::vector<Lit> findLitControls() const;

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    StatusHook onStatus;

private:
    // A control a MIDI burst is moving: its gesture ends 350 ms after the last value.
    struct Gesture
    {
        juce::String controlPath;
        double lastValueMs = 0.0;
    };

    void timerCallback() override;
    // Starts the tick while something can change without MIDI (map mode, open gestures), stops it
    // otherwise.
    void updateTicking();
    // Keeps covering the whole root when it is resized.
    void componentMovedOrResized (juce::Component&, bool, bool resizedNow) override;
    void linkPickedControl (const MidiMapEvent& event);
    void applyMidiValue (const juce::String& controlPath, float value, bool note);
    void collectLitControls (juce::Component& parent, std::vector<Lit>& out) const;
    void status (const juce::String& text);

    juce::Component& root;
    MidiMap& map;
    std::vector<Gesture> gestures;
    bool mapMode = false;
    juce::Component::SafePointer<juce::Component> picked;
    int ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapOverlay)
};
