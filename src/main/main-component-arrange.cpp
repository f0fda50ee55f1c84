/*
 * Connects the arrangement's model with the engine, the view, the saved session and the export.
 * Most edits change the model, save it as text and then pass it to the engine through
 * syncArrangementToEngine; track volumes take a shorter path with their own settings and a direct
 * gain update. Exports render the model offline instead of recording the engine, and report
 * through the main window's status line.
 */
#include "main/main-component-arrange.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "main/main-component-audio-controls.h"
#include "main/module-place.h"
#include "main/module-table.h"

#include <algorithm>
#include <cmath>

MainComponent::ArrangeControls::ArrangeControls (MainComponent& ownerToUse) : owner (ownerToUse)
{
    const auto volumes = readVolumesStart();
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        // A stored value that is NaN or infinite becomes 1.0, since clamping alone would let NaN
        // through.
        const float v = volumes.tracks[(size_t)t];
        model.trackVolumes[(size_t)t] = std::isfinite (v) ? std::clamp (v, 0.0f, 1.9953f) : 1.0f;
    }
    model.arrangeLoop = volumes.arrangeLoop;
    // The saved arrangement is loaded and passed on before the view is built, so the view starts
    // from a filled model.
    loadArrangement();
    syncArrangementToEngine();

    ArrangeHost& host = *this;
    view = std::make_unique<ArrangeView> (host);
    owner.installModulePanel (Module::arrange, std::make_unique<ModulePlace> (*view));
}

MainComponent::ArrangeControls::~ArrangeControls()
{
    // The tick is stopped and cleared first because it captures this. A take still running is
    // released without being placed, and the engine stops last.
    armedTimer.stopTimer();
    armedTimer.tick = nullptr;
    // audioControls is tested because the owner may no longer have it at this point.
    if (armedRecording && owner.audioControls != nullptr)
        owner.audioControls->getTakes().releaseHandedOver();
    armedRecording = false;
    chooser.reset();
    getEngine().stop();
}

ClipLookup MainComponent::ArrangeControls::lookup() const
{
    // The returned function holds a bare pointer to the owner's clip list, so it must not be kept
    // longer than that list. Ids are looked up at each call, not when the function is made.
    const auto* clips = &owner.getClipList();
    return [clips] (const juce::String& id) { return clips->find (id); };
}

const ClipRecord* MainComponent::ArrangeControls::findArrangeClip (const juce::String& id)
{
    return owner.getClipList().find (id);
}

double MainComponent::ArrangeControls::getArrangeTempo()
{
    return owner.getTempoModel().getTempo();
}

int MainComponent::ArrangeControls::getMeterBeats()
{
    return owner.getTempoModel().getBeats();
}

int MainComponent::ArrangeControls::getMeterUnit()
{
    return owner.getTempoModel().getUnit();
}

void MainComponent::ArrangeControls::setArrangeStatus (const juce::String& text)
{
    owner.setStatus (text);
}

void MainComponent::ArrangeControls::storeArrangeLoopSetting (bool on)
{
    sessionSetBool ("arrangeLoop", on);
}

void MainComponent::ArrangeControls::saveArrangement()
{
    // Writes the whole model as one text under the key that loadArrangement reads.
    sessionSetVar ("arrange", arrangeToText (model));
}

void MainComponent::ArrangeControls::loadArrangement()
{
    readArrangeText (sessionGetString ("arrange"), model);
}

// Passes the model to the engine, with clip ids resolved through lookup. The leading :: selects
// the free function; without it the member of the same name would be found.
void MainComponent::ArrangeControls::syncArrangementToEngine()
{
    ::syncArrangementToEngine (model, lookup(), getEngine());
}

void MainComponent::ArrangeControls::toggleView()
{
    owner.setDeviceShown (Module::arrange, !isViewShown());
    refreshArrangePlayButton();
}

bool MainComponent::ArrangeControls::isViewShown() const
{
    return owner.deviceShown[(size_t)Module::arrange];
}

// A track outside the model's range is ignored. Otherwise the switch is flipped, saved and passed
// to the engine; solo and mono follow the same steps.
void MainComponent::ArrangeControls::toggleTrackMute (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackMute[(size_t)track] = !model.trackMute[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

void MainComponent::ArrangeControls::toggleTrackSolo (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackSolo[(size_t)track] = !model.trackSolo[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

void MainComponent::ArrangeControls::toggleTrackMono (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackMono[(size_t)track] = !model.trackMono[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

// Saved but not passed to the engine: arming matters to recording, which reads trackArm from the
// model when it starts.
void MainComponent::ArrangeControls::toggleTrackArm (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackArm[(size_t)track] = !model.trackArm[(size_t)track];
    saveArrangement();
}

void MainComponent::ArrangeControls::setTrackToolOn (int track, int kind, bool on)
{
    // An empty status means that nothing changed, so there is no save, sync or message.
    const auto status = ::setTrackToolOn (model, track, kind, on);
    if (status.isEmpty())
        return;
    saveArrangement();
    syncArrangementToEngine();
    if (view != nullptr)
        view->toolsChanged();
    owner.setStatus (status);
}

void MainComponent::ArrangeControls::clickTrackTool (int track, int kind)
{
    juce::String status;
    // Only a switched tool alters what is saved and heard. Other results except nothing still
    // refresh the view's tools.
    const auto result = ::clickTrackTool (model, track, kind, status);
    if (result == ToolClick::switched)
    {
        saveArrangement();
        syncArrangementToEngine();
        owner.setStatus (status);
    }
    if (result != ToolClick::nothing && view != nullptr)
        view->toolsChanged();
}

void MainComponent::ArrangeControls::setTrackToolValue (int param, float value)
{
    // Synced only when the free function reports a change. This path doesn't write the session.
    if (::setTrackToolValue (model, param, value))
        syncArrangementToEngine();
}

// With store false the new gain is heard without being written, which suits a control that is
// still moving. Volume 3 is kept to 1.9953, and NaN becomes 1.0.
void MainComponent::ArrangeControls::setTrackVolume (int track, float volume, bool store)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    const float v = std::isfinite (volume) ? std::clamp (volume, 0.0f, 1.9953f) : 1.0f;
    model.trackVolumes[(size_t)track] = v;
    // The gains of the whole model are passed, not just the changed one.
    getEngine().setTrackGains (model.trackVolumes.data());
    // The key uses the index from 0, so the first track is stored as trackVolume0.
    if (store)
        sessionSetDouble ("trackVolume" + juce::String (track), (double)v);
}

bool MainComponent::ArrangeControls::arrangementHasAudio (int track) const
{
    return ::arrangementHasAudio (model, lookup(), track);
}

void MainComponent::ArrangeControls::toggleArrangementPlayback()
{
    auto& engine = getEngine();
    if (engine.playing.load())
        engine.stop();
    else
    {
        // Synced again before each start, so clips that have changed in the list since the last
        // edit are resolved afresh.
        syncArrangementToEngine();
        engine.loopOn.exchange (model.arrangeLoop);
        engine.start();
    }
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void MainComponent::ArrangeControls::stopArrangement()
{
    // A running armed take is placed before the engine stops; without one this call returns at
    // once.
    finishArmedRecording (true);
    getEngine().stop();
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void MainComponent::ArrangeControls::refreshArrangePlayButton()
{
    // Lit while the view is shown or the engine plays, so hiding the view during playback leaves
    // it on. No notification is sent, as this reflects a state and isn't a click.
    if (auto* button = owner.getModuleButton (Module::arrange))
        button->setToggleState (isViewShown() || getEngine().playing.load(), juce::dontSendNotification);
}

// Gathers the target, tempo and meter for an offline render. A target from 0 is a single track,
// and -1 is the whole arrangement.
ArrangeRenderRequest MainComponent::ArrangeControls::request (int target)
{
    ArrangeRenderRequest r;
    r.target = target;
    r.tempo = owner.getTempoModel().getTempo();
    r.meterBeats = owner.getTempoModel().getBeats();
    r.meterUnit = owner.getTempoModel().getUnit();
    return r;
}

// On failure the render's error goes to the status line, so callers need only the bool.
bool MainComponent::ArrangeControls::renderArrangementOffline (int target, juce::AudioBuffer<float>& result)
{
    juce::String error;
    if (::renderArrangementOffline (model, lookup(), request (target), result, error))
        return true;
    owner.setStatus (error);
    return false;
}

// Renders the target, then writes it as a 24-bit WAV at 48000 Hz. A failed render leaves the
// folder untouched.
bool MainComponent::ArrangeControls::writeArrangementWav (int target, const juce::File& folder,
                                                          const juce::String& name)
{
    juce::AudioBuffer<float> buffer;
    if (!renderArrangementOffline (target, buffer))
        return false;
    juce::String error;
    if (writeWavFile (folder.getChildFile (name), buffer, 48000.0, 24, {}, error))
        return true;
    // The writer's own error is preferred; the general text names the file when there is none.
    owner.setStatus (error.isNotEmpty() ? error : "Could not write " + name);
    return false;
}

void MainComponent::ArrangeControls::exportArrangement (int target)
{
    // A chooser that still exists means a dialog is open or just closing, and a second request is
    // ignored.
    if (chooser != nullptr)
        return;
    // Targets -1 and -2 both ask about the arrangement as a whole.
    if (!arrangementHasAudio (target >= 0 ? target : -1))
    {
        owner.setStatus (target < 0 ? "The arrangement is empty." : "That track is empty.");
        return;
    }
    const juce::String title = target >= 0    ? "Export track " + juce::String (target + 1)
                               : target == -2 ? juce::String ("Export arrange tracks")
                                              : juce::String ("Export arrangement");
    chooser = std::make_unique<juce::FileChooser> (title, owner.getSaveFolder());
    juce::Component::SafePointer<MainComponent> safe (&owner);
    // Picks a folder, not a file, because exportArrangementTo sets the file names itself.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this, safe, target] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr)
                                  return;
                              const auto folder = fc.getResult();
                              // The chooser can't be destroyed inside its own callback, so its
                              // reset is posted to run after this returns.
                              juce::MessageManager::callAsync (
                                  [this, safe]
                                  {
                                      if (safe != nullptr)
                                          chooser.reset();
                                  });
                              // An empty result means the dialog was cancelled.
                              if (folder == juce::File())
                                  return;
                              if (!folder.isDirectory() && !folder.createDirectory())
                                  return;
                              exportArrangementTo (target, folder);
                          });
}

// Tracks are numbered from 1 in names and messages, so target 0 gives "Track 1.wav". When nothing
// could be written, the error already in the status line stays there.
void MainComponent::ArrangeControls::exportArrangementTo (int target, const juce::File& folder)
{
    if (target >= 0 && target < ArrangeModel::numTracks)
    {
        if (writeArrangementWav (target, folder, "Track " + juce::String (target + 1) + ".wav"))
            owner.setStatus ("Exported track " + juce::String (target + 1) + ".");
    }
    else if (target == -2)
    {
        // Tracks without audio are skipped, and one failed file doesn't stop the rest; the count
        // covers files written.
        int written = 0;
        for (int t = 0; t < ArrangeModel::numTracks; ++t)
            if (arrangementHasAudio (t) && writeArrangementWav (t, folder, "Track " + juce::String (t + 1) + ".wav"))
                ++written;
        if (written > 0)
            owner.setStatus ("Exported " + juce::String (written) + " tracks.");
    }
    else if (writeArrangementWav (-1, folder, "Arrange.wav"))
        owner.setStatus (model.arrangeLoop && model.loopRangeCounts() ? "Exported the looped arrangement."
                                                                      : "Exported the arrangement.");
}

// Items 50 to 57 stand for tracks 0 to 7, so 53 exports the track with index 3. False tells the
// caller that the item isn't an arrangement export.
bool MainComponent::ArrangeControls::handleExportCommand (int itemId)
{
    if (itemId == 48)
        exportArrangement (-1);
    else if (itemId == 49)
        exportArrangement (-2);
    else if (itemId >= 50 && itemId <= 57)
        exportArrangement (itemId - 50);
    else
        return false;
    return true;
}
