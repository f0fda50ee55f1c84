/*
 * Connects the looper strip and the beat panel to the layer engine and the output stage, and
 * remembers the choices in the session settings. Button callbacks become engine commands followed
 * by a status text and a strip refresh. The beat is a separate sound: it is kept at its own sample
 * rate, and a resampled copy is published to the stage whenever the beat or the output rate
 * changes. A regular tick follows the player, notices rate changes and releases retired buffers.
 * Callbacks that can arrive late carry a weak token, so they do nothing once this object is gone.
 */
#include "master/panels/looper-controls.h"

#include "analysis/sound-file-writers.h"
#include "app/audio-formats.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "arrange/looper-start.h"
#include "devices/mic-input.h"
#include "engine/preview-controls.h"
#include "ui/module-place.h"

#include <cmath>
#include <new>

namespace
{
constexpr float maxBeatLevel = 1.9953f; // +6 dB
constexpr double maxFirstLoopSeconds = 240.0;
constexpr double maxBeatSeconds = 900.0;

// Bar counts outside the four offered ones fall back to 4, so a stored 12 gives a 4-bar loop.
int validBars (int n)
{
    return n == 4 || n == 8 || n == 16 || n == 32 ? n : 4;
}
} // namespace

LooperControls::LooperControls (OutputStage& stageToUse, LooperEngine& looper, ClipList& clips,
                                PreviewControls& previewToUse, const TempoModel& tempoToUse, StatusSink& statusToUse,
                                ModuleHost& host, StripInstrumentSeams& stripSeams, Hooks hooksToUse, Links linksToUse)
    : stage (stageToUse), clipList (clips), preview (previewToUse), tempo (tempoToUse), status (statusToUse),
      seams (stripSeams), hooks (hooksToUse), links (std::move (linksToUse)), engine (looper)
{
    registerAudioFormats (formats);

    const auto start = readLooperStart();
    bars = validBars (start.bars);
    strip.setBars (bars);
    engine.setSource (start.source);
    strip.showSource (start.source);
    engine.setWaitForSound (start.waitForSound);
    strip.showWait (start.waitForSound);
    // The source is read back from the engine because setSource limits it to 0..2; the stored
    // number itself might lie outside that range.
    stage.setLooperListensToInput (engine.getSource() != 0);

    wireStrip();
    wirePanel();
    wireWaveform();
    panel.setLayerStrip (&strip);
    host.installModulePanel (Module::looper, std::make_unique<ModulePlace> (panel));

    // The looper listens to the shared microphone next to what was there before it.
    if (hooks.micListeners != nullptr)
        *hooks.micListeners = [this, before = *hooks.micListeners] (MicListeners& listeners)
        {
            if (before)
                before (listeners);
            listeners.looperSource = engine.getSource();
            listeners.looperRecordStart = aboutToRecord;
            listeners.looperState = engine.getState();
        };

    // The Looper button opens the section whenever it is closed: while the beat plays the button is
    // lit with the section closed, and its own toggle would only close it again.
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        button->onClick = [this]
        {
            if (links.showArea)
                links.showArea (!looperAreaShown());
            lightLooperButton();
        };
    if (hooks.stopBeat != nullptr)
        *hooks.stopBeat = [this] { return stopBeat(); };

    // The On state is shown before the beat comes back.
    looperOn = !sessionGetBool ("looperOff");
    // The setting is stored as its opposite, "looperOff". looperOn has to be known before
    // restoreBeat, which uses it to choose between the beat's level and silence.
    panel.showOn (looperOn);
    restoreBeat();
}

// The callbacks placed in the hooks, the Looper button and the strip seams capture this object, so
// they are taken out here before it goes away.
LooperControls::~LooperControls()
{
    // The beat goes with the window that shows it; the stage's copy is released on this thread.
    stage.setBeat (nullptr, false, beatLoop, 0.0f, true);
    if (hooks.micListeners != nullptr)
        *hooks.micListeners = nullptr;
    if (hooks.stopBeat != nullptr)
        *hooks.stopBeat = nullptr;
    // The button goes back to its own toggle.
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        button->onClick = [show = links.showArea, button]
        {
            if (show)
                show (button->getToggleState());
        };
    unwireWaveform();
    panel.setLayerStrip (nullptr);
}

// ---- wiring ----

void LooperControls::wireStrip()
{
    strip.onRecord = [this] { looperRecord(); };
    strip.onPlay = [this] { looperPlayStop(); };
    strip.onUndo = [this] { looperUndo(); };
    strip.onClear = [this] { looperClear(); };
    strip.onToClip = [this] { looperToClip(); };
    strip.onBars = [this] (int n) { chooseBars (n); };
    strip.onSource = [this] (int s) { chooseSource (s); };
    strip.onWait = [this] (bool on) { chooseWait (on); };
    strip.onLayerClick = [this] (int layer) { clickLayer (layer); };
    strip.onRecordingEnded = [this]
    {
        // The microphone is closed when the looper was using it and nothing reports needing it any
        // longer. With source 0 the looper did not record from it, so it is left alone.
        if (engine.getSource() != 0 && links.needsMicInput && !links.needsMicInput() && links.closeMicIfUnused)
            links.closeMicIfUnused();
    };
}

void LooperControls::wirePanel()
{
    panel.onPlay = [this]
    {
        if (beat != nullptr && links.isBeatOnStrip && !links.isBeatOnStrip() && links.showBeatOnStrip)
            links.showBeatOnStrip();
        // The loop choice is brought in line with the button before playback is toggled, because
        // publishBeat passes beatLoop to the stage and the status text depends on it.
        if (panel.getLoopButton().getToggleState())
        {
            beatLoop = true;
            stage.setBeatLoop (true);
        }
        toggleBeatPlayback();
    };
    panel.onLoop = [this] (bool on)
    {
        beatLoop = on;
        stage.setBeatLoop (on);
        sessionSetBool ("beatLoop", on);
    };
    panel.onOn = [this] (bool on) { setLooperOn (on); };
    panel.onFileDropped = [this] (const juce::String& path) { loadBeatFile (path, true); };
    panel.onClipDropped = [this] (const juce::String& id) { setBeatFromClip (id); };
    panel.onTick = [this] { tick(); };
}

void LooperControls::wireWaveform()
{
    seams.readBeat = [this] (StripBeatView& view)
    {
        if (beat == nullptr)
            return false;
        // The view shares the beat at its own rate, not the copy resampled for the stage, so the
        // rate must travel with it.
        view.buffer = beat;
        view.rate = beatRate;
        view.title = beatTitle;
        return true;
    };
    seams.isBeatWaveOn = [this] { return beat != nullptr; };
    seams.getBeatPlayFraction = [this]
    {
        const auto& player = stage.getLooperBeat();
        const auto length = player.getLength();
        // A stopped or empty player gives -1, which also avoids dividing by zero. Position 24000
        // of 96000 gives 0.25; being a fraction, it fits the unresampled buffer that readBeat
        // hands out too.
        return player.isPlaying() && length > 0 ? (double)player.getPosition() / (double)length : -1.0;
    };
    seams.isBeatPlaying = [this] { return stage.getLooperBeat().isPlaying(); };
    seams.publishBeat = [this] (bool fromStart) { publishBeat (fromStart); };
    seams.toggleBeatPlayback = [this] { toggleBeatPlayback(); };
}

void LooperControls::unwireWaveform()
{
    seams.readBeat = nullptr;
    seams.isBeatWaveOn = nullptr;
    seams.getBeatPlayFraction = nullptr;
    seams.isBeatPlaying = nullptr;
    seams.publishBeat = nullptr;
    seams.toggleBeatPlayback = nullptr;
}

// ---- helpers ----

double LooperControls::outputRate() const
{
    // The floor of 1000 keeps the divisions by this rate and the sample counts made from it above
    // zero even when the stage reports 0.
    return std::max (stage.getSampleRate(), 1000.0);
}

bool LooperControls::looperAreaShown() const
{
    return links.isAreaShown && links.isAreaShown();
}

void LooperControls::showLooperArea()
{
    if (!looperAreaShown() && links.showArea)
        links.showArea (true);
}

void LooperControls::lightLooperButton()
{
    // The button is lit for an open section or a playing beat, so the player has to be asked as
    // well as the area.
    const bool lit = looperAreaShown() || stage.getLooperBeat().isPlaying();
    if (auto* button = links.looperButton ? links.looperButton() : nullptr)
        if (button->getToggleState() != lit)
            button->setToggleState (lit, juce::dontSendNotification);
}

void LooperControls::showBeatInWaveformIfShown()
{
    if (looperAreaShown() && links.showBeatOnStrip)
        links.showBeatOnStrip();
}

void LooperControls::retire (SharedAudioBuffer buffer)
{
    preview.retireAudioBuffer (std::move (buffer));
}

void LooperControls::tick()
{
    stage.drainRetired();
    panel.setPlaying (stage.getLooperBeat().isPlaying());
    if (beat != nullptr)
    {
        const double rate = outputRate();
        // publishBeat stores the rate it used, so a change from 44100 to 48000 causes one new
        // resampling, not one per tick. A difference of up to 1 Hz is ignored.
        if (std::abs (rate - lastPublishedRate) > 1.0)
            publishBeat (false);
        const auto& player = stage.getLooperBeat();
        // The player holds the resampled copy, so its position and length count samples at the
        // output rate, not at beatRate.
        panel.setTimeText ((double)player.getPosition() / rate, (double)player.getLength() / rate);
    }
    lightLooperButton();
}

// ---- the looper's commands ----

void LooperControls::looperRecord (bool fromCountIn)
{
    retire (nullptr); // prunes the retired layers

    const int state = engine.getState();
    // A second press while a layer waits or records cancels it instead of arming another. The
    // state is kept from before the stop so that the message can tell the two cases apart.
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
    {
        engine.stopRecording();
        status.setStatus (state == LooperEngine::waiting ? "Looper is not waiting any more."
                                                         : "That layer was not kept.");
        strip.refresh();
        return;
    }

    if (!fromCountIn && links.isCountInOn && links.isCountInOn() && links.countIn)
    {
        // The count-in calls back later, perhaps after this object is gone, which is why the token
        // is tested first. Passing true keeps the second call from starting another count-in.
        links.countIn (
            [this, token = std::weak_ptr<bool> (alive)]
            {
                if (!token.expired())
                    looperRecord (true);
            });
        return;
    }

    const int unit = tempo.getUnit() < 2 ? 1 : tempo.getUnit();
    // Beats are converted to quarter notes before the tempo is applied. Four bars of 4/4 at 120
    // BPM give 4 * 4 / 4 * 4 * 60 / 120 = 8 seconds; in 6/8 they give 6. The tempo limit also
    // keeps the divisor above zero.
    const double seconds = (double)tempo.getBeats() * 4.0 / (double)unit * (double)bars * 60.0 /
                           juce::jlimit (20.0, 300.0, tempo.getTempo());
    const int layers = engine.getLayerCount();
    // The limit applies to the first layer alone, since later ones take the loop's existing length
    // whatever the tempo says now. At 20 BPM, 32 bars of 4/4 would last 384 seconds and are
    // refused.
    if (layers == 0 && seconds > maxFirstLoopSeconds)
    {
        status.setStatus ("That loop would be over 4 minutes. Pick fewer bars or a faster tempo.");
        return;
    }

    if (engine.getSource() != 0)
    {
        // The flag is raised just around the call, so a listener query made during it sees
        // looperRecordStart as true, and one made at another time sees false.
        aboutToRecord = true;
        if (links.openMicInput)
            links.openMicInput (true);
        aboutToRecord = false;
    }

    // At 48000 Hz an 8-second loop asks for 384000 samples. The engine uses this number when it
    // has no loop length yet.
    const int n = (int)std::lround (outputRate() * seconds);
    bool armed = false;
    try
    {
        // The engine allocates before it changes any field, so running out of memory leaves the
        // finished layers as they were.
        armed = engine.armLayer (n);
    }
    catch (const std::bad_alloc&)
    {
        status.setStatus ("There is not enough memory for another layer. Undo or Clear one first.");
        return;
    }
    if (!armed)
    {
        // armLayer returns a plain false for more than one reason, so the layer count is read
        // again to choose the message.
        status.setStatus (engine.getLayerCount() >= LooperEngine::maxLayers
                              ? "The looper holds 8 layers. Undo or Clear one to record another."
                              : "The looper is busy. Try again.");
        return;
    }

    showLooperArea();
    // The count was taken before arming, so with two finished layers this announces layer 3.
    if (layers > 0)
        status.setStatus ("Layer " + juce::String (layers + 1) + " starts at the top of the loop.");
    else if (engine.getWaitForSound())
        status.setStatus ("Looper: play, and recording starts on your first sound. " + juce::String (bars) + " bars.");
    else
        status.setStatus ("Looper: recording " + juce::String (bars) + " bars.");
    strip.refresh();
}

void LooperControls::looperPlayStop()
{
    if (engine.getLayerCount() == 0)
    {
        status.setStatus ("Record a layer first.");
        return;
    }
    const bool playing = engine.playOrStop();
    status.setStatus (playing ? "Looper playing." : "Looper stopped.");
    strip.refresh();
}

void LooperControls::looperUndo()
{
    const int state = engine.getState();
    // An unfinished recording is dropped first, and then the newest finished layer goes as well:
    // with two layers done and a third recording, one press leaves one.
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
        engine.stopRecording();
    if (engine.getLayerCount() == 0)
    {
        strip.refresh();
        return;
    }
    retire (engine.removeNewestLayer());
    status.setStatus (engine.getLayerCount() > 0 ? "Took away the newest layer." : "Looper is empty.");
    strip.refresh();
}

void LooperControls::looperClear()
{
    LooperEngine::LayerArray removed;
    engine.clear (removed);
    // The engine hands the layers over instead of freeing them, and each goes through the same
    // retire path as an undone one.
    for (auto& layer : removed)
        retire (std::move (layer));
    strip.setBars (bars);
    status.setStatus ("Looper cleared.");
    strip.refresh();
}

void LooperControls::looperToClip()
{
    auto heard = engine.heardLayers();
    // The loop length counts only when a layer exists, because the engine can hold a length while
    // the first layer is still armed.
    const int length = engine.getLayerCount() > 0 ? engine.getLoopLength() : 0;
    if (length <= 0)
    {
        status.setStatus ("Record a layer first.");
        return;
    }
    const auto name = "Loop " + juce::String (bars) + " bars";
    const double rate = outputRate();
    if (links.mixPool == nullptr)
    {
        // Without a pool the mix is made right here, and the caller waits for it.
        juce::AudioBuffer<float> mix;
        mixLoopLayers (heard, length, mix);
        if (links.bounce)
            links.bounce (name, std::move (mix), rate);
        return;
    }
    // The layers are shared and never written again; the mix comes back by the bounce.
    links.mixPool->addJob (
        [heard = std::move (heard), length, name, rate, bounce = links.bounce, token = std::weak_ptr<bool> (alive)]
        {
            // The mix is held by a shared pointer because the closure passed on must be copyable;
            // it also saves copying the audio into the message.
            auto mix = std::make_shared<juce::AudioBuffer<float>>();
            mixLoopLayers (heard, length, *mix);
            juce::MessageManager::callAsync (
                [mix, name, rate, bounce, token]
                {
                    // The token is tested here on the message thread, not in the worker, so that a
                    // window closed while the job ran gets no clip. bounce was copied into the
                    // job, so the worker does not reach into this object.
                    if (!token.expired() && bounce)
                        bounce (name, std::move (*mix), rate);
                });
        });
}

void LooperControls::chooseBars (int n)
{
    if (engine.getLayerCount() > 0)
    {
        status.setStatus ("The loop length is set by the first layer. Clear the looper to pick another length.");
        // The strip may already show the refused choice, so it is set back to the length in use.
        strip.setBars (bars);
        return;
    }
    bars = validBars (n);
    strip.setBars (bars);
    sessionSetInt ("looperBars", bars);
    status.setStatus ("Looper: " + juce::String (bars) + " bars.");
}

void LooperControls::chooseSource (int s)
{
    engine.setSource (s);
    const int source = engine.getSource();
    // The value stored is the one the engine accepted: a request of 5 is limited to 2 and saved as
    // 2.
    sessionSetInt ("looperSource", source);
    stage.setLooperListensToInput (source != 0);
    if (source != 0 && links.needsMicInput && links.needsMicInput() && links.openMicInput)
        links.openMicInput (false);
}

void LooperControls::chooseWait (bool on)
{
    engine.setWaitForSound (on);
    sessionSetBool ("looperWait", on);
    strip.refresh();
}

void LooperControls::clickLayer (int layer)
{
    // Slots beyond the layer count are empty, so a click there must not flip their flag. Layers
    // count from 0 here and from 1 in the text.
    if (layer < 0 || layer >= engine.getLayerCount())
        return;
    const bool muted = engine.toggleLayerMuted (layer);
    status.setStatus ("Layer " + juce::String (layer + 1) + (muted ? " muted." : " playing."));
    strip.refresh();
}

// ---- the beat ----

void LooperControls::setBeatSourceBpm (int bpm)
{
    beatSourceBpm = juce::jlimit (20, 300, bpm);
    stage.setBeatSourceTempo (beatSourceBpm);
    sessionSetInt ("beatSourceBpm", beatSourceBpm);
}

void LooperControls::publishBeat (bool reset)
{
    const double rate = outputRate();
    SharedAudioBuffer published;
    // Each publication is resampled from the untouched beat, so repeated rate changes do not pile
    // up conversion losses. With no beat, the stage is given an empty buffer.
    if (beat != nullptr && beatRate >= 1000.0)
        published = resampleShared (*beat, beatRate, rate);
    lastPublishedRate = rate;
    // The player's present state is passed back in, so a beat that is playing can carry on through
    // a rate change. A switched-off looper publishes at level 0.
    stage.setBeat (std::move (published), stage.getLooperBeat().isPlaying(), beatLoop, looperOn ? beatLevel : 0.0f,
                   reset);
    stage.drainRetired();
    if (beat != nullptr)
    {
        const auto& player = stage.getLooperBeat();
        panel.setTimeText ((double)player.getPosition() / rate, (double)player.getLength() / rate);
    }
}

void LooperControls::toggleBeatPlayback()
{
    if (beat == nullptr)
    {
        status.setStatus ("Drop a beat first.");
        return;
    }
    auto& player = stage.getLooperBeat();
    const bool wasPlaying = player.isPlaying();
    // An empty player or one filled for another output rate gets a fresh copy before it starts,
    // without waiting for the next tick.
    if (player.getLength() == 0 || std::abs (outputRate() - lastPublishedRate) > 1.0)
        publishBeat (false);
    stage.setBeatPlaying (!wasPlaying);
    // The state is read back because starting can fail, for example when nothing could be
    // published. Not playing now and not playing before then gives the last message, not "paused".
    const bool playing = player.isPlaying();
    panel.setPlaying (playing);
    lightLooperButton();
    if (playing)
        status.setStatus (beatLoop ? "Looper beat playing." : "Looper beat playing once. Loop repeats it.");
    else if (wasPlaying)
        status.setStatus ("Looper beat paused.");
    else
        status.setStatus ("That beat could not be played.");
}

bool LooperControls::stopBeat()
{
    // The return value tells the caller whether there was a playing beat to stop.
    if (!stage.getLooperBeat().isPlaying())
        return false;
    stage.setBeatPlaying (false);
    panel.setPlaying (false);
    lightLooperButton();
    return true;
}

void LooperControls::setBeatFromClip (const juce::String& clipId)
{
    const auto* clip = clipList.find (clipId);
    const int length = clip != nullptr ? clipAudioLength (*clip) : 0;
    if (clip == nullptr || clip->audio == nullptr || length < 1 || clip->sampleRate < 1000.0)
    {
        status.setStatus ("That clip has no audio for the beat.");
        return;
    }
    // The crop start is limited to the audio before the count is taken from it: a start of 1000
    // and an end of 5000 give 4000 samples.
    const int start = juce::jlimit (0, length, clip->cropStart);
    const int count = clipSelectionEnd (*clip) - start;
    if (count <= 0)
    {
        status.setStatus ("That clip has no audio for the beat.");
        return;
    }
    // At 48000 Hz, 15 minutes allow 43200000 samples.
    if ((double)count > std::round (clip->sampleRate * maxBeatSeconds))
    {
        status.setStatus ("That beat is longer than 15 minutes.");
        return;
    }

    const auto& source = *clip->audio;
    // The selection is copied, so later changes to the clip leave the beat alone. The checks above
    // come first, which keeps the old beat when the clip is refused.
    auto taken = makeSharedBuffer (source.getNumChannels(), count);
    for (int c = 0; c < source.getNumChannels(); ++c)
        taken->copyFrom (c, 0, source, c, start, count);
    beat = std::move (taken);
    beatRate = clip->sampleRate;
    beatTitle = clip->name;
    const double clipBpm = clip->bpm;
    // A clip tempo from 40 to 240 is used; a clip with 0 or 400 takes the project tempo instead.
    setBeatSourceBpm ((int)std::lround (clipBpm >= 40.0 && clipBpm <= 240.0 ? clipBpm : tempo.getTempo()));

    // The beat file goes through the atomic writer: a failed write keeps the old file, and the
    // settings then forget the beat rather than point at a file that does not hold it.
    const auto file = getLibraryFolder().getChildFile ("beat.wav");
    juce::String error;
    if (writeWavFile (file, *beat, beatRate, 24, {}, error, ownerOnlyFileMode))
    {
        sessionSetVar ("beatPath", file.getFullPathName());
        sessionSetVar ("beatTitle", beatTitle);
    }
    else
    {
        sessionSetVar ("beatPath", {});
        sessionSetVar ("beatTitle", {});
    }

    publishBeat (true);
    panel.setBeatLoaded (beatTitle, true);
    showBeatInWaveformIfShown();
    status.setStatus ("Beat: " + beatTitle + ".");
}

void LooperControls::loadBeatFile (const juce::String& path, bool byUser)
{
    // Restoring at start-up runs through the same code but stays silent; messages are shown just
    // for the user's own drop.
    auto say = [this, byUser] (const juce::String& text)
    {
        if (byUser)
            status.setStatus (text);
    };
    // juce::File expects an absolute path, so a relative one is replaced by an empty file and
    // refused below.
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (path.isEmpty() || file == juce::File() || !file.existsAsFile())
    {
        say ("Drop a sound file for the beat.");
        return;
    }
    auto reader = createFileReader (formats, file);
    int samplesPerFrame = defaultSamplesPerFrame;
    juce::int64 length = 0;
    if (reader != nullptr)
    {
        if (reader->getFormatName().containsIgnoreCase ("mp3"))
            samplesPerFrame = readMp3SamplesPerFrame (file);
        // The MP3 frame size has to be found first, since the length correction and the later read
        // both depend on it.
        length = correctMp3Length (*reader, samplesPerFrame);
    }
    if (reader == nullptr || length < 1 || reader->sampleRate < 1000.0 || reader->numChannels < 1)
    {
        say ("That beat could not be read.");
        return;
    }
    // The same limit is handed to the reader below as its cap; at 44100 Hz it is 39690000 samples.
    const auto longest = (juce::int64)std::llround (reader->sampleRate * maxBeatSeconds);
    if (length > longest)
    {
        say ("That beat is longer than 15 minutes.");
        return;
    }
    auto read = readAudioShared (*reader, samplesPerFrame, longest);
    if (read == nullptr || read->getNumSamples() < 1)
    {
        say ("That beat could not be read.");
        return;
    }

    // The old beat stays in place up to here, so a file that fails any check above does not cost
    // the user the current one.
    beat = std::move (read);
    beatRate = reader->sampleRate;
    beatTitle = file.getFileNameWithoutExtension();
    sessionSetVar ("beatPath", path);
    // A new file takes the project tempo and clears the stored title. A restore must skip both,
    // because restoreBeat has already set the saved tempo and still needs the title.
    if (byUser)
    {
        setBeatSourceBpm ((int)std::lround (tempo.getTempo()));
        sessionSetVar ("beatTitle", {});
    }
    publishBeat (true);
    panel.setBeatLoaded (beatTitle, true);
    showBeatInWaveformIfShown();
    say ("Beat: " + beatTitle + ".");
}

void LooperControls::restoreBeat()
{
    // Nothing plays after start-up until Play, even on an engine that played under an earlier window.
    stage.setBeatPlaying (false);
    beatLevel = (float)sessionGetNumberInRange ("beatLevel", 0.8, 0.0, maxBeatLevel);
    // The limit below does not catch a NaN, since comparisons with it are false, so it is replaced
    // first.
    if (!std::isfinite (beatLevel))
        beatLevel = 0.8f;
    beatLevel = juce::jlimit (0.0f, maxBeatLevel, beatLevel);
    stage.setBeatLevel (looperOn ? beatLevel : 0.0f);

    // Without a stored choice beatLoop keeps the value it already has.
    if (sessionHasKey ("beatLoop"))
        beatLoop = sessionGetBool ("beatLoop");
    panel.showLoop (beatLoop);
    stage.setBeatLoop (beatLoop);

    // The fallback is the rounded project tempo, so 92.6 becomes 93.
    beatSourceBpm = sessionGetIntInRange ("beatSourceBpm", (int)std::lround (tempo.getTempo()), 20, 300);
    beatSourceBpm = juce::jlimit (20, 300, beatSourceBpm);
    stage.setBeatSourceTempo (beatSourceBpm);

    const auto path = sessionGetString ("beatPath");
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (path.isNotEmpty() && file != juce::File() && file.existsAsFile())
    {
        loadBeatFile (path, false);
        const auto storedTitle = sessionGetString ("beatTitle");
        // A beat taken from a clip is saved as beat.wav and would come back titled "beat"; the
        // stored title brings back the clip's name.
        if (storedTitle.isNotEmpty() && beat != nullptr)
            beatTitle = storedTitle;
        panel.setBeatLoaded (beatTitle, beat != nullptr);
    }
    else
        panel.setBeatLoaded ({}, false);
    lightLooperButton();
}

void LooperControls::setLooperOn (bool on)
{
    looperOn = on;
    sessionSetBool ("looperOff", !on);
    // Switching off just silences the beat: its level is kept, and nothing here stops the player.
    stage.setBeatLevel (on ? beatLevel : 0.0f);
    status.setStatus (on ? "Looper on." : "Looper off. The beat and its layers stay.");
}

void LooperControls::setBeatLevel (float level)
{
    // A non-finite level leaves the old one in place, and 2.5 becomes 1.9953. While the looper is
    // off the new level is remembered but the stage stays at 0.
    beatLevel = std::isfinite (level) ? juce::jlimit (0.0f, maxBeatLevel, level) : beatLevel;
    stage.setBeatLevel (looperOn ? beatLevel : 0.0f);
}
