/*
 * Joins the MIDI tools panel, the Note Grabber, the map overlay and the MIDI window to the main
 * window. Effect settings arrive from the panel or the grabber, pass through
 * applyMidiFxSettings(), and go on to both instrument slots, the shared slot, the stored settings
 * and the status line; current keeps the last ones applied. The constructor loads stored values
 * before it connects the callbacks, so loading does not count as a change. The MIDI routing and
 * controls hold callbacks into these objects, which the destructor takes back before the objects
 * go.
 */
#include "main/main-component-notes.h"

#include "analysis/tempo-detection.h"
#include "app/audio-formats.h"
#include "audio/midi-controls.h"
#include "main/module-place.h"
#include "main/module-table.h"
#include "notes/midi-map.h"
#include "notes/midi-panel.h"
#include "notes/midi-tools-panel.h"
#include "notes/note-grabber-panel.h"

namespace
{
const char* mapHelp = "\n\nClick Map, click a lit knob or slider, then move a knob, fader, or key on your MIDI device. "
                      "Right-click a lit control to unlink it. A key flips the control between its lowest and highest "
                      "setting.";

} // namespace

MainComponent::NoteControls::NoteControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    registerAudioFormats (formats);
    toolsPanel = std::make_unique<MidiToolsPanel>();
    noteGrabber = std::make_unique<NoteGrabberPanel>();
    // The grabber gets a pointer to formats, not a copy, so formats must live as long as the
    // grabber uses it.
    noteGrabber->setFormatManager (&formats);
    toolsPanel->setNoteGrabberPanel (noteGrabber.get());

    // The stored settings, published to every slot without a word. The concerns are made before
    // the window reads its start settings, so these are read here.
    const auto midi = readMidiStart();
    parseMidiFxSettings (current, sessionGetString ("midiFx"));
    publishMidiFxSettings (synthSlot, current);
    publishMidiFxSettings (samplerSlot, current);
    publishSharedMidiFxSettings (current);
    // onChange is still empty at this point, so filling the panel cannot come back as a change and
    // write the settings again.
    toolsPanel->setSettings (current);
    toolsPanel->setKeysTarget (midi.keysTarget);
    toolsPanel->setRecordArpNotes (midi.rollRecordsArp);

    wireToolsPanel();
    wireNoteGrabber();
    wireOverlay (sessionGetString ("midiLinks"));

    // ModulePlace is built on a reference: toolsPanel stays owned here, while the window owns the
    // place around it.
    owner.installModulePanel (Module::midi, std::make_unique<ModulePlace> (*toolsPanel));
}

MainComponent::NoteControls::~NoteControls()
{
    // The routing lives on after this object, and these two callbacks hold raw pointers to the
    // overlay and the panel. They are cleared before either is destroyed.
    owner.getMidiRouting().offerToMap = nullptr;
    owner.getMidiRouting().keyboardNoteHeard = nullptr;
    // midiControls may already be gone when the window is being taken down, so it is tested before
    // its callback is cleared.
    if (owner.midiControls != nullptr)
        owner.getMidiControls().refreshMidiPanel = nullptr;
    closeMidiWindow();
    if (overlay != nullptr)
        owner.removeChildComponent (overlay.get());
    // The worker is stopped while the grabber and the formats it was given still exist.
    noteGrabber->stopWorker();
}

void MainComponent::NoteControls::wireToolsPanel()
{
    auto& panel = *toolsPanel;
    panel.onChange = [this] (const MidiFxSettings& s) { applyMidiFxSettings (s); };
    panel.onMapMode = [this] (bool on) { setMidiMapMode (on); };
    panel.onUnmapAll = [this]
    {
        // The panel is wired before wireOverlay() makes the overlay, so the handler tests for it.
        if (overlay != nullptr)
            overlay->clearLinks();
    };
    panel.onKeysTarget = [this] (int index)
    {
        // Any index but 1 counts as 0, the synth: 2 or -1 both store 0.
        const int target = index == 1 ? 1 : 0;
        owner.getMidiRouting().keysTarget.exchange (target);
        owner.settings.setInt ("midiKeysTarget", target);
        owner.setStatus (target == 1 ? "A MIDI keyboard plays the Sampler." : "A MIDI keyboard plays the synth.");
    };
    panel.onRecordArpNotes = [this] (bool on)
    {
        // The roll's hook may be unset. The choice is stored all the same, so it is not lost when
        // no roll is listening.
        if (setRollRecordsArp)
            setRollRecordsArp (on);
        owner.settings.setBool ("rollRecordsArp", on);
        owner.setStatus (on ? "While the piano roll records, it writes the notes the arp plays."
                            : "While the piano roll records, it writes the keys you hold.");
    };
    panel.onTabChanged = [this]
    {
        // A change of tab lays the window out again, but only while the MIDI module is open.
        if (owner.isModuleOpen (Module::midi))
            owner.resized();
    };
}

void MainComponent::NoteControls::wireNoteGrabber()
{
    auto& grabber = *noteGrabber;
    grabber.onStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    grabber.getAppTempo = [this] { return owner.getTempoModel().getTempo(); };
    // This one captures nothing, so it reads only the buffer it is given, from its first sample to
    // its last, and touches no window state.
    grabber.detectTempo = [] (const juce::AudioBuffer<float>& buffer, double rate)
    { return detectTempo (buffer, rate, 0, buffer.getNumSamples(), 60.0); };
    grabber.onToRoll = [this] (const std::vector<NoteGrab::Note>& notes, double tempo)
    {
        if (sendNotesToRoll)
            sendNotesToRoll (notes, tempo);
        else
            owner.setStatus ("The piano roll is not here yet: save the notes with Export MIDI.");
    };
    grabber.onHearNote = [this] (int pitch, bool on)
    {
        if (hearNote)
            hearNote (pitch, on);
    };
    grabber.onUseInScale = [this] (int root, int, int mask)
    {
        // Works on a copy, so chord and other settings stay as they are, and applyMidiFxSettings()
        // can still compare the new values with current.
        auto s = current;
        s.scaleOn = true;
        // The root is clamped, not wrapped: 12 becomes 11. The mask keeps its low twelve bits, one
        // for each pitch class, so 0x1fff becomes 0xfff.
        s.key = juce::jlimit (0, 11, root);
        s.scale = customScaleIndex;
        s.customMask = mask & 0xfff;
        toolsPanel->setSettings (s);
        applyMidiFxSettings (s);
        // Set after applyMidiFxSettings(), which writes its own status, so this fuller text is the
        // one left standing.
        owner.setStatus ("Scale: " + pitchClassName (s.key) + " Custom, with the notes the Note Grabber found.");
    };
    grabber.onClipDropped = [this] (const juce::String& id)
    {
        // A drop brings only an id, so the clip is looked up now. It may have left the list, or
        // have no audio or a length of zero, and then the grabber keeps what it had.
        const auto* clip = owner.getClipList().find (id);
        if (clip == nullptr || clip->audio == nullptr || clipAudioLength (*clip) < 1)
        {
            owner.setStatus ("That clip has no sound to read.");
            return;
        }
        const auto range = copyClipRange (*clip);
        noteGrabber->loadAudio (*range, clip->sampleRate, clip->name, clip->bpm);
    };
}

void MainComponent::NoteControls::wireOverlay (const juce::String& links)
{
    overlay = std::make_unique<MidiMapOverlay> (owner);
    owner.addChildComponent (*overlay);
    // The links are loaded before onLinksChanged is connected, so reading them does not write them
    // back to the settings. onChanged is not connected yet either, which is why the label is
    // refreshed by hand below.
    overlay->loadLinks (links);
    overlay->onStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    overlay->onLinksChanged = [this] (const juce::String& text) { owner.settings.setString ("midiLinks", text); };
    overlay->onChanged = [this] { refreshMapLabel(); };
    refreshMapLabel();
    auto* map = overlay.get();
    // The result of offerMidi() goes back to the routing. The lambda holds a plain pointer, valid
    // until the destructor clears this callback.
    owner.getMidiRouting().offerToMap = [map] (const juce::MidiMessage& m) { return map->offerMidi (m); };
    auto* tools = toolsPanel.get();
    owner.getMidiRouting().keyboardNoteHeard = [tools] (int note) { tools->learnNote (note); };
    owner.getMidiControls().refreshMidiPanel = [this]
    {
        if (midiPanel != nullptr)
            midiPanel->refresh();
    };
}

void MainComponent::NoteControls::refreshMapLabel()
{
    toolsPanel->setMapLabelText (overlay->getLinkSummary() + mapHelp);
}

void MainComponent::NoteControls::applyMidiFxSettings (const MidiFxSettings& s)
{
    // The comparison must come before current is replaced; after that, both flags would be false
    // every time.
    const bool chordChanged = s.chordOn != current.chordOn || s.chord != current.chord;
    const bool scaleChanged = s.scaleOn != current.scaleOn || s.key != current.key || s.scale != current.scale;
    current = s;
    // While Learn is on, the instruments play without the scale, so the keys being taught are not
    // moved by it. The shared slot, current and the stored text keep the scale as the user set it.
    auto instruments = s;
    if (toolsPanel->isLearnOn())
        instruments.scaleOn = false;
    publishMidiFxSettings (synthSlot, instruments);
    publishMidiFxSettings (samplerSlot, instruments);
    if (onInstrumentSettings)
        onInstrumentSettings (instruments);
    publishSharedMidiFxSettings (s);
    owner.settings.setString ("midiFx", midiFxSettingsText (s));
    if (midiScaleChanged)
        midiScaleChanged();

    // One message at most, and Learn comes before chord, chord before scale: if chord and scale
    // both change, only the chord is named.
    if (toolsPanel->isLearnOn())
        owner.setStatus ("Learn: play the notes of your scale on any keyboard. Click Learn again when you are done.");
    else if (chordChanged)
        owner.setStatus (s.chordOn ? "Chord: " + juce::String (chordTableName (s.chord)) + ". Each key plays the chord."
                                   : juce::String ("Chord off."));
    else if (scaleChanged)
        owner.setStatus (s.scaleOn ? "Scale: " + pitchClassName (s.key) + " " + getScaleInfo (s.scale).name + "."
                                   : juce::String ("Scale off."));
}

void MainComponent::NoteControls::setMidiMapMode (bool on)
{
    if (overlay == nullptr)
        return;
    // The overlay takes the window's present size each time the mode is switched. The button is
    // set here too, because Escape ends the mode without touching the panel.
    overlay->setBounds (owner.getLocalBounds());
    overlay->setMapMode (on);
    toolsPanel->setMapButtonState (on);
    if (on)
    {
        // The overlay comes to the front without taking the keyboard focus. With no input open the
        // mode still starts, and the status says what to do first.
        overlay->toFront (false);
        if (!owner.getMidiControls().isInputOpen())
            owner.setStatus (
                "Pick a MIDI device in the MIDI settings first, then click a lit control and move a knob on it.");
    }
}

void MainComponent::NoteControls::learnScaleNote (int note) noexcept
{
    toolsPanel->learnNote (note);
}

bool MainComponent::NoteControls::handleKey (const juce::KeyPress& key)
{
    // Escape is used up only in map mode. Otherwise false lets the key go on to other handlers.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && overlay != nullptr && overlay->isMapMode())
    {
        setMidiMapMode (false);
        return true;
    }
    return false;
}

void MainComponent::NoteControls::showMidiWindow()
{
    // There is one MIDI window at a time: a second request raises it and refreshes its contents.
    if (midiWindow != nullptr)
    {
        midiWindow->toFront (true);
        if (midiPanel != nullptr)
            midiPanel->refresh();
        return;
    }
    auto& midi = owner.getMidiControls();
    MidiPanel::Host host;
    host.getDevices = [this] { return owner.getMidiControls().getAvailableDevices(); };
    host.getDeviceIdentifier = [&midi] { return midi.getDeviceIdentifier(); };
    host.openMidiInput = [&midi] (const juce::String& identifier) { midi.openMidiInput (identifier, true); };
    host.setLearnMode = [&midi] (int mode) { midi.setMidiLearnMode (mode); };
    host.saveMidiSettings = [&midi] { midi.saveMidiSettings(); };
    host.close = [this] { closeMidiWindow(); };
    auto panel = std::make_unique<MidiPanel> (owner.getMidiRouting(), std::move (host));
    // The window takes ownership of the panel below, so a plain pointer is kept here for
    // refreshing it.
    midiPanel = panel.get();
    panel->onGone = [this, p = panel.get()]
    {
        // Clears the pointer only if it still names this panel, so an older panel going late
        // cannot wipe the pointer to a newer one.
        if (midiPanel == p)
            midiPanel = nullptr;
    };
    midiWindow = openMidiWindow (owner, std::move (panel), &owner.getLookAndFeel());
    // The window's callback goes through a safe pointer and tests noteControls, so closing does
    // nothing once the main window or this object is gone.
    midiWindow->onClose = [safe = juce::Component::SafePointer<MainComponent> (&owner)]
    {
        if (safe != nullptr && safe->noteControls != nullptr)
            safe->noteControls->closeMidiWindow();
    };
    // A component can take the keyboard focus only while it is showing, so the window is made
    // visible first.
    midiWindow->setVisible (true);
    if (midiPanel != nullptr)
        midiPanel->grabKeyboardFocus();
}

void MainComponent::NoteControls::closeMidiWindow()
{
    // Learning is switched off even when no window is open, so it cannot stay on with nothing to
    // show it.
    owner.getMidiRouting().learnMode.store (0);
    if (midiWindow == nullptr)
        return;
    // The window lets go of the owner's look and feel before it is deleted. midiPanel is not
    // cleared here; the panel's onGone callback does that.
    midiWindow->setLookAndFeel (nullptr);
    midiWindow.reset();
}
