/*
 * Points one waveform strip at a pad, the sampler or the looper beat, passes transport commands to
 * the pad or beat on show, and moves the playhead. The three show methods read a view through an
 * instruments callback, fall back when it is missing, too short or has too low a rate, and
 * otherwise hand the strip its audio, then its content. shownPad, beatShown, samplerShown and
 * shownKind record what is on show. The transport and playhead methods branch on them, so taking
 * over the strip also means clearing the flags of the other sources.
 */
#include "clips/panels/strip-controls.h"

#include "clips/waveform-overview.h"

#include <cmath>

namespace
{
// A copy of every channel of the sample; the strip never shares a pad's live buffer.
SharedAudioBuffer copyOf (const juce::AudioBuffer<float>& source)
{
    auto copy = makeSharedBuffer (source.getNumChannels(), source.getNumSamples());
    // The copy already has the source's size, so passing true lets makeCopyOf write into the
    // storage just allocated.
    copy->makeCopyOf (source, true);
    return copy;
}
} // namespace

void StripControls::showPadInWaveform()
{
    const LoopReport report (*this);
    samplerShown = false;
    beatShown = false;
    // -2 is neither the hidden value -1 nor a fraction of the sample, so the next updatePlayhead
    // sees a change and sends the position again.
    lastPadPosition = -2.0f;
    StripPadView pad;
    // The range test comes first, so readPad is not called with an index outside 0 to 15.
    const bool read =
        juce::isPositiveAndBelow (shownPad, 16) && instruments.readPad && instruments.readPad (shownPad, pad);
    if (!read || pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.rate < 1000.0)
    {
        // Cleared before the refresh, so refreshWaveformStrip runs with no pad selected.
        shownPad = -1;
        padSampleCount = 0;
        refreshWaveformStrip();
        return;
    }

    auto copy = copyOf (*pad.sample);
    padSampleCount = copy->getNumSamples();
    padSampleRate = pad.rate;
    const auto crop = StripPads::cropFromPad (pad, padSampleCount);

    const auto kind = "pad-" + juce::String (shownPad);
    // Compared before shownKind is overwritten: showing pad 3 again gives "pad-3" twice and keeps
    // the view, while going from pad 3 to pad 4 does not.
    const bool keepView = shownKind == kind;
    shownKind = kind;
    strip->setPlayheadPosition (-1.0f, false);
    auto caption = "Pad " + juce::String (shownPad + 1);
    if (pad.name.isNotEmpty())
        caption << "  " << pad.name;

    shownBuffer = copy;
    strip->setAudio (copy);
    strip->setContent (makeWaveformPoints (*copy), padSampleCount, crop.start, crop.end, padLoop, caption, keepView,
                       true);
    strip->setFades (crop.fadeIn, crop.fadeOut);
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
        // The strip is cleared only if it still shows the sampler; a failed sampler read leaves
        // the waveform of another source alone.
        if (shownKind == "sampler")
        {
            shownKind = {};
            refreshWaveformStrip();
        }
        return;
    }
    beatShown = false;
    // samplerEnd stores this clamped value, so the comparison below is like with like. A view end
    // of 1.2 is kept as 1.0 and matches on the next call; comparing the raw 1.2 would rebuild the
    // strip each time.
    const float endFraction = juce::jlimit (0.001f, 1.0f, view.endFraction);
    const bool same = shownKind == "sampler" && view.sample == samplerBuffer;
    // With the same buffer, crop and loop, only the slice markers are sent, which spares the strip
    // a full reload.
    if (same && std::abs (view.startFraction - samplerStart) <= 0.000001f &&
        std::abs (endFraction - samplerEnd) <= 0.000001f && view.loop == strip->isLoopOn())
    {
        strip->setMarkers (view.slices);
        return;
    }

    const int n = view.sample->getNumSamples();
    const int start = juce::jlimit (0, n - 1, (int)std::lround (view.startFraction * (double)n));
    // The crop holds at least one sample. With n = 1000 and both fractions 0.25, start is 250 and
    // end is raised to 251; with both at 1.0, start stops at 999 and end is 1000.
    const int end = juce::jlimit (start + 1, std::max (n, start + 1), (int)std::lround (endFraction * (double)n));
    shownKind = "sampler";
    samplerBuffer = view.sample;
    samplerStart = view.startFraction;
    samplerEnd = endFraction;
    shownBuffer = view.sample;
    shownPad = -1;
    strip->setPlayheadPosition (-1.0f, false);
    lastSamplerPosition = -2.0f;
    // The overview points depend only on the buffer, so a crop or loop change reuses them and a
    // different buffer rebuilds them.
    if (samplerOverviewBuffer != view.sample)
    {
        samplerOverview = makeWaveformPoints (*view.sample);
        samplerOverviewBuffer = view.sample;
    }
    strip->setAudio (view.sample);
    strip->setContent (samplerOverview, n, start, end, view.loop,
                       view.name.isEmpty() ? juce::String ("Sampler") : "Sampler  " + view.name, same, true);
    strip->setMarkers (view.slices);
    strip->setFades (0, 0);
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
    // Worked out before shownKind and shownBuffer are overwritten below; a new beat buffer counts
    // as new content even though the kind stays "beat".
    const bool same = shownKind == "beat" && shownBuffer == beat.buffer;
    shownKind = "beat";
    shownBuffer = beat.buffer;
    lastBeatPosition = -2.0f;
    const int n = beat.buffer->getNumSamples();
    strip->setAudio (beat.buffer);
    strip->setContent (makeWaveformPoints (*beat.buffer), n, 0, n, false,
                       beat.title.isEmpty() ? juce::String ("Looper beat") : "Looper beat  " + beat.title, same, false);
    strip->setFades (0, 0);
    if (strip->isZoomed())
        updateZoomedWaveform();
    refreshCropTimeBoxes();
}

// Returns true when a pad or the beat took the command and false when neither is on show. A shown
// pad wins over the beat: command 1 stops it and any other value triggers it.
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
        if (instruments.triggerPad)
            instruments.triggerPad (shownPad, 1.0f);
        // Latched apart from padLoop, so a stop can end the repeats while the loop switch stays
        // on. updatePlayhead needs both to be true before it triggers the pad again.
        padLooping = padLoop;
        playingPad = shownPad;
        padPlayStart = juce::Time::getMillisecondCounterHiRes();
        lastPadTrigger = padPlayStart;
        status.setStatus (padLoop ? "Looping pad " + n + "." : "Playing pad " + n + ".");
        return true;
    }
    if (!beatShown)
        return false;
    // Playback has a single toggle, so the current state is read first; play on a running beat and
    // stop on a stopped one then do nothing.
    const bool playing = instruments.isBeatPlaying && instruments.isBeatPlaying();
    const auto toggle = [this]
    {
        if (instruments.toggleBeatPlayback)
            instruments.toggleBeatPlayback();
    };
    // Command 3 publishes the beat before starting it, and leaves a beat that is already playing
    // running.
    if (command == 3)
    {
        if (instruments.publishBeat)
            instruments.publishBeat (true);
        if (!playing)
            toggle();
    }
    else if (command == 0 && !playing)
        toggle();
    else if (command == 1 && playing)
        toggle();
    return true;
}

void StripControls::updatePlayhead()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    lastRefreshTime = now;
    // A missing isRunning callback counts as running.
    if (links.isRunning && !links.isRunning())
        return;

    if (shownPad < 0 && !beatShown)
    {
        if (samplerShown && shownKind == "sampler")
        {
            samplerPlayhead (now);
            return;
        }
        auto* clip = shownClip();
        if (clip == nullptr || !(clip->sampleRate > 0.0) || !isPlayingPreviewOf (*clip) || !links.preview.position)
        {
            strip->setPlayheadPosition (-1.0f, false);
            return;
        }
        // The preview counts from the start of the played crop.
        const double seconds = links.preview.position();
        // With a crop start of 48000, a rate of 48000 and 0.5 s played, sample is 72000; in a clip
        // of 96000 samples the playhead stands at 0.75.
        const double sample = (double)clipSelectionStart (*clip) + seconds * clip->sampleRate;
        const double length = (double)clipAudioLength (*clip);
        followPlayheadInZoom ((int)juce::jlimit (0.0, length, sample));
        strip->setPlayheadPosition ((float)juce::jlimit (0.0, 1.0, sample / length), false);
        return;
    }

    float p = -1.0f;
    float* last = &lastBeatPosition;
    if (shownPad >= 0)
    {
        last = &lastPadPosition;
        if (instruments.getPadPlayPosition)
            p = (float)instruments.getPadPlayPosition (shownPad);
        // Pad looping is driven from here: a negative position means the pad has ended, and it is
        // triggered again. The 60 ms wait keeps a pad whose position still reads negative just
        // after a trigger from being fired on every refresh.
        if (padLoop && padLooping && playingPad == shownPad && p < 0.0f && now - lastPadTrigger > 60.0 &&
            instruments.triggerPad)
        {
            instruments.triggerPad (shownPad, 1.0f);
            lastPadTrigger = now;
        }
    }
    else if (instruments.getBeatPlayFraction)
    {
        const double f = instruments.getBeatPlayFraction();
        // Every negative fraction becomes exactly -1, so a stopped beat compares equal from call
        // to call and the strip is not updated again.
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
    // A failed read may have left something in position, so it is set back to -1. samplerHead is
    // still updated, since it decides what is shown.
    if (!instruments.readSamplerPlayhead || !instruments.readSamplerPlayhead (position, speed, reportMs))
        position = -1.0;
    const auto shown = (float)samplerHead.update (nowMs, position, speed, reportMs);
    if (shown != lastSamplerPosition)
    {
        lastSamplerPosition = shown;
        strip->setPlayheadPosition (shown, false);
    }
}
