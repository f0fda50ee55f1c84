/*
 * Plays sixteen pads and a step sequencer on the audio thread from a published state that never
 * changes. Other threads only push commands; each block takes the newest state first, then applies
 * the waiting commands, then renders in runs cut where a step falls due, and last leaves peaks,
 * positions and the step in atomics. Every pad has a main voice and a tail voice, so a retriggered
 * sound fades out under the new one. Sample references leave the audio thread through a retire
 * queue, which publish() and collect() empty on the message thread.
 */
#include "drums/drum-player.h"

#include "audio/metronome.h"
#include "platform/sound-rest.h"

#include <cmath>

namespace
{
constexpr int maxChannels = DrumVoice::maxChannels;
constexpr int stepCount = drums::stepCount, barCount = drums::barCount;

// A rate under 1000, zero included, counts as not known yet; 48000 then keeps the fade lengths
// sensible.
double usableRate (double rate) noexcept
{
    return rate < 1000.0 ? 48000.0 : rate;
}

// The state played before the rack published its first.
const DrumPlayState& emptyState()
{
    static const DrumPlayState empty;
    return empty;
}
} // namespace

// Touching the empty state here builds the static once, so its construction does not fall into the
// first audio block.
DrumPlayer::DrumPlayer()
{
    // -1 matches no step, since a marker of bar * 64 + step is 0 or more.
    skipMarker.fill (-1);
    for (auto& position : playPositions)
        position.store (-1.0f);
    (void)emptyState();
}

DrumPlayer::~DrumPlayer()
{
    // The voices' buffers go with the player, on the thread that ends it.
    for (auto* voices : {&mainVoices, &tailVoices})
        for (auto& v : *voices)
            v.buffer.reset();
    retired.drain();
}

// Emptying the retire queue first makes room for the buffers that the new state will push out of
// the voices.
void DrumPlayer::publish (std::unique_ptr<const DrumPlayState> next)
{
    retired.drain();
    states.publish (std::move (next));
}

int DrumPlayer::collect()
{
    return states.collect() + retired.drain();
}

float DrumPlayer::getPlayPosition (int pad) const noexcept
{
    return pad >= 0 && pad < padCount ? playPositions[(size_t)pad].load (std::memory_order_relaxed) : -1.0f;
}

// ---- Commands ----

void DrumPlayer::queue (const Command& command) noexcept
{
    // A full queue loses the command and counts it, because no caller may wait here.
    if (!commands.push (command))
        dropped.fetch_add (1, std::memory_order_relaxed);
    // The wake follows the push, so a block that it brings about finds the command waiting.
    platform::soundRest::wake();
}

void DrumPlayer::start (uint32_t id) noexcept
{
    queue ({Command::start, 0, (int)id, 0.0f});
}

void DrumPlayer::halt (bool silence) noexcept
{
    queue ({silence ? Command::silence : Command::halt, 0, 0, 0.0f});
}

void DrumPlayer::rewind() noexcept
{
    queue ({Command::rewind, 0, 0, 0.0f});
}

// The old count travels in the command's pad field and the new one in its value.
void DrumPlayer::rescale (int oldSteps, int newSteps) noexcept
{
    queue ({Command::rescale, oldSteps, newSteps, 0.0f});
}

void DrumPlayer::addedHit (int pad) noexcept
{
    if (pad < 0 || pad >= padCount)
        return;
    queue ({Command::addedHit, pad, -1, 1.0f});
    hitMask.fetch_or ((uint16_t)(1u << pad));
}

// The loop bit is not cleared here but when the audio thread applies the stop.
void DrumPlayer::stopPad (int pad) noexcept
{
    if (pad >= 0 && pad < padCount)
        queue ({Command::stop, pad, 0, 0.0f});
}

void DrumPlayer::hit (int pad, float velocity, bool loop) noexcept
{
    if (pad < 0 || pad >= padCount)
        return;
    int skip = -1;
    // Must run before the command is queued: the step to skip travels inside the command.
    recordHit (pad, velocity, skip);
    // Told before the command is queued, so a stop that comes after it sees the loop.
    if (loop)
        loopMask.fetch_or ((uint16_t)(1u << pad));
    queue ({loop ? Command::loopHit : Command::hit, pad, skip, velocity});
    hitMask.fetch_or ((uint16_t)(1u << pad));
}

// Switching on sets the bit at once, and the audio thread takes it back if the voice cannot loop.
// Switching off leaves the bit until the command is applied.
void DrumPlayer::setLooping (int pad, bool on) noexcept
{
    if (pad < 0 || pad >= padCount)
        return;
    if (on)
        loopMask.fetch_or ((uint16_t)(1u << pad));
    queue ({Command::loop, pad, on ? 1 : 0, 0.0f});
}

void DrumPlayer::release (int pad) noexcept
{
    if (pad >= 0 && pad < padCount)
        queue ({Command::release, pad, 0, 0.0f});
}

// Works from what the last block left in the atomics, so the result is as fine as one block. With
// 6000 samples a step and 2000 to go, the hit belongs to the next step; with 3000 or more to go it
// stays on the step shown.
void DrumPlayer::recordHit (int pad, float velocity, int& skip) noexcept
{
    if (!(recording.load() && sequencerOn.load()))
        return;
    int step = shownStep.load(), bar = shownBar.load();
    const int steps = layoutSteps.load();
    const int len = juce::jlimit (1, barCount, layoutBars.load());
    // A stopped sequencer shows step -1, so its hits end here unrecorded.
    if (step < 0 || step >= steps || bar < 0 || bar >= len)
        return;
    bool early = false;
    const double perStep = lastSamplesPerStep.load(), toNext = lastToNextStep.load();
    if (perStep > 0.0 && toNext > 0.0 && toNext < perStep * 0.5)
    {
        early = true;
        // With 2 bars of 16, an early hit at bar 1, step 15 wraps to bar 0, step 0.
        if (++step >= steps)
        {
            step = 0;
            bar = bar + 1 < len ? bar + 1 : 0;
        }
    }
    if (step >= stepCount)
        return;
    // The floor of 1 keeps even the softest recorded hit from being stored with velocity 0.
    const int stored = juce::jlimit (1, 127, (int)std::nearbyint (velocity * 127.0f));
    // Only an early hit needs a skip, as a late one lands on a step that has already started. If
    // the hit could not be stored, the step plays as usual.
    if (recordedHits.push ({pad, bar, step, stored}) && early)
        skip = bar * 64 + step;
}

// Runs before the block is rendered, so each command takes effect at the block's first sample.
void DrumPlayer::applyCommand (const Command& c, int blockSamples) noexcept
{
    const double rate = usableRate (outputRate.load());
    switch (c.kind)
    {
    case Command::hit:
    case Command::loopHit:
    case Command::addedHit:
    {
        // The start stands left of the && so that it runs for all three kinds of hit; a loop hit
        // whose voice fails to start does not count as looping.
        const bool looped = startPadVoice (c.pad, outputRate.load(), c.velocity, false) && c.kind == Command::loopHit;
        mainVoices[(size_t)c.pad].loops = looped;
        if (looped)
            loopMask.fetch_or ((uint16_t)(1u << c.pad));
        else
            loopMask.fetch_and ((uint16_t) ~(1u << c.pad));
        // A hit recorded onto the step about to play is not played again there.
        if (c.kind != Command::addedHit && c.value >= 0)
            skipMarker[(size_t)c.pad] = c.value;
        break;
    }
    case Command::loop:
    {
        auto& v = mainVoices[(size_t)c.pad];
        // Only a sounding live hit that is not already fading can repeat. Otherwise the bit that
        // setLooping() set early is cleared below.
        v.loops = c.value != 0 && v.active && !v.releasing && !v.fromSequencer;
        if (!v.loops)
            loopMask.fetch_and ((uint16_t) ~(1u << c.pad));
        break;
    }
    case Command::stop:
        for (auto* v : {&mainVoices[(size_t)c.pad], &tailVoices[(size_t)c.pad]})
            if (v->active)
                v->startRelease (rate * 0.005);
        loopMask.fetch_and ((uint16_t) ~(1u << c.pad));
        break;
    case Command::release:
    {
        // A voice already fading is left alone, so a second release cannot restart its fade. With
        // no release length the voice ends at once.
        auto& v = mainVoices[(size_t)c.pad];
        if (!v.active || v.releasing)
            break;
        if (v.releaseLength <= 0.0)
        {
            v.level = 0.0f;
            v.active = false;
            break;
        }
        v.startRelease (v.releaseLength);
        break;
    }
    case Command::start:
    case Command::halt:
    case Command::silence:
        playing = c.kind == Command::start;
        finished = false;
        // Joining the beat clock needs the block's rate and tempo, so render() does it later.
        syncStart = playing;
        // A marker left from the last pass would mute a step in this one.
        skipMarker.fill (-1);
        if (playing)
        {
            playId = (uint32_t)c.value;
            seqBar = seqStep = 0;
            // Zero makes the first step due at the block's first sample, unless joinBeatClock()
            // puts a wait here.
            toNextStep = 0.0;
        }
        if (c.kind == Command::silence)
        {
            // Everything sounding ends inside this block.
            const double fade = juce::jlimit (1.0, juce::jmax (1.0, rate * 0.005), (double)blockSamples);
            // At 48000 Hz a 128-sample block fades over 128 samples and a 512-sample block over
            // 240, the 5 ms limit.
            for (auto* voices : {&mainVoices, &tailVoices})
                for (auto& v : *voices)
                    if (v.active)
                        v.startRelease (fade);
            loopMask.store (0);
        }
        break;
    case Command::rewind:
        seqBar = seqStep = 0;
        finished = false;
        skipMarker.fill (-1);
        // While another player runs on the beat clock, the present countdown stays, so the first
        // step still falls on the shared grid.
        if (playing && (BeatClock::runningMask().load() & ~BeatClock::sequencerBit) == 0)
        {
            toNextStep = 0.0;
            BeatClock::beats().store (0.0);
        }
        break;
    // Multiplying before dividing keeps the place: step 8 of 16 becomes 16 of 32, and step 5 of 16
    // becomes 3 of 12, rounded down.
    case Command::rescale:
        // From c.pad steps a bar to c.value; without the old count the place only wraps.
        if (c.pad > 0)
            seqStep = juce::jlimit (0, c.value - 1, c.value * seqStep / c.pad);
        else if (seqStep >= c.value)
            seqStep = 0;
        break;
    }
}

// ---- Voices ----

bool DrumPlayer::replaceRetiring (SharedAudioBuffer& slot, const SharedAudioBuffer& next) noexcept
{
    // On false the slot keeps its old buffer, so the caller must not go on as if it held the new
    // one.
    if (slot == next)
        return true;
    // The old buffer may hold the last reference to a sample the rack replaced: it goes to the
    // retire queue, and stays here when the queue is full.
    if (slot != nullptr && !retired.retire (slot))
        return false;
    slot = next;
    return true;
}

// False means that no new sound started: the pad has no usable sample, the old buffer could not be
// retired or the voice refused it. The previous main sound has ended or moved to the tail even
// then.
bool DrumPlayer::startPadVoice (int padIndex, double rate, float velocity, bool fromSequencer) noexcept
{
    const auto& pad = state->pads[(size_t)padIndex];
    auto& main = mainVoices[(size_t)padIndex];
    auto& tail = tailVoices[(size_t)padIndex];

    // A new hit ends a repeat that ran (the tail fades it out).
    if (main.loops)
        loopMask.fetch_and ((uint16_t) ~(1u << padIndex));
    // A tail still fading is overwritten by the newer sound. If its buffer cannot be retired, the
    // main sound stops without a fade.
    if (main.active && main.buffer != nullptr && replaceRetiring (tail.buffer, main.buffer))
    {
        tail = main; // same buffer object, so no reference is let go here
        tail.startRelease (juce::jmax (1.0, usableRate (rate) * 0.004));
    }
    // The buffer stays in the voice, since dropping it here could free a sample on the audio
    // thread.
    main.resetKeepingBuffer();
    if (pad.sample == nullptr || pad.sample->getNumSamples() < 1 || pad.sampleRate < 1000.0)
        return false;
    if (rate < 1000.0)
        rate = pad.sampleRate;

    // The copy counts only if it was made from this very sample at this output rate. After a rate
    // change the sample itself plays, at its own rate, until a state with a fitting copy arrives.
    const bool copyValid =
        pad.playback != nullptr && pad.playbackSource == pad.sample && std::abs (pad.playbackRate - rate) < 0.5;
    const auto& chosen = copyValid ? pad.playback : pad.sample;
    if (!replaceRetiring (main.buffer, chosen))
        return false;
    if (!main.prepare (pad, *chosen, copyValid ? rate : pad.sampleRate, rate, velocity))
        return false;
    main.fromSequencer = fromSequencer;
    return true;
}

// ---- The block ----

void DrumPlayer::renderDrumRack (juce::AudioBuffer<float>& sequencer, juce::AudioBuffer<float>& padsOut, int numSamples,
                                 double rate, double tempo) noexcept
{
    render (padsOut, 0, numSamples, rate, tempo, &sequencer, &padsOut);
}

void DrumPlayer::render (juce::AudioBuffer<float>& out, int startSample, int numSamples, double rate, double bpm,
                         juce::AudioBuffer<float>* seqTarget, juce::AudioBuffer<float>* drumTarget) noexcept
{
    // A block refused here leaves the commands queued for the next one.
    if (numSamples < 1 || rate < 1000.0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    takeBlockState (numSamples);
    const auto& st = *state;

    outputRate.store (rate);
    const BlockTargets targets (out, startSample, numSamples, seqTarget, drumTarget);

    bpm = juce::jlimit (20.0, 300.0, bpm);
    // At 48000 Hz, 120 bpm and a grid of 16, a step lasts 48000 * 60 / 120 * 4 / 16 = 6000
    // samples.
    samplesPerStep = rate * 60.0 / bpm * 4.0 / juce::jmax (st.gridDivision, 1);
    const double stepAdvance = juce::jmax (samplesPerStep, 1.0);
    if (playing && syncStart)
        joinBeatClock (st, rate, bpm);

    BlockPeaks peaks;
    uint16_t hits = 0;
    const float drum = drumLevel.load (std::memory_order_relaxed);
    const float sequence = sequenceLevel.load (std::memory_order_relaxed);
    // The block goes in runs from one sequencer step to the next; within a run every voice
    // renders on its own, a voice that is not sounding costs one test.
    for (int i = 0; i < numSamples;)
    {
        // One test a run is enough, as a run is at least one sample long and ends where the next
        // step is due.
        if (playing && toNextStep <= 0.0)
            playDueStep (st, rate, stepAdvance, hits);
        const int runEnd = endOfRun (i, numSamples);
        renderRun (st, targets, i, runEnd, rate, drum, sequence, peaks);
        i = runEnd;
    }
    publishBlock (hits, peaks);
}

// The commands act on the pads as the rack has them now, after the newest state is taken.
void DrumPlayer::takeBlockState (int numSamples) noexcept
{
    state = states.acquire();
    if (state == nullptr)
        state = &emptyState();
    for (Command c; commands.pop (c);)
        applyCommand (c, numSamples);
    if (playing)
        platform::soundRest::holdAwake(); // the sequencer's silent steps count time too
}

DrumPlayer::BlockTargets::BlockTargets (juce::AudioBuffer<float>& out, int startSample, int numSamples,
                                        juce::AudioBuffer<float>* seqTarget,
                                        juce::AudioBuffer<float>* drumTarget) noexcept
{
    outCount = juce::jmin (maxChannels, out.getNumChannels());
    // Only `out` is offset by startSample; the two separate targets are written from their first
    // sample.
    for (int c = 0; c < outCount; ++c)
        outCh[c] = out.getWritePointer (c, startSample);
    // A target shorter than the block is treated as missing, which keeps the voices from writing
    // past its end.
    if (seqTarget != nullptr && seqTarget->getNumSamples() >= numSamples)
    {
        seqCount = juce::jmin (maxChannels, seqTarget->getNumChannels());
        for (int c = 0; c < seqCount; ++c)
            seqCh[c] = seqTarget->getWritePointer (c);
    }
    if (drumTarget != nullptr && drumTarget->getNumSamples() >= numSamples)
    {
        drumCount = juce::jmin (maxChannels, drumTarget->getNumChannels());
        for (int c = 0; c < drumCount; ++c)
            drumCh[c] = drumTarget->getWritePointer (c);
    }
}

// A start that waits for the grid the other players keep: the sequencer joins them there.
void DrumPlayer::joinBeatClock (const DrumPlayState& st, double rate, double bpm) noexcept
{
    syncStart = false;
    if ((BeatClock::runningMask().load() & ~BeatClock::sequencerBit) != 0)
    {
        int64_t index = 0;
        double wait = 0.0;
        BeatClock::nextGridStart (4.0 / juce::jmax (st.gridDivision, 1), rate, bpm, index, wait);
        toNextStep = wait;
        // With 32 steps in all, index 37 gives position 5. Adding the total first brings a
        // negative remainder back into range: -1 gives 31, the last step.
        const int64_t total = juce::jlimit (1, barCount, st.patternLength) * juce::jmax (st.stepsPerBar, 1);
        const int64_t position = (total + index % total) % total;
        seqBar = (int)(position / juce::jmax (st.stepsPerBar, 1));
        seqStep = (int)(position % juce::jmax (st.stepsPerBar, 1));
    }
    else
        BeatClock::beats().store (0.0);
}

// The step that is due: its hits start, and the place moves on (a pass without loop ends).
void DrumPlayer::playDueStep (const DrumPlayState& st, double rate, double stepAdvance, uint16_t& hits) noexcept
{
    const int len = juce::jlimit (1, barCount, st.patternLength);
    // The pass ends only when the step after the last falls due, so the last step keeps its full
    // length.
    if (finished)
    {
        playing = finished = false;
        sequencerOn.store (false);
        endedPlayId.store (playId);
        BeatClock::runningMask().fetch_and (~BeatClock::sequencerBit);
        return;
    }
    // A pattern shortened while it plays can leave the place beyond its last bar.
    if (seqBar < 0 || seqBar >= len)
    {
        if (st.loop)
            seqBar = seqStep = 0;
        else
        {
            finished = true;
            toNextStep += stepAdvance;
        }
    }
    if (finished)
        return;
    shownBar.store (seqBar, std::memory_order_relaxed);
    shownStep.store (seqStep, std::memory_order_relaxed);
    // Steps from 64 on have no cells; they pass silently but still take their time.
    if (seqStep >= 0 && seqStep < stepCount)
        hits |= startStepHits (*st.pattern, rate, stepAdvance);
    if (++seqStep >= st.stepsPerBar)
    {
        if (seqBar < len - 1)
        {
            ++seqBar;
            seqStep = 0;
        }
        else if (st.loop)
            seqBar = seqStep = 0;
        else
        {
            finished = true;
            seqStep = st.stepsPerBar - 1;
        }
    }
    // Adding, not setting, carries the fraction over. At 5088.46 samples a step, the first two
    // last 5089 and 5088 samples, and the tempo does not drift.
    toNextStep += stepAdvance;
}

uint16_t DrumPlayer::startStepHits (const DrumPattern& pattern, double rate, double stepAdvance) noexcept
{
    uint16_t hits = 0;
    for (int p = 0; p < padCount; ++p)
    {
        // A hit recorded onto this step sounded already.
        if (skipMarker[(size_t)p] == seqBar * 64 + seqStep)
        {
            // The marker works once, so the recorded hit is heard on the next pass.
            skipMarker[(size_t)p] = -1;
            continue;
        }
        if (pattern.stepOn[p][seqBar][seqStep] == 0)
            continue;
        if (startPadVoice (p, rate, pattern.stepVelocity[p][seqBar][seqStep] / 127.0f, true))
        {
            const int stepLen = pattern.stepLength[p][seqBar][seqStep];
            // The gate is set on the freshly started voice: a length of 2 at 6000 samples a step
            // gives 12000.
            mainVoices[(size_t)p].gateCountdown = stepLen == 0 ? 0.0 : stepLen * stepAdvance;
        }
        hits |= (uint16_t)(1u << p);
    }
    return hits;
}

// The run lasts until the sample at which the next step is due (the count goes down one a
// sample, as the step test expects it).
int DrumPlayer::endOfRun (int i, int numSamples) noexcept
{
    if (!playing)
        return numSamples;
    // With 2.5 samples to go at i = 10, the run ends at 13 and leaves -0.5, which playDueStep()
    // adds into the next step.
    int runEnd = i + 1;
    toNextStep -= 1.0;
    while (runEnd < numSamples && toNextStep > 0.0)
    {
        toNextStep -= 1.0;
        ++runEnd;
    }
    return runEnd;
}

void DrumPlayer::renderRun (const DrumPlayState& st, const BlockTargets& t, int i, int runEnd, double rate, float drum,
                            float sequence, BlockPeaks& peaks) noexcept
{
    for (int p = 0; p < padCount; ++p)
    {
        auto& main = mainVoices[(size_t)p];
        auto& tail = tailVoices[(size_t)p];
        if (!main.active && !tail.active)
            continue;
        // Live edits act on sounding hits, taken at the block's first sample and at a new start.
        if (main.active && (i == 0 || main.elapsed == 0.0))
            main.followPad (st.pads[(size_t)p], rate);
        // Each voice is routed by its own origin, so a sequenced tail fades in the sequencer's
        // channels while a live hit sounds in the main voice.
        for (auto* v : {&main, &tail})
        {
            if (v->fromSequencer)
                v->renderRun (t.seqOut(), t.seqOutCount(), i, runEnd, drum, sequence,
                              t.seqCount > 0 ? peaks.sequence : peaks.drum);
            else
                v->renderRun (t.live(), t.liveCount(), i, runEnd, drum, sequence, peaks.drum);
        }
    }
}

// What the block leaves for the window, and the buffers idle voices give back.
void DrumPlayer::publishBlock (uint16_t hits, const BlockPeaks& peaks) noexcept
{
    // Bits are added, not stored, so hits from several blocks last until the window takes them.
    if (hits != 0)
        hitMask.fetch_or (hits);
    if (!playing)
        shownStep.store (-1);
    lastToNextStep.store (toNextStep, std::memory_order_relaxed);
    lastSamplesPerStep.store (samplesPerStep, std::memory_order_relaxed);
    drumPeak.store (peaks.drum);
    sequencePeak.store (peaks.sequence);

    for (int p = 0; p < padCount; ++p)
    {
        auto& main = mainVoices[(size_t)p];
        const int frames = main.buffer != nullptr ? main.buffer->getNumSamples() : 0;
        // Dividing by the frames of the buffer in use gives the same 0..1 scale for the sample and
        // for its resampled copy.
        playPositions[(size_t)p].store (
            main.active && frames > 0 ? juce::jlimit (0.0f, 1.0f, (float)(main.position / frames)) : -1.0f,
            std::memory_order_relaxed);
        // An idle voice gives its buffer back, so a replaced sample is freed on the message thread.
        for (auto* v : {&main, &tailVoices[(size_t)p]})
            if (!v->active && v->buffer != nullptr)
                retired.retire (v->buffer);
    }
}
