/*
 * Takes linked controllers and notes from the MIDI input thread to the message thread, and keeps
 * the list of links. takeMidi turns a message into an id, looks it up in a published copy of the
 * linked ids, queues the event and wakes the message thread, where takeQueued empties the queue.
 * The link methods change the list on the message thread and then publish a new copy, so the input
 * thread never reads the list itself.
 */
#include "notes/midi-map.h"

#include "notes/midi-links-text.h"

#include <algorithm>

// Channel 16 becomes 0 under the mask. Channel 2, controller 7 gives 0x207, which is 519.
int midiMapIdForController (int channel, int controller) noexcept
{
    return ((channel & 15) << 8) | (controller & 0x7f);
}

// The 0x10 becomes bit 12, which keeps a note apart from the controller of the same number and
// channel: channel 1, note 60 gives 0x113C, or 4412.
int midiMapIdForNote (int channel, int note) noexcept
{
    return ((0x10 | (channel & 15)) << 8) | (note & 0x7f);
}

juce::String midiLinkLabel (int id)
{
    const int number = id & 0xff;
    int channel = (id >> 8) & 15;
    if (channel == 0)
        channel = 16;
    juce::String text;
    if (isNoteMapId (id))
    {
        static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        text = juce::String (names[number % 12]) + juce::String (number / 12 - 2);
    }
    else
        text = "CC " + juce::String (number);
    if (channel != 1)
        text << " ch" << channel;
    return text;
}

MidiMap::MidiMap()
{
    mappedIds.publish (std::make_unique<const std::vector<std::int32_t>>());
    wake = std::make_unique<platform::MessageWake> (
        [this]
        {
            if (onQueued)
                onQueued();
        });
}

MidiMap::~MidiMap()
{
    // The wake's callback uses this object, so it goes first, while the rest of the map still
    // exists.
    wake.reset();
}

bool MidiMap::takeMidi (const juce::MidiMessage& m) noexcept
{
    const int channel = m.getChannel();
    int id = 0;
    float value = 0.0f;
    const bool controller = m.isController();
    // A note-on with velocity 0 is not a note-on here; isNoteOff (true) below counts it as a
    // release.
    const bool noteOn = m.isNoteOn();
    if (controller)
    {
        id = midiMapIdForController (channel, m.getControllerNumber());
        value = m.getControllerValue() / 127.0f;
    }
    else if (noteOn || m.isNoteOff (true))
    {
        id = midiMapIdForNote (channel, m.getNoteNumber());
        value = noteOn ? m.getVelocity() / 127.0f : 0.0f;
    }
    else
        return false;

    bool linked = false;
    if (const auto* ids = mappedIds.acquire())
        for (auto mapped : *ids)
            if (mapped == id)
            {
                linked = true;
                break;
            }
    if (!noteOn && !controller)
        return linked; // the release of a linked key goes no further
    if (!linked && !pickWaiting.load())
        return false;

    bool queued = false;
    {
        const auto scope = fifo.write (1);
        // With the queue full the block is empty and the event is dropped, yet the message still
        // counts as taken. A single event never needs the second block.
        if (scope.blockSize1 > 0)
        {
            queue[(size_t)scope.startIndex1] = {id, value};
            queued = true;
        }
    } // the write is counted when the scope ends: only then may the message thread read it
    if (queued && wake != nullptr)
        wake->wake();
    return true;
}

void MidiMap::takeQueued (const std::function<void (const MidiMapEvent&)>& use)
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return;
    // The queue is a ring, so the waiting events may come in two pieces: 4 events from slot 510
    // are slots 510 and 511, then 0 and 1. The slots are given back when the scope ends, after use
    // has seen them.
    const auto scope = fifo.read (ready);
    for (int i = 0; i < scope.blockSize1; ++i)
        use (queue[(size_t)(scope.startIndex1 + i)]);
    for (int i = 0; i < scope.blockSize2; ++i)
        use (queue[(size_t)(scope.startIndex2 + i)]);
}

void MidiMap::publishMappedIds()
{
    std::vector<std::int32_t> ids;
    ids.reserve (links.size());
    for (const auto& l : links)
        ids.push_back (l.mapId);
    mappedIds.publish (std::make_unique<const std::vector<std::int32_t>> (std::move (ids)));
}

void MidiMap::notifyLinksChanged()
{
    if (onLinksChanged)
        onLinksChanged (getLinksText());
    if (onChanged)
        onChanged();
}

juce::String MidiMap::getLinksText() const
{
    std::vector<MidiLinkEntry> entries;
    for (const auto& l : links)
        entries.push_back ({l.mapId, l.controlPath});
    return midiLinksText (entries);
}

void MidiMap::loadLinks (const juce::String& text)
{
    links.clear();
    for (const auto& entry : parseMidiLinksText (text))
        links.push_back ({entry.mapId, entry.controlPath});
    // Without this takeMidi would go on matching the ids of the old links.
    publishMappedIds();
}

juce::String MidiMap::getLinkSummary() const
{
    if (links.empty())
        return "No MIDI links yet.";
    return juce::String ((int)links.size()) + (links.size() == 1 ? " control is" : " controls are") +
           " linked to MIDI.";
}

// Keeps the links one to one. If 519 drives A and 4412 drives B, linking 519 to B removes both and
// leaves only 519 to B.
void MidiMap::link (int mapId, const juce::String& path)
{
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const MidiLink& l) { return l.controlPath == path || l.mapId == mapId; }),
                 links.end());
    links.push_back ({mapId, path});
    publishMappedIds();
    notifyLinksChanged();
}

bool MidiMap::unlink (const juce::String& path)
{
    const auto before = links.size();
    links.erase (
        std::remove_if (links.begin(), links.end(), [&path] (const MidiLink& l) { return l.controlPath == path; }),
        links.end());
    // Nothing was removed, so there is nothing to publish or store.
    if (links.size() == before)
        return false;
    publishMappedIds();
    notifyLinksChanged();
    return true;
}

void MidiMap::clearLinks()
{
    links.clear();
    publishMappedIds();
    notifyLinksChanged();
}
