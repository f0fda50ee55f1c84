#pragma once

#include "platform/message-wake.h"
#include "ui/display-tick.h"
#include "ui/midi-mappable.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Map ids: bits 0-7 the controller or note, 8-11 the channel modulo 16, bit 12 set for a note.
int midiMapIdForController (int channel, int controller) noexcept;
int midiMapIdForNote (int channel, int note) noexcept;
inline bool isNoteMapId (int id) noexcept
{
    return (id & 0xf000) == 0x1000;
}
// "CC 7", "CC 7 ch2", "C3 ch16" (note 60 reads C3).
juce::String midiLinkLabel (int mapId);
bool isMidiMappableControl (juce::Component* component);
// The run-time class name, demangled, without spaces, ".", ":", "/" or "|".
juce::String controlClassText (const juce::Component& component);

struct MidiLink
{
    int mapId = 0;
    juce::String controlPath;
    bool gestureOpen = false;
    double lastValueMs = 0.0;
};

struct MidiMapEvent
{
    std::int32_t mapId = 0;
    float value = 0.0f;
};

// The MIDI map: a transparent layer over the whole window that, in map mode, lights every
// control MIDI can drive; a picked control is linked to the next control change or note. The
// links drive their controls from then on. Message thread, except offerMidi (MIDI input thread).
class MidiMapOverlay : public juce::Component, private DisplayTimer, private juce::ComponentListener
{
public:
    explicit MidiMapOverlay (juce::Component& root);
    ~MidiMapOverlay() override;

    // MIDI input thread: true when the map takes the message (a linked control or note, or any
    // control change or note while a pick waits). Allocates nothing, waits for nothing.
    bool offerMidi (const juce::MidiMessage& message) noexcept;

    void setMapMode (bool on);
    bool isMapMode() const noexcept { return mapMode; }
    juce::String getLinksText() const;
    void loadLinks (const juce::String& text);
    juce::String getLinkSummary() const;
    void clearLinks();
    const std::vector<MidiLink>& getLinks() const noexcept { return links; }

    juce::String getControlPath (juce::Component* control) const;
    juce::Component* findControl (const juce::String& path) const;
    void publishMappedIds();
    void notifyLinksChanged();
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

    std::function<void (const juce::String&)> onStatus;
    std::function<void (const juce::String&)> onLinksChanged;
    std::function<void()> onChanged;

    static constexpr int queueSize = 512;

private:
    void timerCallback() override;
    // Starts the tick while something can change without MIDI (map mode, open gestures), stops it
    // otherwise.
    void updateTicking();
    // Keeps covering the whole root when it is resized.
    void componentMovedOrResized (juce::Component&, bool, bool resizedNow) override;
    void linkPickedControl (const MidiMapEvent& event);
    void applyMidiValue (MidiLink& link, float value, bool note);
    void collectLitControls (juce::Component& parent, std::vector<Lit>& out) const;
    void status (const juce::String& text);

    juce::Component& root;
    std::vector<MidiLink> links;
    juce::SpinLock idLock;
    std::vector<std::int32_t> mappedIds;
    std::atomic<bool> pickWaiting{false};
    juce::AbstractFifo fifo{queueSize};
    std::array<MidiMapEvent, queueSize> queue{};
    bool mapMode = false;
    juce::Component::SafePointer<juce::Component> picked;
    int ticks = 0;
    // Wakes the message thread from the MIDI thread when an event is queued.
    std::unique_ptr<platform::MessageWake> wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapOverlay)
};
