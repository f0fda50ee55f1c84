/*
 * Passes play requests straight to the players and gathers their stopping and the count-in in one
 * place. A stop first lets the listeners end their recordings, then stops the players while noting
 * which ones ran, then hands that record to the listeners, and ends the clip preview last. The
 * players are held by reference and the listeners as raw pointers, so the players must outlive
 * this object and a listener must be removed before it is destroyed.
 */
#include "engine/transport.h"

#include "arrange/arrange-engine.h"
#include "arrange/looper-engine.h"
#include "audio/looper-beat.h"
#include "audio/metronome.h"
#include "drums/drum-rack.h"
#include "engine/clip-preview-player.h"
#include "keys/keyboard-synth.h"

#include <algorithm>

Transport::Transport (ClipPreviewPlayer& previewToUse, ArrangementEngine& arrangementToUse, LooperEngine& looperToUse,
                      LooperBeat& beatToUse, DrumRack& rackToUse, KeyboardSynth& synthToUse, Metronome& metronomeToUse)
    : preview (previewToUse), arrangement (arrangementToUse), looper (looperToUse), beat (beatToUse), rack (rackToUse),
      synth (synthToUse), metronome (metronomeToUse)
{
}

void Transport::addListener (Listener* listener)
{
    // Null and repeated listeners are ignored, so one that registers twice is still told once per
    // stop.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void Transport::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// ---- Play

void Transport::setArrangementPlaying (bool on)
{
    if (on)
        arrangement.play();
    else
        arrangement.stop();
}

bool Transport::isArrangementPlaying() const noexcept
{
    return arrangement.isPlaying();
}

void Transport::setBeatPlaying (bool on)
{
    beat.setPlaying (on);
}

void Transport::setRackPlaying (bool on)
{
    rack.setPlaying (on);
}

void Transport::setRollPlaying (bool on)
{
    synth.setRollPlaying (on);
}

bool Transport::toggleLooper()
{
    return looper.playOrStop();
}

// ---- Stop

Transport::Stopped Transport::stop()
{
    Stopped stopped;
    // The call stands left of the || so that every listener ends its recording, even after an
    // earlier one returned true.
    for (size_t i = 0; i < listeners.size(); ++i)
        stopped.armedTracks = listeners[i]->endRecordingForStop() || stopped.armedTracks;
    stopped.arrangement = arrangement.isPlaying();
    // Armed tracks alone also stop the arrangement, but the record then still says that it was not
    // playing.
    if (stopped.arrangement || stopped.armedTracks)
        arrangement.stop();
    stopped.beat = beat.isPlaying();
    if (stopped.beat)
        beat.setPlaying (false);
    stopped.rack = rack.stopWithTransport();
    stopped.roll = synth.isRollPlaying();
    if (stopped.roll)
        synth.setRollPlaying (false);
    // A looper that waits for, records or plays layers stops as its own Stop stops it: the take
    // under way is not kept.
    const int looperState = looper.getState();
    stopped.looper = looperState == LooperEngine::waiting || looperState == LooperEngine::recordingState ||
                     looperState == LooperEngine::playingState;
    // playOrStop is a toggle: without the state check, an idle looper with layers would start
    // playing on a stop.
    if (stopped.looper)
        looper.playOrStop();
    for (size_t i = 0; i < listeners.size(); ++i)
        listeners[i]->transportStopped (stopped);
    // Without a window nothing else ends the clip preview.
    if (preview.isPlaying())
    {
        preview.stop();
        stopped.preview = true;
    }
    return stopped;
}

// ---- Count-in

juce::String Transport::toggleCountIn (int kind, std::function<void()> action, bool enabled)
{
    if (!countIn.isWaiting())
        metronome.takeCountInFinished(); // a cancelled count-in that ran out must not end this one
    const auto result = countIn.toggle (kind, std::move (action), enabled);
    // The exchange reads and clears the request in one step, so one request starts one count-in.
    if (countIn.request.exchange (0) != 0)
        metronome.requestCountIn();
    return result.status;
}

juce::String Transport::pollCountIn()
{
    if (!countIn.isWaiting())
        return {};
    const bool finished = metronome.takeCountInFinished();
    return countIn.poll (finished, metronome.countInBeatsLeft());
}
