/*
 * Runs a recording from the Record press to the finished clip: it opens the source, sets the
 * recorder's switches, collects ring frames in a growing buffer and lets the source go again.
 * Input takes meet in beginInputTake, either directly or after a job on a one-thread pool whose
 * outcome returns through the message queue to finishOpening. Resample and loopback takes set
 * themselves up. finish stops the writers, drains what is left and returns the audio, while
 * handOver keeps the writers going until releaseHandedOver. The flags running and handedOver
 * refuse a second take.
 */
#include "audio/recording-takes.h"

#include "app/session-log.h"
#include "platform/sound-rest.h"

#include <cmath>

bool TakeSources::isLoopbackInput (const juce::String& input, bool desktopSwitch)
{
    // An empty input means desktop audio only while the desktop switch is on.
    return input == desktop || input == browser || input.containsIgnoreCase ("loopback") ||
           (input.isEmpty() && desktopSwitch);
}

juce::String TakeSources::wantedLoopbackDevice (const juce::String& input)
{
    if (!input.containsIgnoreCase ("loopback"))
        return {};
    // Takes the text between the last pair of brackets: "Loopback (Speakers)" gives "Speakers".
    // Empty or reversed brackets fail the test below and name no device.
    const auto open = input.lastIndexOfChar ('('), close = input.lastIndexOfChar (')');
    if (open < 0 || close < open + 2)
        return {};
    return input.substring (open + 1, close).trim();
}

juce::String TakeSources::makeTakeId()
{
    return "in-" + juce::Uuid().toDashedString().toLowerCase();
}

juce::String TakeSources::clipName (const juce::String& input, bool desktopAdded)
{
    if (input == resample)
        return resample;
    if (input.isEmpty())
        return desktop;
    // "Mic" with desktop audio mixed in becomes "Mic + Desktop".
    return desktopAdded ? input + " + Desktop" : input;
}

int TakeBuilder::limitFrames (double maxSeconds, double rate)
{
    // Zero or negative seconds stand for no chosen length, and the general maximum applies. 2.5 s
    // at 48000 Hz gives 120000 frames.
    const auto seconds = maxSeconds > 0.0 ? maxSeconds : maxCaptureLimitSeconds;
    return juce::jmax (1, (int)std::llround (seconds * rate));
}

// A non-empty id is what makes the builder active: append and drain ignore frames without one. The
// limit is computed from the corrected rate, so the rate has to be set first. The buffer itself is
// made by the first append.
void TakeBuilder::begin (const juce::String& id, double rate, int channelCount, double maxSeconds)
{
    clipId = id;
    sampleRate = rate > 0.0 ? rate : 48000.0;
    channels = juce::jlimit (1, 2, channelCount);
    frames = 0;
    limit = limitFrames (maxSeconds, sampleRate);
    audio.reset();
    livePeaks.clear();
}

// Clearing the id also turns later drains into no-ops. Anything still wanted from the take, such
// as its id or audio, must be read before this.
void TakeBuilder::reset()
{
    clipId = {};
    frames = 0;
    audio.reset();
    livePeaks.clear();
}

// Returns true once the take has reached its limit, and false both for room left and for nothing
// to do. peak is only ever raised, so a caller can pass the same variable for several runs.
bool TakeBuilder::append (const TakeRing& ring, int start, int count, float& peak)
{
    if (count < 1 || clipId.isEmpty())
        return false;
    if (frames >= limit)
        return true;
    count = juce::jmin (count, limit - frames);

    if (audio == nullptr)
        audio = makeSharedBuffer (channels, 0);
    const auto needed = frames + count;
    if (audio->getNumSamples() < needed || audio->getNumChannels() != channels)
    {
        // Grows geometrically, by a second at least, and never past the limit.
        auto size = juce::jmax (audio->getNumSamples(), needed);
        // At 48000 Hz the first 480 frames allocate 48480; at 480000 frames the next 480 allocate
        // 960480. Roughly doubling keeps the number of copies small in a long take.
        if (audio->getNumSamples() < needed)
            size = juce::jmax (needed, juce::jmin (needed + juce::jmax ((int)sampleRate, frames), limit));
        // Old samples are kept but the added space is not cleared, so samples past `frames` are
        // not audio.
        audio->setSize (channels, size, true, false, false);
    }

    for (int ch = 0; ch < channels; ++ch)
        audio->copyFrom (ch, frames, ring.getReadChannel (ch) + start, count);

    // Groups restart with each append, so the last may be short: 600 frames give peaks over 256,
    // 256 and 88 frames.
    for (int group = 0; group < count; group += 256)
    {
        const auto n = juce::jmin (256, count - group);
        float groupPeak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
            groupPeak = juce::jmax (groupPeak, audio->getMagnitude (ch, frames + group, n));
        groupPeak = juce::jlimit (0.0f, 1.0f, groupPeak);
        livePeaks.push_back (groupPeak);
        peak = juce::jmax (peak, groupPeak);
    }

    frames = needed;
    return frames >= limit;
}

// Moves the ring's whole content into the take. The fill is read once, so frames written meanwhile
// wait for the next drain.
TakeBuilder::Drained TakeBuilder::drain (TakeRing& ring, int maxLivePeaks)
{
    Drained result;
    const auto fill = ring.getFill();
    if (clipId.isEmpty() || fill < 1)
        return result;

    TakeRing::Run runs[2];
    ring.readRuns (fill, runs[0], runs[1]);
    // The second run is empty unless the content wraps, and append ignores it then. full is set by
    // either run and not taken back by the other.
    for (auto& run : runs)
        if (append (ring, run.start, run.count, result.peak))
            result.full = true;
    ring.commitRead (fill); // frames past the limit are dropped too
    result.framesRead = fill;

    // Only the newest peaks are kept, at least 480 of them, so the list stays bounded however long
    // the take runs.
    const auto keep = (size_t)juce::jmax (480, maxLivePeaks);
    if (livePeaks.size() > keep)
        livePeaks.erase (livePeaks.begin(), livePeaks.end() - (std::ptrdiff_t)keep);
    return result;
}

SharedAudioBuffer TakeBuilder::copyAudio() const
{
    if (audio == nullptr || frames < 1)
        return {};
    // The copy has the take's exact length, without the spare capacity of the growing buffer.
    auto copy = makeSharedBuffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        copy->copyFrom (ch, 0, *audio, juce::jmin (ch, audio->getNumChannels() - 1), 0, frames);
    return copy;
}

static RecordingTakes::Started refused (const juce::String& status)
{
    return {false, status, {}};
}

// An input take whose device opens on the device thread. The message thread writes the fields
// before the job runs and reads opened once openDone is set; cancelled is set from either side.
struct RecordingTakes::Opening
{
    juce::String input;
    bool desktopSwitch = false, vocoderOnMic = false;
    bool streamed = false, voice = false; // from the input stream; recording a voice made of it
    // calledAtMs is the time of the press, from which the start delay is measured.
    double maxSeconds = 0.0, calledAtMs = 0.0, rate = 48000.0;
    std::function<void (const Started&)> done;
    Opened opened;
    std::atomic<bool> openDone{false}, cancelled{false};
    bool handled = false; // message thread: the outcome was taken (started, or let go)
};

RecordingTakes::RecordingTakes (InputTap& r, AudioDeviceSetup& s, InputStream* input)
    : recorder (r), setup (s), stream (input)
{
}

RecordingTakes::~RecordingTakes()
{
    // Goes first: callbacks already queued for the message thread then find their token expired
    // and leave this object alone.
    alive.reset();
    if (deviceThread != nullptr)
        deviceThread->removeAllJobs (false, 20000); // an open in progress ends before its owner goes
}

// Recording is switched off before the ring is cleared, so that the device callback adds no old
// input to the new take. The channel limit is left to the code that opens the input, since it
// depends on the device.
void RecordingTakes::prepareInputRecorder()
{
    recorder.paused.store (false);
    recorder.recording.store (false);
    recorder.desktopMixOn.store (false);
    recorder.outputFeeds.store (false);
    recorder.unityGain.store (false);
    recorder.takeRing.clear();
}

RecordingTakes::Opened RecordingTakes::openInput (const juce::String& input)
{
    Opened result;
    const auto outcome = setup.openTakeInput (input);
    auto* device = setup.getManager().getCurrentAudioDevice();
    if (!outcome.succeeded() || device == nullptr)
    {
        // A failure without a status still needs text, because beginInputTake recognises a failed
        // open by its non-empty error.
        result.error = outcome.status.isNotEmpty() ? outcome.status : "Could not open " + input;
        return result;
    }
    // The take is mono or stereo whatever the device has active: 8 inputs count as 2, none as 1.
    result.channels = juce::jlimit (1, 2, device->getActiveInputChannels().countNumberOfSetBits());
    result.rate = device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
    return result;
}

// Needs a stream; both callers choose this path only after checking for one.
RecordingTakes::Opened RecordingTakes::openStreamedInput (const juce::String& input, double rate)
{
    Opened result;
    if (!stream->open (input, rate, result.error))
    {
        if (result.error.isEmpty())
            result.error = "Could not open " + input;
        return result;
    }
    result.channels = stream->getNumChannels();
    result.rate = stream->getSampleRate();
    return result;
}

double RecordingTakes::deviceRate() const
{
    auto* device = setup.getManager().getCurrentAudioDevice();
    return device != nullptr && device->getCurrentSampleRate() > 0 ? device->getCurrentSampleRate() : 48000.0;
}

// Common last step of the direct and the queued open, for failures too. The recorder's channel
// limit must already match `opened`, as it is only changed here when desktop audio joins.
RecordingTakes::Started RecordingTakes::beginInputTake (const juce::String& input, bool desktopSwitch,
                                                        double maxSeconds, bool vocoderOnMic, const Opened& opened)
{
    if (opened.error.isNotEmpty())
    {
        recorder.recording.store (false);
        return refused (opened.error);
    }
    // Tells releaseInput later that there is an input to give back.
    usedInput = true;

    const auto takeChannels = opened.channels;
    const auto rate = opened.rate;
    auto channels = takeChannels;
    bool desktopAdded = false;
    juce::String desktopError;
    if (desktopSwitch)
    {
        // The order matters: preparing resets desktopRate to 0, so the source's rate has to be
        // stored afterwards, and queueDesktop drops blocks until desktopMixOn is set.
        recorder.prepareDesktopMix (rate);
        recorder.desktopMixOn.store (true);
        if (loopbackSource != nullptr)
        {
            const auto started = loopbackSource->start (recorder, {}, true, false);
            desktopAdded = started.ok;
            desktopError = started.error;
            if (started.ok)
                recorder.desktopRate.store (started.sampleRate);
        }
        if (desktopAdded)
        {
            // Mixed blocks have two channels, so even a mono microphone makes a stereo take.
            channels = 2;
            recorder.takeChannelLimit.store (2);
            loopbackRunning = true;
        }
        else
        {
            // A desktop source that fails does not end the take: it goes on with the input alone,
            // and the status gives the reason.
            recorder.desktopMixOn.store (false);
        }
    }

    Started result{true, {}, TakeSources::clipName (input, desktopAdded)};
    // After a queued open the ring may already hold frames. They are not cleared here and go into
    // this take with the first drain.
    builder.begin (TakeSources::makeTakeId(), rate, channels, maxSeconds);
    running = true;
    pausedTake = false;
    recorder.recording.store (true);
    platform::soundRest::wake();
    // Negative means that Stop has not been pressed for this take.
    stopPressMs = -1.0;

    const auto limited = maxSeconds > 0.0;
    const auto limitText = maxLengthText (maxSeconds);
    if (vocoderOnMic)
        result.status = limited ? "Recording " + input + " through the vocoder, up to " + limitText + "."
                                : "Recording " + input + " through the vocoder. Press Stop to finish.";
    else if (desktopAdded)
        result.status = limited ? "Recording " + input + " and Desktop Audio up to " + limitText + "."
                                : "Recording " + input + " and Desktop Audio. Press Stop to finish.";
    else if (desktopSwitch)
        result.status = "Recording " + input + ". " +
                        (desktopError.isNotEmpty() ? desktopError : juce::String ("Desktop Audio did not open."));
    else
        result.status = limited ? "Recording " + input + " up to " + limitText + "."
                                : "Recording " + input + ". Press Stop to finish.";
    return result;
}

// Opens the input on the calling thread, so it returns only when the device has answered;
// openInputTake does the same without that wait.
RecordingTakes::Started RecordingTakes::startInputTake (const juce::String& input, bool desktopSwitch,
                                                        double maxSeconds, bool vocoderOnMic)
{
    if (running || handedOver || opening != nullptr)
        return refused ("Already recording. Press Stop to finish.");
    if (input.isEmpty())
        return refused ("Pick a microphone or other input, then Record.");
    prepareInputRecorder();
    // Read before the open, so a streamed take is told the time of the press and not the time the
    // open ended.
    const auto pressedMs = juce::Time::getMillisecondCounterHiRes();
    streamedTake = stream != nullptr && stream->handles (input);
    const auto opened = streamedTake ? openStreamedInput (input, deviceRate()) : openInput (input);
    if (opened.error.isEmpty())
    {
        recorder.takeChannelLimit.store (opened.channels);
        if (streamedTake)
        {
            // Stays off when the take records a voice made from the input, because that voice
            // comes from the device callback.
            recorder.inputStreamed.store (!(recordsVoice && recordsVoice()));
            stream->beginTake (pressedMs);
            startReported = false;
        }
    }
    else
        streamedTake = false;
    return beginInputTake (input, desktopSwitch, maxSeconds, vocoderOnMic, opened);
}

// Returns as soon as the job is queued. The real outcome reaches `done` on the message thread, for
// a failed open as well as a good one, but not after a cancel.
RecordingTakes::Started RecordingTakes::openInputTake (const juce::String& input, bool desktopSwitch, double maxSeconds,
                                                       std::function<void (const Started&)> done, bool vocoderOnMic)
{
    if (running || handedOver || opening != nullptr)
        return refused ("Already recording. Press Stop to finish.");
    if (input.isEmpty())
        return refused ("Pick a microphone or other input, then Record.");
    prepareInputRecorder();

    auto job = std::make_shared<Opening>();
    job->input = input;
    job->desktopSwitch = desktopSwitch;
    job->vocoderOnMic = vocoderOnMic;
    job->maxSeconds = maxSeconds;
    job->calledAtMs = juce::Time::getMillisecondCounterHiRes();
    job->streamed = stream != nullptr && stream->handles (input);
    // The voice and the rate are looked up here and carried in the job, so the device thread does
    // not have to ask for them.
    job->voice = recordsVoice && recordsVoice();
    job->rate = deviceRate();
    job->done = std::move (done);
    opening = job;
    // One thread, made on first use, so opens run one after another.
    if (deviceThread == nullptr)
        deviceThread = std::make_unique<juce::ThreadPool> (1);
    // The shared pointer keeps the job's data alive until its callback is done, and the weak token
    // lets that callback notice that the owner has gone.
    deviceThread->addJob (
        [this, job, token = std::weak_ptr<int> (alive)]
        {
            job->opened = job->streamed ? openStreamedInput (job->input, job->rate) : openInput (job->input);
            // Without the desktop part the take is the input's from its first block on (a streamed
            // one from the frame captured at the press); the desktop mix is set up on the message
            // thread, so that take starts there.
            if (job->opened.error.isEmpty() && !job->cancelled.load())
            {
                // Set before recording goes on, so that the first block is stored with the right
                // number of channels.
                recorder.takeChannelLimit.store (job->opened.channels);
                if (job->streamed)
                {
                    recorder.inputStreamed.store (!job->voice);
                    stream->beginTake (job->calledAtMs);
                }
                if (!job->desktopSwitch)
                    recorder.recording.store (true);
                platform::soundRest::wake();
            }
            // Stored after `opened` is filled, because cancelOpening takes it as the sign that the
            // outcome may be read.
            job->openDone.store (true);
            juce::MessageManager::callAsync (
                [this, job, token]
                {
                    if (token.lock() != nullptr)
                        finishOpening (job);
                });
        });

    Started result{true, {}, {}};
    result.status = "Opening " + input + ". Recording starts as soon as it is open.";
    return result;
}

void RecordingTakes::finishOpening (std::shared_ptr<Opening> job)
{
    // The queued callback and cancelOpening can both arrive with the same job; the first one
    // settles it.
    if (job->handled)
        return;
    job->handled = true;
    // Another job may have taken the place by now, and that one must stay.
    if (opening == job)
        opening = nullptr;
    if (job->cancelled.load())
    {
        recorder.recording.store (false);
        // The device opened although the take was cancelled. usedInput and streamedTake are set as
        // for a real take, so that the normal teardown releases the right kind of input.
        if (job->opened.error.isEmpty())
        {
            usedInput = true;
            streamedTake = job->streamed;
            stopWriters();
            releaseInput();
            streamedTake = false;
        }
        return;
    }

    // The frames the ring holds came in since the input ran: the take starts that long ago. A
    // streamed take knows when its first frame was captured.
    const auto rate = job->opened.rate;
    // Read before beginInputTake, close to the moment `now` is taken. With desktop audio recording
    // has not begun yet, so nothing counts as captured.
    const auto captured = job->opened.error.isEmpty() && !job->desktopSwitch ? recorder.takeRing.getFill() : 0;
    streamedTake = job->streamed && job->opened.error.isEmpty();
    auto started = beginInputTake (job->input, job->desktopSwitch, job->maxSeconds, job->vocoderOnMic, job->opened);
    if (started.ok)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto firstFrameMs = streamedTake ? stream->getTakeStartMs() : -1.0;
        // 400 ms after the press with 4800 frames captured at 48000 Hz, the take began 0.4 - 0.1 =
        // 0.3 s after Record.
        started.startDelaySeconds = firstFrameMs >= 0.0
                                        ? (firstFrameMs - job->calledAtMs) / 1000.0
                                        : juce::jmax (0.0, (now - job->calledAtMs) / 1000.0 - captured / rate);
        logInfo ("The input " + job->input + " ran " + juce::String (started.startDelaySeconds, 3) +
                 " s after Record; the take starts there.");
    }
    else
        streamedTake = false;
    if (job->done)
        job->done (started);
}

// Without waiting, `opening` stays set until finishOpening has run, and new input takes are
// refused until then. With waiting, the calling thread blocks for up to 20 s, and a job that has
// started is not interrupted.
void RecordingTakes::cancelOpening (bool waitForDevice)
{
    auto job = opening;
    if (job == nullptr)
        return;
    job->cancelled.store (true);
    if (!waitForDevice)
        return; // the outcome comes back to finishOpening, which lets the input go
    deviceThread->removeAllJobs (false, 20000);
    // The open has ended but its callback may still be queued, so the outcome is settled here and
    // the callback finds it handled.
    if (job->openDone.load())
        finishOpening (job);
    else
        opening = nullptr; // the device did not answer in time: its outcome is dropped
}

RecordingTakes::Started RecordingTakes::startResampleTake (double outputRate, double maxSeconds)
{
    if (running || handedOver)
        return refused ("Already recording. Press Stop to finish.");

    recorder.desktopMixOn.store (false);
    recorder.takeRing.clear();
    recorder.takeChannelLimit.store (2);
    recorder.paused.store (false);
    // An output rate under 1000 Hz is taken as unknown and replaced by 48000.
    builder.begin (TakeSources::makeTakeId(), outputRate >= 1000.0 ? outputRate : 48000.0, 2, maxSeconds);
    recorder.unityGain.store (true);
    recorder.outputFeeds.store (true);
    recorder.recording.store (true);
    platform::soundRest::wake();
    // The output stage gets the recorder last, when the ring, the builder and the switches are
    // ready for its blocks.
    if (setOutputRecorder)
        setOutputRecorder (&recorder);
    running = true;
    pausedTake = false;

    Started result{true, {}, TakeSources::resample};
    result.status = maxSeconds > 0.0
                        ? "Recording the output up to " + maxLengthText (maxSeconds) + ". The metronome is left out."
                        : juce::String ("Recording the output. The metronome is left out. Press Stop to finish.");
    return result;
}

RecordingTakes::Started RecordingTakes::startLoopbackTake (const juce::String& input, double maxSeconds)
{
    if (running || handedOver)
        return refused ("Already recording. Press Stop to finish.");
    if (loopbackSource == nullptr)
        return refused ("Could not open Desktop Audio");

    const auto isBrowser = input == TakeSources::browser;
    recorder.desktopMixOn.store (false);
    recorder.takeRing.clear();
    recorder.paused.store (false);
    recorder.recording.store (true);
    platform::soundRest::wake();
    // The source's rate and channel count are known only from this result, so the builder begins
    // after it. Blocks written in between wait in the ring.
    const auto started = loopbackSource->start (recorder, TakeSources::wantedLoopbackDevice (input), false, isBrowser);
    if (!started.ok)
    {
        recorder.recording.store (false);
        return refused (started.error.isNotEmpty() ? started.error : juce::String ("Could not open Desktop Audio"));
    }
    loopbackRunning = true;
    const auto channels = juce::jlimit (1, 2, started.channels);
    recorder.takeChannelLimit.store (channels);
    builder.begin (TakeSources::makeTakeId(), started.sampleRate > 0 ? started.sampleRate : 48000.0, channels,
                   maxSeconds);
    running = true;
    pausedTake = false;

    const auto who = isBrowser ? juce::String ("the browser") : TakeSources::desktop;
    Started result{true, {}, TakeSources::clipName (input, false)};
    result.status = maxSeconds > 0.0 ? "Recording " + who + " up to " + maxLengthText (maxSeconds) + "."
                                     : "Recording " + who + ". Press Stop to finish.";
    return result;
}

// Teardown shared by finish, abort, releaseHandedOver and a cancelled open. It leaves the ring and
// the builder alone, so finish can still drain the last frames afterwards.
void RecordingTakes::stopWriters()
{
    if (setOutputRecorder)
        setOutputRecorder (nullptr);
    recorder.outputFeeds.store (false);
    recorder.unityGain.store (false);
    recorder.recording.store (false);
    recorder.paused.store (false);
    recorder.inputStreamed.store (false);
    if (stream != nullptr)
        stream->stopTake();
    pausedTake = false;
    // The source is stopped only if this take started it, either as the take itself or as the
    // desktop part of an input take.
    if (loopbackRunning && loopbackSource != nullptr)
        loopbackSource->stop();
    loopbackRunning = false;
    recorder.desktopMixOn.store (false);
}

// May have to be called repeatedly: while `pending` is set the take is still running, and the
// caller asks again. An empty result without `pending` means there was no take to finish, which
// includes a Stop during an open.
RecordingTakes::Finished RecordingTakes::finish()
{
    Finished result;
    cancelOpening (false);
    if (!running || finishing)
        return result;
    if (streamedTake && stream != nullptr)
    {
        // Everything captured up to the press is the take's: the server may still hold some of it.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Only the first call sets the end of the take; later calls keep that time, so waiting
        // does not lengthen the recording.
        if (stopPressMs < 0.0)
        {
            stopPressMs = now;
            stream->endTakeAt (now);
        }
        // The wait ends after stopWaitMs even if the stream has not reached the end, and the take
        // then keeps what has arrived.
        if (!stream->takeEnded() && now - stopPressMs < stopWaitMs)
        {
            result.pending = true;
            return result;
        }
    }
    // Turns away a nested finish or handOver while the teardown is under way.
    finishing = true;
    stopWriters();
    // Drained after the writers were told to stop, to collect what came in since the last regular
    // drain.
    builder.drain (recorder.takeRing);

    result.clipId = builder.getClipId();
    result.sampleRate = builder.getSampleRate();
    // Copied before builder.reset, which drops both the id and the audio.
    result.audio = builder.copyAudio();
    running = false;
    builder.reset();
    // Must come before streamedTake is cleared, as releaseInput uses it to tell a stream from a
    // device.
    result.releaseError = releaseInput();
    streamedTake = false;
    stopPressMs = -1.0;
    finishing = false;
    return result;
}

// Throws the take away: no last drain and no audio returned. It waits for an open in progress, so
// the input is normally released by the time it returns.
void RecordingTakes::abort()
{
    cancelOpening (true);
    if (handedOver)
    {
        releaseHandedOver();
        return;
    }
    if (!running && !loopbackRunning)
        return;
    finishing = true;
    stopWriters();
    running = false;
    builder.reset();
    releaseInput();
    streamedTake = false;
    stopPressMs = -1.0;
    finishing = false;
}

bool RecordingTakes::setPaused (bool shouldPause)
{
    if (!running)
        return false;
    // While paused, write drops its blocks, so the take closes up over the pause and holds no
    // silence for it. The return value is the state now in force, false when no take runs.
    pausedTake = shouldPause;
    recorder.paused.store (shouldPause);
    return pausedTake;
}

RecordingTakes::HandedOver RecordingTakes::handOver()
{
    HandedOver result;
    if (!running || finishing)
        return result;
    result.ok = true;
    result.clipId = builder.getClipId();
    result.sampleRate = builder.getSampleRate();
    result.channels = builder.getChannels();
    // The builder lets go of the take but the writers stay on and the ring keeps filling, so the
    // new owner has to drain it. Frames already drained into the builder are not passed on.
    builder.reset();
    running = false;
    pausedTake = false;
    recorder.paused.store (false);
    // Keeps new takes refused until releaseHandedOver or abort ends this one.
    handedOver = true;
    return result;
}

// Does nothing when no take was handed over, so calling it twice is harmless.
juce::String RecordingTakes::releaseHandedOver()
{
    if (!handedOver)
        return {};
    handedOver = false;
    stopWriters();
    const auto error = releaseInput();
    streamedTake = false;
    return error;
}

juce::String RecordingTakes::releaseInput()
{
    // The input is given back only if a take used it and nobody still wants it. usedInput is
    // cleared either way, so a second call releases nothing.
    const bool release = usedInput && !(inputStillWanted && inputStillWanted());
    usedInput = false;
    // The output device was never touched, and the stream stays while its input is chosen.
    if (streamedTake && stream != nullptr)
        return {};
    return release ? setup.releaseTakeInput() : juce::String();
}

// Gives the lateness once per reported start. -1 means there is nothing to report, either because
// it was already told or because the stream does not know its first frame yet; asking again later
// is fine.
double RecordingTakes::takeStartLateness()
{
    if (!running || !streamedTake || stream == nullptr || startReported)
        return -1.0;
    const auto late = stream->getTakeStartLateMs();
    if (late < 0.0 || stream->getTakeStartMs() < 0.0)
        return -1.0;
    startReported = true;
    return late;
}
