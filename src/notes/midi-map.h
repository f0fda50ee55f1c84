#pragma once

#include "audio/midi-routing.h"
#include "audio/snapshot-handover.h"
#include "platform/message-wake.h"

#include <juce_audio_basics/juce_audio_basics.h>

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

// One control a control change or a note drives, named by its path in the window.
struct MidiLink
{
    int mapId = 0;
    juce::String controlPath;
};

struct MidiMapEvent
{
    std::int32_t mapId = 0;
    float value = 0.0f;
};

// The MIDI map's links and the MIDI that reaches them. The MIDI input thread offers every message
// first to the map: a linked control change or note, or any while a pick waits, is queued for the
// message thread, where the map's layer over the window (window/notes/midi-map-overlay.h) links
// the picked control or moves the linked ones. Message thread, except takeMidi (MIDI input thread).
class MidiMap final : public MidiMessageTaker
{
public:
    MidiMap();
    ~MidiMap() override;

    // MIDI input thread: true when the map takes the message (a linked control or note, or any
    // control change or note while a pick waits). Allocates nothing, waits for nothing.
    bool takeMidi (const juce::MidiMessage& message) noexcept override;

    // A pick waits: the next control change or note is taken to link the picked control.
    void setPickWaiting (bool waiting) noexcept { pickWaiting.exchange (waiting); }
    bool isPickWaiting() const noexcept { return pickWaiting.load(); }

    // Hands what the MIDI thread queued to use, oldest first.
    void takeQueued (const std::function<void (const MidiMapEvent&)>& use);
    // Runs on the message thread soon after the MIDI thread queued an event, while canWake.
    std::function<void()> onQueued;
    // False when nothing can wake the message thread: then whoever takes the events polls.
    bool canWake() const noexcept { return wake != nullptr && wake->isReady(); }

    juce::String getLinksText() const;
    // Replaces the links without telling anybody (the text as stored).
    void loadLinks (const juce::String& text);
    juce::String getLinkSummary() const;
    const std::vector<MidiLink>& getLinks() const noexcept { return links; }
    // The control at path takes the id; the links of the same control or the same id go.
    void link (int mapId, const juce::String& path);
    // False when no link drives the control.
    bool unlink (const juce::String& path);
    void clearLinks();

    // After each change of the links: their text to store, then the summary's readers.
    std::function<void (const juce::String&)> onLinksChanged;
    std::function<void()> onChanged;

    static constexpr int queueSize = 512;

private:
    void publishMappedIds();
    void notifyLinksChanged();

    std::vector<MidiLink> links;
    // The linked ids as the MIDI input reads them: published after each change of the links,
    // taken with one exchange.
    SnapshotHandover<std::vector<std::int32_t>> mappedIds;
    std::atomic<bool> pickWaiting{false};
    juce::AbstractFifo fifo{queueSize};
    std::array<MidiMapEvent, queueSize> queue{};
    // Wakes the message thread from the MIDI thread when an event is queued.
    std::unique_ptr<platform::MessageWake> wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMap)
};
