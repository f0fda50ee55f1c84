#include "audio/device-callback.h"

#include "app/session-log.h"
#include "audio/metronome.h"
#include "platform/sound-rest.h"

#include <chrono>

DeviceOutput::DeviceOutput (juce::AudioSource& s, InputTap& r) : stage (s), recorder (r)
{
    newsListener =
        platform::addSoundServerListener ([this] (const platform::SoundServerNews& news) { soundServerNews (news); });
}

DeviceOutput::~DeviceOutput()
{
    platform::removeSoundServerListener (newsListener);
    stopTimer();
    if (rtkitAsk.joinable())
        rtkitAsk.join();
}

void DeviceOutput::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                     int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext& context)
{
    juce::ignoreUnused (context);
    auto* outputTap = tap.load();
    if (outputTap != nullptr)
        outputTap->beginBlock();
    // After a rest of the output the time without callbacks is no gap: the clock starts over.
    if (const auto rests = platform::soundRest::restsSoFar(); clockStartPending.exchange (false) || rests != restsSeen)
    {
        restsSeen = rests;
        clock.start (startRate.load(), startBuffered.load());
    }
    clock.tick (
        std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        numSamples);
    juce::ScopedNoDenormals noDenormals;
    if (raisePending.exchange (false))
    {
        realtime = RealtimePriority::raiseCallingThread();
        outcomeReady = true;
        outcomeToLog = true;
    }

    // A block longer than the stage's buffers plays as pieces, each with its own input.
    const float* pieceInputs[maxOutputs];
    float* pieceOutputs[maxOutputs];
    const int ins = inputs != nullptr ? juce::jmin (numInputs, maxOutputs) : 0;
    const int outs = outputs != nullptr ? juce::jmin (numOutputs, maxOutputs) : 0;
    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (maxPiece, numSamples - done);
        for (int i = 0; i < ins; ++i)
            pieceInputs[i] = inputs[i] != nullptr ? inputs[i] + done : nullptr;
        for (int i = 0; i < outs; ++i)
            pieceOutputs[i] = outputs[i] != nullptr ? outputs[i] + done : nullptr;
        runPiece (ins > 0 ? pieceInputs : nullptr, ins, outs > 0 ? pieceOutputs : nullptr, outs, n);
        done += n;
    }

    if (outputTap != nullptr)
        outputTap->endBlock (outputs, numOutputs, numSamples);
}

void DeviceOutput::runPiece (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                             int numSamples) noexcept
{
    auto* hooks = inputHooks.load();

    // While the input stream is open, its newest frames stand in for the device's input.
    auto* input = stream.load();
    const bool streamed = input != nullptr && input->isOpen();
    const float* streamedChannels[2] = {streamedInput.getReadPointer (0), streamedInput.getReadPointer (1)};
    if (streamed)
    {
        // Until the stream's ring is primed there is no input at all, rather than silence.
        const auto came =
            input->pull (streamedInput.getWritePointer (0), streamedInput.getWritePointer (1), numSamples);
        inputs = came > 0 ? streamedChannels : nullptr;
        numInputs = came > 0 ? (input->getNumChannels() > 1 ? 2 : 1) : 0;
    }

    // A streamed take's input is the stream's to write; the callback writes only a voice then.
    const auto inputPath = recorder.recording.load() && !recorder.paused.load() && !recorder.outputFeeds.load() &&
                           !(streamed && recorder.inputStreamed.load());
    const auto vocoderPath = inputPath && hooks != nullptr && hooks->vocoderUsesMic();
    const auto tunedPath = inputPath && !vocoderPath && hooks != nullptr && hooks->pitchCorrectorOn();
    if (recorder.recording.load())
        platform::soundRest::holdAwake(); // a take runs on the blocks' time, heard or not
    if (const bool taking = recorder.recording.load() && !recorder.paused.load(); taking != takeSeen)
    {
        takeSeen = taking;
        Recording::set (Recording::take, taking);
    }

    if (hooks != nullptr)
        hooks->setLiveInput (inputs, numInputs, numSamples);

    // A streamed input meters itself as it is captured (also while the output rests).
    if (!streamed && numInputs > 0 && inputs != nullptr && inputs[0] != nullptr)
    {
        const float* right = numInputs > 1 && inputs[1] != nullptr ? inputs[1] : inputs[0];
        recorder.inputMeter.addBlock (inputs[0], right, numSamples);
    }

    if (inputPath && !vocoderPath && !tunedPath)
        recorder.writeInput (inputs, numInputs, numSamples);

    renderStage (outputs, numOutputs, numSamples);

    if (vocoderPath || tunedPath)
    {
        const float* const* voice = nullptr;
        const auto count = vocoderPath ? hooks->getVocodedInput (voice) : hooks->getCorrectedInput (voice);
        writeVoice (count, voice, inputs, numInputs, numSamples);
    }

    if (hooks != nullptr)
        hooks->clearLiveInput();
}

void DeviceOutput::renderStage (float* const* outputs, int numOutputs, int numSamples) noexcept
{
    float* channels[maxOutputs];
    int count = 0;
    for (int i = 0; i < numOutputs && outputs != nullptr && count < maxOutputs; ++i)
        if (outputs[i] != nullptr)
        {
            channels[count++] = outputs[i];
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
        }
    if (count == 0 || numSamples < 1 || !prepared.load())
        return;
    juce::AudioBuffer<float> block (channels, count, numSamples);
    const juce::AudioSourceChannelInfo info (&block, 0, numSamples);
    stage.getNextAudioBlock (info);
}

void DeviceOutput::writeVoice (int count, const float* const* voice, const float* const* inputs, int numInputs,
                               int numSamples) noexcept
{
    if (count < 1 || voice == nullptr)
    {
        recorder.writeInput (inputs, numInputs, numSamples);
        return;
    }

    // The voice goes in at unity gain (passed as the block's gain) and without desktop audio
    // (write mixes none); the take's switches stay the message thread's alone.
    recorder.write (voice, 2, count, 1.0f);
}

void DeviceOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepared = false;
    if (device == nullptr)
        return;
    stage.prepareToPlay (device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());
    startRate = device->getCurrentSampleRate();
    startBuffered = device->getCurrentBufferSizeSamples() + device->getOutputLatencyInSamples();
    clockStartPending = true;
    outcomeReady = false;
    raisePending = wantsRealtime.load();
    prepared = true;
    // The new thread's outcome is logged once it runs; the timer stops again after.
    if (wantsRealtime.load() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (1000);
}

void DeviceOutput::deviceBlockChanged (juce::AudioIODevice* device)
{
    if (device == nullptr || !prepared.load())
        return;
    startRate = device->getCurrentSampleRate();
    startBuffered = device->getCurrentBufferSizeSamples() + device->getOutputLatencyInSamples();
    clockStartPending = true;
}

void DeviceOutput::audioDeviceStopped()
{
    if (prepared.exchange (false))
        stage.releaseResources();
}

RealtimePriority::Outcome DeviceOutput::getRealtimeOutcome() const noexcept
{
    return outcomeReady.load() ? realtime : RealtimePriority::Outcome{};
}

void DeviceOutput::askForRealtimeScheduling()
{
    wantsRealtime = true;
    startTimer (1000);
}

void DeviceOutput::logDeviceTroubles()
{
    const auto late = clock.getLateCallbacks(), dry = clock.getUnderruns();
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if ((late == lateLogged && dry == underrunsLogged) || now - lastTroubleLogMs < 10000.0)
        return;
    juce::String text;
    text << "Sound output: " << late << (late == 1 ? " late callback" : " late callbacks") << " and " << dry
         << (dry == 1 ? " underrun" : " underruns") << " so far; the longest wait between callbacks was "
         << juce::roundToInt ((double)clock.getLongestGapNs() / 1.0e6) << " ms";
    if (dry > 0)
        text << ", and the device lacked up to " << juce::roundToInt ((double)clock.getLongestDryNs() / 1.0e6)
             << " ms of sound";
    logInfo (text + ".");
    lateLogged = late;
    underrunsLogged = dry;
    lastTroubleLogMs = now;
}

void DeviceOutput::timerCallback()
{
    logDeviceTroubles();
    if (rtkitAnswered.exchange (false))
    {
        rtkitAsk.join();
        logInfo (RealtimePriority::describe (refused, rtkitAnswer));
    }
    if (rtkitAsk.joinable())
        return;
    if (!outcomeToLog.exchange (false) || !outcomeReady.load())
    {
        // Nothing is waiting to be told: no wake-ups at rest until the next device start.
        if (outcomeReady.load() && !rtkitAnswered.load())
            stopTimer();
        return;
    }
    if (realtime.granted || realtime.threadId <= 0)
    {
        logInfo (RealtimePriority::describe (realtime));
        // The device's blocks wait on the sound server's client threads: they must not wait behind
        // the machine's other work either (all but the audio thread, which the sound server's own
        // device renders on).
        if (realtime.granted)
            if (const auto raised =
                    RealtimePriority::raiseSoundServerThreads (realtime.priority - 1, realtime.threadId);
                raised > 0)
                logInfo (juce::String (raised) +
                         (raised == 1 ? " sound server thread runs" : " sound server threads run") +
                         " with real-time priority " + juce::String (realtime.priority - 1));
        return;
    }
    refused = realtime;
    rtkitAsk = std::thread (
        [this, thread = refused.threadId, loops = RealtimePriority::soundServerThreadIds()]
        {
            rtkitAnswer = Rtkit::makeThreadRealtime (thread, RealtimePriority::wantedPriority);
            // The sound server's other loops (the input's, ALSA's plug-in's) ask beside it; the
            // sound server's own device renders on one of them, the audio thread itself.
            for (const auto loop : loops)
                if (loop != thread)
                    Rtkit::makeThreadRealtime (loop, RealtimePriority::wantedPriority - 1);
            rtkitAnswered.store (true);
        });
}

void DeviceOutput::soundServerNews (const platform::SoundServerNews& news)
{
    // The server going away and coming back is the window's to say (status line and log at once).
    if (news.kind == platform::SoundServerNews::underrun)
    {
        // Each gap counts; the log gets them at most once a second.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (news.underruns > serverUnderrunsLogged && now - lastUnderrunLogMs >= 1000.0)
        {
            const auto ms = [] (double v) { return juce::String (v, v < 10.0 ? 1 : 0) + " ms"; };
            juce::String text = "Sound output: the sound server ran out of sound " + juce::String (news.underruns) +
                                (news.underruns == 1 ? " time" : " times") + " so far; ";
            text << (news.lastGapMs >= 0.0 ? "the last gap lasted " + ms (news.lastGapMs)
                                           : juce::String ("the last gap had not ended when told"));
            if (news.longestGapMs >= 0.0 && news.underruns > 1)
                text << ", the longest " << ms (news.longestGapMs);
            logInfo (text + "; the stream goes on.");
            serverUnderrunsLogged = news.underruns;
            lastUnderrunLogMs = now;
        }
    }
}
