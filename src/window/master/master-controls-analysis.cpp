/*
 * Feeds the spectrum display, the tuner and the backdrop of the EQ panel, either from live taps or
 * from the selection of a clip in the list. wireAnalysis connects everything and has to run first;
 * after it a ticker reads the taps while a live display is on screen, and changes of the clip list
 * refresh the clip readings. Whole-clip spectra and key detection run as jobs on analysisPool and
 * come back through callAsync. Their results are checked against a key, an audio buffer or the
 * generation counter, so a late one is dropped. The tap reads share readScratch, so each must be
 * used up before the next.
 */
#include "window/master/master-controls.h"

#include "analysis/key-detection.h"
#include "app/settings-store.h"
#include "master/pitch-reading.h"
#include "master/volumes-start.h"
#include "ui/module-place.h"
#include "window/app/main-helpers.h"

#include <cmath>

namespace
{
// The analyzer tap of each bus the EQ panel can edit.
constexpr int busTaps[] = {5, 3, 1, 4, 2, 6, 7};

// The squares are summed in double, so thousands of small ones do not lose precision. An empty
// stretch gives 0 instead of a division by zero.
float rmsOf (const float* v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double)v[i] * v[i];
    return n > 0 ? (float)std::sqrt (sum / n) : 0.0f;
}
} // namespace

// The stored switches go into the panels before their callbacks are assigned, so restoring them
// cannot write the session or start an analysis through those callbacks.
void MasterControls::wireAnalysis()
{
    concertA = readConcertA();
    // The session holds the off state, so the value is inverted here and again in onSwitch.
    spectrumPanel.setOn (!sessionGetBool ("spectrumOff"));
    spectrumPanel.setConcertA (concertA);
    tunerPanel.setOn (!sessionGetBool ("tunerOff"));
    tunerPanel.setConcertA (concertA);

    spectrumPanel.onSwitch = [this] (bool on)
    {
        sessionSetBool ("spectrumOff", !on);
        // Switching off clears the remembered clip key in there, so switching on again reads the
        // clip anew.
        updateClipSpectrum();
        updateAnalyzerMic();
        updateTicking();
        status.setStatus (on ? "Spectrum on." : "Spectrum off.");
    };
    spectrumPanel.onViewChanged = [this]
    {
        // Without this the levels and peaks of the previous view would fade into the new one.
        liveSmoother.clear();
        updateAnalyzerMic();
        if (spectrumPanel.getMode() == 0)
            updateClipSpectrum();
        updateTicking();
    };
    tunerPanel.onSwitch = [this] (bool on)
    {
        sessionSetBool ("tunerOff", !on);
        if (on)
            updateClipTunerReading();
        else
            tunerPanel.showReading ({}, {}, -1.0);
        updateAnalyzerMic();
        updateTicking();
        status.setStatus (on ? "Tuner on." : "Tuner off.");
    };
    tunerPanel.onSourceChanged = [this]
    {
        // Forgetting the source makes the update below treat whatever is chosen as new and drop
        // the old history, key and note.
        restartTuner();
        updateAnalyzerMic();
        updateTunerReading();
    };
    tunerPanel.onViewChanged = [this] { updateAnalyzerMic(); };
    tunerPanel.onConcertAChanged = [this] (int hz)
    {
        // Both the note and the key depend on this pitch. The cached key is cleared so that
        // detection runs again, and the new generation drops the result of a job still working
        // with the old pitch.
        concertA = hz;
        sessionSetInt ("concertA", hz);
        spectrumPanel.setConcertA (hz);
        keyText.clear();
        clipCacheKey.clear();
        ++generation;
        updateClipTunerReading();
    };

    stage.setAnalyzerTaps (&taps);
    clipList.addListener (this);
    host.installModulePanel (Module::spectrum, std::make_unique<ModulePlace> (spectrumPanel));
    host.installModulePanel (Module::tuner, std::make_unique<ModulePlace> (tunerPanel));
    // Has to come before updateTicking at the end, which may read the taps into this buffer at
    // once.
    readScratch.resize (AnalyzerTaps::ringSize);
    ticker.onTick = [this] { tickLiveAnalysis(); };
    spectrumShown = std::make_unique<ShownWatch> (spectrumPanel, [this] { updateTicking(); });
    tunerShown = std::make_unique<ShownWatch> (tunerPanel, [this] { updateTicking(); });
    updateTicking();
}

void MasterControls::tickLiveAnalysis()
{
    // Runs before the silence check, which reuses readScratch and relies on the tuner source
    // picked here.
    updateLiveAnalysis();
    // Displays of silence stop changing: after two seconds of it the tick looks only now and then,
    // and the first sound brings back its 30 a second.
    ticker.settle (liveInputSounds(), 2000);
}

// The spectrum needs ticks only in mode 1, as its clip view is refreshed by changes of the list.
// The tuner needs them even while it reads a clip, because its automatic source has to notice a
// live sound.
bool MasterControls::wantsLiveTicks() const
{
    const bool liveSpectrum = spectrumPanel.isShowing() && spectrumPanel.isOn() && spectrumPanel.getMode() == 1;
    const bool tuner = tunerPanel.isShowing() && tunerPanel.isOn();
    const bool eq = eqLink != nullptr && eqLink->isShowingOnScreen();
    return liveSpectrum || tuner || eq;
}

// Acts only when the wish and the timer disagree, so it can be called after any change without
// restarting a running timer.
void MasterControls::updateTicking()
{
    const bool wanted = wantsLiveTicks();
    if (wanted && !ticker.isTimerRunning())
    {
        ticker.startTimerHz (30);
        updateLiveAnalysis(); // a display that shows again is brought up to date at once
    }
    else if (!wanted && ticker.isTimerRunning())
        ticker.stopTimer();
}

// The pitch may be read again on each change, while the spectrum and a detected key are kept as
// long as clip, selection and audio stay the same.
void MasterControls::clipListChanged (bool)
{
    updateClipSpectrum();
    updateClipTunerReading();
}

// No source is numbered -1, so the next updateTunerReading takes the path for a changed source.
// The empty clip id likewise makes the next clip reading reset the display.
void MasterControls::restartTuner()
{
    lastSource = -1;
    lastClipId.clear();
}

bool MasterControls::analyzerListensToMic()
{
    // Item 10 becomes source 8 in resolveTunerSource, the microphone tap. The automatic item does
    // not ask for the microphone; it only uses that tap if something is already writing to it.
    const bool tunerMic = tunerPanel.isShowing() && tunerPanel.isOn() && !tunerPanel.isShowingAutoTune() &&
                          tunerPanel.getSourceBox().getSelectedId() == 10;
    const bool spectrumMic = spectrumPanel.isShowing() && spectrumPanel.isOn() && spectrumPanel.getMode() == 1 &&
                             spectrumPanel.getSourceBox().getSelectedId() == 9;
    return tunerMic || spectrumMic;
}

void MasterControls::updateAnalyzerMic()
{
    const bool listens = analyzerListensToMic();
    stage.setAnalyzerListensToMic (listens);
    const bool changed = listens != micListening;
    // Stored before the callback, so code called from it already finds the new state. The stage is
    // told each time, the callback only on a change.
    micListening = listens;
    if (changed && onMicListeningChanged)
        onMicListeningChanged (listens);
}

void MasterControls::updateLiveAnalysis()
{
    if (spectrumPanel.isShowing() && spectrumPanel.isOn() && spectrumPanel.getMode() == 1)
    {
        const int source = spectrumPanel.getLiveSource();
        const uint32_t count = taps.writeCount (source);
        int got = 0;
        // An unchanged count means nothing was written since the last tick. The ring still holds
        // the old sound, so no samples are passed on and the display can fall instead of freezing
        // on it.
        if (count != spectrumCount)
            got = taps.read (source, readScratch.data(), 4096);
        spectrumCount = count;
        liveSmoother.update (computeBandSpectrum (got > 0 ? readScratch.data() : nullptr, got, stage.getSampleRate(),
                                                  168, 20.0, 20000.0),
                             2.2f, 0.8f);
        spectrumPanel.setLiveSpectrum (liveSmoother.smoothed, liveSmoother.peak);
    }
    updateEqBackground();
    updateTunerReading();
}

// Tells the ticker whether a source on display sounds. A single sample at the threshold is enough.
bool MasterControls::liveInputSounds()
{
    const auto sounds = [this] (AnalyzerSource source)
    {
        // At 48 kHz 2048 samples are about 43 ms, longer than the 33 ms between ticks at 30 a
        // second, so no sound slips between two looks at full speed.
        const int got = taps.read (source, readScratch.data(), 2048);
        for (int i = 0; i < got; ++i)
            if (std::abs (readScratch[(size_t)i]) >= 1.0e-4f) // -80 dB
                return true;
        return false;
    };
    const bool liveSpectrum = spectrumPanel.isShowing() && spectrumPanel.isOn() && spectrumPanel.getMode() == 1;
    // Source 0 is the clip and -1 means none chosen yet; neither is live, which is why lastSource
    // has to be above 0 below.
    const bool tuner = tunerPanel.isShowing() && tunerPanel.isOn() && !tunerPanel.isShowingAutoTune();
    // -1 stands both for a hidden EQ and for one that edits a clip, so the last test below asks
    // again whether it is showing.
    const int bus = eqLink != nullptr && eqLink->isShowingOnScreen() ? eqLink->targetBus() : -1;
    return (liveSpectrum && sounds (spectrumPanel.getLiveSource())) ||
           (tuner && lastSource > 0 && sounds (lastSource)) || (bus >= 0 && bus < 7 && sounds (busTaps[bus])) ||
           (eqLink != nullptr && eqLink->isShowingOnScreen() && bus < 0 && stage.isPreviewPlaying() && sounds (0));
}

// Chooses between three backdrops: the live spectrum of a bus or of the edited clip while it is
// previewed, a still curve of that clip's selection, or nothing.
void MasterControls::updateEqBackground()
{
    if (eqLink == nullptr || !eqLink->isShowingOnScreen())
        return;
    const int bus = eqLink->targetBus();
    const int clipIndex = eqLink->targetClipIndex();
    const auto* previewed = clipList.getCurrent();
    // The playing clip must be the one being edited, otherwise the backdrop would show the sound
    // of another clip.
    const bool previewing =
        bus < 0 && stage.isPreviewPlaying() && previewed != nullptr && clipList.indexOf (previewed->id) == clipIndex;
    if (bus >= 0 || previewing)
    {
        // The bus index goes through the table, so bus 0 reads tap 5. A preview reads tap 0.
        const int got = taps.read (bus >= 0 && bus < 7 ? busTaps[bus] : 0, readScratch.data(), 4096);
        eqSmoother.update (computeBandSpectrum (readScratch.data(), got, stage.getSampleRate(), 200, 20.0, 20000.0),
                           3.0f, 0.8f);
        eqLink->setBackgroundSpectrum (eqSmoother.smoothed, true);
        // Once the live sound ends, the empty key makes the clip branch below fetch the still
        // curve again. It also turns away a clip result that arrives meanwhile.
        eqClipKey.clear();
        return;
    }
    const auto* clip = clipList.at (clipIndex);
    if (clip != nullptr && clip->audio != nullptr && clip->sampleRate > 0.0)
    {
        const auto key =
            clip->id + ":" + juce::String (clipSelectionStart (*clip)) + ":" + juce::String (clipSelectionEnd (*clip));
        if (key == eqClipKey)
            return;
        eqClipKey = key;
        eqSmoother.clear();
        readClipSpectrumOnPool (*clip,
                                [this, key] (const ClipSpectrum& spectrum)
                                {
                                    // The clip, its selection or the whole link may have changed
                                    // while the job ran; only the result for the current key is
                                    // drawn.
                                    if (eqLink != nullptr && key == eqClipKey)
                                        eqLink->setBackgroundSpectrum (eqCurveFromClipSpectrum (spectrum), false);
                                });
        return;
    }
    // Clears the backdrop when there was something to clear, rather than sending an empty curve on
    // each tick.
    if (eqClipKey.isNotEmpty() || !eqSmoother.smoothed.empty())
    {
        eqClipKey.clear();
        eqSmoother.clear();
        eqLink->setBackgroundSpectrum ({}, false);
    }
}

void MasterControls::updateClipSpectrum()
{
    const auto* clip = clipList.getCurrent();
    if (!spectrumPanel.isOn() || clip == nullptr || clip->audio == nullptr || clip->sampleRate <= 0.0)
    {
        // With the key emptied, a result still on its way fails its comparison and cannot fill the
        // display again.
        spectrumClipKey.clear();
        spectrumAudio.reset();
        spectrumPanel.setClipSpectrum ({}, 20.0, 20000.0, 0.0, false);
        return;
    }
    // Every change of the list comes here: the same selection of the same sound is read once.
    const auto key =
        clip->id + ":" + juce::String (clipSelectionStart (*clip)) + ":" + juce::String (clipSelectionEnd (*clip));
    // The id and selection alone would miss audio replaced under the same id. The weak pointer
    // does not keep the old buffer alive, and it cannot match a new buffer that happens to get the
    // same address.
    if (key == spectrumClipKey && spectrumAudio.lock() == clip->audio)
        return;
    spectrumClipKey = key;
    spectrumAudio = clip->audio;
    readClipSpectrumOnPool (*clip,
                            [this, key, of = spectrumAudio] (const ClipSpectrum& s)
                            {
                                // The job may outlast the selection or the buffer it read, so both
                                // are compared once more before the result is shown.
                                const auto audio = of.lock();
                                if (key != spectrumClipKey || audio == nullptr || spectrumAudio.lock() != audio)
                                    return;
                                spectrumPanel.setClipSpectrum (s.values, s.low, s.high, s.peak, s.valid);
                            });
}

// Copies what the job needs out of the clip record first, as the record may change or go while the
// job waits. The callback runs on the message thread, and each caller checks there whether the
// result is still wanted.
void MasterControls::readClipSpectrumOnPool (const ClipRecord& clip, std::function<void (const ClipSpectrum&)> shown)
{
    const auto audio = clip.audio;
    const double rate = clip.sampleRate;
    const int start = clipSelectionStart (clip), end = clipSelectionEnd (clip);
    std::weak_ptr<bool> weak = alive;
    analysisPool.addJob (new MainHelpers::FnJob (
                             [audio, rate, start, end, weak, shown = std::move (shown)]
                             {
                                 // The inner lambda ends the life of letGo as soon as the analysis
                                 // is done, before the result is posted.
                                 auto spectrum = std::make_shared<ClipSpectrum> (
                                     [&]
                                     {
                                         // What the reading walks of a clip held in its file goes back.
                                         const SamplesLetGoWhileRead letGo (audio);
                                         return analyzeClipSpectrum (*audio, rate, start, end);
                                     }());
                                 juce::MessageManager::callAsync (
                                     [weak, shown, spectrum]
                                     {
                                         // The callbacks hold a plain this pointer, so they may
                                         // run only while the controls still exist.
                                         if (!weak.expired())
                                             shown (*spectrum);
                                     });
                             }),
                         true);
}

// Item 1 of the box is automatic, and higher items name a source directly: item 2 is source 0, the
// clip. Automatic takes the first live tap in the order below that is loud enough, then holds the
// last one for a while, then falls back to the clip.
AnalyzerSource MasterControls::resolveTunerSource()
{
    const int id = tunerPanel.getSourceBox().getSelectedId();
    if (id > 1)
        return id - 2;
    for (AnalyzerSource s : {2, 1, 4, 8})
    {
        if (s == 8)
        {
            const auto c = taps.writeCount (8);
            // A microphone tap nobody writes to still holds its last sound, which would otherwise
            // be picked as live again and again.
            if (c == lastMicCount)
                continue;
            lastMicCount = c;
        }
        const int n = taps.read (s, readScratch.data(), 2048);
        if (n > 0 && rmsOf (readScratch.data(), n) > 0.003f)
        {
            lastLivePick = juce::Time::getMillisecondCounterHiRes();
            return s;
        }
    }
    // Bridges pauses between notes: a rest of 0.8 s keeps the source, so the history and the key
    // gathered so far are not thrown away.
    if (lastSource > 0 && juce::Time::getMillisecondCounterHiRes() - lastLivePick < 1500.0)
        return lastSource;
    return 0;
}

void MasterControls::updateTunerReading()
{
    if (!tunerPanel.isShowing() || !tunerPanel.isOn() || tunerPanel.isShowingAutoTune())
        return;
    const AnalyzerSource s = resolveTunerSource();
    // Nothing of the old source may mix with the new one. Taking the current write count as the
    // start means older samples in the ring do not count as fresh, so the first note normally
    // comes a tick later.
    if (s != lastSource)
    {
        lastSource = s;
        historyWrite = historyFilled = 0;
        lastTapCount = taps.writeCount (s);
        keyText.clear();
        clipCacheKey.clear();
        ++generation;
        readings = misses = 0;
        tunerPanel.resetReading();
        resetPitchTracker();
        if (s == 0)
        {
            lastClipId.clear();
            updateClipTunerReading();
            return;
        }
    }
    // The clip was read when it became the source; after that, changes of the list and of the
    // settings refresh it, not the ticks.
    if (s == 0)
        return;
    const double rate = stage.getSampleRate();
    // Eight seconds of sound, 384000 samples at 48 kHz. At least one sample keeps the modulo below
    // valid when the rate is 0.
    const size_t size = (size_t)juce::jmax (1, (int)(rate * 8.0));
    if (history.size() != size)
    {
        history.assign (size, 0.0f);
        historyWrite = historyFilled = 0;
    }
    const uint32_t count = taps.writeCount (s);
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 it gives
    // 16.
    const int fresh = (int)std::min<uint32_t> (count - lastTapCount, 12288u);
    lastTapCount = count;
    // At 48 kHz the formula gives 4523 and the lower limit makes it 8192; at 96 kHz it gives 8981.
    const int W = juce::jlimit (8192, 12288, (int)std::ceil (rate * 4096.0 / 44100.0) + 64);
    const int got = taps.read (s, readScratch.data(), W);
    // Loudness is judged by the newest samples only, so a note that has ended does not count on
    // through the longer window.
    const int tail = juce::jmin (got, 2048);
    const float rms = rmsOf (readScratch.data() + got - tail, tail);
    // This limit is below the 0.003 needed to be picked automatically, so a fading note is still
    // read after its source was chosen.
    if (got > 0 && rms >= 0.002f && fresh > 0)
    {
        misses = 0;
        // Successive windows overlap, so only the new samples at the end join the history. Adding
        // the whole window would repeat sound and distort the key.
        for (int i = got - juce::jmin (fresh, got); i < got; ++i)
        {
            history[(size_t)historyWrite] = readScratch[(size_t)i];
            historyWrite = (historyWrite + 1) % (int)size;
            historyFilled = juce::jmin (historyFilled + 1, (int)size);
        }
        juce::AudioBuffer<float> window (1, got);
        window.copyFrom (0, 0, readScratch.data(), got);
        const auto reading = readPitch (window, rate, 0, got, concertA);
        // At full tick rate this is about one key job a second, with at least 1.5 s of history and
        // never two live jobs at once.
        if (++readings >= 30 && historyFilled >= (int)(rate * 1.5) && !keyJobRunning)
        {
            readings = 0;
            auto copy = makeSharedBuffer (1, historyFilled);
            // Finds the oldest sample. With size 10, write position 3 and 10 filled it is index 3;
            // with only 3 filled it is 0. The job gets its own copy in time order because the ring
            // goes on being written.
            const int first = (historyWrite - historyFilled + (int)size) % (int)size;
            for (int i = 0; i < historyFilled; ++i)
                copy->setSample (0, i, history[(size_t)((first + i) % (int)size)]);
            keyJobRunning = true;
            const int jobGeneration = generation, a = concertA;
            std::weak_ptr<bool> weak = alive;
            juce::Component::SafePointer<TunerPanel> safe (&tunerPanel);
            analysisPool.addJob (new MainHelpers::FnJob (
                                     [copy, rate, a, jobGeneration, weak, safe, this]
                                     {
                                         const auto key = detectKey (*copy, rate, 0, copy->getNumSamples(), a, 96);
                                         juce::MessageManager::callAsync (
                                             [key, jobGeneration, weak, this]
                                             {
                                                 if (weak.expired())
                                                     return;
                                                 // Released before the generation is compared: an
                                                 // outdated result must free the flag too, or no
                                                 // further key job would start.
                                                 keyJobRunning = false;
                                                 if (jobGeneration == generation && key.isNotEmpty())
                                                     keyText = key;
                                             });
                                     }),
                                 true);
        }
        tunerPanel.showReading (reading.valid ? reading.name : juce::String(), keyText,
                                reading.valid ? reading.midi : -1.0);
        return;
    }
    // Eight updates without sound leave the note standing; the ninth lets it go, about 0.3 s at 30
    // ticks a second.
    if (++misses > 8)
        tunerPanel.showReading ({}, keyText, -1.0);
}

// Steps aside while a live source is shown. -1 is let through so that a clip can be read before
// the first tick has chosen a source.
void MasterControls::updateClipTunerReading()
{
    if (!tunerPanel.isOn() || (lastSource != -1 && lastSource != 0))
        return;
    const auto* clip = clipList.getCurrent();
    if (clip == nullptr || clip->audio == nullptr || clip->sampleRate <= 0.0)
    {
        // Nothing to read: the display falls back at once. One empty reading would keep the
        // note shown, as a live input keeps it over a few silent updates, and nothing would
        // come after it to let it go.
        lastClipId.clear();
        tunerPanel.resetReading();
        tunerPanel.showReading ({}, {}, -1.0);
        return;
    }
    const int start = clipSelectionStart (*clip), end = clipSelectionEnd (*clip);
    const auto reading = readPitch (*clip->audio, clip->sampleRate, start, end, concertA);
    if (clip->id != lastClipId)
    {
        tunerPanel.resetReading();
        resetPitchTracker();
        lastClipId = clip->id;
    }
    // A key stored with the clip wins over detection. The "list|" form never equals the cache text
    // below, so a detection still running for this clip is turned away.
    if (clip->key.isNotEmpty())
    {
        keyText = clip->key;
        clipCacheKey = "list|" + clip->id + "|" + clip->key;
    }
    else
    {
        // The buffer is compared as itself, not by its address: replaced audio is a new stretch.
        const auto cache =
            clip->id + "|" + juce::String (start) + "|" + juce::String (end) + "|" + juce::String (concertA);
        if (cache != clipCacheKey || keyAudio.lock() != clip->audio)
        {
            clipCacheKey = cache;
            keyAudio = clip->audio;
            keyText.clear();
            // The new number outdates earlier key jobs, those for live sound included.
            const int jobGeneration = ++generation, a = concertA;
            const auto audio = clip->audio;
            const double rate = clip->sampleRate;
            std::weak_ptr<bool> weak = alive;
            analysisPool.addJob (
                new MainHelpers::FnJob (
                    [audio, rate, start, end, a, jobGeneration, cache, weak, this]
                    {
                        const auto key = [&]
                        {
                            // What the reading walks of a clip held in its file goes back.
                            const SamplesLetGoWhileRead letGo (audio);
                            return detectKey (*audio, rate, start, end, a, 96);
                        }();
                        juce::MessageManager::callAsync (
                            [=]
                            {
                                if (weak.expired() || jobGeneration != generation || cache != clipCacheKey)
                                    return;
                                const auto* now = clipList.getCurrent();
                                if (now == nullptr || now->audio != audio)
                                    return;
                                keyText = key;
                                tunerPanel.showReading (
                                    tunerPanel.hasReading() ? tunerPanel.getNoteName() : juce::String(), keyText, -1.0);
                                // Shows the note together with the new key. The cache text and
                                // buffer now match, so this call starts no second job.
                                updateClipTunerReading();
                            });
                    }),
                true);
        }
    }
    tunerPanel.showReading (reading.valid ? reading.name : juce::String(), keyText,
                            reading.valid ? reading.midi : -1.0);
}
