/*
 * Joins the arrangement's model to its view, the engine, the session settings and the WAV export.
 * An edit changes the model first, then is saved as text, sent to the engine, or both, depending
 * on whether it must last and whether it is heard. Play sends the model again before it starts the
 * engine. An export checks for audio, asks for a folder, renders offline into a buffer and writes
 * that to a file, with the outcome shown as status text. Several members share their name with a
 * free function that does the work on the model.
 */
#include "arrange/panels/arrange-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "ui/module-place.h"

#include <algorithm>
#include <cmath>

ArrangeControls::ArrangeControls (ArrangementEngine& engineToUse, ClipList& clips, RecordingTakes& takesToUse,
                                  InputTap& tap, TempoModel& tempoToUse, StatusSink& statusToUse, ModuleHost& hostToUse,
                                  const StartValues& start, Links linksToUse)
    : engine (engineToUse), clipList (clips), takes (takesToUse), inputTap (tap), tempo (tempoToUse),
      status (statusToUse), host (hostToUse), links (std::move (linksToUse))
{
    for (int t = 0; t < ArrangeModel::numTracks; ++t)
    {
        const float v = start.trackVolumes[(size_t)t];
        // Finiteness is tested first because std::clamp lets NaN through: NaN becomes 1, while 3.0
        // becomes 1.9953.
        model.trackVolumes[(size_t)t] = std::isfinite (v) ? std::clamp (v, 0.0f, 1.9953f) : 1.0f;
    }
    model.arrangeLoop = start.arrangeLoop;
    loadArrangement();
    syncArrangementToEngine();

    ArrangeHost& arrangeHost = *this;
    // Built after the model is loaded and synced, so the view finds the stored arrangement from
    // its first call.
    view = std::make_unique<ArrangeView> (arrangeHost);
    host.installModulePanel (Module::arrange, std::make_unique<ModulePlace> (*view));
}

ArrangeControls::~ArrangeControls()
{
    // The timer is stopped and its callback cleared first, so no tick reaches this object while it
    // is taken apart.
    armedTimer.stopTimer();
    armedTimer.tick = nullptr;
    if (armedRecording)
        takes.releaseHandedOver();
    armedRecording = false;
    chooser.reset();
    getEngine().stop();
}

ClipLookup ArrangeControls::lookup() const
{
    // The lookup holds a pointer to the list, not a copy of the clips, so it must not outlive the
    // list and finds what is there at the time of each call.
    const auto* clips = &clipList;
    return [clips] (const juce::String& id) { return clips->find (id); };
}

const ClipRecord* ArrangeControls::findArrangeClip (const juce::String& id)
{
    return clipList.find (id);
}

double ArrangeControls::getArrangeTempo()
{
    return tempo.getTempo();
}

int ArrangeControls::getMeterBeats()
{
    return tempo.getBeats();
}

int ArrangeControls::getMeterUnit()
{
    return tempo.getUnit();
}

void ArrangeControls::setArrangeStatus (const juce::String& text)
{
    status.setStatus (text);
}

void ArrangeControls::storeArrangeLoopSetting (bool on)
{
    sessionSetBool ("arrangeLoop", on);
}

void ArrangeControls::saveArrangement()
{
    sessionSetVar ("arrange", arrangeToText (model));
}

void ArrangeControls::loadArrangement()
{
    readArrangeText (sessionGetString ("arrange"), model);
}

// The leading :: reaches the free function, which the member of the same name hides.
void ArrangeControls::syncArrangementToEngine()
{
    ::syncArrangementToEngine (model, lookup(), getEngine());
}

void ArrangeControls::toggleView()
{
    if (links.showView)
        links.showView (!isViewShown());
    refreshArrangePlayButton();
}

bool ArrangeControls::isViewShown() const
{
    return links.isViewShown && links.isViewShown();
}

void ArrangeControls::toggleTrackMute (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackMute[(size_t)track] = !model.trackMute[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

void ArrangeControls::toggleTrackSolo (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackSolo[(size_t)track] = !model.trackSolo[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

void ArrangeControls::toggleTrackMono (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackMono[(size_t)track] = !model.trackMono[(size_t)track];
    saveArrangement();
    syncArrangementToEngine();
}

// Saved but not synced: the arm flag is not part of the snapshot the player plays.
void ArrangeControls::toggleTrackArm (int track)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    model.trackArm[(size_t)track] = !model.trackArm[(size_t)track];
    saveArrangement();
}

void ArrangeControls::setTrackToolOn (int track, int kind, bool on)
{
    const auto text = ::setTrackToolOn (model, track, kind, on);
    // An empty text ends it here, with nothing saved, sent or shown.
    if (text.isEmpty())
        return;
    saveArrangement();
    syncArrangementToEngine();
    if (view != nullptr)
        view->toolsChanged();
    status.setStatus (text);
}

void ArrangeControls::clickTrackTool (int track, int kind)
{
    juce::String text;
    const auto result = ::clickTrackTool (model, track, kind, text);
    // Only a switched tool changes what is stored and heard; the other results, except nothing,
    // just refresh the view.
    if (result == ToolClick::switched)
    {
        saveArrangement();
        syncArrangementToEngine();
        status.setStatus (text);
    }
    if (result != ToolClick::nothing && view != nullptr)
        view->toolsChanged();
}

void ArrangeControls::setTrackToolValue (int param, float value)
{
    // Goes to the engine without being written to the session, so keeping the value takes a later
    // saveArrangement().
    if (::setTrackToolValue (model, param, value))
        syncArrangementToEngine();
}

void ArrangeControls::setTrackVolume (int track, float volume, bool store)
{
    if (track < 0 || track >= ArrangeModel::numTracks)
        return;
    const float v = std::isfinite (volume) ? std::clamp (volume, 0.0f, 1.9953f) : 1.0f;
    model.trackVolumes[(size_t)track] = v;
    // The gains go to the engine directly, without building a new snapshot. With store false only
    // the model and the engine change; otherwise the volume gets a key of its own, such as
    // "trackVolume3", apart from the "arrange" text.
    getEngine().setTrackGains (model.trackVolumes.data());
    if (store)
        sessionSetDouble ("trackVolume" + juce::String (track), (double)v);
}

bool ArrangeControls::arrangementHasAudio (int track) const
{
    return ::arrangementHasAudio (model, lookup(), track);
}

void ArrangeControls::toggleArrangementPlayback()
{
    if (engine.playing.load())
        engine.stop();
    else
    {
        // Sent before the start, so playback begins from the model and loop flag as they stand
        // now.
        syncArrangementToEngine();
        engine.loopOn.exchange (model.arrangeLoop);
        engine.start();
    }
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void ArrangeControls::stopArrangement()
{
    // The armed recording is finished before the engine is stopped.
    finishArmedRecording (true);
    getEngine().stop();
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void ArrangeControls::refreshArrangePlayButton()
{
    // Lit while the view is shown or the engine plays. No notification is sent, so setting the
    // state here does not run the button's own click handling.
    if (auto* button = links.viewButton ? links.viewButton() : nullptr)
        button->setToggleState (isViewShown() || getEngine().playing.load(), juce::dontSendNotification);
}

ArrangeRenderRequest ArrangeControls::request (int target)
{
    ArrangeRenderRequest r;
    r.target = target;
    r.tempo = tempo.getTempo();
    r.meterBeats = tempo.getBeats();
    r.meterUnit = tempo.getUnit();
    return r;
}

bool ArrangeControls::renderArrangementOffline (int target, juce::AudioBuffer<float>& result)
{
    juce::String error;
    if (::renderArrangementOffline (model, lookup(), request (target), result, error))
        return true;
    status.setStatus (error);
    return false;
}

bool ArrangeControls::writeArrangementWav (int target, const juce::File& folder, const juce::String& name)
{
    juce::AudioBuffer<float> buffer;
    if (!renderArrangementOffline (target, buffer))
        return false;
    juce::String error;
    // The rate must be the 48000 Hz of the offline render, or the file would play at the wrong
    // speed and pitch. A failed render has already set its own status above.
    if (writeWavFile (folder.getChildFile (name), buffer, 48000.0, 24, {}, error))
        return true;
    status.setStatus (error.isNotEmpty() ? error : "Could not write " + name);
    return false;
}

void ArrangeControls::exportArrangement (int target)
{
    // The chooser exists while its dialog is open, so a second export is ignored until it is gone.
    if (chooser != nullptr)
        return;
    // Both -1 and -2 are asked as -1, which is true when any track has audio.
    if (!arrangementHasAudio (target >= 0 ? target : -1))
    {
        status.setStatus (target < 0 ? "The arrangement is empty." : "That track is empty.");
        return;
    }
    const juce::String title = target >= 0    ? "Export track " + juce::String (target + 1)
                               : target == -2 ? juce::String ("Export arrange tracks")
                                              : juce::String ("Export arrangement");
    chooser = std::make_unique<juce::FileChooser> (title, links.saveFolder ? links.saveFolder() : juce::File());
    // Turns null when the window is deleted; both callbacks test it before they touch this object.
    juce::Component::SafePointer<juce::Component> safe (&host.getWindowComponent());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this, safe, target] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr)
                                  return;
                              const auto folder = fc.getResult();
                              // Posted for later, because resetting the chooser here would destroy
                              // it while its own callback is still running.
                              juce::MessageManager::callAsync (
                                  [this, safe]
                                  {
                                      if (safe != nullptr)
                                          chooser.reset();
                                  });
                              // A cancelled dialog gives an empty File.
                              if (folder == juce::File())
                                  return;
                              if (!folder.isDirectory() && !folder.createDirectory())
                                  return;
                              exportArrangementTo (target, folder);
                          });
}

void ArrangeControls::exportArrangementTo (int target, const juce::File& folder)
{
    if (target >= 0 && target < ArrangeModel::numTracks)
    {
        if (writeArrangementWav (target, folder, "Track " + juce::String (target + 1) + ".wav"))
            status.setStatus ("Exported track " + juce::String (target + 1) + ".");
    }
    else if (target == -2)
    {
        int written = 0;
        // Tracks without audio are skipped: with clips on tracks 0 and 3 only, "Track 1.wav" and
        // "Track 4.wav" are written and the count is 2. If nothing is written, the status of the
        // last failure stays visible.
        for (int t = 0; t < ArrangeModel::numTracks; ++t)
            if (arrangementHasAudio (t) && writeArrangementWav (t, folder, "Track " + juce::String (t + 1) + ".wav"))
                ++written;
        if (written > 0)
            status.setStatus ("Exported " + juce::String (written) + " tracks.");
    }
    else if (writeArrangementWav (-1, folder, "Arrange.wav"))
        status.setStatus (model.arrangeLoop && model.loopRangeCounts() ? "Exported the looped arrangement."
                                                                       : "Exported the arrangement.");
}

bool ArrangeControls::handleExportCommand (int itemId)
{
    // Item 48 is the mix, 49 the separate tracks and 50 to 57 single tracks, so 53 exports track 3
    // as "Track 4.wav". Other ids return false, which tells the caller they were not handled here.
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
