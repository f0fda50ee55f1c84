/*
 * Joins a loop recorder and a backing beat to the window: strip and panel callbacks become engine
 * and output stage calls, and the choices are saved as session settings. The beat is held at its
 * own sample rate, while the stage gets a copy resampled to the output rate, so a rate change
 * means publishing it again, which the periodic tick watches for. Recording passes through the
 * count-in, a length check and the microphone before the engine is armed. Callbacks handed to
 * other parts of the window capture this object, so the destructor takes them back before its
 * members go.
 */
#include "main/main-component-looper.h"

#include "analysis/sound-file-writers.h"
#include "app/audio-formats.h"
#include "app/folders.h"
#include "app/settings-store.h"
#include "clips/panels/strip-controls.h"
#include "devices/mic-input.h"
#include "devices/panels/device-edit-controls.h"
#include "engine/preview-controls.h"
#include "main/main-component-audio-controls.h"
#include "main/module-place.h"
#include "main/module-table.h"
#include "main/start-settings.h"

#include <cmath>
#include <new>

namespace
{
constexpr float maxBeatLevel = 1.9953f; // +6 dB
constexpr double maxFirstLoopSeconds = 240.0;
// Compared in samples at the source's own rate, so at 44100 Hz the limit is 39,690,000 samples.
constexpr double maxBeatSeconds = 900.0;

// Any other count becomes 4, so 12 from the settings or a caller gives 4 bars. Both the
// constructor and chooseBars go through here.
int validBars (int n)
{
    return n == 4 || n == 8 || n == 16 || n == 32 ? n : 4;
}
} // namespace

// The engine is built on the output stage's retire queue, so the owner's stage must exist by now.
// Saved values are shown on the strip before wireStrip connects its handlers, so showing them
// cannot run the code that saves them again.
MainComponent::LooperControls::LooperControls (MainComponent& ownerToUse)
    : owner (ownerToUse), engine (ownerToUse.getOutputStage().getRetireQueue())
{
    registerAudioFormats (formats);

    const auto start = readLooperStart();
    bars = validBars (start.bars);
    strip.setBars (bars);
    engine.setSource (start.source);
    strip.showSource (start.source);
    engine.setWaitForSound (start.waitForSound);
    strip.showWait (start.waitForSound);
    // The source is read back from the engine, so the stage follows the value the engine really
    // holds. Source 0 is the one that does not listen to the input.
    owner.getOutputStage().setLooperListensToInput (engine.getSource() != 0);

    wireStrip();
    wirePanel();
    wireWaveform();
    panel.setLayerStrip (&strip);
    owner.installModulePanel (Module::looper, std::make_unique<ModulePlace> (panel));

    // The looper listens to the shared microphone next to what was there before it.
    auto& edits = owner.getDeviceEditControls();
    // The capture copies the earlier callback before the assignment replaces it. It runs first, so
    // the looper's three fields are filled in last and keep their values.
    edits.addMicListeners = [this, before = edits.addMicListeners] (MicListeners& listeners)
    {
        if (before)
            before (listeners);
        listeners.looperSource = engine.getSource();
        listeners.looperRecordStart = aboutToRecord;
        listeners.looperState = engine.state.load();
    };

    // The Looper button opens the section whenever it is closed: while the beat plays the button is
    // lit with the section closed, and its own toggle would only close it again.
    if (auto* button = owner.getModuleButton (Module::looper))
        button->onClick = [this]
        {
            // The new state comes from whether the section is open, not from the button's toggle.
            // The light is then worked out again, since closing the section must leave the button
            // lit if the beat still plays.
            owner.setDeviceShown (Module::looper, !looperAreaShown());
            lightLooperButton();
        };
    owner.getAudioControls().stopBeat = [this] { return stopBeat(); };

    // Heard once it is whole; the On state is shown before the beat comes back.
    owner.getOutputStage().setLooper (&engine);
    // The setting is stored the other way round: "looperOff" false means on. This has to be known
    // before restoreBeat, which sends the stage a level of 0 when the looper is off.
    looperOn = !sessionGetBool ("looperOff");
    panel.showOn (looperOn);
    restoreBeat();
}

MainComponent::LooperControls::~LooperControls()
{
    // The stage holds a plain pointer to the engine, which is a member here, so it must be taken
    // away before the members are destroyed.
    owner.getOutputStage().setLooper (nullptr);
    // The beat goes with the window that shows it; the stage's copy is released on this thread.
    owner.getOutputStage().setBeat (nullptr, false, beatLoop, 0.0f, true);
    // The pointers are tested directly because either set of controls may be absent at this point.
    // Their callbacks capture this object and must not outlive it.
    if (owner.deviceEditControls != nullptr)
        owner.deviceEditControls->addMicListeners = nullptr;
    if (owner.audioControls != nullptr)
        owner.audioControls->stopBeat = nullptr;
    // The button stays usable without this object: the replacement handler captures the owner and
    // the button instead of this, and follows the button's own toggle state.
    if (auto* button = owner.getModuleButton (Module::looper))
        button->onClick = [o = &owner, button] { o->setDeviceShown (Module::looper, button->getToggleState()); };
    unwireWaveform();
    panel.setLayerStrip (nullptr);
}

// ---- wiring ----

void MainComponent::LooperControls::wireStrip()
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
        auto& edits = owner.getDeviceEditControls();
        // With source 0 the looper had no use for the microphone, so it is left as it is.
        // Otherwise it is offered for closing once a recording ends, unless the device controls
        // say they need it.
        if (engine.getSource() != 0 && !edits.needsMicInput())
            edits.closeMicIfUnused();
    };
}

void MainComponent::LooperControls::wirePanel()
{
    panel.onPlay = [this]
    {
        // Play brings the beat into the waveform first, unless it is already shown there.
        if (beat != nullptr && !owner.getStripControls().beatShown)
            owner.getStripControls().showLooperBeatInWaveform();
        // A lit Loop button wins over the stored flag before playback starts, so the sound and the
        // message in toggleBeatPlayback agree with what the panel shows. Nothing is saved here;
        // onLoop does that.
        if (panel.getLoopButton().getToggleState())
        {
            beatLoop = true;
            owner.getOutputStage().setBeatLoop (true);
        }
        toggleBeatPlayback();
    };
    panel.onLoop = [this] (bool on)
    {
        beatLoop = on;
        owner.getOutputStage().setBeatLoop (on);
        sessionSetBool ("beatLoop", on);
    };
    panel.onOn = [this] (bool on) { setLooperOn (on); };
    panel.onFileDropped = [this] (const juce::String& path) { loadBeatFile (path, true); };
    panel.onClipDropped = [this] (const juce::String& id) { setBeatFromClip (id); };
    panel.onTick = [this] { tick(); };
}

void MainComponent::LooperControls::wireWaveform()
{
    auto& seams = owner.getStripControls().instruments;
    // False means there is no beat, and the view is then left untouched. The view gets the beat at
    // its own rate, not the resampled copy the stage plays, so buffer and rate belong together.
    seams.readBeat = [this] (StripBeatView& view)
    {
        if (beat == nullptr)
            return false;
        view.buffer = beat;
        view.rate = beatRate;
        view.title = beatTitle;
        return true;
    };
    seams.isBeatWaveOn = [this] { return beat != nullptr; };
    seams.getBeatPlayFraction = [this]
    {
        // A fraction of the published length, or -1 when nothing plays: position 22050 of 88200
        // gives 0.25. The length test also keeps an empty player from causing a division by zero.
        const auto& player = owner.getOutputStage().getBeatPlayer();
        const auto length = player.getLength();
        return player.isPlaying() && length > 0 ? (double)player.getPosition() / (double)length : -1.0;
    };
    seams.isBeatPlaying = [this] { return owner.getOutputStage().getBeatPlayer().isPlaying(); };
    seams.publishBeat = [this] (bool fromStart) { publishBeat (fromStart); };
    seams.toggleBeatPlayback = [this] { toggleBeatPlayback(); };
}

// Reads the owner's pointer instead of calling getStripControls(), since the strip controls may
// already be gone during teardown. Every function set by wireWaveform is cleared here, so a new
// one there needs its line here too.
void MainComponent::LooperControls::unwireWaveform()
{
    if (owner.stripControls == nullptr)
        return;
    auto& seams = owner.stripControls->instruments;
    seams.readBeat = nullptr;
    seams.isBeatWaveOn = nullptr;
    seams.getBeatPlayFraction = nullptr;
    seams.isBeatPlaying = nullptr;
    seams.publishBeat = nullptr;
    seams.toggleBeatPlayback = nullptr;
}

// ---- helpers ----

double MainComponent::LooperControls::outputRate() const
{
    // The floor keeps the divisions and the resampling valid when the stage reports no rate: 0
    // becomes 1000.
    return std::max (owner.getOutputStage().getSampleRate(), 1000.0);
}

bool MainComponent::LooperControls::looperAreaShown() const
{
    return owner.isModuleOpen (Module::looper);
}

void MainComponent::LooperControls::showLooperArea()
{
    if (!looperAreaShown())
        owner.setDeviceShown (Module::looper, true);
}

// Lit while the section is open or the beat plays. It runs on every tick, so the button is touched
// only on a real change, and without a notification that could set off its handlers.
void MainComponent::LooperControls::lightLooperButton()
{
    const bool lit = looperAreaShown() || owner.getOutputStage().getBeatPlayer().isPlaying();
    if (auto* button = owner.getModuleButton (Module::looper))
        if (button->getToggleState() != lit)
            button->setToggleState (lit, juce::dontSendNotification);
}

// With the section closed, loading a beat leaves the waveform showing what it had.
void MainComponent::LooperControls::showBeatInWaveformIfShown()
{
    if (looperAreaShown())
        owner.getStripControls().showLooperBeatInWaveform();
}

void MainComponent::LooperControls::retire (SharedAudioBuffer buffer)
{
    owner.getPreviewControls().retireAudioBuffer (std::move (buffer));
}

// Run by the panel's onTick. It releases buffers the stage has finished with and brings the panel
// and button in line with the player, whose state can change without a click here.
void MainComponent::LooperControls::tick()
{
    auto& stage = owner.getOutputStage();
    stage.drainRetired();
    panel.setPlaying (stage.getBeatPlayer().isPlaying());
    if (beat != nullptr)
    {
        const double rate = outputRate();
        // A move from 44100 to 48000 Hz would play the old copy at the wrong speed, so the beat is
        // resampled and published without a reset. publishBeat stores the new rate, so this
        // happens once per change.
        if (std::abs (rate - lastPublishedRate) > 1.0)
            publishBeat (false);
        // Position and length count samples of the published copy, so they are divided by the
        // output rate and not by beatRate: 96000 samples at 48000 Hz show as 2 seconds.
        const auto& player = stage.getBeatPlayer();
        panel.setTimeText ((double)player.getPosition() / rate, (double)player.getLength() / rate);
    }
    lightLooperButton();
}

// ---- the looper's commands ----

void MainComponent::LooperControls::looperRecord (bool fromCountIn)
{
    retire (nullptr); // prunes the retired layers

    // Read once, so the message describes the state that was stopped even though stopRecording
    // changes it.
    const int state = engine.state.load();
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
    {
        engine.stopRecording();
        owner.setStatus (state == LooperEngine::waiting ? "Looper is not waiting any more."
                                                        : "That layer was not kept.");
        return;
    }

    auto& audio = owner.getAudioControls();
    // A count-in that is already waiting is also sent to toggleCountIn, even if the option has
    // since been switched off.
    if (!fromCountIn && (audio.isCountInEnabled() || audio.isCountInWaiting()))
    {
        // The count ends later, when the window or its looper controls may be gone, so both are
        // checked before the call.
        juce::Component::SafePointer<MainComponent> safe (&owner);
        audio.toggleCountIn (3,
                             [safe]
                             {
                                 if (safe != nullptr && safe->looperControls != nullptr)
                                     safe->looperControls->looperRecord (true);
                             });
        return;
    }

    const auto& tempo = owner.getTempoModel();
    const int unit = tempo.getUnit() < 2 ? 1 : tempo.getUnit();
    // Beats are turned into quarter notes, then into seconds. Four bars of 4/4 at 120 give 16
    // quarters, or 8 seconds; four bars of 6/8 give 12 quarters, or 6 seconds. The tempo is
    // clamped, so the divisor cannot be zero.
    const double seconds = (double)tempo.getBeats() * 4.0 / (double)unit * (double)bars * 60.0 /
                           juce::jlimit (20.0, 300.0, tempo.getTempo());
    const int layers = engine.publishedLayerCount.load();
    // Only the first layer is tested, because it sets the loop length. In 4/4 at 30, 32 bars come
    // to 256 seconds and are refused, while 16 bars come to 128 and pass.
    if (layers == 0 && seconds > maxFirstLoopSeconds)
    {
        owner.setStatus ("That loop would be over 4 minutes. Pick fewer bars or a faster tempo.");
        return;
    }

    if (engine.getSource() != 0)
    {
        // The flag is up only around this call. The addMicListeners callback copies it into
        // looperRecordStart, so a query made while the microphone opens can tell that a take is
        // about to begin.
        aboutToRecord = true;
        owner.getDeviceEditControls().openMicInput (true);
        aboutToRecord = false;
    }

    // Worked out after the microphone is opened, so a sample rate changed by the opening is the
    // one used. At 48000 Hz, 8 seconds make 384000 samples.
    const int n = (int)std::lround (outputRate() * seconds);
    bool armed = false;
    try
    {
        // A failed allocation ends in a message and leaves the earlier layers in place, instead of
        // letting the exception leave the button handler.
        armed = engine.armLayer (n);
    }
    catch (const std::bad_alloc&)
    {
        owner.setStatus ("There is not enough memory for another layer. Undo or Clear one first.");
        return;
    }
    if (!armed)
    {
        // A refusal has more than one cause, so the layer count is read again to tell a full
        // looper from a busy one.
        owner.setStatus (engine.publishedLayerCount.load() >= LooperEngine::maxLayers
                             ? "The looper holds 8 layers. Undo or Clear one to record another."
                             : "The looper is busy. Try again.");
        return;
    }

    showLooperArea();
    // This uses the count taken before arming, so with two finished layers the message names layer
    // 3.
    if (layers > 0)
        owner.setStatus ("Layer " + juce::String (layers + 1) + " starts at the top of the loop.");
    else if (engine.getWaitForSound())
        owner.setStatus ("Looper: play, and recording starts on your first sound. " + juce::String (bars) + " bars.");
    else
        owner.setStatus ("Looper: recording " + juce::String (bars) + " bars.");
    strip.refresh();
}

void MainComponent::LooperControls::looperPlayStop()
{
    if (engine.publishedLayerCount.load() == 0)
    {
        owner.setStatus ("Record a layer first.");
        return;
    }
    // The engine reports the state it ended up in, and the message follows that.
    const bool playing = engine.playOrStop();
    owner.setStatus (playing ? "Looper playing." : "Looper stopped.");
    strip.refresh();
}

// Undo during a take first drops the unfinished take, then also removes the newest finished layer
// if there is one. With no finished layer it ends after dropping the take, without a message.
void MainComponent::LooperControls::looperUndo()
{
    const int state = engine.state.load();
    if (state == LooperEngine::waiting || state == LooperEngine::recordingState)
        engine.stopRecording();
    if (engine.publishedLayerCount.load() == 0)
    {
        strip.refresh();
        return;
    }
    // The removed buffer is handed on to be retired instead of being freed here.
    retire (engine.removeNewestLayer());
    owner.setStatus (engine.publishedLayerCount.load() > 0 ? "Took away the newest layer." : "Looper is empty.");
    strip.refresh();
}

void MainComponent::LooperControls::looperClear()
{
    LooperEngine::LayerArray removed;
    // The engine moves its layers into the local array, and each is then retired. With no layers
    // left, chooseBars accepts a new length again.
    engine.clear (removed);
    for (auto& layer : removed)
        retire (std::move (layer));
    strip.setBars (bars);
    owner.setStatus ("Looper cleared.");
    strip.refresh();
}

void MainComponent::LooperControls::looperToClip()
{
    juce::AudioBuffer<float> mix;
    // False means there was nothing to mix. The layers themselves stay in the looper; only the mix
    // is moved into the clip list, at the output rate.
    if (!engine.mixLayers (mix))
    {
        owner.setStatus ("Record a layer first.");
        return;
    }
    owner.bounceToClipList ("Loop " + juce::String (bars) + " bars", std::move (mix), outputRate(), true);
}

void MainComponent::LooperControls::chooseBars (int n)
{
    if (engine.publishedLayerCount.load() > 0)
    {
        owner.setStatus ("The loop length is set by the first layer. Clear the looper to pick another length.");
        // The strip may already show the refused choice, so it is set back to the length in use.
        strip.setBars (bars);
        return;
    }
    bars = validBars (n);
    strip.setBars (bars);
    sessionSetInt ("looperBars", bars);
    owner.setStatus ("Looper: " + juce::String (bars) + " bars.");
}

void MainComponent::LooperControls::chooseSource (int s)
{
    engine.setSource (s);
    // What is saved and sent to the stage is the value the engine kept, not the one asked for.
    const int source = engine.getSource();
    sessionSetInt ("looperSource", source);
    owner.getOutputStage().setLooperListensToInput (source != 0);
    auto& edits = owner.getDeviceEditControls();
    if (source != 0 && edits.needsMicInput())
        edits.openMicInput (false);
}

void MainComponent::LooperControls::chooseWait (bool on)
{
    engine.setWaitForSound (on);
    sessionSetBool ("looperWait", on);
}

void MainComponent::LooperControls::clickLayer (int layer)
{
    // The index starts at 0 and messages count from 1, so index 0 is "Layer 1". Clicks on places
    // without a finished layer are ignored.
    if (layer < 0 || layer >= engine.publishedLayerCount.load())
        return;
    const bool muted = engine.toggleLayerMuted (layer);
    owner.setStatus ("Layer " + juce::String (layer + 1) + (muted ? " muted." : " playing."));
    strip.repaint();
}

// ---- the beat ----

void MainComponent::LooperControls::setBeatSourceBpm (int bpm)
{
    // The clamp comes first, so the stage and the settings get the same value: 500 is used and
    // saved as 300.
    beatSourceBpm = juce::jlimit (20, 300, bpm);
    owner.getOutputStage().setBeatSourceTempo (beatSourceBpm);
    sessionSetInt ("beatSourceBpm", beatSourceBpm);
}

// Resamples the held beat to the output rate and gives the result to the stage, keeping its
// playing state. With no beat, or a beat rate under 1000, the stage gets an empty buffer. New
// beats pass reset as true, rate changes pass false.
void MainComponent::LooperControls::publishBeat (bool reset)
{
    const double rate = outputRate();
    SharedAudioBuffer published;
    if (beat != nullptr && beatRate >= 1000.0)
        published = resampleShared (*beat, beatRate, rate);
    // Stored even when nothing could be published, so tick does not try again each time it runs.
    lastPublishedRate = rate;
    auto& stage = owner.getOutputStage();
    // While the looper is off the level goes over as 0, so publishing a beat cannot make it heard.
    stage.setBeat (std::move (published), stage.getBeatPlayer().isPlaying(), beatLoop, looperOn ? beatLevel : 0.0f,
                   reset);
    stage.drainRetired();
    if (beat != nullptr)
    {
        const auto& player = stage.getBeatPlayer();
        panel.setTimeText ((double)player.getPosition() / rate, (double)player.getLength() / rate);
    }
}

void MainComponent::LooperControls::toggleBeatPlayback()
{
    if (beat == nullptr)
    {
        owner.setStatus ("Drop a beat first.");
        return;
    }
    auto& stage = owner.getOutputStage();
    auto& player = stage.getBeatPlayer();
    const bool wasPlaying = player.isPlaying();
    // The stage may hold no copy yet, or one made for another rate, so it is renewed before the
    // play state is switched.
    if (player.getLength() == 0 || std::abs (outputRate() - lastPublishedRate) > 1.0)
        publishBeat (false);
    stage.setBeatPlaying (!wasPlaying);
    // Read back from the player instead of assumed, because a start can fail. Not playing now and
    // not playing before means the beat could not be started.
    const bool playing = player.isPlaying();
    panel.setPlaying (playing);
    lightLooperButton();
    if (playing)
        owner.setStatus (beatLoop ? "Looper beat playing." : "Looper beat playing once. Loop repeats it.");
    else if (wasPlaying)
        owner.setStatus ("Looper beat paused.");
    else
        owner.setStatus ("That beat could not be played.");
}

// The result tells the caller whether a playing beat was actually stopped.
bool MainComponent::LooperControls::stopBeat()
{
    auto& stage = owner.getOutputStage();
    if (!stage.getBeatPlayer().isPlaying())
        return false;
    stage.setBeatPlaying (false);
    panel.setPlaying (false);
    lightLooperButton();
    return true;
}

void MainComponent::LooperControls::setBeatFromClip (const juce::String& clipId)
{
    const auto* clip = owner.getClipList().find (clipId);
    const int length = clip != nullptr ? clipAudioLength (*clip) : 0;
    if (clip == nullptr || clip->audio == nullptr || length < 1 || clip->sampleRate < 1000.0)
    {
        owner.setStatus ("That clip has no audio for the beat.");
        return;
    }
    // Only the cropped part is used. With length 1000, a crop start of 200 and a selection end of
    // 700, 500 samples are taken from 200 on. An empty selection is turned away below.
    const int start = juce::jlimit (0, length, clip->cropStart);
    const int count = clipSelectionEnd (*clip) - start;
    if (count <= 0)
    {
        owner.setStatus ("That clip has no audio for the beat.");
        return;
    }
    if ((double)count > std::round (clip->sampleRate * maxBeatSeconds))
    {
        owner.setStatus ("That beat is longer than 15 minutes.");
        return;
    }

    const auto& source = *clip->audio;
    // The samples are copied into a buffer of the beat's own, so the clip's audio is not shared
    // with it. The previous beat stays until this copy is complete.
    auto taken = makeSharedBuffer (source.getNumChannels(), count);
    for (int c = 0; c < source.getNumChannels(); ++c)
        taken->copyFrom (c, 0, source, c, start, count);
    beat = std::move (taken);
    beatRate = clip->sampleRate;
    beatTitle = clip->name;
    const double clipBpm = clip->bpm;
    // A clip tempo outside 40 to 240, such as 0, is not used, and the project tempo takes its
    // place.
    setBeatSourceBpm (
        (int)std::lround (clipBpm >= 40.0 && clipBpm <= 240.0 ? clipBpm : owner.getTempoModel().getTempo()));

    // The beat file goes through the atomic writer: a failed write keeps the old file, and the
    // settings then forget the beat rather than point at a file that does not hold it.
    const auto file = getLibraryFolder().getChildFile ("beat.wav");
    juce::String error;
    if (writeWavFile (file, *beat, beatRate, 24, {}, error, ownerOnlyFileMode))
    {
        sessionSetVar ("beatPath", file.getFullPathName());
        // The title is saved because the file is always called beat.wav, so its name could not
        // bring the clip's title back at the next start.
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
    owner.setStatus ("Beat: " + beatTitle + ".");
}

// Used for dropped files and for restoring at start-up. When byUser is false it gives no messages
// and leaves the saved tempo and title alone. Any failure returns before the current beat is
// touched.
void MainComponent::LooperControls::loadBeatFile (const juce::String& path, bool byUser)
{
    auto say = [this, byUser] (const juce::String& text)
    {
        if (byUser)
            owner.setStatus (text);
    };
    // juce::File expects a full path, so a relative one becomes an empty File and is refused by
    // the next test.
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
        // The length is corrected before the limits are checked, so the 15 minute test does not
        // rest on the reader's own count for an MP3.
        length = correctMp3Length (*reader, samplesPerFrame);
    }
    if (reader == nullptr || length < 1 || reader->sampleRate < 1000.0 || reader->numChannels < 1)
    {
        say ("That beat could not be read.");
        return;
    }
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

    beat = std::move (read);
    beatRate = reader->sampleRate;
    beatTitle = file.getFileNameWithoutExtension();
    sessionSetVar ("beatPath", path);
    if (byUser)
    {
        // The file's tempo is not read, so it is taken to match the project tempo at the moment it
        // is dropped.
        setBeatSourceBpm ((int)std::lround (owner.getTempoModel().getTempo()));
        // Cleared so that the title of an earlier beat is not put on this file at the next start.
        sessionSetVar ("beatTitle", {});
    }
    publishBeat (true);
    panel.setBeatLoaded (beatTitle, true);
    showBeatInWaveformIfShown();
    say ("Beat: " + beatTitle + ".");
}

// Level, loop and tempo are set before the file is loaded, because loading publishes the beat with
// them.
void MainComponent::LooperControls::restoreBeat()
{
    // Nothing plays after start-up until Play, even on an engine that played under an earlier window.
    owner.getOutputStage().setBeatPlaying (false);
    beatLevel = (float)sessionGetNumberInRange ("beatLevel", 0.8, 0.0, maxBeatLevel);
    // This test must come before the clamp: a NaN fails both comparisons in jlimit and would pass
    // straight through.
    if (!std::isfinite (beatLevel))
        beatLevel = 0.8f;
    beatLevel = juce::jlimit (0.0f, maxBeatLevel, beatLevel);
    owner.getOutputStage().setBeatLevel (looperOn ? beatLevel : 0.0f);

    // Without a saved key the member keeps the value it already has.
    if (sessionHasKey ("beatLoop"))
        beatLoop = sessionGetBool ("beatLoop");
    panel.showLoop (beatLoop);
    owner.getOutputStage().setBeatLoop (beatLoop);

    beatSourceBpm =
        sessionGetIntInRange ("beatSourceBpm", (int)std::lround (owner.getTempoModel().getTempo()), 20, 300);
    beatSourceBpm = juce::jlimit (20, 300, beatSourceBpm);
    owner.getOutputStage().setBeatSourceTempo (beatSourceBpm);

    const auto path = sessionGetString ("beatPath");
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (path.isNotEmpty() && file != juce::File() && file.existsAsFile())
    {
        loadBeatFile (path, false);
        const auto storedTitle = sessionGetString ("beatTitle");
        // Loading named the beat after its file, so a saved title replaces that name, and the
        // panel is told again. A failed load leaves no beat, and the panel then shows none.
        if (storedTitle.isNotEmpty() && beat != nullptr)
            beatTitle = storedTitle;
        panel.setBeatLoaded (beatTitle, beat != nullptr);
    }
    else
        panel.setBeatLoaded ({}, false);
    lightLooperButton();
}

// Off silences the beat through the stage's level only. beatLevel keeps its value, so switching on
// again brings back, say, 0.8.
void MainComponent::LooperControls::setLooperOn (bool on)
{
    looperOn = on;
    sessionSetBool ("looperOff", !on);
    owner.getOutputStage().setBeatLevel (on ? beatLevel : 0.0f);
    owner.setStatus (on ? "Looper on." : "Looper off. The beat and its layers stay.");
}

// A value that is not finite keeps the old level, and 3.0 is cut to 1.9953. While the looper is
// off the new level is remembered but the stage still gets 0.
void MainComponent::LooperControls::setBeatLevel (float level)
{
    beatLevel = std::isfinite (level) ? juce::jlimit (0.0f, maxBeatLevel, level) : beatLevel;
    owner.getOutputStage().setBeatLevel (looperOn ? beatLevel : 0.0f);
}
