/*
 * Joins the MIDI tools to the rest of the program: it loads the stored settings, publishes them to
 * the synth and Sampler slots, and turns panel callbacks into routing changes, saved settings and
 * status messages. An edit in the tools panel comes in through onChange to applyMidiFxSettings,
 * which gives the instruments one version and the store another while Learn is on. Notes found by
 * the grabber leave through callbacks that the owner sets later, so those are tested before each
 * call. The routing and the MIDI controls are held by reference, so the destructor takes back what
 * it gave them before the members go.
 */
#include "window/notes/note-controls.h"
#include "ui/focus-claim.h"
#include "ui/window-owner.h"

#include "analysis/tempo-detection.h"
#include "app/audio-formats.h"
#include "app/settings-store.h"
#include "audio/audio-start-settings.h"
#include "audio/midi-controls.h"
#include "ui/module-place.h"
#include "window/notes/midi-map-overlay.h"
#include "window/notes/midi-panel.h"
#include "window/notes/midi-tools-panel.h"
#include "window/notes/note-grabber-panel.h"

namespace
{
// Follows the link summary in the map label; the two leading newlines leave a blank line between
// them.
const char* mapHelp = "\n\nClick Map, click a lit knob or slider, then move a knob, fader, or key on your MIDI device. "
                      "Right-click a lit control to unlink it. A key flips the control between its lowest and highest "
                      "setting.";

} // namespace

NoteControls::NoteControls (MidiRouting& routingToUse, MidiControls& midiToUse, ClipList& clips,
                            const TempoModel& tempoToUse, SettingsAccess& settingsToUse, StatusSink& statusToUse,
                            ModuleHost& host, Links linksToUse)
    : routing (routingToUse), midi (midiToUse), clipList (clips), tempo (tempoToUse), settings (settingsToUse),
      status (statusToUse), window (host.getWindowComponent()), links (std::move (linksToUse))
{
    registerAudioFormats (formats);
    grabber.setFormatManager (&formats);
    toolsPanel = std::make_unique<MidiToolsPanel>();
    noteGrabber = std::make_unique<NoteGrabberPanel> (grabber);
    toolsPanel->setNoteGrabberPanel (noteGrabber.get());

    // The stored settings, published to every slot without a word. The concerns are made before
    // the window reads its start settings, so these are read here.
    const auto midi = readMidiStart();
    parseMidiFxSettings (current, sessionGetString ("midiFx"));
    publishMidiFxSettings (synthSlot, current);
    publishMidiFxSettings (samplerSlot, current);
    publishSharedMidiFxSettings (current);
    // The panel gets its values before wireToolsPanel sets its callbacks, so loading cannot come
    // back through applyMidiFxSettings and save or announce itself.
    toolsPanel->setSettings (current);
    toolsPanel->setKeysTarget (midi.keysTarget);
    toolsPanel->setRecordArpNotes (midi.rollRecordsArp);

    // The tools panel is wired before the overlay exists. Its callbacks look up overlay when they
    // fire, and test it for null, so this order works.
    wireToolsPanel();
    wireNoteGrabber();
    wireOverlay (sessionGetString ("midiLinks"));

    // ModulePlace is given a reference; toolsPanel stays owned here.
    host.installModulePanel (Module::midi, std::make_unique<ModulePlace> (*toolsPanel));
}

NoteControls::~NoteControls()
{
    // Returns once the MIDI input thread has let go of the map.
    routing.setMap (nullptr);
    // These callbacks capture this object or its tools panel, and are held by objects passed in by
    // reference, so they are emptied while both still exist.
    routing.hearKeys.store (false);
    routing.keyboardNoteHeard = nullptr;
    midi.refreshMidiPanel = nullptr;
    // The MIDI panel's callbacks capture this, so the window closes while the members they use are
    // still there.
    closeMidiWindow();
    if (overlay != nullptr)
        window.removeChildComponent (overlay.get());
    // The worker stops while the format manager and the grabber panel still exist.
    grabber.stopWorker();
}

void NoteControls::wireToolsPanel()
{
    auto& panel = *toolsPanel;
    panel.onChange = [this] (const MidiFxSettings& s) { applyMidiFxSettings (s); };
    panel.onMapMode = [this] (bool on) { setMidiMapMode (on); };
    panel.onUnmapAll = [this]
    {
        if (overlay != nullptr)
            overlay->clearLinks();
    };
    panel.onKeysTarget = [this] (int index)
    {
        // Any index other than 1 means the synth, so the stored target is 0 or 1.
        const int target = index == 1 ? 1 : 0;
        routing.keysTarget.exchange (target);
        settings.setInt ("midiKeysTarget", target);
        status.setStatus (target == 1 ? "A MIDI keyboard plays the Sampler." : "A MIDI keyboard plays the synth.");
    };
    panel.onRecordArpNotes = [this] (bool on)
    {
        // The choice is saved below even when no owner has set this callback yet.
        if (setRollRecordsArp)
            setRollRecordsArp (on);
        settings.setBool ("rollRecordsArp", on);
        status.setStatus (on ? "While the piano roll records, it writes the notes the arp plays."
                             : "While the piano roll records, it writes the keys you hold.");
    };
    panel.onTabChanged = [this]
    {
        if (links.toolsTabChanged)
            links.toolsTabChanged();
    };
}

void NoteControls::wireNoteGrabber()
{
    grabber.onStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    grabber.getAppTempo = [this] { return tempo.getTempo(); };
    grabber.detectTempo = [] (const juce::AudioBuffer<float>& buffer, double rate)
    { return detectTempo (buffer, rate, 0, buffer.getNumSamples(), 60.0); };
    auto& panel = *noteGrabber;
    panel.onToRoll = [this] (const std::vector<NoteGrab::Note>& notes, double tempo)
    {
        if (sendNotesToRoll)
            sendNotesToRoll (notes, tempo);
        else
            status.setStatus ("The piano roll is not here yet: save the notes with Export MIDI.", StatusKind::failure);
    };
    panel.onHearNote = [this] (int pitch, bool on)
    {
        if (hearNote)
            hearNote (pitch, on);
    };
    // The Scale switch stays as the user set it: the found scale waits there while it is off.
    panel.onUseInScale = [this] (int root, int scale, int mask)
    {
        // Starts from a copy of current, so the chord and other settings stay as they are.
        // applyMidiFxSettings needs the old current to tell what changed.
        auto s = current;
        s.key = juce::jlimit (0, 11, root);
        // A negative scale means that no table entry is named and the mask describes the notes.
        // The grabber panel passes -1.
        if (scale < 0)
        {
            s.scale = customScaleIndex;
            // Keeps the twelve low bits, one for each semitone of the octave: 0x1ab5 becomes
            // 0xab5.
            s.customMask = mask & 0xfff;
        }
        else
            s.scale = scale;
        // The panel edits its own copy of the settings. Without this it would keep showing the old
        // scale, and its next edit would report that scale back.
        toolsPanel->setSettings (s);
        applyMidiFxSettings (s);
        const juce::String named = "MIDI Scale is now " + pitchClassName (s.key) + " " + getScaleInfo (s.scale).name;
        status.setStatus (s.scaleOn ? named + "." : named + ". Turn Scale on to keep the keys in it.");
    };
    panel.onClipDropped = [this] (const juce::String& id)
    {
        const auto* clip = clipList.find (id);
        // The id may no longer be in the list, and a clip may have no audio or an empty range. All
        // three end in the same message.
        if (clip == nullptr || clip->audio == nullptr || clipAudioLength (*clip) < 1)
        {
            status.setStatus ("That clip has no sound to read.", StatusKind::failure);
            return;
        }
        const auto range = copyClipRange (*clip);
        grabber.loadAudio (*range, clip->sampleRate, clip->name, clip->bpm);
    };
}

void NoteControls::wireOverlay (const juce::String& links)
{
    // The links load before onLinksChanged is set, so loading does not write the same text back to
    // the settings. The label is filled by the direct call further down for the same reason.
    map.loadLinks (links);
    map.onLinksChanged = [this] (const juce::String& text) { settings.setString ("midiLinks", text); };
    map.onChanged = [this] { refreshMapLabel(); };
    overlay = std::make_unique<MidiMapOverlay> (window, map);
    window.addChildComponent (*overlay);
    overlay->onStatus = [this] (const juce::String& text, StatusKind kind) { status.setStatus (text, kind); };
    refreshMapLabel();
    // The input gets the map once its callbacks and overlay are in place, so a control moved early
    // finds them ready.
    routing.setMap (&map);
    // Message thread: the router posts the keys it played while Learn listens.
    auto* tools = toolsPanel.get();
    routing.keyboardNoteHeard = [tools] (int note) { tools->learnNote (note); };
    midi.refreshMidiPanel = [this]
    {
        if (midiPanel != nullptr)
            midiPanel->refresh();
    };
}

void NoteControls::refreshMapLabel()
{
    toolsPanel->setMapLabelText (map.getLinkSummary() + mapHelp);
}

// The single way in for a settings change, from the tools panel or from the grabber. It compares
// with the old settings, replaces them, publishes, saves, then reports.
void NoteControls::applyMidiFxSettings (const MidiFxSettings& s)
{
    // Both comparisons must come before current is replaced. Other fields, customMask among them,
    // are published and saved without a message of their own.
    const bool chordChanged = s.chordOn != current.chordOn || s.chord != current.chord;
    const bool scaleChanged = s.scaleOn != current.scaleOn || s.key != current.key || s.scale != current.scale;
    current = s;
    // While Learn is on, the instruments get a copy with the scale off, so the played keys are not
    // moved into the old scale. The shared and saved settings keep the user's switch. The scale
    // returns to the instruments when this runs again with Learn off.
    auto instruments = s;
    if (toolsPanel->isLearnOn())
        instruments.scaleOn = false;
    routing.hearKeys.store (toolsPanel->isLearnOn());
    publishMidiFxSettings (synthSlot, instruments);
    publishMidiFxSettings (samplerSlot, instruments);
    if (onInstrumentSettings)
        onInstrumentSettings (instruments);
    publishSharedMidiFxSettings (s);
    settings.setString ("midiFx", midiFxSettingsText (s));
    // Called after current is replaced, so a handler that reads getMidiFxSettings sees the new key
    // and scale.
    if (midiScaleChanged)
        midiScaleChanged();

    // One message at most: Learn comes first, then the chord, then the scale. If chord and scale
    // change together, the chord is named.
    if (toolsPanel->isLearnOn())
        status.setStatus ("Learn: play the notes of your scale on any keyboard. Click Learn again when you are done.");
    else if (chordChanged)
        status.setStatus (s.chordOn
                              ? "Chord: " + juce::String (chordTableName (s.chord)) + ". Each key plays the chord."
                              : juce::String ("Chord off."));
    else if (scaleChanged)
        status.setStatus (s.scaleOn ? "Scale: " + pitchClassName (s.key) + " " + getScaleInfo (s.scale).name + "."
                                    : juce::String ("Scale off."));
}

void NoteControls::setMidiMapMode (bool on)
{
    if (overlay == nullptr)
        return;
    overlay->setBounds (window.getLocalBounds());
    overlay->setMapMode (on);
    // Keeps the button in step when the mode ends by Escape instead of a click on the button.
    toolsPanel->setMapButtonState (on);
    if (on)
    {
        // False brings the overlay forward without taking the keyboard focus. With no input open,
        // map mode still starts and the message says what to do first.
        overlay->toFront (false);
        if (!midi.isInputOpen())
            status.setStatus (
                "Pick a MIDI device in the MIDI settings first, then click a lit control and move a knob on it.",
                StatusKind::failure);
    }
}

void NoteControls::learnScaleNote (int note) noexcept
{
    toolsPanel->learnNote (note);
}

// Returns true for the key it used, and false for the rest so that the caller can pass them on.
bool NoteControls::handleKey (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && overlay != nullptr && overlay->isMapMode())
    {
        setMidiMapMode (false);
        return true;
    }
    return false;
}

void NoteControls::showMidiWindow()
{
    // A second request raises the open window and refreshes it instead of making another.
    if (midiWindow != nullptr)
    {
        midiWindow->toFront (true);
        if (midiPanel != nullptr)
            midiPanel->refresh();
        return;
    }
    MidiPanel::Host host;
    host.getDevices = [this] { return midi.getAvailableDevices(); };
    host.getDeviceIdentifier = [this] { return midi.getDeviceIdentifier(); };
    host.isInputOpen = [this] { return midi.isInputOpen(); };
    host.openMidiInput = [this] (const juce::String& identifier) { midi.openMidiInput (identifier, true); };
    host.setLearnMode = [this] (int mode) { midi.setMidiLearnMode (mode); };
    host.saveMidiSettings = [this] { midi.saveMidiSettings(); };
    host.close = [this] { closeMidiWindow(); };
    auto panel = std::make_unique<MidiPanel> (routing, std::move (host));
    // The plain pointer is taken before ownership moves into the window below.
    midiPanel = panel.get();
    // Compares the pointers, so a panel that goes late cannot clear midiPanel when it already
    // points to a newer one.
    panel->onGone = [this, p = panel.get()]
    {
        if (midiPanel == p)
            midiPanel = nullptr;
    };
    midiWindow = openMidiWindow (window, std::move (panel), &window.getLookAndFeel());
    // The token expires with this object, so a close that arrives afterwards does nothing.
    midiWindow->onClose = [this, token = std::weak_ptr<bool> (alive)]
    {
        if (!token.expired())
            closeMidiWindow();
    };
    midiWindow->setVisible (true);
    keepInFrontOfOwner (*midiWindow, window);
    if (midiPanel != nullptr)
        claimKeyboardFocus (*midiPanel);
}

void NoteControls::closeMidiWindow()
{
    // Learning stops even if no window is open, because this comes before the early return.
    routing.learnMode.store (0);
    if (midiWindow == nullptr)
        return;
    // The window borrowed the main window's look, so it lets go of it before it is destroyed.
    midiWindow->setLookAndFeel (nullptr);
    midiWindow.reset();
}
