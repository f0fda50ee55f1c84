/*
 * Shows a pad, the sampler or the looper's beat in the waveform strip in place of the clip, and
 * runs the play commands and playhead for them. Each show method reads a view through the
 * instruments callbacks, records what is shown in shownKind and shownBuffer, and then fills the
 * strip. The overview may not be ready at that point: sampleOverview then returns null, computes
 * it on a pool and refreshes the strip when it arrives. The last positions are shared with
 * updatePlayhead, which moves the strip's playhead only when a value changes. All of this state
 * belongs to the message thread; pool jobs return to it before touching the controls.
 */
#include "window/clips/strip-controls.h"

#include "app/pool-job.h"
#include "clips/clip-edit-values.h"
#include "clips/waveform-overview.h"

#include <algorithm>
#include <cmath>

void StripControls::showPadInWaveform()
{
    const LoopReport report (*this);
    samplerShown = false;
    beatShown = false;
    // No playhead value equals -2, since -1 already means hidden, so the next updatePlayhead is
    // sure to set the position anew.
    lastPadPosition = -2.0f;
    StripPadView pad;
    // The order matters: the pad number must be within 0 to 15 and the callback set before it is
    // called.
    const bool read =
        juce::isPositiveAndBelow (shownPad, 16) && instruments.readPad && instruments.readPad (shownPad, pad);
    if (!read || pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.rate < 1000.0)
    {
        // With no usable sample the pad is given up first, so the refresh no longer finds a pad to
        // show.
        shownPad = -1;
        padSampleCount = 0;
        refreshWaveformStrip();
        return;
    }

    // The pad's sample never changes once the pad holds it: the strip shows it as it is.
    padSampleCount = pad.sample->getNumSamples();
    padSampleRate = pad.rate;
    const auto crop = StripPads::cropFromPad (pad, padSampleCount);

    const auto kind = "pad-" + juce::String (shownPad);
    // Compared before shownKind is overwritten. Showing the same pad again keeps the view, while
    // another pad starts with a fresh one.
    const bool keepView = shownKind == kind;
    shownKind = kind;
    strip->setPlayheadPosition (-1.0f, false);
    auto caption = "Pad " + juce::String (shownPad + 1);
    if (pad.name.isNotEmpty())
        caption << "  " << pad.name;

    shownBuffer = pad.sample;
    strip->setAudio (pad.sample);
    const auto* overview = sampleOverview (pad.sample);
    // An empty overview stands in until the pool has made the real one; the length and crop are
    // right from the start.
    strip->setContent (overview != nullptr ? *overview : std::vector<float>(), padSampleCount, crop.start, crop.end,
                       padLoop, caption, keepView, true);
    strip->setFades (crop.fadeIn, crop.fadeOut);
    showMonoBox (panMonoWidthView (nullptr, shownPad, false, false, pad.mono));
    if (strip->isZoomed())
        updateZoomedWaveform();
    refreshCropTimeBoxes();
}

void StripControls::showSamplerInWaveform()
{
    const LoopReport report (*this);
    StripSamplerView view;
    const bool read = instruments.readSampler && instruments.readSampler (view);
    if (!read || view.sample == nullptr || view.sample->getNumSamples() < 2 || view.rate < 1000.0)
    {
        samplerShown = false;
        // The strip is reset only if it holds the sampler; when something else is on show it stays
        // untouched.
        if (shownKind == "sampler")
        {
            shownKind = {};
            refreshWaveformStrip();
        }
        return;
    }
    beatShown = false;
    const float endFraction = juce::jlimit (0.001f, 1.0f, view.endFraction);
    const bool same = shownKind == "sampler" && view.sample == samplerBuffer;
    // Nothing but the slices can differ here, so the costly refill is skipped.
    // samplerOverviewShown must be true for this, or the refresh that follows a finished overview
    // would stop here and leave the strip empty.
    if (same && samplerOverviewShown && std::abs (view.startFraction - samplerStart) <= 0.000001f &&
        std::abs (endFraction - samplerEnd) <= 0.000001f && view.loop == strip->isLoopOn())
    {
        strip->setMarkers (view.slices);
        return;
    }

    const int n = view.sample->getNumSamples();
    // The limits keep at least one sample between start and end. With n = 1000 and a start
    // fraction of 1.0, start is held at 999 and end becomes 1000, even if the end fraction is
    // smaller.
    const int start = juce::jlimit (0, n - 1, (int)std::lround (view.startFraction * (double)n));
    const int end = juce::jlimit (start + 1, std::max (n, start + 1), (int)std::lround (endFraction * (double)n));
    shownKind = "sampler";
    samplerBuffer = view.sample;
    samplerStart = view.startFraction;
    samplerEnd = endFraction;
    shownBuffer = view.sample;
    shownPad = -1;
    strip->setPlayheadPosition (-1.0f, false);
    lastSamplerPosition = -2.0f;
    const auto* overview = sampleOverview (view.sample);
    samplerOverviewShown = overview != nullptr;
    strip->setAudio (view.sample);
    strip->setContent (overview != nullptr ? *overview : std::vector<float>(), n, start, end, view.loop,
                       view.name.isEmpty() ? juce::String ("Sampler") : "Sampler  " + view.name, same, true);
    strip->setMarkers (view.slices);
    strip->setFades (0, 0);
    showMonoBox (panMonoWidthView (nullptr, -1, true, false, false));
    if (strip->isZoomed())
        updateZoomedWaveform();
    refreshCropTimeBoxes();
}

void StripControls::showLooperBeatInWaveform()
{
    const LoopReport report (*this);
    StripBeatView beat;
    const bool read = instruments.readBeat && instruments.readBeat (beat);
    if (!read || beat.buffer == nullptr || beat.buffer->getNumSamples() < 2 || beat.rate < 1000.0)
    {
        beatShown = false;
        if (shownKind == "beat")
        {
            shownKind = {};
            refreshWaveformStrip();
        }
        return;
    }
    beatShown = true;
    samplerShown = false;
    shownPad = -1;
    // Both comparisons need the old values, so this precedes the two assignments. A new buffer
    // counts as a different beat and does not keep the view.
    const bool same = shownKind == "beat" && shownBuffer == beat.buffer;
    shownKind = "beat";
    shownBuffer = beat.buffer;
    lastBeatPosition = -2.0f;
    const int n = beat.buffer->getNumSamples();
    strip->setAudio (beat.buffer);
    const auto* overview = sampleOverview (beat.buffer);
    // A beat is shown whole, from 0 to n, with no loop.
    strip->setContent (overview != nullptr ? *overview : std::vector<float>(), n, 0, n, false,
                       beat.title.isEmpty() ? juce::String ("Looper beat") : "Looper beat  " + beat.title, same, false);
    strip->setFades (0, 0);
    showMonoBox (panMonoWidthView (nullptr, -1, false, true, false));
    if (strip->isZoomed())
        updateZoomedWaveform();
    refreshCropTimeBoxes();
}

// Returns true when a pad or beat took the command, and false when neither is shown, so the caller
// can handle it. For a pad, 1 stops and every other number plays. For a beat, 0 starts, 1 stops
// and 3 publishes it and makes sure it plays.
bool StripControls::handlePadTransport (int command)
{
    if (shownPad >= 0)
    {
        const auto n = juce::String (shownPad + 1);
        if (command == 1)
        {
            padLooping = false;
            if (instruments.stopPad)
                instruments.stopPad (shownPad);
            status.setStatus ("Pad " + n + " stopped.");
            return true;
        }
        // The player repeats a looped pad itself, sample for sample, until Stop.
        if (instruments.triggerPad)
            instruments.triggerPad (shownPad, 1.0f, padLoop);
        // The pad is remembered apart from shownPad, because another pad may be on show when
        // showClipAgain has to end this loop.
        padLooping = padLoop;
        playingPad = shownPad;
        status.setStatus (padLoop ? "Looping pad " + n + "." : "Playing pad " + n + ".");
        return true;
    }
    if (!beatShown)
        return false;
    const bool playing = instruments.isBeatPlaying && instruments.isBeatPlaying();
    const auto toggle = [this]
    {
        if (instruments.toggleBeatPlayback)
            instruments.toggleBeatPlayback();
    };
    if (command == 3)
    {
        if (instruments.publishBeat)
            instruments.publishBeat (true);
        // The only control is a toggle, so it is left alone when the beat already plays; calling
        // it then would stop the beat.
        if (!playing)
            toggle();
    }
    else if (command == 0 && !playing)
        toggle();
    else if (command == 1 && playing)
        toggle();
    return true;
}

bool StripControls::togglePlayKey()
{
    bool playing = false;
    // A position of 0 or more means the pad sounds. A missing callback counts as not playing, so
    // the key then starts the pad.
    if (shownPad >= 0)
        playing = instruments.getPadPlayPosition && instruments.getPadPlayPosition (shownPad) >= 0.0;
    else if (beatShown)
        playing = instruments.isBeatPlaying && instruments.isBeatPlaying();
    else
        return false;
    return handlePadTransport (playing ? 1 : 0);
}

void StripControls::showClipAgain()
{
    // Returning early when the clip is already on show avoids a needless refresh.
    if (shownPad < 0 && !samplerShown && !beatShown)
        return;
    shownPad = -1;
    samplerShown = beatShown = false;
    // The pad no longer shown plays its present repeat out.
    if (padLooping && instruments.setPadLooping)
        instruments.setPadLooping (playingPad, false);
    padLooping = false;
    refreshWaveformStrip();
}

void StripControls::updatePlayhead()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    lastRefreshTime = now;
    if (links.isRunning && !links.isRunning())
        return;

    // With neither a pad nor a beat on show, the playhead follows the sampler or the clip's
    // preview.
    if (shownPad < 0 && !beatShown)
    {
        if (samplerShown && shownKind == "sampler")
        {
            samplerPlayhead (now);
            return;
        }
        auto* clip = shownClip();
        // Written as a negated comparison so that a rate that is not a number is refused along
        // with zero and negative ones.
        if (clip == nullptr || !(clip->sampleRate > 0.0) || !isPlayingPreviewOf (*clip) || !links.preview.position)
        {
            strip->setPlayheadPosition (-1.0f, false);
            return;
        }
        // The preview counts from the start of the played crop.
        const double seconds = links.preview.position();
        // For a crop starting at sample 44100, half a second at 44100 Hz gives sample 66150. In a
        // clip of 88200 samples the strip gets 0.75, while the zoom follows the sample number
        // itself.
        const double sample = (double)clipSelectionStart (*clip) + seconds * clip->sampleRate;
        const double length = (double)clipAudioLength (*clip);
        followPlayheadInZoom ((int)juce::jlimit (0.0, length, sample));
        strip->setPlayheadPosition ((float)juce::jlimit (0.0, 1.0, sample / length), false);
        return;
    }

    float p = -1.0f;
    // The pointer picks which remembered position to compare, so pads and the beat share the check
    // at the end without mixing their values.
    float* last = &lastBeatPosition;
    if (shownPad >= 0)
    {
        last = &lastPadPosition;
        if (instruments.getPadPlayPosition)
            p = (float)instruments.getPadPlayPosition (shownPad);
    }
    else if (instruments.getBeatPlayFraction)
    {
        const double f = instruments.getBeatPlayFraction();
        // A negative fraction means no playback and becomes exactly -1, so a stopped beat does not
        // cause repeated updates.
        p = f < 0.0 ? -1.0f : (float)juce::jlimit (0.0, 1.0, f);
    }
    if (p != *last)
    {
        *last = p;
        strip->setPlayheadPosition (p, false);
    }
}

void StripControls::samplerPlayhead (double nowMs)
{
    double position = -1.0, speed = 0.0, reportMs = 0.0;
    // A failed read may have left something in position, so it is set back to -1 before
    // samplerHead sees it.
    if (!instruments.readSamplerPlayhead || !instruments.readSamplerPlayhead (position, speed, reportMs))
        position = -1.0;
    const auto shown = (float)samplerHead.update (nowMs, position, speed, reportMs);
    if (shown != lastSamplerPosition)
    {
        lastSamplerPosition = shown;
        strip->setPlayheadPosition (shown, false);
    }
}

// Gives the overview points of a sample, or null while they are being made. The pointer leads into
// the overviews vector, so it holds only until that vector next changes; callers use it at once
// and do not keep it.
const std::vector<float>* StripControls::sampleOverview (const SharedAudioBuffer& sample)
{
    // Overviews of samples let go are dropped; a few stay for the pads the user clicks between.
    overviews.erase (std::remove_if (overviews.begin(), overviews.end(),
                                     [] (const SampleOverview& o) { return o.sample.expired(); }),
                     overviews.end());
    // An entry that is still being made also matches and returns null, so asking again does not
    // start a second job.
    for (auto& o : overviews)
        if (o.sample.lock() == sample)
            return o.made ? &o.points : nullptr;
    // At most eight entries are kept, so a ninth sample pushes out the one added first. If that
    // one's job is still running, its result finds no entry and is dropped.
    if (overviews.size() >= 8)
        overviews.erase (overviews.begin());
    // Without a pool the points are made right here, and the caller gets them on the first call.
    if (links.overviewPool == nullptr)
    {
        overviews.push_back ({sample, makeWaveformPoints (*sample), true});
        return &overviews.back().points;
    }
    // The unfinished entry is added before the job starts, because the job's result looks for it.
    overviews.push_back ({sample, {}, false});

    // A long sample's walk would hold the window for tens of milliseconds.
    const std::weak_ptr<StripControls*> weakSelf = self;
    // The job holds the sample itself, so the audio stays alive during the walk, but it holds the
    // controls only weakly, so they may go in the meantime.
    addPoolJob (*links.overviewPool,
                [weakSelf, sample]
                {
                    auto points = std::make_shared<std::vector<float>> (makeWaveformPoints (*sample));
                    // The posted message keeps just a weak reference, so a waiting result does not
                    // hold on to a sample nobody else uses.
                    const std::weak_ptr<juce::AudioBuffer<float>> of = sample;
                    juce::MessageManager::callAsync (
                        [weakSelf, of, points]
                        {
                            const auto alive = weakSelf.lock();
                            const auto buffer = of.lock();
                            if (alive == nullptr || buffer == nullptr)
                                return;
                            auto& controls = **alive;
                            // The entry is searched for by its sample, since places in the vector
                            // may have shifted while the job ran.
                            for (auto& o : controls.overviews)
                                if (o.sample.lock() == buffer && !o.made)
                                {
                                    o.points = std::move (*points);
                                    o.made = true;
                                    // The user may have moved on to something else; then the
                                    // points are simply kept for the next time this sample is
                                    // shown.
                                    if (controls.shownBuffer == buffer)
                                        controls.refreshWaveformStrip();
                                    return;
                                }
                        });
                });
    return nullptr;
}
