/*
 * Joins the drum rack to the rest of the program: the output stage, the tempo, MIDI input, undo
 * history, the waveform strip, the edit panel and the clip list. Most of the work is done by
 * callbacks set up once in the constructor and, where they sit in longer-lived objects, cleared in
 * the destructor. The edit panel serves either a pad or the current clip, and padFocus decides
 * which. Bouncing turns the step pattern into one audio clip, one clip per pad, or a MIDI file.
 */
#include "main/main-component-drums.h"

#include "app/audio-formats.h"
#include "app/folders.h"
#include "audio/midi-controls.h"
#include "clips/clip-bounce.h"
#include "clips/clip-edit-values.h"
#include "clips/panels/strip-controls.h"
#include "drums/drum-panels.h"
#include "engine/preview-controls.h"
#include "main/main-component-audio-controls.h"
#include "main/main-component-clips.h"
#include "main/module-place.h"
#include "main/module-table.h"
#include "ui/icons.h"

MainComponent::DrumControls::DrumControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    // The formats, the grid and the data folder are set before loadRackJson runs, so the rack has
    // them at hand while it loads.
    registerAudioFormats (formats);
    const auto& tempo = owner.getTempoModel();
    rack.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getSequencerGrid(), false);
    rack.setFormatManager (&formats);
    rack.setDataFolder (getLibraryFolder().getChildFile ("drum-rack"));

    wireRack();
    // Loading comes after wireRack, so status texts can be shown, and before wireHistory sets
    // onChange, so loading does not become an undo step.
    rack.loadRackJson();
    rack.setPadMidiNotesFromText (owner.settings.getString ("midiPadNotes"));
    const auto volumes = readVolumesStart();
    rack.setDrumVolume (volumes.drum);
    rack.setSequenceVolume (volumes.sequence);
    rack.setHeadphonesIcon (lightToolIcon ("headphones.svg"));
    rack.setPencilIcon (lightToolIcon ("pencil.svg"));
    rack.setPencilCursor (lightToolIcon ("pencil.svg"));

    wireStrip();
    wireMidi();
    wireHistory();
    wireEditPanel();

    owner.installModulePanel (Module::drums, std::make_unique<ModulePlace> (rack.getRackPanel()));
    owner.installModulePanel (
        Module::seq, std::make_unique<ModulePlace> (rack.getSeqPanel(), &rack.getSeqPanel().getPositionLabel()));
    owner.installModulePanel (Module::edit, std::make_unique<ModulePlace> (rack.getEditPanel()));

    // Heard only once the rack is whole.
    owner.getOutputStage().setDrumRack (&rack);
}

MainComponent::DrumControls::~DrumControls()
{
    // The listener and the output stage are dealt with first, so neither calls into a rack that is
    // being taken down. The callbacks cleared below all capture this object or its rack.
    owner.getClipList().removeListener (this);
    owner.getOutputStage().setDrumRack (nullptr);

    auto& routing = owner.getMidiRouting();
    routing.triggerPad = nullptr;
    routing.releasePad = nullptr;
    routing.padNoteLearned = nullptr;

    auto& history = owner.getClipList().getHistory();
    // Assigning an empty value clears both the snapshot and the restore function.
    history.drumRack = {};

    auto& seams = owner.getStripControls().instruments;
    seams.readPad = nullptr;
    seams.beginChange = nullptr;
    seams.endChange = nullptr;
    seams.applyPadRegion = nullptr;
    seams.setPadAttack = nullptr;
    seams.setPadRelease = nullptr;
    seams.setPadMono = nullptr;
    seams.getPadPlayPosition = nullptr;
    seams.triggerPad = nullptr;
    seams.stopPad = nullptr;
    seams.saveRackJson = nullptr;
    seams.showTarget = nullptr;
}

// Hands the rack the new meter and grid. The last argument is true here and false in the
// constructor, where the stored rack has not been loaded yet.
void MainComponent::DrumControls::meterOrGridChanged()
{
    const auto& tempo = owner.getTempoModel();
    rack.setMeterAndGrid (tempo.getBeats(), tempo.getUnit(), tempo.getSequencerGrid(), true);
}

void MainComponent::DrumControls::wireRack()
{
    rack.onStatus = [this] (const juce::String& text) { owner.setStatus (text); };
    rack.onGridChosen = [this] (int grid)
    {
        const auto& tempo = owner.getTempoModel();
        // A grid that does not fit the meter is refused with a message, and the current grid
        // stays.
        if (!DrumRack::gridFits (grid, tempo.getBeats(), tempo.getUnit()))
        {
            owner.setStatus ("That grid does not fit the time signature.");
            return;
        }
        owner.setSequencerGrid (grid);
    };
    rack.onBounce = [this] (int choice) { bounce (choice); };
    rack.onPadSelected = [this] (int pad) { showPad (pad); };
    rack.onEditPad = [this] (int pad)
    {
        // Setting padFocus to 0 or more gives the edit panel to the pad, so it comes before the
        // views are synced. The number is clamped to a real pad.
        padFocus = juce::jlimit (0, DrumRack::padCount - 1, pad);
        owner.setDeviceShown (Module::edit, true);
        showPad (pad);
        syncEditViews();
    };
    rack.onPadRegionChanged = [this]
    {
        auto& strip = owner.getStripControls();
        // The waveform is redrawn just when the strip is showing a pad; a clip on display is left
        // alone.
        if (strip.shownPad >= 0)
            strip.showPadInWaveform();
    };
    rack.onLearnPadNote = [this] (int pad) { owner.getMidiControls().learnPadNote (pad); };
    rack.onPadNotesChanged = [this]
    {
        // The same text goes to the MIDI routing, for use right now, and to the settings, from
        // which the constructor reads it at the next start.
        owner.getMidiRouting().setPadNotesFromText (rack.getPadMidiNotesText());
        owner.settings.setString ("midiPadNotes", rack.getPadMidiNotesText());
    };
}

void MainComponent::DrumControls::showPad (int pad)
{
    auto& strip = owner.getStripControls();
    // The strip must know the pad number before it draws, as showPadInWaveform takes no argument.
    strip.shownPad = pad;
    strip.showPadInWaveform();
    // The table shows the clip the pad came from, without making it the current clip.
    const auto clipId = rack.getPadSound (pad).clipId;
    // The clip may have been removed since the pad was filled, so its id is looked up first.
    if (clipId.isNotEmpty() && owner.getClipList().indexOf (clipId) >= 0 && owner.clipControls != nullptr)
        owner.getClipControls().selectClipById (clipId, false, false);
}

// Gives the clip the edit panel may change. It is null while a pad has the focus, when no clip is
// selected, and when clipTakesEdits refuses the clip.
ClipRecord* MainComponent::DrumControls::editedClip()
{
    if (padFocus >= 0)
        return nullptr;
    auto* clip = owner.getClipList().getCurrent();
    return clip != nullptr && clipTakesEdits (*clip) ? clip : nullptr;
}

void MainComponent::DrumControls::syncEditViews()
{
    rack.getEditPanel().showTarget();
    if (owner.audioControls != nullptr)
        owner.getAudioControls().syncPanWidth();
}

namespace
{
// Some fields change names on the way: pitch becomes transpose, low becomes lowCut and high
// becomes highCut. A field added here must also be added to toClipEdit, or its value is lost on
// the way back.
DrumRack::SampleEdit toSampleEdit (const ClipSampleEdit& e)
{
    DrumRack::SampleEdit s;
    s.volume = e.volume;
    s.attack = e.attack;
    s.decay = e.decay;
    s.sustain = e.sustain;
    s.release = e.release;
    s.transpose = e.pitch;
    s.fine = e.fine;
    s.length = e.length;
    s.lowCut = e.low;
    s.highCut = e.high;
    s.pan = e.pan;
    s.width = e.width;
    s.reverse = e.reverse;
    return s;
}

ClipSampleEdit toClipEdit (const DrumRack::SampleEdit& s)
{
    ClipSampleEdit e;
    e.volume = s.volume;
    e.attack = s.attack;
    e.decay = s.decay;
    e.sustain = s.sustain;
    e.release = s.release;
    e.pitch = s.transpose;
    e.fine = s.fine;
    e.length = s.length;
    e.low = s.lowCut;
    e.high = s.highCut;
    e.pan = s.pan;
    e.width = s.width;
    e.reverse = s.reverse;
    return e;
}
} // namespace

void MainComponent::DrumControls::wireEditPanel()
{
    rack.isEditingClip = [this] { return editedClip() != nullptr; };
    rack.getEditTranspose = [this]
    {
        // The clip's pitch is used while no pad has the focus. Otherwise, or with no current clip,
        // the selected pad's pitch is used, and 0 if no pad is selected.
        if (padFocus < 0)
            if (const auto* clip = owner.getClipList().getCurrent())
                return clip->pitch;
        const int pad = rack.getSelectedPad();
        return pad >= 0 && pad < DrumRack::padCount ? rack.getPadSound (pad).pitch : 0;
    };
    rack.getClipEdit = [this]
    {
        const auto* clip = owner.getClipList().getCurrent();
        if (clip == nullptr)
            return DrumRack::SampleEdit();
        // With the edits off the panel shows what On brings back.
        if (clip->editOff && clip->editStash.isNotEmpty())
            return toSampleEdit (parseClipEditStash (clip->editStash));
        return toSampleEdit (readClipEdit (*clip));
    };
    // A clip edit runs as begin, set and end. The set call may come many times in between, and the
    // end call commits the result.
    rack.onClipEditBegin = [this] { owner.getPreviewControls().beginSelectedClipEdit(); };
    rack.setClipEdit = [this] (DrumRack::SampleEdit edit)
    {
        // The target may have changed since the control was touched, so a pad with the focus or a
        // clip that takes no edits is not written to.
        if (editedClip() == nullptr)
            return;
        owner.getPreviewControls().setClipEdit (toClipEdit (edit));
        if (owner.audioControls != nullptr)
            owner.getAudioControls().syncPanWidth();
    };
    rack.onClipEditEnd = [this] { owner.getPreviewControls().commitSelectedClipEdit(); };
    rack.isClipEditOn = [this]
    {
        // With no clip selected the edits count as on.
        const auto* clip = owner.getClipList().getCurrent();
        return clip == nullptr || !clip->editOff;
    };
    rack.setClipEditOn = [this] (bool on) { owner.getPreviewControls().setClipEditOn (on); };
    rack.getEditTargetName = [this]
    {
        if (padFocus < 0)
            if (const auto* clip = owner.getClipList().getCurrent())
                return clip->name;
        return juce::String();
    };
    rack.onEditPanelClipDrop = [this] (const juce::String& id)
    {
        if (owner.clipControls != nullptr)
            owner.getClipControls().selectClipById (id, true);
    };

    // The id is taken before listening starts, so the first notification is not mistaken for a new
    // choice of clip.
    lastSelectedId = owner.getClipList().getCurrentId();
    owner.getClipList().addListener (this);
    rack.getEditPanel().showTarget();
}

void MainComponent::DrumControls::clipListChanged (bool)
{
    // Choosing another clip hands the edit panel back to the clip.
    const auto current = owner.getClipList().getCurrentId();
    // Other changes to the list leave padFocus alone, so an edited pad keeps the panel. That
    // includes showPad, which marks a clip in the table without making it current.
    if (current != lastSelectedId)
    {
        lastSelectedId = current;
        padFocus = -1;
    }
    rack.getEditPanel().showTarget();
}

void MainComponent::DrumControls::wireStrip()
{
    auto& seams = owner.getStripControls().instruments;
    seams.readPad = [this] (int pad, StripPadView& view)
    {
        const auto sound = rack.getPadSound (pad);
        // A pad without a sample gives false and leaves the view untouched, so the caller must
        // check the result before using it.
        if (sound.sample == nullptr)
            return false;
        view.sample = sound.sample;
        view.rate = sound.sampleRate;
        view.name = sound.name;
        view.regionStart = sound.regionStart;
        view.regionLength = sound.length;
        view.attack = sound.attack;
        view.release = sound.release;
        view.mono = sound.mono;
        return true;
    };
    // These two bracket a change, so the setters below are meant to be called between them.
    seams.beginChange = [this] { rack.beginChange(); };
    seams.endChange = [this] { rack.endChange(); };
    seams.applyPadRegion = [this] (int pad, float start, float length) { rack.setPadRegion (pad, start, length); };
    seams.setPadAttack = [this] (int pad, float seconds) { rack.setPadAttack (pad, seconds); };
    seams.setPadRelease = [this] (int pad, float seconds) { rack.setPadRelease (pad, seconds); };
    seams.setPadMono = [this] (int pad, bool on) { rack.setPadMono (pad, on); };
    seams.getPadPlayPosition = [this] (int pad) { return (double)rack.getPadPlayPosition (pad); };
    seams.triggerPad = [this] (int pad, float velocity) { rack.triggerPad (pad, velocity); };
    seams.stopPad = [this] (int pad) { rack.stopPad (pad); };
    seams.saveRackJson = [this] { rack.saveRackJson(); };
    seams.showTarget = [this] { rack.getEditPanel().showTarget(); };
}

void MainComponent::DrumControls::wireMidi()
{
    // Set before any MIDI input opens; they run on the MIDI input thread under the rack's lock.
    auto& routing = owner.getMidiRouting();
    routing.triggerPad = [this] (int pad, float velocity) { rack.triggerPad (pad, velocity); };
    routing.releasePad = [this] (int pad) { rack.releasePad (pad); };
    routing.padNoteLearned = [this] (int pad, int note) { rack.setPadMidiNote (pad, note); };
}

void MainComponent::DrumControls::wireHistory()
{
    auto& history = owner.getClipList().getHistory();
    // The history stores the snapshot as std::any and so needs no knowledge of the rack's type.
    history.drumRack.takeSnapshot = [this] { return std::any (rack.takeSnapshot()); };
    history.drumRack.restoreSnapshot = [this] (const std::any& state)
    {
        // The pointer form of any_cast gives null for another type instead of throwing, so a state
        // that is not a rack snapshot is ignored.
        if (const auto* snapshot = std::any_cast<DrumRack::Snapshot> (&state))
            rack.restoreSnapshot (*snapshot);
    };
    // The rack passes its state from before the change, which is what an undo has to bring back.
    rack.onChange = [this] (const DrumRack::Snapshot& before)
    { owner.getClipList().getHistory().pushInstrumentChange (UndoRecord::drumRackChange, std::any (before)); };
}

// Choice 1 makes one audio clip, 2 makes a clip per pad and 3 writes a MIDI file. Other values do
// nothing.
void MainComponent::DrumControls::bounce (int choice)
{
    if (choice == 1)
        bounceSequenceAudio();
    else if (choice == 2)
        bouncePadsToClips();
    else if (choice == 3)
        bounceSequenceMidi();
}

void MainComponent::DrumControls::bounceSequenceAudio()
{
    juce::AudioBuffer<float> buffer;
    // The -1 asks for the whole sequence; bouncePadsToClips passes a pad number in its place.
    if (!rack.bounceSequence (buffer, owner.getTempoModel().getTempo(), -1))
    {
        owner.setStatus ("The sequence is empty.");
        return;
    }
    owner.bounceToClipList ("Sequence", std::move (buffer), 48000.0, true);
}

void MainComponent::DrumControls::bouncePadsToClips()
{
    // The loop works on a copied pattern. If the copy is null, no pad is found to have steps.
    const auto pattern = rack.copyPattern();
    // Both counts are clamped to the size of the step table, so the search below stays inside it.
    const int bars = juce::jlimit (1, DrumRack::barCount, rack.getPatternLength());
    const int steps = juce::jlimit (1, DrumRack::stepCount, rack.getStepsPerBar());
    int bounced = 0, withoutSample = 0;
    juce::String firstId;

    for (int pad = 0; pad < DrumRack::padCount; ++pad)
    {
        bool hasSteps = false;
        // Looks for one step that is on and stops at the first. With 2 bars of 16 steps it checks
        // at most 32 cells; steps beyond the pattern length do not count.
        for (int bar = 0; bar < bars && !hasSteps && pattern != nullptr; ++bar)
            for (int step = 0; step < steps && !hasSteps; ++step)
                hasSteps = pattern->stepOn[pad][bar][step] != 0;
        if (!hasSteps)
            continue;
        const auto sound = rack.getPadSound (pad);
        // A pad whose sample is missing, empty or has a rate below 1000 is counted apart, so the
        // status text can explain why it gave no clip.
        if (sound.sample == nullptr || sound.sample->getNumSamples() < 1 || sound.sampleRate < 1000.0)
        {
            ++withoutSample;
            continue;
        }
        juce::AudioBuffer<float> buffer;
        if (!rack.bounceSequence (buffer, owner.getTempoModel().getTempo(), pad))
            continue;
        const auto id = owner.bounceToClipList (rack.getPadName (pad), std::move (buffer), 48000.0, false);
        if (id.isNotEmpty())
        {
            // A pad counts as bounced once the clip list has returned an id for it. The first id
            // is kept for the selection after the loop.
            ++bounced;
            if (firstId.isEmpty())
                firstId = id;
        }
    }

    if (bounced == 0 && withoutSample == 0)
    {
        owner.setStatus ("The sequence is empty.");
        return;
    }
    if (firstId.isNotEmpty())
    {
        // The first new clip is selected once, after the loop, and then the list is told that it
        // changed.
        owner.getClipList().selectId (firstId);
        owner.getClipList().changed (false);
    }
    const auto pads = [] (int n) { return juce::String (n) + (n == 1 ? " pad" : " pads"); };
    // One bounced pad and none without a sample reads "Bounced 1 pad to the clip list." With 3
    // bounced and 1 without, it reads "Bounced 3 pads. 1 pad has steps and no sample."
    if (bounced > 0 && withoutSample == 0)
        owner.setStatus ("Bounced " + pads (bounced) + " to the clip list.");
    else if (bounced > 0)
        owner.setStatus ("Bounced " + juce::String (bounced) + " pads. " + juce::String (withoutSample) +
                         (withoutSample == 1 ? " pad has" : " pads have") + " steps and no sample.");
    else
        owner.setStatus ("Those pads have steps and no sample.");
}

void MainComponent::DrumControls::bounceSequenceMidi()
{
    // Checked before a file name is looked for, so an empty sequence gets its own message.
    if (!rack.hasAnySteps())
    {
        owner.setStatus ("The sequence is empty.");
        return;
    }
    juce::String error;
    const auto file = freeMidiBounceFile (owner.getSaveFolder(), getClipsFolder(), "Sequence", error);
    // An empty File means that no place was found to write to, and the error text says why.
    if (file == juce::File())
    {
        owner.setStatus (error);
        return;
    }
    // The export uses the base note held by the MIDI routing at this moment. If it fails without
    // an error text, a general message is shown.
    if (rack.exportSequenceMidi (file, owner.getTempoModel().getTempo(), owner.getMidiRouting().drumBaseNote.load(),
                                 error))
        owner.setStatus ("Bounced MIDI to " + file.getFullPathName() + ".");
    else
        owner.setStatus (error.isNotEmpty() ? error : juce::String ("Could not write the sequence."));
}
