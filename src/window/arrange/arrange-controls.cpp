/*
 * Connects the arrange view, the arrangement engine and the transport with the rest of the window.
 * View actions pass through here to the engine or transport, and the results come back as status
 * text, a repaint and the state of the view button. Optional links reach other parts of the window
 * and are tested before use. Exports run from a menu id through a folder chooser to a job on the
 * disk pool, while stopping also ends an armed recording held by the same object.
 */
#include "window/arrange/arrange-controls.h"

#include "app/folders.h"
#include "app/settings-store.h"
#include "arrange/arrange-export.h"
#include "ui/module-place.h"

#include <algorithm>
#include <cmath>

ArrangeControls::ArrangeControls (ArrangementEngine& arrangement, Transport& transportToUse, ClipList& clips,
                                  RecordingTakes& takesToUse, InputTap& tap, TempoModel& tempoToUse,
                                  StatusSink& statusToUse, ModuleHost& hostToUse, juce::ThreadPool& disk,
                                  const StartValues& start, Links linksToUse)
    : engine (arrangement), transport (transportToUse), clipList (clips), takes (takesToUse), inputTap (tap),
      tempo (tempoToUse), status (statusToUse), host (hostToUse), diskPool (disk), links (std::move (linksToUse))
{
    // The start values and the arrangement are in the engine before the view is made, so the view
    // opens on loaded data.
    engine.setStartValues (start.trackVolumes, start.arrangeLoop);
    engine.loadArrangement();

    ArrangeHost& arrangeHost = *this;
    view = std::make_unique<ArrangeView> (arrangeHost);
    host.installModulePanel (Module::arrange, std::make_unique<ModulePlace> (*view));
    transport.addListener (this);
}

ArrangeControls::~ArrangeControls()
{
    // Listening ends first, so the stop below cannot call back into a half-destroyed object.
    transport.removeListener (this);
    armedTimer.stopTimer();
    // The tick callback holds a pointer to this object.
    armedTimer.tick = nullptr;
    // The handed-over take is released without being placed: frames not yet made into a clip are
    // lost here.
    if (armedRecording)
        takes.releaseHandedOver();
    armedRecording = false;
    chooser.reset();
    engine.stop();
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

void ArrangeControls::setArrangeStatus (const juce::String& text, StatusKind kind)
{
    status.setStatus (text, kind);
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

void ArrangeControls::setTrackToolOn (int track, ChainDevice tool, bool on)
{
    const auto text = engine.setTrackToolOn (toolEditor, track, tool, on);
    // An empty text means there is nothing to report, and the view is left as it is.
    if (text.isEmpty())
        return;
    if (view != nullptr)
        view->toolsChanged();
    status.setStatus (text);
}

void ArrangeControls::clickTrackTool (int track, ChainDevice tool)
{
    juce::String text;
    const auto result = engine.clickTrackTool (toolEditor, track, tool, text);
    if (result == ToolClick::switched)
        status.setStatus (text);
    // Any result but nothing refreshes the tools, while only a switch is put into words.
    if (result != ToolClick::nothing && view != nullptr)
        view->toolsChanged();
}

void ArrangeControls::setTrackToolValue (int param, float value)
{
    engine.setTrackToolValue (toolEditor, param, value);
}

void ArrangeControls::toggleArrangementPlayback()
{
    // Emptiness is checked only when starting, so playback under way can still be stopped after
    // the last clip is removed.
    if (!transport.isArrangementPlaying() && !engine.hasAudio (-1))
        status.setStatus ("The arrangement is empty. Drop a clip on a track, then play.", StatusKind::failure);
    else
        transport.setArrangementPlaying (!transport.isArrangementPlaying());
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void ArrangeControls::stopArrangement()
{
    // The transport's one Stop: it ends an armed recording first and says what it stopped.
    transport.stop();
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

// Returns true only when an armed recording was running and has been ended, with its take kept.
bool ArrangeControls::endRecordingForStop()
{
    if (!armedRecording)
        return false;
    finishArmedRecording (true);
    return true;
}

void ArrangeControls::transportStopped (const Transport::Stopped& stopped)
{
    // Stops that touched neither the arrangement nor the armed tracks change nothing shown here.
    if (!stopped.arrangement && !stopped.armedTracks)
        return;
    refreshArrangePlayButton();
    if (view != nullptr)
        view->repaint();
}

void ArrangeControls::refreshArrangePlayButton()
{
    // The button is lit while the view is shown or the engine plays. No notification is sent, so
    // setting the state does not act like a click.
    if (auto* button = links.viewButton ? links.viewButton() : nullptr)
        button->setToggleState (isViewShown() || engine.isPlaying(), juce::dontSendNotification);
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

// A target of 0 or more is a track index, -2 means the arrange tracks and -1 the whole
// arrangement.
void ArrangeControls::exportArrangement (int target)
{
    // A chooser still open blocks a second one; its answer resets the pointer.
    if (chooser != nullptr)
        return;
    // Both negative targets are checked as -1, so -2 is refused only when the whole arrangement is
    // empty.
    if (!arrangementHasAudio (target >= 0 ? target : -1))
    {
        status.setStatus (target < 0 ? "The arrangement is empty." : "That track is empty.", StatusKind::failure);
        return;
    }
    const juce::String title = target >= 0    ? "Export track " + juce::String (target + 1)
                               : target == -2 ? juce::String ("Export arrange tracks")
                                              : juce::String ("Export arrangement");
    chooser = std::make_unique<FolderChooser> (title, links.saveFolder ? links.saveFolder() : juce::File());
    // The answer comes once the chooser's window is gone, while these controls live.
    chooser->launchAsync (&host.getWindowComponent(),
                          [this, target] (const juce::File& folder)
                          {
                              chooser.reset();
                              // An empty file means no folder was picked, and nothing is exported.
                              if (folder != juce::File())
                                  exportArrangementTo (target, folder);
                          });
}

void ArrangeControls::exportArrangementTo (int target, const juce::File& folder)
{
    // Counted before the job is queued and taken back when its sentences arrive, so the count
    // covers waiting jobs too.
    ++exportsRunning;
    // The export is built from the model here, before the pool is involved; the pool gets the
    // finished description.
    exportArrangementOnPool (
        diskPool, makeArrangeExport (getModel(), engine.getClipLookup(), request (target), target, folder), aliveToken,
        [this] (const juce::StringArray& sentences)
        {
            --exportsRunning;
            for (const auto& sentence : sentences)
                status.setStatus (sentence);
        });
}

bool ArrangeControls::handleExportCommand (int itemId)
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
