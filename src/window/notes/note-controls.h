#pragma once

#include "app/settings-access.h"
#include "app/status-sink.h"
#include "audio/midi-routing.h"
#include "clips/clip-list.h"
#include "engine/tempo-model.h"
#include "fx/midi-fx-settings.h"
#include "fx/note-grab.h"
#include "notes/midi-map.h"
#include "notes/note-grabber.h"
#include "ui/module-host.h"

#include <functional>
#include <memory>
#include <vector>

class MidiToolsPanel;
class NoteGrabberPanel;
class MidiMapOverlay;
class MidiPanel;
class MidiWindow;
class MidiControls;

// The MIDI tools in the window: the tools panel in the MIDI module with the note grabber in its
// tab, the MIDI tool settings and their slots, the MIDI map with its layer over the whole window,
// and the MIDI window. Message thread, except learnScaleNote and the slots' readers. The map sees
// the MIDI input first; the keys played reach the scale Learn through the router's posts.
class NoteControls
{
public:
    // What the MIDI tools ask of the window; each may be empty.
    struct Links
    {
        // The tools panel changed its tab: the MIDI module is laid out again while it is open.
        std::function<void()> toolsTabChanged;
    };

    NoteControls (MidiRouting& routing, MidiControls& midi, ClipList& clips, const TempoModel& tempo,
                  SettingsAccess& settings, StatusSink& status, ModuleHost& host, Links links);
    ~NoteControls();

    MidiToolsPanel& getToolsPanel() noexcept { return *toolsPanel; }
    NoteGrabber& getNoteGrabber() noexcept { return grabber; }
    NoteGrabberPanel& getNoteGrabberPanel() noexcept { return *noteGrabber; }
    MidiMap& getMidiMap() noexcept { return map; }
    MidiMapOverlay& getMapOverlay() noexcept { return *overlay; }
    const MidiFxSettings& getMidiFxSettings() const noexcept { return current; }

    // The settings the keyboard synth and the Sampler read (their chord mappers take these).
    MidiFxSlot& getSynthSlot() noexcept { return synthSlot; }
    MidiFxSlot& getSamplerSlot() noexcept { return samplerSlot; }

    void applyMidiFxSettings (const MidiFxSettings& settings);
    void setMidiMapMode (bool on);
    // Any thread: a note that reached the keyboard instruments, for the scale Learn.
    void learnScaleNote (int note) noexcept;

    void showMidiWindow();
    void closeMidiWindow();
    MidiPanel* getMidiPanel() const noexcept { return midiPanel; }
    MidiWindow* getMidiWindow() const noexcept { return midiWindow.get(); }

    // Escape ends map mode.
    bool handleKey (const juce::KeyPress& key);

    // Where the found notes go: the piano roll's import, set by its owner (with the tempo of
    // the notes' beat). Until then To Roll says the roll is not there.
    std::function<void (const std::vector<NoteGrab::Note>&, double tempo)> sendNotesToRoll;
    // The settings the keyboard instruments play with (the scale held off while Learn listens),
    // after every change; set by their owner.
    std::function<void (const MidiFxSettings& instruments)> onInstrumentSettings;
    // Sounds a pitch of the note view on the keyboard instrument, set by its owner.
    std::function<void (int pitch, bool on)> hearNote;
    // The roll-records-arp switch for the keyboard synth and the Sampler, set by their owner.
    std::function<void (bool)> setRollRecordsArp;
    // Auto-Tune takes the new key and scale when it follows the MIDI scale, set by its owner.
    std::function<void()> midiScaleChanged;

    enum MenuItem
    {
        midiWindowItem = 400
    };

private:
    void wireToolsPanel();
    void wireNoteGrabber();
    void wireOverlay (const juce::String& links);
    void refreshMapLabel();

    MidiRouting& routing;
    MidiControls& midi;
    ClipList& clipList;
    const TempoModel& tempo;
    SettingsAccess& settings;
    StatusSink& status;
    juce::Component& window; // the overlay covers it; the MIDI window opens over it
    Links links;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    MidiFxSettings current;
    MidiFxSlot synthSlot, samplerSlot;
    juce::AudioFormatManager formats;
    NoteGrabber grabber;
    MidiMap map;
    std::unique_ptr<MidiToolsPanel> toolsPanel;
    std::unique_ptr<NoteGrabberPanel> noteGrabber;
    std::unique_ptr<MidiMapOverlay> overlay;
    std::unique_ptr<MidiWindow> midiWindow;
    MidiPanel* midiPanel = nullptr;

    JUCE_DECLARE_NON_COPYABLE (NoteControls)
};
